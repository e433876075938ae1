/*
 * Writes the processor's settings to one XML element and reads them back, for the host's saved
 * state and for settings presets. Writing takes copies under settingsLock and libraryLock and
 * builds the element from them and the live slot switches. Reading has two stages: the XML is
 * first parsed into a RestoredState, then that is installed through the processor's setters and,
 * for shared settings and names, under the locks. A preset takes the same route, after a copy of
 * it has been overlaid with the values the recorded samples depend on. The two locks are taken one
 * after the other in these functions, not one inside the other.
 */
#include "TanvoAudioProcessor.h"
#include "platform/FileNames.h"
#include "project/XmlChildren.h"

#include <cmath>
#include <optional>

namespace
{
// Written with this spelling, but compared without regard to case when a state or preset is read.
const juce::Identifier stateTag ("TANVO_STATE");

using tanvo::project::findChildIgnoringCase;

/** A float attribute; "nan" counts as missing, while an infinite value stays infinite, so that
    the caller's limits take it to the end of the range. */
float readFloat (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    const auto value = (float) element.getDoubleAttribute (name, (double) fallback);
    // NaN fails both comparisons inside jlimit and would come out of the callers' range checks
    // unchanged, so it has to be caught here.
    return std::isnan (value) ? fallback : value;
}

// Used both when writing and when reading, so a curve number is normalised the same way in each
// direction.
int mapFadeCurve (int curve) noexcept
{
    return SlotTailSettings::normaliseCurve (curve);
}

/** A fade-out as read: at least 10 ms, and no longer than a manual tail end below 5 s. */
int limitFadeOut (int fadeMs, bool manual, int endMs) noexcept
{
    // Short or negative fades end here, whatever the tail: 3 gives 10.
    if (fadeMs < 10)
        return 10;

    // The tail end counts only when it is manual. A fade of 800 with a manual end of 300 gives
    // 300; with the same end but an automatic tail the limit is 5000 and the fade stays 800.
    const auto limit = (manual && endMs < 5000) ? endMs : 5000;
    // The inner jmax keeps the 10 ms minimum even if a caller passes a manual end below 10.
    return juce::jmin (fadeMs, juce::jmax (limit, 10));
}

void setFloat (juce::XmlElement& element, const juce::String& name, float value)
{
    element.setAttribute (name, (double) value);
}

// Stored as 1 or 0, which getBoolAttribute reads back as true and false.
void setBool (juce::XmlElement& element, const juce::String& name, bool value)
{
    element.setAttribute (name, value ? 1 : 0);
}

// The root values that tell how the existing samples were cut. applySettingsPreset replaces them
// in a preset with the current ones, so an applied attribute added to createStateXml has to be
// listed here too, or a preset would overwrite it.
const char* const appliedRootAttributes[] = { "appliedSampleStartOffsetMs", "appliedManualNoiseFloorEnabled",
                                              "appliedManualNoiseFloorDb", "appliedAutoEndThresholdDb",
                                              "appliedAutoEndPadMs" };

// The same for each SLOT element: these four are copied from the current slot with the same index.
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
    // getXmlFromBinary gives null for a block that is not in JUCE's binary XML form, and the
    // processor then keeps its present state.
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
        // Both sets are copied in one hold of the lock, so they belong to the same moment, and the
        // XML is built after it is released.
        const std::lock_guard<std::mutex> guard (settingsLock);
        requested = requestedSettings;
        applied = appliedSettings;
    }

    // The reader takes a missing version as 1 and commits the processing settings for versions
    // below 3.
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
    // Two divisions exist in a stored state: 32 stays 32, and any other value, 24 for example, is
    // written as 16.
    state->setAttribute ("previewDivision", previewDivision == 32 ? 32 : 16);
    state->setAttribute ("sampleStartOffsetMs", requested.startOffsetMs);
    state->setAttribute ("appliedSampleStartOffsetMs", applied.startOffsetMs);
    // The root fade comes from slot 0. On reading it is the default for listed slots that have no
    // fade of their own.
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

    // addChildElement takes ownership of the raw pointer, hence the release().
    state->addChildElement (getSamplingPlan().createXml().release());

    // Names are shared with the audio thread's hit storing, which reads them under the library lock.
    std::array<juce::String, tanvo::maxSlots> names;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (size_t s = 0; s < names.size(); ++s)
            names[s] = slots[s].name;
    }

    // The parent element owns the children made this way; the raw pointers serve only to fill them
    // in.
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
        // These limits match the ones applied on reading, so a value written here is not changed
        // by the range check when it returns.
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
/** The processor state as read from its XML element, every value limited as it is read. */
struct TanvoAudioProcessor::RestoredState
{
    // One slot as read. The initial values matter for slots the state does not list, whose floor
    // is still installed.
    struct Slot
    {
        // Set once a SLOT element with a valid index was read. A slot left unseen gets the default
        // name and tails, and its controls are reset on install.
        bool seen = false;
        juce::String name;
        bool enabled = true, solo = false, muted = false, stereo = false, polarityInverted = false;
        int input = -1;
        float outputGainDb = 0.0f;
        SlotNoiseFloor floor;
    };

