#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

namespace tanvo::editor
{
/** What the layout depends on besides the fixed design. */
struct LayoutInputs
{
    bool standalone = false;
    bool infoPanelExpanded = false;
    bool liveTakeReadyToDistribute = false;  // pushes the info panel down for the review buttons
    int slotBank = 0;                        // 0 shows slots 1-5, 1 shows slots 6-10
    std::array<juce::String, 3> carouselCaptions { "INSTR", "IMPORT", "EXPORT" };
};

/** Every region of the editor in design units (700 x 573). Per-slot tables hold the shown bank's
    five slots; the other bank's entries are empty, so they hit nothing. */
struct EditorLayout
{
    using SlotTable = std::array<juce::Rectangle<int>, 10>;

    juce::Rectangle<int> logoArea, headerDisplay, headerDisplayTab, contentArea;
    juce::Rectangle<int> helpButton, uiScaleButton, settingsButton, projectButton, statusLine;
    juce::Rectangle<int> sourceSelector, importIconButton, exportIconButton;
    std::array<juce::Rectangle<int>, 3> carouselButtons;   // previous (INSTR), centre (IMPORT), next (EXPORT)
    juce::Rectangle<int> slotBankButtons[2];
    juce::Rectangle<int> retriggerBox, velocityBox, roundRobinBox;
    juce::Rectangle<int> recButton, randButton, clearButton;
    juce::Rectangle<int> infoPanel, matrixGrid;

    SlotTable slotTiles, slotSecondBoxes, slotLeadMarkers, slotIcons, slotToggleA, slotToggleB, slotGainBoxes, slotTabs;
};

/** Top of the content area and its height: the header ends at 69, the footer begins at 546. */
inline constexpr int contentTop = 69;
inline constexpr int contentHeight = 477;

EditorLayout computeEditorLayout (const LayoutInputs& inputs);

/** Where the typed-value field sits inside a header value box, in design units. */
juce::Rectangle<int> headerValueFieldBounds (juce::Rectangle<int> valueBox);

/** The typed-value field's font height at a UI scale. */
inline float headerValueFontHeight (float scale) noexcept { return 11.0f * scale; }
} // namespace tanvo::editor
