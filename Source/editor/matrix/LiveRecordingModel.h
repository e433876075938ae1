#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <functional>
#include <optional>

#include "editor/frame/EditorFormatting.h"
#include "editor/frame/EditorSession.h"

namespace tanvo::editor::matrix
{
/** The live-recording controls as plain values: the six take-review buttons, the REC button's
    face and the status texts of a recording. The editor fills the inputs from the processor and
    its own recording state and applies the results to its components. */
namespace liverecording
{
/** The review buttons by index. */
enum ReviewButton
{
    pauseOrAccept = 0,   // PAUSE / CONTINUE / ACCEPT & DISTRIBUTE
    retake = 1,
    retakeMode = 2,      // ONE CELL / FROM HERE
    deleteTake = 3,
    undo = 4,
    stop = 5
};

inline constexpr int reviewButtonCount = 6;

/** Orange of a running capture, and of STOP. */
inline const juce::Colour captureOrange { 0xffffb34f };
/** Button 0 while nothing is being captured. */
inline const juce::Colour idleGold { 0xffe8bb70 };

struct ReviewInputs
{
    bool reviewMode = false;          // reviewing, not stopped, live source
    bool armed = false;
    bool hitInProgress = false;
    bool readyToDistribute = false;
    bool operationRunning = false;
    bool pausePending = false;
    bool selectedHasSample = false;
    bool canUndo = false;
    bool fromHere = false;
    juce::Rectangle<int> velocityBox, roundRobinBox, retriggerBox;   // design units

    bool operator== (const ReviewInputs& o) const noexcept
    {
        return reviewMode == o.reviewMode && armed == o.armed && hitInProgress == o.hitInProgress
               && readyToDistribute == o.readyToDistribute && operationRunning == o.operationRunning && pausePending == o.pausePending
               && selectedHasSample == o.selectedHasSample && canUndo == o.canUndo && fromHere == o.fromHere
               && velocityBox == o.velocityBox && roundRobinBox == o.roundRobinBox && retriggerBox == o.retriggerBox;
    }
};

struct ReviewButtonState
{
    juce::Rectangle<int> bounds;      // design units
    juce::String caption, help;
    std::optional<juce::Colour> colour;   // buttons 0 and 5 only: fill, text and border
    bool visible = false;
    bool enabled = false;
};

using ReviewButtons = std::array<ReviewButtonState, (size_t) reviewButtonCount>;

ReviewButtons computeReviewButtons (const ReviewInputs& in);

using tanvo::editor::cellText;
/** "REVIEW 7 / 25". */
juce::String reviewText (int filled, int cellCount);

/** The next cell in recording order (down the rows of a column, then the next column) after
    filled takes; none once the matrix is full. */
std::optional<juce::Point<int>> nextCellInRecordingOrder (int filled, int columns, int rows) noexcept;

/** The cell that take review selects: the newest take's cell when some cell holds it, else the
    last filled one in recording order; none without takes. takeNumberAt (column, row) gives the
    take number a cell holds (0 for none). */
std::optional<juce::Point<int>> chooseReviewSelection (int filled, int columns, int rows, int newestTake,
                                                      const std::function<int (int, int)>& takeNumberAt);

/** The takes a dropout of the device touched among the cells of a matrix of this size (the
    grid's take layer: each cell's take). */
DropoutTakes findDropoutTakes (const std::array<CellInfo, tanvo::cellCount>& cells, int columns, int rows);

//============================================================================== REC button
enum class RecordIcon
{
    dot,          // ready to record
    pauseBars,    // armed: pressing pauses; pulses
    pausedBars,   // paused
    triangle,     // finished matrix: plays it
    square        // matrix playback runs: stops it
};

struct RecordButtonInputs
{
    bool enabled = true;
    bool playbackActive = false;
    bool armed = false;
    bool punchPaused = false;
    bool pausePending = false;
    bool recStartPending = false;
    bool reviewStopped = false;
    bool hasSamples = false;
    bool matrixFull = false;
    bool clampRangeFull = true;
    bool readyToDistribute = false;
};

struct RecordButtonLook
{
    bool finished = false;
    juce::Colour accent;
    RecordIcon icon = RecordIcon::dot;
    float opacity = 1.0f;
};

inline const juce::Colour recordRed { 0xff962828 };
inline const juce::Colour recordGreen { 0xff45a34a };

RecordButtonLook chooseRecordButtonLook (const RecordButtonInputs& in);

/** Paints the face into design-unit bounds. pulseMs drives the armed glow; bracketStrength (0..1)
    draws the record-range brackets around the icon. */
void paintRecordButtonFace (juce::Graphics& g, juce::Rectangle<float> bounds, const RecordButtonLook& look, bool hovered,
                            float bracketStrength, double pulseMs);
} // namespace liverecording
} // namespace tanvo::editor::matrix