    int schemaVersion = 1;
    SamplingPlan plan;
    int columns = 5, rows = 5;
    // A missing end stands for the whole matrix, whatever size it ends up with.
    int clampVelocityStart = 0, clampRoundRobinStart = 0;
    // Left empty when the attribute is missing, and resolved in installRestoredState once the
    // matrix has its size.
    std::optional<int> clampVelocityEnd, clampRoundRobinEnd;
    int retriggerMs = 70;
    int uiScalePreset = 0, previewBpm = 120, previewDivision = 16;
    // The root fade after limiting, installed into sampleFadeOutMs and sampleFadeCurve; the slots'
    // own fades are in requested and applied.
    int fadeOutMs = 150, fadeCurve = 0;
    ProcessingSettings requested, applied;
    std::array<Slot, tanvo::maxSlots> slots;
    int leadSlot = 0;
};

// Refuses an element with another root tag before anything is changed. Parsing finishes before the
// install begins, so the processor does not change while the XML is still being read.
bool TanvoAudioProcessor::restoreStateXml (const juce::XmlElement& state)
{
    if (! state.getTagName().equalsIgnoreCase (stateTag.toString()))
        return false;

    // Read over copies of the current settings: values the state lacks stay as they are.
    ProcessingSettings requested, applied;
    {
        const std::lock_guard<std::mutex> guard (settingsLock);
        requested = requestedSettings;
        applied = appliedSettings;
    }

    installRestoredState (readProcessorState (state, requested, applied, uiScalePreset));
    return true;
}

