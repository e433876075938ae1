#include "EditorPictures.h"

#include "EditorResources.h"
#include "HeaderStyles.h"

namespace tanvo::editor
{
namespace
{
/** The export position's picture: an arrow rising out of an open tray, drawn in 0xff33363f,
    which is recoloured to the accent. */
constexpr const char* exportPictureSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)"
    R"(<path d="M12 15 V4 M7.5 8.5 L12 4 L16.5 8.5 M5 13 V19 H19 V13" fill="none" stroke="#33363f" )"
    R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
} // namespace

void EditorPictures::load (juce::Colour (*slotColour) (int slot))
{
    background = loadBackgroundImage();
    product = loadDrawableResource ({ "tanvo_svg", "tanvo.svg" });
    maker = loadDrawableResource ({ "morvellogo_svg", "morvel-logo.svg" });
    flower = loadDrawableResource ({ "tanvoflower_svg", "tanvo-flower.svg" });
    smileyFace = loadDrawableResource ({ "smiley_svg", "smiley.svg" });
    importPicture = loadDrawableResource ({ "iconimport_svg", "icon-import.svg" });
    exportPicture = loadDrawableResource ({ "iconexport_svg", "icon-export.svg" });
    settingsPicture = loadDrawableResource ({ "iconsettings_svg", "icon-settings.svg" });
    polarity = loadDrawableResource ({ "iconphase_svg", "icon-phase.svg" });

    if (polarity != nullptr)
        for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        {
            auto& icon = slotPolarity[(size_t) slot];
            icon = polarity->createCopy();
            icon->replaceColour (juce::Colours::black, slotColour (slot));
        }
}

EditorPictures::SourcePictures EditorPictures::loadSourcePictures()
{
    SourcePictures pictures;
    pictures.live = loadDrawableResource ({ "sourcelive_svg", "source-live.svg" });
    pictures.stems = loadDrawableResource ({ "sourcefile_svg", "source-file.svg" });
    pictures.virtualInstrument = loadDrawableResource ({ "sourcevirtual_svg", "source-virtual.svg" });
    pictures.leftArrow = loadDrawableResource ({ "sourcearrowleft_svg", "source-arrow-left.svg" });
    pictures.rightArrow = loadDrawableResource ({ "sourcearrowright_svg", "source-arrow-right.svg" });

    if (const auto svg = juce::parseXML (juce::String (exportPictureSvg)))
        if ((pictures.exportPicture = juce::Drawable::createFromSVG (*svg)) != nullptr)
            pictures.exportPicture->replaceColour (juce::Colour (0xff33363f), headerstyle::accent);

    return pictures;
}

void EditorPictures::paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    if (! background.isValid())
        return;

    // The whole editor repaints every 16 ms: resample the background once per size, not per paint.
    // Drawn into a cleared image: JUCE's own rescale leaves an opaque image uncleared, and the
    // resampler only partly covers its last column, which then showed stale memory.
    if (scaledBackground.getBounds() != bounds)
    {
        scaledBackground = juce::Image (background.getFormat(), bounds.getWidth(), bounds.getHeight(), true);
        juce::Graphics resample (scaledBackground);
        resample.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        resample.drawImageTransformed (background,
                                       juce::AffineTransform::scale ((float) bounds.getWidth() / (float) background.getWidth(),
                                                                     (float) bounds.getHeight() / (float) background.getHeight()));
    }

    g.drawImageAt (scaledBackground, 0, 0);
}
} // namespace tanvo::editor
