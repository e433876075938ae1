#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <optional>

namespace tanvo::editor
{
/** Decides when a hint shows: the same text must stay under the pointer for 1800 ms; any other
    text (or none) hides the shown hint at once. */
class HoverRestTimer
{
public:
    static constexpr double restMs = 1800.0;

    /** The text now under the pointer (empty: nothing). True when the shown hint changed. */
    bool update (const juce::String& text, double nowMs);

    const juce::String& getHintText() const noexcept { return hintText; }
    const juce::String& getCandidateText() const noexcept { return candidateText; }
    double getCandidateSinceMs() const noexcept { return candidateSinceMs; }

private:
    juce::String hintText, candidateText;
    double candidateSinceMs = 0.0;
};

/** The hint bubble in design units: 290 wide, at least 32 high, beside the pointer and kept
    inside the editor. */
struct HoverBubble
{
    juce::Rectangle<int> box;
    juce::TextLayout text;
    juce::Rectangle<float> textArea;
};

HoverBubble layoutHoverBubble (const juce::String& text, juce::Point<float> pointer);
void paintHoverBubble (juce::Graphics& g, const HoverBubble& bubble);

/** A component that tells its own hint per point (the token naming editor of the export
    settings); the hover lookup asks it and takes its answer, even an empty one. */
class HoverHelpSource
{
public:
    virtual ~HoverHelpSource() = default;
    virtual juce::String getHelpTextAt (juce::Point<int> localPoint) const = 0;
};

/** The hint of the deepest child of root at the pixel point and its ancestors below root: a
    HoverHelpSource's answer, else the first non-empty of helpText, the tooltip and
    settingsHelpText. Nothing when no component there has one. */
std::optional<juce::String> findComponentHelp (juce::Component& root, juce::Point<int> pixel);

/** What the editor's own rows of hints look at: which screens are open, the design rectangles
    of editor-drawn and child controls, and the session facts their texts depend on. */
struct HoverHelpState
{
    // Screens over the editor, in the order they are asked.
    bool processingOverlay = false, batchSampling = false;
    bool presetNameDialog = false, messageDialog = false, instrumentSetup = false;
    bool importReview = false, batchReview = false;
    juce::Rectangle<float> importWaveformStrip, importCellGrid;   // inside the import review
    juce::Rectangle<float> instrumentOutputMeters;                // inside the instrument setup screen
    bool aboutShown = false, aboutLinkHovered = false;
    // The record range at the pointer: its reset box, a handle (kind 1..4, 0 none) and the matrix
    // cell under it (-1 none, 0 outside the range, 1 inside).
    bool overClampReset = false;
    int clampHandle = 0, matrixCellInRange = -1;
    bool resetDialog = false, exportSettings = false, punchOverwrite = false;
    bool settingsOpen = false;
    juce::Rectangle<float> settingsWindow;

    // Header and footer controls (empty when not shown). The noise-floor box is the LEARN tab inside
    // the live waveform strip.
    juce::Rectangle<float> recButton, noiseFloorBox, liveWaveform, slotBank1, slotBank2, resetButton, playbackOrder;
    juce::Rectangle<float> sourceSelector, previousAction, centreAction, nextAction, importIcon, exportIcon;
    juce::Rectangle<float> settingsButton, projectButton, helpButton, uiScaleButton, wordmark;
    juce::Rectangle<float> velocityBox, roundRobinBox, retriggerBox, matrixArea;
    // The slot strip's text at the pointer (its gain and lead boxes, tile parts and tiles).
    juce::String slotStrip;

    // Session facts.
    int sourceMode = 0;
    bool selectorShowsExport = false;
    bool reviewStopped = false, liveTakeReady = false, reviewActive = false, hasSamples = false, armed = false;
    bool noiseFloorsReady = false, recordingPaused = false, recStartPending = false, clampRangeFull = true;
    bool matrixPlaybackActive = false;
    bool manualFloor = false, canLearn = false, slotHasOfflineFloor = false, slotHasInstrumentFloor = false;
    bool inputMuted = false;          // the standalone holder silences every audio input
    int stemsAutoRetriggerMs = 0;     // positive when a stems import measured it
    int instrumentSpacingMs = 0;      // positive when the instrument warm-up measured it
};

/** A screen or dialog lies over the editor, so that nothing drawn beneath it answers. */
bool coversEditor (const HoverHelpState& state) noexcept;

/** The editor's cascade of rows: the first that applies at the design point gives the text. */
juce::String lookupEditorHelp (const HoverHelpState& state, juce::Point<float> designPoint);

/** The hover highlight of the VELOCITY, ROUND ROBIN and RETRIGGER boxes. */
class ValueBoxHover
{
public:
    /** Order of the boxes and flags: VELOCITY, ROUND ROBIN, RETRIGGER. */
    using Boxes = std::array<juce::Rectangle<int>, 3>;

    /** The design area to repaint when the flags changed, else nothing. */
    std::optional<juce::Rectangle<int>> update (juce::Point<float> designPoint, const Boxes& boxes, bool aboutShown);
    std::optional<juce::Rectangle<int>> clear (const Boxes& boxes);

    bool isHovered (int box) const noexcept { return hovered[(size_t) box]; }

private:
    std::array<bool, 3> hovered {};
};
} // namespace tanvo::editor
