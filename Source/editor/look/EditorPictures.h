#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <memory>

#include "session/SessionLimits.h"

namespace tanvo::editor
{
/** The editor's pictures: the background (with its copy resampled to the editor's size), the
    logos, the header's smiley, the header buttons' icons and the polarity icon in each slot's
    colour. Loaded once from the compiled-in resources; a picture that does not load is null and
    is simply not drawn. Message thread only. */
class EditorPictures
{
public:
    using SlotIcons = std::array<std::unique_ptr<juce::Drawable>, tanvo::maxSlots>;

    /** The source carousel's pictures, which the selector copies. */
    struct SourcePictures
    {
        std::unique_ptr<juce::Drawable> live, stems, virtualInstrument, exportPicture, leftArrow, rightArrow;
    };

    /** Loads every picture; the polarity icon is recoloured from black to each slot's colour. */
    void load (juce::Colour (*slotColour) (int slot));
    static SourcePictures loadSourcePictures();

    bool hasBackground() const noexcept { return background.isValid(); }
    /** True when the background picture has no transparent pixels: drawn, it covers its bounds. */
    bool isBackgroundOpaque() const noexcept { return background.isValid() && ! background.hasAlphaChannel(); }
    /** Draws the background stretched over the bounds (at the origin), resampled once per size. */
    void paintBackground (juce::Graphics& g, juce::Rectangle<int> bounds);

    const juce::Drawable* productLogo() const noexcept { return product.get(); }
    const juce::Drawable* makerLogo() const noexcept { return maker.get(); }
    const juce::Drawable* flowerEmblem() const noexcept { return flower.get(); }
    const juce::Drawable* smiley() const noexcept { return smileyFace.get(); }
    const juce::Drawable* importIcon() const noexcept { return importPicture.get(); }
    const juce::Drawable* exportIcon() const noexcept { return exportPicture.get(); }
    const juce::Drawable* settingsIcon() const noexcept { return settingsPicture.get(); }
    /** Each slot's polarity icon; all null when the icon did not load. */
    const SlotIcons& slotPolarityIcons() const noexcept { return slotPolarity; }

private:
    juce::Image background, scaledBackground;
    std::unique_ptr<juce::Drawable> product, maker, flower, smileyFace, importPicture, exportPicture, settingsPicture, polarity;
    SlotIcons slotPolarity;
};
} // namespace tanvo::editor
