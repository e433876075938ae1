/*
 * Draws header buttons and labels through their look-and-feel into transparent images and judges
 * the pixels. The drawing methods are mostly called directly, with hover and press passed as
 * arguments, so no window or mouse is needed. Styles are chosen by component properties and IDs
 * set before painting, and a test then compares whole images, counts painted pixels in an area or
 * reads a single alpha. Expected alphas are the style's opacity times 255, with a small tolerance
 * for rounding.
 */
#include "EditorTestSupport.h"
#include "ImageProbes.h"

#include "editor/look/HeaderControlLookAndFeel.h"
#include "editor/look/HeaderIconTextButton.h"

using tanvo::editor::HeaderControlLookAndFeel;

using tanvo::test::countPaintedPixels;

namespace
{
/** Paints a button's background and text the way its look-and-feel does, into a transparent
    image with the button at the given offset. */
juce::Image paintButton (HeaderControlLookAndFeel& lnf, juce::TextButton& button, bool highlighted = false, bool down = false,
                         juce::Point<int> origin = {}, juce::Point<int> imageSize = {})
{
    // A juce::Image needs a width and height of at least 1, so a button of size 0 still gets a
    // one-pixel image.
    const auto size = imageSize.x > 0 ? imageSize : juce::Point<int> (juce::jmax (1, button.getWidth()), juce::jmax (1, button.getHeight()));
    // The final true clears the image, so a pixel's alpha tells what the drawing code put there.
    juce::Image image (juce::Image::ARGB, size.x, size.y, true);
    juce::Graphics g (image);
    // setOrigin moves the drawing without clipping it, so strokes that leave the button's bounds
    // land in the image and can be found.
    g.setOrigin (origin);
    lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted, down);
    lnf.drawButtonText (g, button, highlighted, down);
    return image;
}


// A text button bound to a look-and-feel of its own. The look is declared before the button, so
// the button is destroyed first, and the destructor unlinks the two beforehand because JUCE
// requires a look-and-feel to outlive its use by a component.
struct StyledButton
{
    explicit StyledButton (juce::String text = "REC", int width = 80, int height = 26)
    {
        button.setButtonText (text);
        button.setSize (width, height);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff020304));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffd5bf7a));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff86c1d9));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffd5bf7a));
        button.setLookAndFeel (&lnf);
    }

    ~StyledButton() { button.setLookAndFeel (nullptr); }

    juce::Image paint (bool highlighted = false, bool down = false) { return paintButton (lnf, button, highlighted, down); }

    HeaderControlLookAndFeel lnf;
    juce::TextButton button;
};
} // namespace

TEST (HeaderControlLookAndFeel, ForceDimmedDrawsLikeDisabledButStillClicks)
{
    StyledButton normal, dimmed, disabled;
    dimmed.button.getProperties().set ("forceDimmed", true);
    disabled.button.setEnabled (false);

    // The dimmed border factor, the dimmed text factor and no hover or pressed fill.
    EXPECT_TRUE (tanvo::test::sameImage (dimmed.paint(), disabled.paint()));
    EXPECT_TRUE (tanvo::test::sameImage (dimmed.paint (true, false), dimmed.paint()));
    EXPECT_TRUE (tanvo::test::sameImage (dimmed.paint (false, true), dimmed.paint()));
    EXPECT_FALSE (tanvo::test::sameImage (normal.paint(), dimmed.paint()));
    EXPECT_FALSE (tanvo::test::sameImage (normal.paint (true, false), normal.paint()));

    // Border alpha: 0.88 active against 0.32 dimmed, on the top edge away from the text.
    normal.button.getProperties().set ("transparentFill", true);
    dimmed.button.getProperties().set ("transparentFill", true);
    // x = 40 is the middle of the 80-wide button, and with the base fill off the alpha comes from
    // the border. At full coverage the values would be about 224 and 82. Their ratio of 2.75 stays
    // above the required 2 even where the line covers the pixel in part.
    const auto activeBorder = normal.paint().getPixelAt (40, 0).getAlpha();
    const auto dimmedBorder = dimmed.paint().getPixelAt (40, 0).getAlpha();
    EXPECT_GT ((int) activeBorder, 2 * (int) dimmedBorder);

    int clicks = 0;
    dimmed.button.onClick = [&] { ++clicks; };
    dimmed.button.triggerClick();
    // triggerClick posts the click as a message, so messages have to be dispatched before onClick
    // can run.
    tanvo::test::dispatchMessagesUntil ([&] { return clicks > 0; }, 1000);
    EXPECT_EQ (clicks, 1);
}

