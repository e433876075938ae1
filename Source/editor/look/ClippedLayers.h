#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** JUCE's software renderer makes a transparency layer (which a drawable drawn at an opacity below
    1 opens too) as large as the current clip: during a full repaint that is an image the size of
    the window, allocated, cleared and blended for one small icon. These keep the layer to the box
    the drawing covers; the pixels come out the same, since a layer leaves everything it does not
    paint untouched. The margin takes in antialiased edges and strokes reaching past the box. */
inline juce::Rectangle<int> layerBox (juce::Rectangle<float> area) noexcept
{
    return area.getSmallestIntegerContainer().expanded (2);
}

/** Drawable::drawWithin with its layer (opacity below 1) kept to the area. */
inline void drawWithinClipped (juce::Graphics& g, const juce::Drawable& drawable, juce::Rectangle<float> area,
                               juce::RectanglePlacement placement, float opacity)
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (layerBox (area));
    drawable.drawWithin (g, area, placement, opacity);
}

/** A transparency layer over the given area only; the clip comes back when it ends. */
class ScopedClippedLayer
{
public:
    ScopedClippedLayer (juce::Graphics& graphics, juce::Rectangle<float> area, float opacity) : g (graphics)
    {
        g.saveState();
        g.reduceClipRegion (layerBox (area));
        g.beginTransparencyLayer (opacity);
    }

    ~ScopedClippedLayer()
    {
        g.endTransparencyLayer();
        g.restoreState();
    }

private:
    juce::Graphics& g;

    JUCE_DECLARE_NON_COPYABLE (ScopedClippedLayer)
};
} // namespace tanvo::editor
