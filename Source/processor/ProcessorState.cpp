#include "TanvoAudioProcessor.h"
#include "project/XmlChildren.h"

#include <cmath>

namespace
{
const juce::Identifier stateTag ("TANVO_STATE");

using tanvo::project::findChildIgnoringCase;

/** A float attribute; "nan" counts as missing, while an infinite value stays infinite, so that
    the caller's limits take it to the end of the range. */
float readFloat (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    const auto value = (float) element.getDoubleAttribute (name, (double) fallback);
    return std::isnan (value) ? fallback : value;
}

int mapFadeCurve (int curve) noexcept
{
    return SlotTailSettings::normaliseCurve (curve);
}

/** A fade-out as read: at least 10 ms, and no longer than a manual tail end below 5 s. */
int limitFadeOut (int fadeMs, bool manual, int endMs) noexcept
{
    if (fadeMs < 10)
        return 10;

    const auto limit = (manual && endMs < 5000) ? endMs : 5000;
    return juce::jmin (fadeMs, juce::jmax (limit, 10));
}

void setFloat (juce::XmlElement& element, const juce::String& name, float value)
{
    element.setAttribute (name, (double) value);
}

void setBool (juce::XmlElement& element, const juce::String& name, bool value)
{
    element.setAttribute (name, value ? 1 : 0);
}

const char* const appliedRootAttributes[] = { "appliedSampleStartOffsetMs", "appliedManualNoiseFloorEnabled",
                                              "appliedManualNoiseFloorDb", "appliedAutoEndThresholdDb",
                                              "appliedAutoEndPadMs" };

const char* const appliedSlotAttributes[] = { "appliedTailManual", "appliedTailEndMs", "appliedFadeOutMs", "appliedFadeCurve" };
} // namespace

//============================================================================== plug-in state
void TanvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();

    if (auto state = createStateXml())
        copyXmlToBinary (*state, destData);
}

void TanvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto state = getXmlFromBinary (data, sizeInBytes))
        restoreStateXml (*state);
}