// The root values are read first because slots fall back on them, then the listed slots, and last
// the defaults for slots that were not listed.
TanvoAudioProcessor::RestoredState TanvoAudioProcessor::readProcessorState (const juce::XmlElement& state,
                                                                            const ProcessingSettings& currentRequested,
                                                                            const ProcessingSettings& currentApplied,
                                                                            int currentUiScale)
{
    RestoredState restored;
    restored.schemaVersion = state.getIntAttribute ("schemaVersion", 1);
    restored.plan = SamplingPlan::fromXml (findChildIgnoringCase (state, "SAMPLING_PLAN"));
    restored.columns = tanvo::clampColumnCount (state.getIntAttribute ("columns", 5));
    restored.rows = tanvo::clampRowCount (state.getIntAttribute ("rows", 5));
    restored.clampVelocityStart = state.getIntAttribute ("clampVelocityStart", 0);
    restored.clampRoundRobinStart = state.getIntAttribute ("clampRoundRobinStart", 0);

    if (state.hasAttribute ("clampVelocityEnd"))
        restored.clampVelocityEnd = state.getIntAttribute ("clampVelocityEnd");

    if (state.hasAttribute ("clampRoundRobinEnd"))
        restored.clampRoundRobinEnd = state.getIntAttribute ("clampRoundRobinEnd");

    restored.retriggerMs = state.getIntAttribute ("retriggerMs", 70);
    // A missing UI scale keeps the current one, unlike tempo and division, which fall back to 120
    // and 16.
    restored.uiScalePreset = juce::jlimit (0, 2, state.getIntAttribute ("uiScalePreset", currentUiScale));
    restored.previewBpm = juce::jlimit (40, 300, state.getIntAttribute ("previewBpm", 120));
    restored.previewDivision = state.getIntAttribute ("previewDivision", 16) == 32 ? 32 : 16;

    // The root fade values, unlimited, are the defaults of slots that lack their own.
    const auto rootFadeOutMs = state.getIntAttribute ("sampleFadeOutMs", 150);
    const auto rootFadeCurve = state.getIntAttribute ("sampleFadeCurve", 0);
    // Also the fallback for the applied offset: a state with 15 and no applied value gives 15 for
    // both, and one with 40 gives 20 for both after limiting.
    const auto startOffsetMs = state.getIntAttribute ("sampleStartOffsetMs", -5);

    auto& requested = restored.requested;
    auto& applied = restored.applied;
    // Fields that nothing below assigns keep their current value. For those assigned, a missing
    // attribute means the fixed default: without autoEndPadMs the pad becomes 180, not the current
    // setting.
    requested = currentRequested;
    applied = currentApplied;

    requested.startOffsetMs = juce::jlimit (-50, 20, startOffsetMs);
    applied.startOffsetMs = juce::jlimit (-50, 20, state.getIntAttribute ("appliedSampleStartOffsetMs", startOffsetMs));
    restored.fadeOutMs = juce::jlimit (10, 5000, rootFadeOutMs);
    restored.fadeCurve = mapFadeCurve (rootFadeCurve);

    for (auto& tail : requested.slots)
    {
        tail.fadeMs = restored.fadeOutMs;
        tail.curve = restored.fadeCurve;
    }

    requested.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, readFloat (state, "manualNoiseFloorDb", -60.0f));
    requested.manualNoiseFloorEnabled = state.getBoolAttribute ("manualNoiseFloorEnabled", false);
    // Applied values fall back on the requested ones already limited above: a requested floor of
    // -120 with no applied one gives -96 for both.
    applied.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, readFloat (state, "appliedManualNoiseFloorDb", requested.manualNoiseFloorDb));
    applied.manualNoiseFloorEnabled = state.getBoolAttribute ("appliedManualNoiseFloorEnabled", requested.manualNoiseFloorEnabled);

    requested.autoEndThresholdDb = juce::jlimit (0, 36, state.getIntAttribute ("autoEndThresholdDb", 6));
    requested.autoEndPadMs = juce::jlimit (0, 1000, state.getIntAttribute ("autoEndPadMs", 180));
    applied.autoEndThresholdDb = juce::jlimit (0, 36, state.getIntAttribute ("appliedAutoEndThresholdDb", requested.autoEndThresholdDb));
    applied.autoEndPadMs = juce::jlimit (0, 1000, state.getIntAttribute ("appliedAutoEndPadMs", requested.autoEndPadMs));

    // Without a SLOTS element no slot is marked as seen, and the loop below gives each one its
    // defaults.
    if (const auto* slotList = findChildIgnoringCase (state, "SLOTS"))
        for (const auto* element : slotList->getChildIterator())
            readRestoredSlot (*element, rootFadeOutMs, rootFadeCurve, restored);

    for (int index = 0; index < tanvo::maxSlots; ++index)
    {
        const auto s = (size_t) index;

        if (restored.slots[s].seen)
            continue;

        restored.slots[s].name = getDefaultSlotName (index);
        // Replaces the tails copied in from the current settings, so a slot missing from the state
        // does not keep its old ones.
        requested.slots[s] = SlotTailSettings();
        applied.slots[s] = SlotTailSettings();
    }

    // Kept as read; installRestoredState hands it to setLeadSlot.
    restored.leadSlot = state.getIntAttribute ("leadSlot", 0);
    return restored;
}

