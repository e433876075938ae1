#pragma once

#include <juce_core/juce_core.h>
#include <array>

#include "processor/VirtualInstrumentStatus.h"
#include "session/CellTable.h"
#include "session/Snapshots.h"

namespace tanvo::editor
{
/** The slots as the slot strip's presses, typed fields and hover text read them. */
struct SlotStripFacts
{
    std::array<SlotInfo, tanvo::maxSlots> slots {};
    std::array<bool, tanvo::maxSlots> usedBySamples {}, polarityInverted {};
    bool hasRecordedSamples = false;
    bool leadLocked = false;            // the library holds samples or filled cells: the lead stays
    int selectedSlot = 0;
    float selectedGlow = 0.0f;          // the selected tile answers inside its glowing outline
};

/** The reviewed takes that a dropout of the audio device touched: how many, and the lowest take
    numbers among them (as the grid's badges show them), for the status line to name. */
struct DropoutTakes
{
    static constexpr int namedAtMost = 4;

    int count = 0;
    std::array<int, namedAtMost> lowest {};
};

/** The standalone program's audio device as the status line tells it: running (also outside the
    standalone program), none open, or lost (it stopped by itself, as when its JACK server ends). */
enum class AudioDeviceState
{
    running,
    none,
    lost
};

/** What the window shows of the session: the processor's snapshots, read once per poll tick
    (the slow pass takes the capture status, which clears the input peak) and after each action
    that changes the session, plus the editor's own flags. Paints and handlers read this instead
    of asking the processor. */
struct EditorSession
{
    CaptureStatus capture;
    int sourceMode = 0;                 // 0 live, 1 stems import, 2 virtual instrument
    bool reviewing = false;
    bool stopped = false;               // the capture stopped: a take review waits for its answer
    int rows = 5;
    bool standalone = false;
    AudioDeviceState audioDevice = AudioDeviceState::running;
    VirtualInstrumentStatus instrument;
    bool anySlotReady = false;
    bool clampRangeFull = true;
    ClampRange clampRange;
    bool hasRecordedSamples = false;

    bool operationRunning = false;
    bool recStartPending = false;
    bool recordingPaused = false;
    bool pausePending = false;
    bool finishAfterPause = false;      // the pending pause ends the retake (STOP, Escape)
    int recStartColumn = -1;            // the REC START / REC PAUSED cell; -1 none
    int recStartRow = -1;
    bool matrixPlaybackActive = false;
    juce::String playbackOrderName { "RAND" };
    int playbackMode = 0;               // 0 RAND, 1 VV, 2 RR

    bool selectorShowsExport = false;

    SlotStripFacts slotStrip;

    /** While an active slot's input has lost its last connection (another JACK client unpatched
        it): "KICK INPUT DISCONNECTED"; empty otherwise. */
    juce::String slotInputsLost;

    /** A hit came while the previous take was still running, and it was lately (IgnoredHitNotice). */
    bool hitIgnoredRecently = false;

    /** In take review: the takes a dropout touched, read from the grid's take layer. */
    DropoutTakes dropoutTakes;

    // What the paints read of the library besides the above, taken here so that a paint waits on
    // no lock the capture worker or an operation may hold.
    int libraryRevision = 0;            // read before the rest: a change in between shows at the next poll
    bool canUndoAutoTrim = false;
    PunchStatus punch;                  // read only while the tuner shows (Punch-in mode)
};
} // namespace tanvo::editor