//============================================================================== writing
std::unique_ptr<juce::XmlElement> TanvoAudioProcessor::createStateXml() const
{
    auto state = std::make_unique<juce::XmlElement> (stateTag);
    const auto range = getClampRange();
    ProcessingSettings requested, applied;
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        requested = requestedSettings;
        applied = appliedSettings;
    }

    state->setAttribute ("schemaVersion", stateSchemaVersion);
    state->setAttribute ("columns", columns.load());
    state->setAttribute ("rows", rows.load());
    state->setAttribute ("clampVelocityStart", range.velocityStart);
    state->setAttribute ("clampVelocityEnd", range.velocityEnd);
    state->setAttribute ("clampRoundRobinStart", range.roundRobinStart);
    state->setAttribute ("clampRoundRobinEnd", range.roundRobinEnd);
    state->setAttribute ("retriggerMs", retriggerMs.load());
    state->setAttribute ("leadSlot", leadSlot.load());
    state->setAttribute ("uiScalePreset", juce::jlimit (0, 2, uiScalePreset));
    state->setAttribute ("previewBpm", previewBpm);
    state->setAttribute ("previewDivision", previewDivision == 32 ? 32 : 16);
    state->setAttribute ("sampleStartOffsetMs", requested.startOffsetMs);
    state->setAttribute ("appliedSampleStartOffsetMs", applied.startOffsetMs);
    state->setAttribute ("sampleFadeOutMs", juce::jlimit (10, 5000, requested.slots[0].fadeMs));
    state->setAttribute ("sampleFadeCurve", mapFadeCurve (requested.slots[0].curve));
    setBool (*state, "manualNoiseFloorEnabled", requested.manualNoiseFloorEnabled);
    setFloat (*state, "manualNoiseFloorDb", requested.manualNoiseFloorDb);
    state->setAttribute ("autoEndThresholdDb", requested.autoEndThresholdDb);
    state->setAttribute ("autoEndPadMs", requested.autoEndPadMs);
    setBool (*state, "appliedManualNoiseFloorEnabled", applied.manualNoiseFloorEnabled);
    setFloat (*state, "appliedManualNoiseFloorDb", applied.manualNoiseFloorDb);
    state->setAttribute ("appliedAutoEndThresholdDb", applied.autoEndThresholdDb);
    state->setAttribute ("appliedAutoEndPadMs", applied.autoEndPadMs);

    state->addChildElement (getSamplingPlan().createXml().release());

    // Names are shared with the audio thread's hit storing, which reads them under the library lock.
    std::array<juce::String, tanvo::maxSlots> names;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (size_t s = 0; s < names.size(); ++s)
            names[s] = slots[s].name;
    }

    auto* slotList = state->createNewChildElement ("SLOTS");

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto& slot = slots[(size_t) s];
        const auto& tail = requested.slots[(size_t) s];
        const auto& appliedTail = applied.slots[(size_t) s];
        auto* element = slotList->createNewChildElement ("SLOT");

        element->setAttribute ("index", s);
        element->setAttribute ("name", names[(size_t) s]);
        setBool (*element, "enabled", slot.enabled);
        setBool (*element, "solo", slot.solo);
        setBool (*element, "muted", slot.muted);
        setBool (*element, "stereo", slot.stereo);
        element->setAttribute ("input", slot.input.load());
        setFloat (*element, "gainDb", slot.gainDb);
        setFloat (*element, "outputGainDb", slot.outputGainDb);
        setBool (*element, "polarityInverted", slot.polarityInverted);
        setBool (*element, "tailManual", tail.manual);
        element->setAttribute ("tailEndMs", juce::jlimit (20, 5000, tail.endMs));
        element->setAttribute ("fadeOutMs", juce::jlimit (10, 5000, tail.fadeMs));
        element->setAttribute ("fadeCurve", mapFadeCurve (tail.curve));
        setBool (*element, "appliedTailManual", appliedTail.manual);
        element->setAttribute ("appliedTailEndMs", juce::jlimit (20, 5000, appliedTail.endMs));
        element->setAttribute ("appliedFadeOutMs", juce::jlimit (10, 5000, appliedTail.fadeMs));
        element->setAttribute ("appliedFadeCurve", mapFadeCurve (appliedTail.curve));
        const auto floor = getNoiseFloor (s);
        setFloat (*element, "noiseFloorDb", floor.dB);
        setBool (*element, "noiseFloorLearned", floor.learned);
    }

    return state;
}