// Fills one slot from its element. The root fades arrive unlimited because each slot limits them
// against its own tail end. If an index occurs twice, the later element replaces the earlier one.
void TanvoAudioProcessor::readRestoredSlot (const juce::XmlElement& element, int rootFadeOutMs, int rootFadeCurve,
                                            RestoredState& restored)
{
    // getIntAttribute would return 0 for a missing index, and the element would then overwrite the
    // first slot.
    if (! element.hasAttribute ("index"))
        return;

    const auto index = element.getIntAttribute ("index");

    if (index < 0 || index >= tanvo::maxSlots)
        return;

    const auto s = (size_t) index;
    auto& slot = restored.slots[s];
    slot.seen = true;

    // A state saved before names were cleaned, or edited by hand, may hold control characters,
    // which would reach the export's folder and file names and break the slot's tile.
    auto name = tanvo::platform::displayName (element.getStringAttribute ("name", getDefaultSlotName (index))).trim();

    // A name that is empty after trimming, or an earlier default name for this slot, becomes the
    // present default.
    if (name.isEmpty() || isLegacyDefaultSlotName (name, index))
        name = getDefaultSlotName (index);

    slot.name = name;

    const auto stereo = element.getBoolAttribute ("stereo", false);
    // With no stored input the first slot takes input 0 and the others -1.
    auto input = element.getIntAttribute ("input", index == 0 ? 0 : -1);

    // Negative values pass unchanged. An input of 31 stays 31 for a mono slot and becomes 30 for a
    // stereo one.
    if (input >= 0)
        input = juce::jmin (input, stereo ? 30 : 31);

    slot.enabled = element.getBoolAttribute ("enabled", true);
    slot.solo = element.getBoolAttribute ("solo", false);
    slot.muted = element.getBoolAttribute ("muted", false);
    slot.stereo = stereo;
    slot.input = input;
    slot.outputGainDb = juce::jlimit (-68.0f, 6.0f, readFloat (element, "outputGainDb", 0.0f));
    slot.polarityInverted = element.getBoolAttribute ("polarityInverted", false);

    auto& tail = restored.requested.slots[s];
    tail.manual = element.getBoolAttribute ("tailManual", false);
    tail.endMs = juce::jlimit (20, 5000, element.getIntAttribute ("tailEndMs", 1000));
    // Needs manual and endMs read first, since they set its limit. A manual end of 15 is raised to
    // 20 above, and a fade of 400 then becomes 20.
    tail.fadeMs = limitFadeOut (element.getIntAttribute ("fadeOutMs", rootFadeOutMs), tail.manual, tail.endMs);
    tail.curve = mapFadeCurve (element.getIntAttribute ("fadeCurve", rootFadeCurve));

    auto& appliedTail = restored.applied.slots[s];
    // Each applied value falls back on the requested one just read, so a state without applied
    // attributes describes a slot with nothing pending.
    appliedTail.manual = element.getBoolAttribute ("appliedTailManual", tail.manual);
    appliedTail.endMs = juce::jlimit (20, 5000, element.getIntAttribute ("appliedTailEndMs", tail.endMs));
    // Limited against the applied tail, not the requested one: a requested fade of 800 taken over
    // by an applied manual end of 500 becomes 500.
    appliedTail.fadeMs = limitFadeOut (element.getIntAttribute ("appliedFadeOutMs", tail.fadeMs), appliedTail.manual,
                                       appliedTail.endMs);
    appliedTail.curve = mapFadeCurve (element.getIntAttribute ("appliedFadeCurve", tail.curve));

    // Without the learned flag, a stored floor counts as learned; with neither attribute the slot
    // gets -80 dB, not learned.
    slot.floor = { juce::jlimit (-96.0f, -30.0f, readFloat (element, "noiseFloorDb", -80.0f)),
                   element.getBoolAttribute ("noiseFloorLearned", element.hasAttribute ("noiseFloorDb")) };
}

// The order matters: the matrix size must be set before the clamp range, and slots, settings and
// names must be in place before the lead slot is set and an old state is committed.
void TanvoAudioProcessor::installRestoredState (const RestoredState& restored)
{
    setSamplingPlan (restored.plan);

    // The same size keeps the cell table and the preserved assignments as they are: setting it
    // again would re-sort the cells by loudness.
    if (restored.columns != columns.load() || restored.rows != rows.load())
        setMatrixSize (restored.columns, restored.rows);

    // Missing ends are filled from the size now in force: with 8 columns and no stored velocity
    // end, the range ends at 8.
    setClampRange (restored.clampVelocityStart, restored.clampVelocityEnd.value_or (columns.load()),
                   restored.clampRoundRobinStart, restored.clampRoundRobinEnd.value_or (rows.load()));
    setRetriggerMs (restored.retriggerMs);

    uiScalePreset = restored.uiScalePreset;
    previewBpm = restored.previewBpm;
    previewDivision = restored.previewDivision;

    resetCaptureState();

    for (int index = 0; index < tanvo::maxSlots; ++index)
    {
        const auto& read = restored.slots[(size_t) index];
        auto& slot = slots[(size_t) index];

        if (read.seen)
        {
            slot.enabled = read.enabled;
            slot.solo = read.solo;
            slot.muted = read.muted;
            slot.stereo = read.stereo;
            slot.input = read.input;
            slot.gainDb = 0.0f;
            slot.outputGainDb = read.outputGainDb;
            slot.polarityInverted = read.polarityInverted;
        }
        else
        {
            // Only the controls are reset here; the default name and tails were already put into
            // the restored state by the reader.
            resetSlotControls (slot, index);
        }

        setNoiseFloor (index, read.floor);
    }

    {
        // A capture commits the applied settings on the audio thread.
        const std::lock_guard<std::mutex> guard (settingsLock);
        // Both sets are replaced in one hold of the lock, so no other holder of it finds new
        // requested values beside old applied ones.
        requestedSettings = restored.requested;
        appliedSettings = restored.applied;
        sampleFadeOutMs = restored.fadeOutMs;
        sampleFadeCurve = restored.fadeCurve;
    }

    {
        // Names are read by hit storing under the library lock; they change only under it.
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (size_t s = 0; s < restored.slots.size(); ++s)
            slots[s].name = restored.slots[s].name;
    }

    setLeadSlot (restored.leadSlot);

    // Runs after both sets are installed and the lock above is released. A state without a version
    // counts as 1 and is committed as well.
    if (restored.schemaVersion < 3)
        commitProcessingSettings();

    // A second reset, now that the slots, settings and lead slot have been replaced; the first one
    // ran before them.
    resetCaptureState();
}