TEST (HeaderControlLookAndFeel, ToggledOnFillsEvenWithTransparentFill)
{
    // The caption is empty so that the centre pixel shows the fill and not a letter.
    StyledButton b ("", 40, 20);
    b.button.getProperties().set ("transparentFill", true);

    EXPECT_EQ (b.paint().getPixelAt (20, 10).getAlpha(), 0) << "off and transparent: no base fill";

    b.button.setToggleState (true, juce::dontSendNotification);
    const auto fill = b.paint().getPixelAt (20, 10);
    EXPECT_NEAR (fill.getAlpha(), juce::roundToInt (0.14f * 255.0f), 2);
    EXPECT_GT (fill.getRed(), fill.getBlue()) << "the button-on colour";

    // This property overrides the 0.14 used above: 0.5 of 255 is 127.5, hence 128 within 2.
    b.button.getProperties().set ("activeFillAlpha", 0.5);
    EXPECT_NEAR (b.paint().getPixelAt (20, 10).getAlpha(), 128, 2);
}

TEST (HeaderControlLookAndFeel, SpeakerIconIsCrossedWhileToggledOff)
{
    StyledButton b ("AUDITION", 68, 65);
    b.button.getProperties().set ("importAnalysisIcon", "audition");
    b.button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);

    const auto off = b.paint();
    b.button.setToggleState (true, juce::dontSendNotification);
    const auto on = b.paint();

    // The cross sits right of the speaker, in the right quarter of the icon box.
    const juce::Rectangle<int> crossArea (48, 20, 12, 25);
    EXPECT_GT (countPaintedPixels (off, crossArea, 24), 20);
    EXPECT_EQ (countPaintedPixels (on, crossArea, 24), 0);

    // No background: the corners stay empty; the speaker itself is drawn in the button colour.
    EXPECT_EQ (on.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_GT (countPaintedPixels (on, { 10, 15, 30, 35 }, 24), 20);
}

TEST (HeaderControlLookAndFeel, IconsTakeTheButtonColour)
{
    for (const auto* name : { "zoomIn", "zoomOut", "fit", "audition" })
    {
        StyledButton b ("X", 40, 40);
        b.button.getProperties().set ("importAnalysisIcon", name);
        b.button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00ff00));
        const auto image = b.paint (true, false);

        // Nearly opaque pixels alone are judged, because the blended edges of an icon are too
        // faint to give a reliable colour. Within those, each one must be green.
        int painted = 0, green = 0;

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 200)
                {
                    ++painted;
                    green += p.getGreen() > 200 && p.getRed() < 120 && p.getBlue() < 120 ? 1 : 0;
                }

        // Without this check an icon that drew nothing would pass the next one with 0 equal to 0.
        EXPECT_GT (painted, 10) << name;
        EXPECT_EQ (green, painted) << name;
    }
}

TEST (HeaderControlLookAndFeel, EmptyIconPropertyMeansNoBackgroundAndPlainText)
{
    StyledButton withText ("ZOOM", 60, 24), reference ("ZOOM", 60, 24);
    // The property is present but empty, which is not the same as leaving it out. The reference
    // has no such property and reaches the same picture by switching off fill and border one by
    // one.
    withText.button.getProperties().set ("importAnalysisIcon", "");
    reference.button.getProperties().set ("transparentFill", true);
    reference.button.getProperties().set ("borderAlpha", 0.0);

    const auto image = withText.paint();
    EXPECT_EQ (image.getPixelAt (1, 12).getAlpha(), 0) << "no border";
    EXPECT_GT (countPaintedPixels (image, { 10, 4, 40, 16 }, 24), 10) << "the text";
    EXPECT_TRUE (tanvo::test::sameImage (image, reference.paint()));
}

