/*
 * Computes where the editor's regions sit, in whole design units, from a few inputs.
 * computeEditorLayout starts with empty rectangles and fills those the current mode uses, so the
 * buttons of the other mode stay empty. The info panel's top depends on the live take state and
 * the matrix height on that top, which fixes their order. headerValueFieldBounds stands apart and
 * works from the box it is given.
 */
#include "editor/frame/EditorLayout.h"
#include "editor/frame/DesignGeometry.h"

namespace tanvo::editor
{
namespace
{
void layoutSlotBank (EditorLayout& layout, int bank)
{
    // The loop below writes just five entries per table, so all ten are cleared first.
    for (auto* table : { &layout.slotTiles, &layout.slotSecondBoxes, &layout.slotLeadMarkers, &layout.slotIcons,
                         &layout.slotToggleA, &layout.slotToggleB, &layout.slotGainBoxes, &layout.slotTabs })
        table->fill ({});

    const auto firstSlot = bank == 1 ? 5 : 0;

    for (int tile = 0; tile < 5; ++tile)
    {
        const auto slot = (size_t) (firstSlot + tile);
        // Tiles are 35 high and 39 apart, which leaves a gap of 4. Tile 0 has t = 79 and its top
        // at 76; the parts inside are placed from t.
        const auto t = contentTop + 7 + 3 + 39 * tile;

        layout.slotTiles[slot] = { 7, t - 3, 134, 35 };
        layout.slotSecondBoxes[slot] = { 11, t + 17, 78, 11 };
        layout.slotLeadMarkers[slot] = { 48, t, 14, 14 };
        layout.slotIcons[slot] = { 85, t + 2, 8, 10 };
        layout.slotToggleA[slot] = { 97, t, 17, 14 };
        layout.slotToggleB[slot] = { 118, t, 17, 14 };
        layout.slotGainBoxes[slot] = { 96, t + 17, 38, 11 };
        // The same rectangle for all five shown slots: 191 is 4 * 39 + 35, the height of the whole
        // column of tiles.
        layout.slotTabs[slot] = { 145, contentTop + 7, 10, 191 };
    }
}
} // namespace

EditorLayout computeEditorLayout (const LayoutInputs& inputs)
{
    constexpr int y0 = contentTop, h0 = contentHeight;
    EditorLayout layout;

    layout.logoArea = { 24, 10, 130, 50 };
    layout.headerDisplay = { 251, 11, 217, 48 };
    // Centred under the display, so headerDisplay must be set first: 251 + 108 - 24 = 335.
    layout.headerDisplayTab = { layout.headerDisplay.getX() + layout.headerDisplay.getWidth() / 2 - 24, 45, 48, 10 };
    layout.contentArea = { 0, y0, designWidth, h0 };

    if (inputs.standalone)
    {
        layout.sourceSelector = juce::Rectangle<int>::leftTopRightBottom (483, 14, 683, 41);
        layout.projectButton = juce::Rectangle<int>::leftTopRightBottom (275, 552, 425, 566);

        const juce::Font captionFont (11.0f);
        const int centres[] { 529, 586, 643 };

        for (size_t i = 0; i < 3; ++i)
            layout.carouselButtons[i] = centredTextBounds (captionFont, inputs.carouselCaptions[i], centres[i]);
    }
    else
    {
        layout.exportIconButton = juce::Rectangle<int>::leftTopRightBottom (608, 20, 676, 48);
        layout.importIconButton = { 532, 20, 68, 28 };
    }

    layout.helpButton = { 657, 552, 16, 16 };
    layout.uiScaleButton = { 677, 552, 16, 16 };
    layout.settingsButton = { 637, 552, 16, 16 };
    layout.statusLine = { 10, 549, 258, 20 };

    layout.slotBankButtons[0] = { 7, y0 + 200, 73, 13 };
    layout.slotBankButtons[1] = { 84, y0 + 200, 73, 13 };

    layout.retriggerBox = { 7, y0 + 215, 73, 29 };
    layout.velocityBox = { 7, y0 + 248, 73, 29 };
    layout.roundRobinBox = { 7, y0 + 281, 73, 29 };
    layout.recButton = { 84, y0 + 215, 73, 29 };
    layout.randButton = { 84, y0 + 248, 73, 29 };
    layout.clearButton = { 84, y0 + 281, 73, 29 };

    // The lower position is 33 further down, the same pitch as the button rows above.
    const auto panelTop = y0 + (inputs.liveTakeReadyToDistribute ? 347 : 314);
    // The bottom stays at 539 for either top: 383 + 156 or 416 + 123.
    layout.infoPanel = { 7, panelTop, inputs.infoPanelExpanded ? 683 : 150, juce::jmax (0, h0 - 14 - panelTop + y0 + 7) };

    layoutSlotBank (layout, inputs.slotBank);

    // When expanded, the grid ends 4 above the panel: 383 - 76 - 4 = 303 high.
    const auto gridHeight = inputs.infoPanelExpanded ? juce::jmax (80, panelTop - (y0 + 7) - 4) : h0 - 14;
    layout.matrixGrid = { 163, y0 + 7, 527, gridHeight };
    return layout;
}

juce::Rectangle<int> headerValueFieldBounds (juce::Rectangle<int> valueBox)
{
    // The offsets are meant for a box 33 high and scale with its height. A box of 100 x 33 gives a
    // field 62 x 20, at 19 across and 12 down.
    const auto k = (float) valueBox.getHeight() / 33.0f;
    const auto inset = juce::roundToInt (18.0f * k);

    return { valueBox.getX() + 2 + inset - 1,
             valueBox.getY() + juce::roundToInt (14.0f * k) - 2,
             juce::jmax (0, valueBox.getWidth() - 4 - 2 * inset) + 2,
             juce::jmax (0, juce::roundToInt (16.0f * k)) + 4 };
}
} // namespace tanvo::editor
