/*
 * Turns the state of one timer tick into the text of the status line. The tests in
 * chooseSetupStatus run from the most to the least urgent and the first match wins, so their order
 * is the priority; an empty optional tells the caller to leave the line alone.
 */
#include "editor/instrument/SetupStatus.h"

#include "editor/instrument/SetupPlanModel.h"

namespace tanvo::editor::instrument
{
StatusText scanStatusText (const juce::String& hostStatus)
{
    const auto host = hostStatus.trim();
    return { "SCANNING  " + (host.isEmpty() ? juce::String ("INSTALLED VST3 INSTRUMENTS") : host.toUpperCase()), StatusTone::scanning };
}

std::optional<StatusText> chooseSetupStatus (const StatusInput& in)
{
    const auto& keyMap = in.keyMap;
    const juce::String sep ("  /  ");

    if (keyMap.running)
    {
        // Calibration is tested first, whatever the total. Otherwise a total of 128 reads as
        // detection, and a total of 5 as verifying missed keys.
        const auto phase = keyMap.calibrating ? "CALIBRATING VELOCITY FLOORS"
                           : keyMap.total >= 128 ? "DETECTING KEYS"
                                                 : "VERIFYING MISSED KEYS";
        const auto key = keyMap.currentNote < 0 ? juce::String ("PREPARING") : keyNameWithNumber (keyMap.currentNote);
        return StatusText { juce::String (phase) + "  " + key + sep + juce::String (keyMap.progress) + " / "
                                + juce::String (keyMap.total) + sep + "MONITOR MUTED" };
    }

    // A held result does not stop the scan text; a held action message does.
    if (in.status.scanning && in.held != HeldMessage::action)
        return scanStatusText (in.status.hostStatus);

    if (in.held == HeldMessage::none)
    {
        // Tested before completion, so a map with both a message and the complete flag shows the
        // message.
        if (keyMap.message.isNotEmpty())
            return StatusText { keyMap.message.toUpperCase(), StatusTone::error };

        if (keyMap.complete)
            return StatusText { "KEY DETECTION COMPLETE" + sep + juce::String (keyMap.audibleCount) + " NOTES PRODUCE AUDIO" + sep
                                + "VELOCITY FLOORS READY" };
    }

    // From here on a busy screen keeps its line, pre-run and test note texts included.
    if (in.busy)
        return std::nullopt;

    if (in.status.preRunActive)
        return StatusText { "PRE-RUN CALIBRATION  " + juce::String (in.status.triggersSent) + " / "
                            + juce::String (in.status.triggerCount) + sep + "MONITOR MUTED" };

    if (in.status.testNoteActive)
        return StatusText { "TEST NOTE  " + juce::String (in.status.velocity) };

    // An error or held message stays rather than giving way to the resting texts below.
    if (in.statusIsError || in.held != HeldMessage::none)
        return std::nullopt;

    if (in.status.instrumentLoaded)
        return StatusText { in.status.instrumentName.toUpperCase() + sep + juce::String (in.routedSlots) + " OUTPUTS ROUTED" };

    if (in.instrumentListEmpty)
        return StatusText { "SCAN OR CHOOSE A VST3 INSTRUMENT" };

    return std::nullopt;
}
} // namespace tanvo::editor::instrument
