#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <vector>

namespace tanvo::editor::infopanel
{
/** The controls of the WAVEFORM tab, in the order of the wide layout's one row. */
enum Control
{
    overlayButton,
    polarityButton,
    attackButton,
    tailButton,
    fitButton,
    startLabel,
    autoTrimButton,
    undoButton,
    firstDivider,
    tailLabel,
    manualButton,
    curveButton,
    secondDivider,
    applyCellButton,
    applyAllButton,
    cancelButton,
    controlCount
};

/** The preferred width of a control in design units. */
int preferredWidth (Control control) noexcept;

/** The rows of the wide layout (one) or the narrow one: four, or during take review three, the
    START row (AUTO TRIM, UNDO) being left out since Auto Trim cannot run then. */
std::vector<std::vector<Control>> controlRows (bool expanded, bool reviewing);

/** Lays controls out left to right with 1 unit between them; too wide rows are scaled down, then
    trimmed by 1 from the last control backwards. */
std::vector<juce::Rectangle<float>> layoutButtonRow (juce::Rectangle<float> row, const std::vector<int>& preferredWidths);

/** What the sample info panel's layout depends on. */
struct PanelLayoutInputs
{
    juce::Rectangle<float> panel;
    bool expanded = false, dynamicsTab = false, punchMode = false;
    bool reviewing = false; // take review: the RECORDINGS line shows
    bool hasAudio = false;  // the WAVEFORM tab shows a sample
};

/** Where the parts of the sample info panel go, in design units. A part the state does not show
    is empty. */
struct PanelLayout
{
    static constexpr float tabRowHeight = 15.0f, recordingsHeight = 11.0f, statusHeight = 9.0f;
    static constexpr float headerHeight = 12.0f, valueLineHeight = 12.0f, formatHeight = 11.0f;
    static constexpr float rowHeight = 14.0f, rowGap = 1.0f;
    /** A waveform area needs its ruler and handle strips (17) and a unit of trace: a lower rest
        gets no area. */
    static constexpr float minimumWaveformHeight = 18.0f;

    juce::Rectangle<float> grip;
    std::array<juce::Rectangle<float>, 2> tabs;
    juce::Rectangle<float> tabRowRest; // right of the tabs: the record range's text
    juce::Rectangle<float> recordingsLine, statusLine;
    juce::Rectangle<float> body; // below the status lines: Dynamics, TUNER or the WAVEFORM body

    // The WAVEFORM body of a sample, top to bottom.
    juce::Rectangle<float> header, waveformArea, valueLine, formatLine;
    std::vector<std::vector<Control>> rows;
    std::array<juce::Rectangle<float>, controlCount> controls;
};

PanelLayout layoutPanel (const PanelLayoutInputs& inputs);
} // namespace tanvo::editor::infopanel
