#include "editor/frame/StatusLine.h"
#include "editor/frame/EditorFormatting.h"

namespace tanvo::editor
{
namespace
{
const char* const carouselWords[] { "LIVE", "INSTR", "IMPORT", "EXPORT" };

bool hasSamples (const EditorSession& s) noexcept
{
    return s.capture.filledCells > 0 || s.capture.sampleCount > 0;
}

bool isIdle (const EditorSession& s) noexcept
{
    return ! s.capture.armed && ! s.capture.hitInProgress && ! s.recordingPaused && ! s.pausePending
           && ! s.operationRunning && ! s.instrument.running;
}

/** Nothing pending and a complete matrix: REC plays the matrix instead of recording. */
bool isPlayable (const EditorSession& s) noexcept
{
    return ! s.capture.armed && ! s.recordingPaused && ! s.pausePending && ! s.recStartPending
           && hasSamples (s) && s.capture.matrixFull && s.clampRangeFull;
}
} // namespace

int carouselPosition (int sourceMode, bool showsExport) noexcept
{
    if (showsExport)
        return 3;

    return sourceMode == 1 ? 2 : (sourceMode == 2 ? 1 : 0);
}

HeaderControlStates computeHeaderControlStates (const EditorSession& s)
{
    const auto live = s.sourceMode == 0;
    const auto idle = isIdle (s);
    const auto playable = isPlayable (s);
    HeaderControlStates states;

    states.recEnabled = live ? (s.capture.armed || playable || s.anySlotReady) : true;
    states.recForceDimmed = live && ! playable && s.anySlotReady && ! s.capture.noiseFloorsReady && ! s.capture.armed;
    states.playbackOrderEnabled = hasSamples (s) && ! s.capture.armed && ! s.pausePending && ! s.recStartPending
                                  && (! s.recordingPaused || s.reviewing);
    states.resetEnabled = ! s.capture.hitInProgress && ! s.capture.armed;
    states.importEnabled = idle && (! s.standalone || s.sourceMode == 1);
    states.exportEnabled = s.capture.filledCells > 0 && ! s.reviewing;
    states.selectorEnabled = idle && ! s.reviewing;
    states.carouselSidesEnabled = states.selectorEnabled;

    const auto position = carouselPosition (s.sourceMode, s.selectorShowsExport);
    states.carouselCentreEnabled = idle && ! s.reviewing && (position != 3 || s.capture.matrixFull);
    states.matrixSizeEnabled = live && idle;
    states.retriggerEnabled = live;

    states.carouselCaptions = { carouselWords[(position + 3) % 4], carouselWords[position], carouselWords[(position + 1) % 4] };
    return states;
}

StatusMessage::StatusMessage (Clock clockToUse) : clock (std::move (clockToUse)) {}

StatusMessage& StatusMessage::operator= (const juce::String& newText)
{
    text = newText;
    madeAtMs = clock();
    attention = needsAttention (newText);
    return *this;
}

void StatusMessage::setQuietly (const juce::String& newText)
{
    text = newText;
    madeAtMs = -1.0;
    attention = false;
}

bool StatusMessage::isFresh() const
{
    return madeAtMs >= 0.0 && clock() - madeAtMs < freshPeriodMs;
}

bool StatusMessage::isFreshAttention() const
{
    return attention && isFresh();
}

namespace
{
constexpr const char* damagedSettingsPrefix = "UNREADABLE - KEPT AS ";
constexpr const char* unwritableSettingsSuffix = " UNWRITABLE - CHANGES NOT KEPT";
constexpr const char* inUseSettingsSuffix = " IN USE BY ANOTHER INSTANCE - CHANGES NOT KEPT";
} // namespace

juce::String makeDamagedSettingsMessage (const juce::File& keptAs)
{
    // The name as it is on disk, letter case and all, so that the user can find it.
    return damagedSettingsPrefix + keptAs.getFileName();
}

// The file names as they are on disk, letter case and all, as above.
juce::String makeUnwritableSettingsMessage (const juce::File& file)
{
    return file.getFileName() + unwritableSettingsSuffix;
}

juce::String makeInUseSettingsMessage (const juce::File& file)
{
    return file.getFileName() + inUseSettingsSuffix;
}

bool isUserFileNotice (const juce::String& text)
{
    return text == unreadableSettingsMessage || text.startsWith (damagedSettingsPrefix) || text.endsWith (unwritableSettingsSuffix)
           || text.endsWith (inUseSettingsSuffix);
}

juce::String sampleRateMismatchReason (double deviceRate, double takesRate)
{
    return "DEVICE AT " + formatSampleRateText (deviceRate) + ", TAKES AT " + formatSampleRateText (takesRate);
}

juce::String recUnavailableMessage (const juce::String& deviceReason)
{
    return deviceReason + " - REC UNAVAILABLE";
}

juce::String samplingUnavailableMessage (const juce::String& deviceReason)
{
    return deviceReason + " - SAMPLING UNAVAILABLE";
}

bool StatusMessage::isFailureReport() const
{
    return isFailureReport (text);
}

bool StatusMessage::isFailureReport (const juce::String& text)
{
    return text.containsWholeWord ("FAILED");
}

bool StatusMessage::needsAttention (const juce::String& text)
{
    return isFailureReport (text) || text.startsWith ("PROJECT ACTION PENDING") || text == inputMutedMessage
           || text.endsWith (" - REC UNAVAILABLE") || text.endsWith (" - LEARN UNAVAILABLE") || isUserFileNotice (text);
}

IgnoredHitNotice::IgnoredHitNotice (Clock clockToUse) : clock (std::move (clockToUse)) {}

void IgnoredHitNotice::update (int ignoredHitCount)
{
    if (seenCount >= 0 && ignoredHitCount > seenCount)
        shownSinceMs = clock();

    seenCount = ignoredHitCount;
}

bool IgnoredHitNotice::isShowing() const
{
    return shownSinceMs >= 0.0 && clock() - shownSinceMs < holdMs;
}

juce::String recordRangeStateText (const EditorSession& s)
{
    if (s.pausePending)
    {
        if (s.finishAfterPause)
            return "STOPPING - FINISHING HIT";

        return s.capture.hitInProgress ? "PAUSE PENDING - FINISHING CURRENT HIT" : "PAUSE PENDING";
    }

    if (s.recStartColumn < 0 || s.recStartRow < 0)
        return {};

    const auto cell = cellText (s.recStartColumn, s.recStartRow);

    if (s.recordingPaused)
        return "REC PAUSED " + cell;

    return s.recStartPending ? "REC START " + cell : juce::String();
}

juce::String reviewDropoutText (const DropoutTakes& takes)
{
    if (takes.count <= 0)
        return {};

    juce::String text ("REVIEW - DROPOUT IN");
    const auto named = juce::jmin (takes.count, DropoutTakes::namedAtMost);

    for (int i = 0; i < named; ++i)
        text << " #" << takes.lowest[(size_t) i];

    if (takes.count > named)
        text << " AND " << (takes.count - named) << " MORE";

    return text;
}

juce::String chooseStatusText (const EditorSession& s, const StatusMessage& message)
{
    const auto& vi = s.instrument;
    const auto& capture = s.capture;

    if (message.isFreshAttention())
        return message.getText();

    // Without a device nothing records, whatever state the recording was left in. A failed
    // action's report stays until another message follows, as it does with a device while nothing
    // records: an open asked for at start fails while the device's alert covers the window, and
    // the device's state was told by that alert, or by its own message when it went.
    if (s.sourceMode == 0 && s.audioDevice != AudioDeviceState::running)
    {
        if (message.isFresh() || message.isFailureReport())
            return message.getText();

        return s.audioDevice == AudioDeviceState::lost ? audioDeviceLostMessage : noAudioDeviceMessage;
    }

    // A slot whose input another client unpatched records silence: said over the recording
    // states until it is patched again, the news of an action aside.
    if (s.sourceMode == 0 && s.slotInputsLost.isNotEmpty())
        return message.isFresh() ? message.getText() : s.slotInputsLost;

    if (s.hitIgnoredRecently)
        return IgnoredHitNotice::text;

    if (vi.preRunActive)
        return "PRE-RUN " + juce::String (vi.triggersSent) + " / " + juce::String (vi.triggerCount)
               + "   CALIBRATING ONSET / TAIL   MONITOR MUTED";

    if (vi.running)
        return "SAMPLING " + juce::String (vi.triggersSent) + " / " + juce::String (vi.triggerCount)
               + "   VEL " + juce::String (vi.velocity) + "   RR " + juce::String (vi.roundRobin + 1) + " / " + juce::String (s.rows);

    if (s.reviewing)
    {
        if (s.pausePending)
            return "FINISHING CURRENT HIT";

        if (capture.armed)
            return capture.hitInProgress ? "CAPTURING HIT" : "RECORDING IN ORDER";

        // Takes a dropout damaged come first: ACCEPT & DISTRIBUTE still says when the matrix is full.
        if (s.dropoutTakes.count > 0)
            return reviewDropoutText (s.dropoutTakes);

        return capture.matrixFull ? "REVIEW - READY TO DISTRIBUTE" : "REVIEW - PAUSED";
    }

    // A message made before the REC START (or the pause) says nothing about it once it is old.
    if (s.recordingPaused || s.pausePending || s.recStartPending)
    {
        if (message.isFresh())
            return message.getText();

        const auto stateText = recordRangeStateText (s);
        return stateText.isNotEmpty() ? stateText : message.getText();
    }

    if (s.matrixPlaybackActive)
        return "PLAYBACK " + s.playbackOrderName;

    // The news of the user's own action (PROJECT SAVED, RETAKE FINISHED) shows for its hold time.
    if (message.isFresh())
        return message.getText();

    if (capture.matrixFull)
        return "FULL";

    if (capture.canRecord)
        return "READY";

    if (capture.armed)
        return "RECORDING";

    return message.getText();
}

juce::String formatStatusLine (const juce::String& statusText, int filledCells, int cellCount, float displayedInputDb)
{
    return statusText + "   " + juce::String (filledCells) + " / " + juce::String (cellCount)
           + "   IN " + formatDecibelValue (displayedInputDb) + " dBFS";
}

void InputLevelDisplay::update (float peakDb) noexcept
{
    const auto level = juce::jlimit (-60.0f, 12.0f, peakDb);

    if (level >= displayedInputDb)
    {
        displayedInputDb = level;
        inputMeterHoldTicks = 2;
        return;
    }

    if (inputMeterHoldTicks > 0)
    {
        --inputMeterHoldTicks;
        return;
    }

    displayedInputDb += (level - displayedInputDb) * 0.32f;

    if (displayedInputDb > level - 0.12f && displayedInputDb < level + 0.12f)
        displayedInputDb = level;
}
} // namespace tanvo::editor