//============================================================================== presets
bool TanvoAudioProcessor::applySettingsPreset (const juce::XmlElement& presetState)
{
    if (captureArmed.load() || hitInProgress.load())
        return false;

    juce::XmlElement copy (presetState);
    // Asked once before the restore, so that the overlay here and the repair at the end act on the
    // same answer.
    const auto keepAppliedValues = hasRecordedSamples();
    std::array<bool, tanvo::maxSlots> listed {};
    std::array<SlotTailSettings, tanvo::maxSlots> appliedTails {};

    if (keepAppliedValues && copy.getTagName().equalsIgnoreCase (stateTag.toString()))
    {
        // What the existing samples were made with stays: layout, record range and applied values.
        const auto range = getClampRange();
        // With the size equal to the current one, installRestoredState skips setMatrixSize, which
        // would re-sort the cells.
        copy.setAttribute ("columns", columns.load());
        copy.setAttribute ("rows", rows.load());
        copy.setAttribute ("clampVelocityStart", range.velocityStart);
        copy.setAttribute ("clampVelocityEnd", range.velocityEnd);
        copy.setAttribute ("clampRoundRobinStart", range.roundRobinStart);
        copy.setAttribute ("clampRoundRobinEnd", range.roundRobinEnd);

        // The current state as XML, so that applied values can be copied by attribute name in the
        // form the reader expects.
        const auto current = createStateXml();

        for (const auto* name : appliedRootAttributes)
            copy.setAttribute (name, current->getStringAttribute (name));

        const auto* currentSlots = findChildIgnoringCase (*current, "SLOTS");

        if (auto* presetSlots = findChildIgnoringCase (copy, "SLOTS"))
        {
            for (auto* element : presetSlots->getChildIterator())
            {
                const auto index = element->getIntAttribute ("index", 0);

                // An element without an index reads as 0 above, but readRestoredSlot will skip it,
                // so it must not mark the first slot as listed.
                if (element->hasAttribute ("index") && index >= 0 && index < tanvo::maxSlots)
                    listed[(size_t) index] = true;

                if (currentSlots == nullptr)
                    continue;

                // Slots are matched by index, not by position, as a preset may list them in
                // another order or leave some out.
                for (const auto* currentSlot : currentSlots->getChildIterator())
                {
                    if (currentSlot->getIntAttribute ("index", 0) != index)
                        continue;

                    // Otherwise the restore would take the preset's applied tail or, where that is
                    // missing, its requested one, and the samples would be described by values
                    // they were not cut with.
                    for (const auto* name : appliedSlotAttributes)
                        element->setAttribute (name, currentSlot->getStringAttribute (name));

                    break;
                }
            }
        }

        // A slot the preset does not list is reset by the restore; its applied tail still
        // describes the existing samples, so it is put back afterwards.
        const std::lock_guard<std::mutex> guard (settingsLock);
        // The lock is taken only now because createStateXml above locks settingsLock itself, and a
        // std::mutex must not be locked twice by one thread.
        appliedTails = appliedSettings.slots;
    }

    CellTable savedCells;
    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        // Copied before the restore and put back after it, whether or not the restore succeeded.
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

        // If a preset lists slots 0 to 2, the remaining slots get their applied tails back here,
        // while their requested tails stay at the defaults the restore gave them.
        for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            if (! listed[s])
                appliedSettings.slots[s] = appliedTails[s];
    }

    return restored;
}
