// The editor's pictures on their own: what loads, the slots' recoloured polarity icons, the source
// carousel's export picture in the accent, and the background resampled to each new size.

#include <gtest/gtest.h>

#include "editor/ImageProbes.h"
#include "editor/look/EditorPictures.h"

using tanvo::editor::EditorPictures;

namespace
{
// Dividing by maxSlots keeps the hue below 1, where it would wrap round to slot 0's red, so each
// slot gets a hue of its own and a swapped icon can be told apart.
juce::Colour testSlotColour (int slot)
{
    return juce::Colour::fromHSV ((float) slot / (float) tanvo::maxSlots, 0.8f, 0.9f, 1.0f);
}

juce::Image render (const juce::Drawable& drawable, int width, int height)
{
    // The image starts fully transparent, so alpha above 0 marks what the drawable painted;
    // coreColour depends on that.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Centred placement scales the drawable to fit and keeps its proportions, so a margin may stay
    // transparent.
    drawable.drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return image;
}

/** The colour of the most opaque pixel: the stroke's own colour, free of antialiasing. */
juce::Colour coreColour (const juce::Image& image)
{
    // Only a strictly higher alpha replaces the best so far: the first of equally opaque pixels
    // wins, and a blank image gives transparent black.
    juce::Colour best = juce::Colours::transparentBlack;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                best = c;

    return best;
}

// Allows each channel to be off by 2, for rounding in drawing and pixel storage: 217 against 215
// passes, 217 against 214 does not. Alpha is not compared.
bool closeTo (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2;
}

juce::Image paintBackground (EditorPictures& pictures, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    pictures.paintBackground (g, image.getBounds());
    return image;
}
} // namespace

TEST (EditorPictures, UnloadedPicturesAreNullAndDrawNothing)
{
    EditorPictures pictures;
    EXPECT_FALSE (pictures.hasBackground());

    for (const auto* drawable : { pictures.productLogo(), pictures.makerLogo(), pictures.flowerEmblem(), pictures.smiley(),
                                  pictures.importIcon(), pictures.exportIcon(), pictures.settingsIcon() })
        EXPECT_EQ (drawable, nullptr);

    for (const auto& icon : pictures.slotPolarityIcons())
        EXPECT_EQ (icon, nullptr);

    // Painting before load must leave the transparent image untouched.
    const auto image = paintBackground (pictures, 70, 57);
    EXPECT_EQ (tanvo::test::countPaintedPixels (image, image.getBounds(), 0), 0);
}

TEST (EditorPictures, LoadGivesEveryPictureAndEachSlotItsOwnPolarityColour)
{
    EditorPictures pictures;
    pictures.load (testSlotColour);
    EXPECT_TRUE (pictures.hasBackground());

    for (const auto* drawable : { pictures.productLogo(), pictures.makerLogo(), pictures.flowerEmblem(), pictures.smiley(),
                                  pictures.importIcon(), pictures.exportIcon(), pictures.settingsIcon() })
        EXPECT_NE (drawable, nullptr);

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        const auto& icon = pictures.slotPolarityIcons()[(size_t) slot];
        // An assertion rather than an expectation, because the icon is dereferenced just below.
        ASSERT_NE (icon, nullptr) << "slot " << slot;
        const auto core = coreColour (render (*icon, 40, 50));
        // Checked separately since closeTo ignores alpha: a faint or blank icon must not pass on
        // its colour alone.
        EXPECT_GT (core.getAlpha(), 200) << "slot " << slot;
        EXPECT_TRUE (closeTo (core, testSlotColour (slot))) << "slot " << slot << ": " << core.toDisplayString (true);
    }
}

TEST (EditorPictures, SourcePicturesLoadAndTheExportPictureIsInTheAccent)
{
    const auto source = EditorPictures::loadSourcePictures();

    for (const auto* drawable : { source.live.get(), source.stems.get(), source.virtualInstrument.get(), source.exportPicture.get(),
                                  source.leftArrow.get(), source.rightArrow.get() })
        EXPECT_NE (drawable, nullptr);

    // The loop above reports a null picture but lets the test run on; this stops it before the
    // dereference.
    ASSERT_NE (source.exportPicture, nullptr);
    const auto core = coreColour (render (*source.exportPicture, 48, 48));
    EXPECT_TRUE (closeTo (core, juce::Colour (0xffd9c186))) << core.toDisplayString (true);
}

TEST (EditorPictures, BackgroundFollowsEachNewSize)
{
    EditorPictures pictures;
    pictures.load (testSlotColour);

    const auto small = paintBackground (pictures, 350, 287);
    EXPECT_TRUE (tanvo::test::sameImage (paintBackground (pictures, 350, 287), small)) << "the same size paints the same";

    // A larger size after a smaller one: resampled again, not the smaller copy left in the corner.
    const auto large = paintBackground (pictures, 700, 573);
    // The reference comes from an instance that has never painted at the smaller size, so nothing
    // kept from 350 x 287 can be in it.
    EditorPictures fresh;
    fresh.load (testSlotColour);
    EXPECT_TRUE (tanvo::test::sameImage (large, paintBackground (fresh, 700, 573)));
    // The area spans x 360 to 700 and y 300 to 573, wholly outside a 350 x 287 copy in the corner.
    // More than half of its 92820 pixels must be painted, which such a copy could not do.
    EXPECT_GT (tanvo::test::countPaintedPixels (large, { 360, 300, 340, 273 }, 0), 340 * 273 / 2);
}