//============================================================================== reading
bool TanvoAudioProcessor::restoreStateXml (const juce::XmlElement& state)
{
    if (! state.getTagName().equalsIgnoreCase (stateTag.toString()))
        return false;

    const auto schemaVersion = state.getIntAttribute ("schemaVersion", 1);

    setSamplingPlan (SamplingPlan::fromXml (findChildIgnoringCase (state, "SAMPLING_PLAN")));

    // The same size keeps the cell table and the preserved assignments as they are: setting it
    // again would re-sort the cells by loudness.
    const auto restoredColumns = tanvo::clampColumnCount (state.getIntAttribute ("columns", 5));
    const auto restoredRows = tanvo::clampRowCount (state.getIntAttribute ("rows", 5));

    if (restoredColumns != columns.load() || restoredRows != rows.load())
        setMatrixSize (restoredColumns, restoredRows);

    setClampRange (state.getIntAttribute ("clampVelocityStart", 0), state.getIntAttribute ("clampVelocityEnd", columns.load()),
                   state.getIntAttribute ("clampRoundRobinStart", 0), state.getIntAttribute ("clampRoundRobinEnd", rows.load()));
    setRetriggerMs (state.getIntAttribute ("retriggerMs", 70));

    uiScalePreset = juce::jlimit (0, 2, state.getIntAttribute ("uiScalePreset", uiScalePreset));
    previewBpm = juce::jlimit (40, 300, state.getIntAttribute ("previewBpm", 120));
    previewDivision = state.getIntAttribute ("previewDivision", 16) == 32 ? 32 : 16;

    // The root fade values, unlimited, are the defaults of slots that lack their own.
    const auto rootFadeOutMs = state.getIntAttribute ("sampleFadeOutMs", 150);
    const auto rootFadeCurve = state.getIntAttribute ("sampleFadeCurve", 0);
    const auto startOffsetMs = state.getIntAttribute ("sampleStartOffsetMs", -5);

    // Read into copies and stored under the settings lock at the end: a capture commits the
    // applied settings on the audio thread.
    ProcessingSettings requested, applied;
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        requested = requestedSettings;
        applied = appliedSettings;
    }

    requested.startOffsetMs = juce::jlimit (-50, 20, startOffsetMs);
    applied.startOffsetMs = juce::jlimit (-50, 20, state.getIntAttribute ("appliedSampleStartOffsetMs", startOffsetMs));
    const auto fadeOutMs = juce::jlimit (10, 5000, rootFadeOutMs);
    const auto fadeCurve = mapFadeCurve (rootFadeCurve);

    for (auto& tail : requested.slots)
    {
        tail.fadeMs = fadeOutMs;
        tail.curve = fadeCurve;
    }

    requested.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, readFloat (state, "manualNoiseFloorDb", -60.0f));
    requested.manualNoiseFloorEnabled = state.getBoolAttribute ("manualNoiseFloorEnabled", false);
    resetCaptureState();
    applied.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, readFloat (state, "appliedManualNoiseFloorDb", requested.manualNoiseFloorDb));
    applied.manualNoiseFloorEnabled = state.getBoolAttribute ("appliedManualNoiseFloorEnabled", requested.manualNoiseFloorEnabled);

    requested.autoEndThresholdDb = juce::jlimit (0, 36, state.getIntAttribute ("autoEndThresholdDb", 6));
    requested.autoEndPadMs = juce::jlimit (0, 1000, state.getIntAttribute ("autoEndPadMs", 180));
    applied.autoEndThresholdDb = juce::jlimit (0, 36, state.getIntAttribute ("appliedAutoEndThresholdDb", requested.autoEndThresholdDb));
    applied.autoEndPadMs = juce::jlimit (0, 1000, state.getIntAttribute ("appliedAutoEndPadMs", requested.autoEndPadMs));

    std::array<juce::String, tanvo::maxSlots> names;
    std::array<bool, tanvo::maxSlots> seen {};

    if (const auto* slotList = findChildIgnoringCase (state, "SLOTS"))
    {
        for (const auto* element : slotList->getChildIterator())
        {
            if (! element->hasAttribute ("index"))
                continue;

            const auto index = element->getIntAttribute ("index");

            if (index < 0 || index >= tanvo::maxSlots)
                continue;

            const auto s = (size_t) index;
            auto& slot = slots[s];
            seen[s] = true;

            auto name = element->getStringAttribute ("name", getDefaultSlotName (index)).trim();

            if (name.isEmpty() || isLegacyDefaultSlotName (name, index))
                name = getDefaultSlotName (index);

            names[s] = name;

            const auto stereo = element->getBoolAttribute ("stereo", false);
            auto input = element->getIntAttribute ("input", index == 0 ? 0 : -1);

            if (input >= 0)
                input = juce::jmin (input, stereo ? 30 : 31);

            slot.enabled = element->getBoolAttribute ("enabled", true);
            slot.solo = element->getBoolAttribute ("solo", false);
            slot.muted = element->getBoolAttribute ("muted", false);
            slot.stereo = stereo;
            slot.input = input;
            slot.gainDb = 0.0f;
            slot.outputGainDb = juce::jlimit (-68.0f, 6.0f, readFloat (*element, "outputGainDb", 0.0f));
            slot.polarityInverted = element->getBoolAttribute ("polarityInverted", false);

            auto& tail = requested.slots[s];
            tail.manual = element->getBoolAttribute ("tailManual", false);
            tail.endMs = juce::jlimit (20, 5000, element->getIntAttribute ("tailEndMs", 1000));
            tail.fadeMs = limitFadeOut (element->getIntAttribute ("fadeOutMs", rootFadeOutMs), tail.manual, tail.endMs);
            tail.curve = mapFadeCurve (element->getIntAttribute ("fadeCurve", rootFadeCurve));

            auto& appliedTail = applied.slots[s];
            appliedTail.manual = element->getBoolAttribute ("appliedTailManual", tail.manual);
            appliedTail.endMs = juce::jlimit (20, 5000, element->getIntAttribute ("appliedTailEndMs", tail.endMs));
            appliedTail.fadeMs = limitFadeOut (element->getIntAttribute ("appliedFadeOutMs", tail.fadeMs), appliedTail.manual,
                                               appliedTail.endMs);
            appliedTail.curve = mapFadeCurve (element->getIntAttribute ("appliedFadeCurve", tail.curve));

            setNoiseFloor (index, { juce::jlimit (-96.0f, -30.0f, readFloat (*element, "noiseFloorDb", -80.0f)),
                                    element->getBoolAttribute ("noiseFloorLearned", element->hasAttribute ("noiseFloorDb")) });
        }
    }

    for (int index = 0; index < tanvo::maxSlots; ++index)
    {
        const auto s = (size_t) index;

        if (seen[s])
            continue;

        names[s] = getDefaultSlotName (index);
        resetSlotControls (slots[s], index);
        requested.slots[s] = SlotTailSettings();
        applied.slots[s] = SlotTailSettings();
        setNoiseFloor (index, {});
    }

    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        requestedSettings = requested;
        appliedSettings = applied;
        sampleFadeOutMs = fadeOutMs;
        sampleFadeCurve = fadeCurve;
    }

    {
        // Names are read by hit storing under the library lock; they change only under it.
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (size_t s = 0; s < names.size(); ++s)
            slots[s].name = names[s];
    }

    setLeadSlot (state.getIntAttribute ("leadSlot", 0));

    if (schemaVersion < 3)
        commitProcessingSettings();

    resetCaptureState();
    return true;
}

