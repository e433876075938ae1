#pragma once

#include <juce_core/juce_core.h>
#include <functional>

#include "../processor/VirtualInstrumentStatus.h"
#include "../processor/SessionRecords.h"

namespace tanvo::editor
{
/** Everything the header's enablement and the status line are computed from: one read of the
    processor's snapshots plus the editor's own flags. */
struct ControlSnapshot
{
    CaptureStatus capture;
    int sourceMode = 0;                 // 0 live, 1 stems import, 2 virtual instrument
    bool reviewing = false;
    int rows = 5;
    bool standalone = false;
    VirtualInstrumentStatus instrument;
    bool anySlotReady = false;
    bool clampRangeFull = true;

    bool operationRunning = false;
    bool recStartPending = false;
    bool recordingPaused = false;
    bool pausePending = false;
    bool matrixPlaybackActive = false;
    juce::String playbackOrderName { "RAND" };

    bool selectorShowsExport = false;
};

/** The enablement of the header controls and the captions of the source carousel. */
struct HeaderControlStates
{
    bool recEnabled = false;
    bool recForceDimmed = false;
    bool playbackOrderEnabled = false;
    bool resetEnabled = false;
    bool importEnabled = false;
    bool exportEnabled = false;
    bool selectorEnabled = false;
    bool carouselSidesEnabled = false;
    bool carouselCentreEnabled = false;
    bool matrixSizeEnabled = false;
    bool retriggerEnabled = false;
    std::array<juce::String, 3> carouselCaptions;   // previous, centre, next
};

HeaderControlStates computeHeaderControlStates (const ControlSnapshot& snapshot);

/** The carousel position shown: 0 LIVE, 1 INSTR, 2 IMPORT, 3 EXPORT. */
int carouselPosition (int sourceMode, bool showsExport) noexcept;

/** LEARN's and REC's refusal while the standalone holder mutes every audio input. */
inline constexpr const char* inputMutedMessage = "AUDIO INPUT IS MUTED - UNMUTE IN SETTINGS";

/** A QVI/QVM export's refusal without the player instrument's key, and where the key is set. */
inline constexpr const char* playerKeyMissingMessage = "EXPORT FAILED: ENTER THE PLAYER KEY IN SETTINGS";

/** The editor's last status message. A failure report ("SAVE FAILED: ..."), a refusal that a
    muted input caused or a waiting project action is kept fresh for a few seconds, during which it outranks every state text, so that a
    full matrix or a ready capture cannot hide it. */
class StatusMessage
{
public:
    using Clock = std::function<double()>;

    static constexpr double freshPeriodMs = 4000.0;

    explicit StatusMessage (Clock clockToUse);

    StatusMessage& operator= (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }
    operator const juce::String&() const noexcept { return text; }

    /** True while the message is a failure or pending-action report set less than the fresh period ago. */
    bool isFresh() const;

    /** Failure reports, the muted-input refusal and waiting project actions get the fresh period. */
    static bool needsAttention (const juce::String& text);

private:
    Clock clock;
    juce::String text;
    double freshSinceMs = -1.0;
};

/** The status text: the first matching state, else the message. */
juce::String chooseStatusText (const ControlSnapshot& snapshot, const StatusMessage& message);

/** Text, cell count and input level: "READY   12 / 25   IN -18.4 dBFS". */
juce::String formatStatusLine (const juce::String& statusText, int filledCells, int cellCount, float displayedInputDb);

/** The status line's input level: a new peak shows at once and holds for two refreshes, then the
    shown level falls by 32 % of the distance per refresh and snaps within 0.12 dB. */
class InputLevelDisplay
{
public:
    void update (float peakDb) noexcept;
    float getDisplayedDb() const noexcept { return displayedInputDb; }

private:
    float displayedInputDb = -60.0f;
    int inputMeterHoldTicks = 0;
};
} // namespace tanvo::editor
