#pragma once

#include "editor/instrument/SetupPlanModel.h"

namespace tanvo::editor::instrument
{
/** Everything the note inspector shows for one state of the plan, the key map and the selection. */
struct InspectorView
{
    tanvo::MidiSamplingSettings inspected;
    bool selectionMixed = false;

    juce::String title;
    bool setGlobalOn = true;
    juce::String setGlobalTooltip;
    bool copyEnabled = false, pasteEnabled = false, includeEnabled = false, excludeEnabled = false;
    bool velocityMinusEnabled = false, velocityPlusEnabled = false;
    bool roundRobinMinusEnabled = false, roundRobinPlusEnabled = false;
    juce::String pointsText, roundRobinsText;
    std::array<juce::String, 3> summary;
    juce::String gridLine, adviceLine;
    int floor = 0;  // the highest audible floor over the selected keys on the detection's channel
};

struct InspectorInput
{
    const SamplingPlan& plan;
    const InstrumentKeyMap& keyMap;
    const juce::BigInteger& selection;
    bool editSelectedNotes = false;
    bool hasCopiedSettings = false;
};

/** ALTERNATE keeps the inspector on GLOBAL and gives the plan at least one round robin per
    selected key (at most 12). */
void applyAlternateRules (SamplingPlan& plan, bool& editSelectedNotes, const juce::BigInteger& selection);

InspectorView computeInspector (const InspectorInput& input);

/** The highest velocity floor over the selected keys that detection measured on their channel. */
int selectedKeysFloor (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, const juce::BigInteger& selection);

/** "VV: " and the layer velocities joined by " · "; empty without layers. */
juce::String velocityPointsText (const tanvo::MidiSamplingSettings& settings);

/** The text under the keyboard: the first three keys, the rest counted, and for one key its
    instrument name, detection and floor. */
juce::String selectionText (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, const juce::BigInteger& selection,
                            const MidiNoteNames& noteNames);
} // namespace tanvo::editor::instrument