//============================================================================== presets
bool TanvoAudioProcessor::applySettingsPreset (const juce::XmlElement& presetState)
{
    if (captureArmed.load() || hitInProgress.load())
        return false;

    juce::XmlElement copy (presetState);
    const auto keepAppliedValues = hasRecordedSamples();
    std::array<bool, tanvo::maxSlots> listed {};
    std::array<SlotTailSettings, tanvo::maxSlots> appliedTails {};

    if (keepAppliedValues && copy.getTagName().equalsIgnoreCase (stateTag.toString()))
    {
        // What the existing samples were made with stays: layout, record range and applied values.
        const auto range = getClampRange();
        copy.setAttribute ("columns", columns.load());
        copy.setAttribute ("rows", rows.load());
        copy.setAttribute ("clampVelocityStart", range.velocityStart);
        copy.setAttribute ("clampVelocityEnd", range.velocityEnd);
        copy.setAttribute ("clampRoundRobinStart", range.roundRobinStart);
        copy.setAttribute ("clampRoundRobinEnd", range.roundRobinEnd);

        const auto current = createStateXml();

        for (const auto* name : appliedRootAttributes)
            copy.setAttribute (name, current->getStringAttribute (name));

        const auto* currentSlots = findChildIgnoringCase (*current, "SLOTS");

        if (auto* presetSlots = findChildIgnoringCase (copy, "SLOTS"))
        {
            for (auto* element : presetSlots->getChildIterator())
            {
                const auto index = element->getIntAttribute ("index", 0);

                if (element->hasAttribute ("index") && index >= 0 && index < tanvo::maxSlots)
                    listed[(size_t) index] = true;

                if (currentSlots == nullptr)
                    continue;

                for (const auto* currentSlot : currentSlots->getChildIterator())
                {
                    if (currentSlot->getIntAttribute ("index", 0) != index)
                        continue;

                    for (const auto* name : appliedSlotAttributes)
                        element->setAttribute (name, currentSlot->getStringAttribute (name));

                    break;
                }
            }
        }

        // A slot the preset does not list is reset by the restore; its applied tail still
        // describes the existing samples, so it is put back afterwards.
        const std::lock_guard<std::mutex> guard (settingsLock);
        appliedTails = appliedSettings.slots;
    }

    CellTable savedCells;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        savedCells = cellTable;
    }

    const auto savedPreserveAssignments = preserveAssignments.load();
    const auto restored = restoreStateXml (copy);

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        cellTable = savedCells;
    }

    preserveAssignments = savedPreserveAssignments;

    if (restored && keepAppliedValues)
    {
        const std::lock_guard<std::mutex> guard (settingsLock);

        for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            if (! listed[s])
                appliedSettings.slots[s] = appliedTails[s];
    }

    return restored;
}
