/*
 * Sets up the processor, returns the session to its defaults and keeps the processing settings.
 * Those exist twice under settingsLock: edits go to the requested copy, and a commit brings them,
 * with the slot tails limited to their ranges, into the applied copy. Comparing the two tells
 * whether changes are still waiting. A session reset disarms first and then works through the
 * parts one lock at a time.
 */
#include "TanvoAudioProcessor.h"

namespace
{
int roundToNearestInt (double value) noexcept
{
    // Halves round away from zero. At 44100 Hz a retrigger time of 70 ms gives 3087 samples.
    return (int) std::llround (value);
}
} // namespace

//==============================================================================
TanvoAudioProcessor::TanvoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Slot 0 starts on the first input; the others have none (-1), and no slot has an instrument
    // route yet.
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        slots[(size_t) s].name = getDefaultSlotName (s);
        slots[(size_t) s].input = s == 0 ? 0 : -1;
        offlineNoise[(size_t) s] = -80.0f;
        routeBus[(size_t) s] = -1;
        routeFirstChannel[(size_t) s] = -1;
        // This is -96 dB as a linear amplitude, about 1.6e-5.
        instrumentNoiseFloor[(size_t) s] = std::pow (10.0f, -4.8f);
    }

    // Until a device's active inputs are known, each input maps to the channel of the same number.
    for (int i = 0; i < tanvo::maxDeviceInputs; ++i)
        inputChannelMap[(size_t) i].store (i);

    for (auto& dB : meters.inputPeakDb)
        dB.store (-100.0f);
    // Room for a full table up front, so the samples are not moved in memory while the library
    // grows to that size.
    samples.reserve (tanvo::cellCount);
    // Started last, because the worker's callback uses this object and needs its members set up.
    captureWorker.start ([this] (tanvo::CaptureJob& job, juce::AudioBuffer<float>& captured) { storeCaptureJob (job, captured); });
}

TanvoAudioProcessor::~TanvoAudioProcessor()
{
    // The worker stores into the session: it ends before any member does.
    captureWorker.stop();
    shutdownVirtualInstrument();
}

const juce::String TanvoAudioProcessor::getName() const
{
    return "Tanvo";
}

bool TanvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto outputs = layouts.getMainOutputChannels();
    const auto inputs = layouts.getMainInputChannels();
    // An input is required, but a layout without outputs is accepted.
    return outputs >= 0 && outputs <= 2 && inputs >= 1 && inputs <= tanvo::maxDeviceInputs;
}

//==============================================================================
void TanvoAudioProcessor::resetSlotControls (SlotSettings& slot, int index) noexcept
{
    slot.enabled = true;
    slot.solo = false;
    slot.muted = false;
    slot.stereo = false;
    slot.input = index == 0 ? 0 : -1;
    slot.gainDb = 0.0f;
    slot.outputGainDb = 0.0f;
    slot.polarityInverted = false;
}

juce::String TanvoAudioProcessor::getDefaultSlotName (int index)
{
    // Names count from one: index 0 is SLOT1.
    return "SLOT" + juce::String (index + 1);
}

bool TanvoAudioProcessor::isLegacyDefaultSlotName (const juce::String& name, int index)
{
    // Matches the short form regardless of case and outer spaces, so " sl1 " counts for index 0
    // but SLOT1 does not.
    return name.trim().equalsIgnoreCase ("SL" + juce::String (index + 1));
}

void TanvoAudioProcessor::resetSessionDefaults()
{
    // Disarmed before anything is cleared, so that no new hit is started into a session being
    // emptied.
    captureArmed = false;
    captureMode = 0;
    importedSlotMask = 0;
    offlineRetrigger = 0;

    clearLibrary();
    setMatrixSize (5, 5);

    retriggerMs = 70;
    // Kept beside the milliseconds as a sample count for the current rate, at least 1.
    retriggerSamples = juce::jmax (1, roundToNearestInt (70.0 * sampleRate / 1000.0));

    previewBpm = 120;
    previewDivision = 16;

    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        requestedSettings.startOffsetMs = -5;
        sampleFadeOutMs = 150;
        sampleFadeCurve = 0;

        for (auto& tail : requestedSettings.slots)
        {
            tail.fadeMs = 150;
            tail.curve = 0;
            tail.manual = false;
            tail.endMs = 1000;
        }

        requestedSettings.manualNoiseFloorDb = -60.0f;
        requestedSettings.manualNoiseFloorEnabled = false;
        requestedSettings.autoEndThresholdDb = 6;
        requestedSettings.autoEndPadMs = 180;
    }

    resetCaptureState();
    // Makes the defaults the applied settings too. It takes settingsLock itself, so it must stay
    // outside the block above.
    commitProcessingSettings();

    forgetImportState();

    {
        // The measurement's working state is the audio thread's.
        const std::lock_guard<std::mutex> engineGuard (captureEngineLock);
        noiseLearner.cancelMeasurement();
        resetNoiseFloorAccumulators();

        for (int s = 0; s < tanvo::maxSlots; ++s)
            setNoiseFloor (s, {});
    }

    {
        // Taken after the engine lock is released, because slot names may change only under
        // libraryLock.
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (int s = 0; s < tanvo::maxSlots; ++s)
        {
            resetSlotControls (slots[(size_t) s], s);
            slots[(size_t) s].name = getDefaultSlotName (s);
        }
    }

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        meters.slotInputPeaks[(size_t) s] = 0.0f;
        meters.slotCapturePeaks[(size_t) s] = 0.0f;
    }

    leadSlot = 0;
    activeLeadSlot = 0;
    meters.overallPeak = 0.0f;
    selectedSlot = 0;
    resetLevelHistory();
    // Reset once more, since the callback may have run blocks between the first reset and the new
    // slot settings.
    resetCaptureState();
}

