#pragma once

#include <juce_core/juce_core.h>
#include <functional>

#include "editor/frame/EditorSession.h"

namespace tanvo::editor
{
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

HeaderControlStates computeHeaderControlStates (const EditorSession& snapshot);

/** The carousel position shown: 0 LIVE, 1 INSTR, 2 IMPORT, 3 EXPORT. */
int carouselPosition (int sourceMode, bool showsExport) noexcept;

/** LEARN's and REC's refusal while the standalone holder mutes every audio input. */
inline constexpr const char* inputMutedMessage = "AUDIO INPUT IS MUTED - UNMUTE IN SETTINGS";

/** The status while no audio device runs in live mode: none could be opened, or the one that ran
    went away. The program reopens a device that went away once it is back. */
inline constexpr const char* noAudioDeviceMessage = "NO AUDIO DEVICE - OPEN SETTINGS";
inline constexpr const char* audioDeviceLostMessage = "AUDIO DEVICE LOST - OPEN SETTINGS";

/** A sampling run that its device's end cut short: told alone, and as the reason of a batch's pause. */
inline constexpr const char* audioDeviceLostReason = "AUDIO DEVICE LOST";
inline constexpr const char* samplingDeviceLostMessage = "AUDIO DEVICE LOST - VIRTUAL SAMPLING STOPPED";

/** Why nothing can be recorded or sampled on the audio device now, as REC, LEARN, a sampling
    run's START and a batch tell it in front of what they cannot do: no device runs, or it runs at
    another rate than the takes already kept ("DEVICE AT 44.1 kHz, TAKES AT 48 kHz"). */
inline constexpr const char* noAudioDeviceReason = "NO AUDIO DEVICE";
juce::String sampleRateMismatchReason (double deviceRate, double takesRate);

/** REC's and LEARN's refusals without a running audio device. */
inline constexpr const char* noAudioDeviceRecMessage = "NO AUDIO DEVICE - REC UNAVAILABLE";
inline constexpr const char* noAudioDeviceLearnMessage = "NO AUDIO DEVICE - LEARN UNAVAILABLE";

/** The refusals of REC and of a sampling run's or a batch's START for the device's reason above,
    e.g. "DEVICE AT 44.1 kHz, TAKES AT 48 kHz - REC UNAVAILABLE". */
juce::String recUnavailableMessage (const juce::String& deviceReason);
juce::String samplingUnavailableMessage (const juce::String& deviceReason);

/** Told once when a per-user file exists but cannot be read: it is not written over. */
inline constexpr const char* unreadableSettingsMessage = "SETTINGS FILE UNREADABLE - CHANGES NOT KEPT";

/** Told once a run for each per-user file that cannot be written, by its name: what is changed in
    it is lost at the end. */
juce::String makeUnwritableSettingsMessage (const juce::File& file);

/** Told for a per-user file, by its name, whose write found another running instance holding it
    past the wait: the change was not kept. */
juce::String makeInUseSettingsMessage (const juce::File& file);

/** Told once for each per-user file that could be read but held no document of its kind: it was
    kept under the name given, beside where it was, and the defaults took its place. */
juce::String makeDamagedSettingsMessage (const juce::File& keptAs);

/** Whether the text is one of the notices above, which follow one another unhurried. */
bool isUserFileNotice (const juce::String& text);

/** A QVI/QVM export's refusal without the player instrument's key, and where the key is set. */
inline constexpr const char* playerKeyMissingMessage = "EXPORT FAILED: ENTER THE PLAYER KEY IN SETTINGS";

/** The editor's last status message and the moment it was made. Every message set by
    assignment is the news of an action and is fresh for the hold time: a fresh failure report
    ("SAVE FAILED: ..."), a refusal that a muted input caused, an unreadable, unwritable or damaged
    settings file or a waiting project action outranks every state text, any other fresh message outranks READY and FULL, so that a full
    matrix or a ready capture cannot hide it. A message set quietly (the text an editor starts with) is never fresh. Once its hold time is
    over, a message no longer stands for a REC START, a paused or a pausing recording (they show
    their own texts), but is still the text of last resort. */
class StatusMessage
{
public:
    using Clock = std::function<double()>;

    static constexpr double freshPeriodMs = 4000.0;

    explicit StatusMessage (Clock clockToUse);

    StatusMessage& operator= (const juce::String& newText);
    /** A text that is not news of an action: shown only where nothing else has anything to say. */
    void setQuietly (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }
    operator const juce::String&() const noexcept { return text; }

    /** True while the message was set by assignment less than the hold time ago. */
    bool isFresh() const;
    /** True while the message is a fresh failure or pending-action report. */
    bool isFreshAttention() const;

    /** Whether the message reports an action that failed ("OPEN FAILED: ...", "SAVE FAILED"). */
    bool isFailureReport() const;
    static bool isFailureReport (const juce::String& text);

    /** Failure reports, the muted-input refusal, a refusal of REC or LEARN ("... - REC UNAVAILABLE"),
        an unreadable, unwritable or damaged settings file and waiting project actions outrank every
        state while fresh. */
    static bool needsAttention (const juce::String& text);

private:
    Clock clock;
    juce::String text;
    double madeAtMs = -1.0;
    bool attention = false;
};

/** Tells the player that a hit started no take because the previous take was still running:
    shown for the hold time after the processor's count of such hits last rose, over the
    recording states, so that it is seen while the player keeps playing. */
class IgnoredHitNotice
{
public:
    using Clock = std::function<double()>;

    static constexpr double holdMs = 4000.0;
    static constexpr const char* text = "HIT IGNORED - PREVIOUS TAKE STILL RUNNING";

    explicit IgnoredHitNotice (Clock clockToUse);

    /** Takes the count of ignored hits from a capture snapshot. The first call only learns it,
        so that hits from before the editor existed are not reported. */
    void update (int ignoredHitCount);

    /** True for the hold time after the count last rose. */
    bool isShowing() const;

private:
    Clock clock;
    int seenCount = -1;
    double shownSinceMs = -1.0;
};

/** The text of a REC START, a paused or a pausing recording: "REC START V02 RR03",
    "REC PAUSED V02 RR03", "PAUSE PENDING", "PAUSE PENDING - FINISHING CURRENT HIT" or
    "STOPPING - FINISHING HIT"; empty when it names no cell. */
juce::String recordRangeStateText (const EditorSession& snapshot);

/** The take review's word on takes a dropout touched, so that they can be taken again:
    "REVIEW - DROPOUT IN #3 #7", or with more than four "REVIEW - DROPOUT IN #3 #7 #9 #12 AND 5 MORE";
    empty when none was. */
juce::String reviewDropoutText (const DropoutTakes& takes);

/** The status text: a fresh failure report, then in live mode without a running audio device a
    fresh message or a failure report of any age or the device's state, then a fresh ignored-hit
    notice, then the first matching state, else the message. */
juce::String chooseStatusText (const EditorSession& snapshot, const StatusMessage& message);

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