TEST (HeaderControlLookAndFeel, ZeroAndTinyButtonsDrawNothingOutsideThemselves)
{
    struct Case { const char* id; const char* property; int width, height; };
    const Case cases[] {
        { "", "", 0, 0 }, { "", "", 1, 1 }, { "", "secondaryLabel", 0, 0 }, { "", "panelLabel", 2, 2 },
        { "slotBankSelector", "", 0, 0 }, { "slotBankSelector", "", 3, 3 }, { "uiScaleButton", "", 0, 0 },
        { "helpButton", "", 0, 0 }, { "", "importAnalysisIcon", 0, 0 }, { "", "headerTextOnly", 0, 0 },
    };

    for (const auto& c : cases)
    {
        StyledButton b ("SLOTS 1-5", c.width, c.height);
        b.button.setComponentID (c.id);

        if (*c.property != 0)
            b.button.getProperties().set (c.property, juce::String (c.property) == "headerTextOnly" ? juce::var (true) : juce::var ("x"));

        b.button.setToggleState (true, juce::dontSendNotification);
        // An offset of 20 in a 50 by 50 image leaves room on all four sides, so drawing that
        // strays out of these small buttons is seen.
        const auto image = paintButton (b.lnf, b.button, true, false, { 20, 20 }, { 50, 50 });
        // One pixel of slack on each side allows for edge blending: a 3 by 3 button may touch 19
        // to 23 in both directions.
        const juce::Rectangle<int> allowed (19, 19, c.width + 2, c.height + 2);

        for (int y = 0; y < 50; ++y)
        {
            for (int x = 0; x < 50; ++x)
            {
                if (! allowed.contains (x, y))
                {
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << c.id << c.property << " " << c.width << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST (HeaderControlLookAndFeel, TextCaptionsByStyle)
{
    // Two-line caption: the secondary label above, the button text below.
    StyledButton review ("ONE CELL", 73, 29);
    review.button.getProperties().set ("secondaryLabel", "RETAKE MODE");
    const auto twoLines = review.paint();
    // The two areas cover rows 4 to 10 and 12 to 25 and do not overlap, so a single line of text
    // cannot satisfy both checks by itself.
    EXPECT_GT (countPaintedPixels (twoLines, { 0, 4, 73, 7 }, 24), 10);
    EXPECT_GT (countPaintedPixels (twoLines, { 3, 12, 67, 14 }, 24), 10);

    // Text-only carousel caption: side captions rest dimmer than the centre one.
    StyledButton centre ("IMPORT", 60, 20), side ("INSTR", 60, 20);

    for (auto* b : { &centre, &side })
    {
        b->button.getProperties().set ("headerTextOnly", true);
        b->button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    }

    side.button.getProperties().set ("carouselSideAction", true);
    // Glyph edges are blended, so the highest alpha in the image stands for the caption's own
    // opacity. That works because this style paints no background and the text colour set above is
    // opaque.
    const auto maxAlpha = [] (const juce::Image& image)
    {
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    };

    // 0.68 of 255 is about 173 and 0.26 is about 66. The hovered 0.98 would be about 250, so the
    // limit of 240 leaves some room.
    EXPECT_NEAR (maxAlpha (centre.paint()), juce::roundToInt (0.68f * 255.0f), 3);
    EXPECT_NEAR (maxAlpha (side.paint()), juce::roundToInt (0.26f * 255.0f), 3);
    EXPECT_GT (maxAlpha (side.paint (true, false)), 240) << "hovered: 0.98";

    // Brackets around the slot-bank caption, at the very edges.
    StyledButton bank ("SLOTS 1-5", 73, 13);
    bank.button.setComponentID ("slotBankSelector");
    const auto bankImage = bank.paint();
    EXPECT_GT (countPaintedPixels (bankImage, { 0, 0, 5, 13 }, 24), 2);
    EXPECT_GT (countPaintedPixels (bankImage, { 68, 0, 5, 13 }, 24), 2);
}

TEST (HeaderControlLookAndFeel, ValueLabelIsBoxedAndDimsWhenDisabled)
{
    HeaderControlLookAndFeel lnf;
    juce::Label label ({}, "12");
    label.setSize (40, 20);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.getProperties().set ("valueLabel", true);

    const auto paintLabel = [&]
    {
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        lnf.drawLabel (g, label);
        return image;
    };

    const auto boxed = paintLabel();
    const auto fill = boxed.getPixelAt (20, 2);
    EXPECT_EQ (fill.getAlpha(), 0xd1) << "the box fill";
    // Colour channels are stored multiplied by alpha and divided back on reading, which can shift
    // them by one; alpha itself is stored as it is.
    EXPECT_NEAR (fill.getBlue(), 0x0a, 1);
    EXPECT_EQ (lnf.getLabelFont (label).getHeight(), 13.0f);
    EXPECT_TRUE (lnf.getLabelFont (label).isBold());

    // The flag's value counts and not its mere presence: false brings back the plain label,
    // without a box and with the smaller font.
    label.getProperties().set ("valueLabel", false);
    EXPECT_EQ (paintLabel().getPixelAt (20, 2).getAlpha(), 0);
    EXPECT_EQ (lnf.getLabelFont (label).getHeight(), 11.0f);
}

TEST (HeaderIconTextButton, CaptionRightOfTheIconAndDimmedWhenDisabled)
{
    HeaderControlLookAndFeel lnf;
    tanvo::editor::HeaderIconTextButton button ("IMPORT");
    button.setLookAndFeel (&lnf);
    button.setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
    button.getProperties().set ("transparentFill", true);
    button.getProperties().set ("borderAlpha", 0.0);
    button.setSize (68, 28);

    const auto render = [&]
    {
        juce::Image image (juce::Image::ARGB, 68, 28, true);
        juce::Graphics g (image);
        // The true makes JUCE ignore the component's own alpha level, so dimming seen in the image
        // comes from the painting code.
        button.paintEntireComponent (g, true);
        return image;
    };

    const auto enabled = render();
    EXPECT_EQ (countPaintedPixels (enabled, { 0, 0, 17, 28 }, 24), 0) << "the caption starts at 18.3 units";
    EXPECT_GT (countPaintedPixels (enabled, { 18, 0, 47, 28 }, 24), 20);

    button.setEnabled (false);
    const auto disabled = render();
    int brightest = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 18; x < 65; ++x)
            brightest = juce::jmax (brightest, (int) disabled.getPixelAt (x, y).getAlpha());
    EXPECT_LE (brightest, juce::roundToInt (0.4f * 255.0f) + 1);
    button.setLookAndFeel (nullptr);
}

TEST (HeaderControlLookAndFeel, FontLimitsAreDesignSizesTimesTheUiScale)
{
    // The expected heights fit 0.43 times the button height, held between 11 and 16 times the
    // scale. At scale 1, height 29 gives 12.47, height 13 gives 5.59 and is raised to 11, and
    // height 60 gives 25.8 and is cut to 16. At scale 2 the limits are 22 and 32, so height 58
    // keeps its 24.94; at 1.5, height 90 would give 38.7 and stops at 24.
    struct Case { float scale; int height; float expected; };
    const Case cases[] { { 1.0f, 13, 11.0f }, { 1.0f, 29, 12.47f }, { 1.0f, 60, 16.0f }, { 2.0f, 26, 22.0f }, { 2.0f, 58, 24.94f },
                         { 1.5f, 90, 24.0f } };

    for (const auto& c : cases)
    {
        StyledButton b ("RESET", 73, c.height);
        b.button.getProperties().set ("uiScale", c.scale);
        EXPECT_NEAR (b.lnf.getTextButtonFont (b.button, c.height).getHeight(), c.expected, 0.01f) << c.scale << " " << c.height;
    }
}