//============================================================================== processing settings
int TanvoAudioProcessor::getSampleFadeOutMs() const
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    // Slot 0 stands for the whole session here, limited to 10 to 5000 ms.
    return juce::jlimit (10, 5000, requestedSettings.slots[0].fadeMs);
}

SlotTailSettings TanvoAudioProcessor::getSlotTailSettings (int slot, bool applied) const
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    // Reading clamps an invalid slot index to a valid one, while the setters below ignore such an
    // index.
    return (applied ? appliedSettings : requestedSettings).slots[(size_t) tanvo::clampSlot (slot)].inRange();
}

void TanvoAudioProcessor::setSlotTailEndMs (int slot, int ms)
{
    if (! tanvo::isSlotIndex (slot))
        return;

    const std::lock_guard<std::mutex> guard (settingsLock);
    auto& tail = requestedSettings.slots[(size_t) slot];
    tail.endMs = juce::jlimit (20, 5000, ms);

    // A manual tail cannot fade for longer than it lasts: moving the end to 100 ms cuts a fade of
    // 150 ms to 100.
    if (tail.manual && tail.fadeMs > tail.endMs)
        tail.fadeMs = tail.endMs;
}

void TanvoAudioProcessor::setSlotFadeOutMs (int slot, int ms)
{
    if (! tanvo::isSlotIndex (slot))
        return;

    const std::lock_guard<std::mutex> guard (settingsLock);
    auto& tail = requestedSettings.slots[(size_t) slot];
    // A manual tail limits the fade to its own end, so asking for 2000 ms with the end at 1000
    // gives 1000. The floor of 10 ms wins over any smaller limit.
    const auto limit = tail.manual ? juce::jmin (tail.endMs, 5000) : 5000;
    const auto value = ms < 10 ? 10 : juce::jlimit (10, juce::jmax (limit, 10), ms);
    tail.fadeMs = value;

    // The session-wide fade value follows slot 0, so both have to change together.
    if (slot == 0)
        sampleFadeOutMs = value;
}

ProcessingSettings TanvoAudioProcessor::getProcessingSettings (bool applied) const
{
    ProcessingSettings settings;
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        settings = applied ? appliedSettings : requestedSettings;
    }

    // Only the returned copy is limited; the stored settings keep their values.
    return settings.withTailsInRange();
}

ProcessingSettings TanvoAudioProcessor::getRequestedSettings() const
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return requestedSettings;
}

void TanvoAudioProcessor::commitProcessingSettings()
{
    // A capture's first hit commits them on the audio thread while savers and workers read them.
    const std::lock_guard<std::mutex> guard (settingsLock);
    appliedSettings.startOffsetMs = requestedSettings.startOffsetMs;
    appliedSettings.manualNoiseFloorEnabled = requestedSettings.manualNoiseFloorEnabled;
    appliedSettings.manualNoiseFloorDb = requestedSettings.manualNoiseFloorDb;
    appliedSettings.autoEndThresholdDb = requestedSettings.autoEndThresholdDb;
    appliedSettings.autoEndPadMs = requestedSettings.autoEndPadMs;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        const auto& from = requestedSettings.slots[s];
        auto& to = appliedSettings.slots[s];
        to.manual = from.manual;
        // The applied tails are limited here while the requested ones stay as entered, which the
        // comparison below has to allow for.
        to.endMs = juce::jlimit (20, 5000, from.endMs);
        to.fadeMs = juce::jlimit (10, 5000, from.fadeMs);
        to.curve = juce::jlimit (0, 2, from.curve);
    }
}

bool TanvoAudioProcessor::hasPendingProcessingChanges() const
{
    ProcessingSettings r, a;
    {
        // Both copies are taken under one lock, so a commit cannot fall between them and show a
        // difference that never existed.
        const std::lock_guard<std::mutex> guard (settingsLock);
        r = requestedSettings;
        a = appliedSettings;
    }

    if (r.startOffsetMs != a.startOffsetMs
        || r.manualNoiseFloorEnabled != a.manualNoiseFloorEnabled
        || std::abs (r.manualNoiseFloorDb - a.manualNoiseFloorDb) > 0.001f
        || r.autoEndThresholdDb != a.autoEndThresholdDb
        || r.autoEndPadMs != a.autoEndPadMs)
        return true;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        const auto& rs = r.slots[s];
        const auto& as = a.slots[s];

        if (rs.manual != as.manual)
            return true;

        // The end counts only for a manual tail. Both sides are limited before comparing: a
        // requested fade of 6000 ms is committed as 5000, and would otherwise look pending
        // forever.
        if ((rs.manual || as.manual) && juce::jlimit (20, 5000, rs.endMs) != juce::jlimit (20, 5000, as.endMs))
            return true;

        if (juce::jlimit (10, 5000, rs.fadeMs) != juce::jlimit (10, 5000, as.fadeMs))
            return true;

        if (juce::jlimit (0, 2, rs.curve) != juce::jlimit (0, 2, as.curve))
            return true;
    }

    return false;
}

//============================================================================== editor state
juce::String TanvoAudioProcessor::getEditorStateText() const
{
    // The text has a lock of its own, so the editor's state can be read or replaced without
    // waiting for library work.
    const std::lock_guard<std::mutex> guard (editorStateLock);
    return editorStateText;
}

void TanvoAudioProcessor::setEditorStateText (const juce::String& text)
{
    const std::lock_guard<std::mutex> guard (editorStateLock);
    editorStateText = text;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper or standalone host that calls this takes ownership of the processor and
    // deletes it.
    return new TanvoAudioProcessor();
}
