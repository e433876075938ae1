#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

#include "editor/frame/VirtualInstrumentBatchRequest.h"
#include "processor/TanvoAudioProcessor.h"
#include "instrument/InstrumentKeyMap.h"
#include "instrument/MidiSamplingSettings.h"
#include "instrument/SamplingPlan.h"
#include "instrument/Vst3NoteNames.h"

/** The rules behind the virtual-instrument setup screen that need no window: how a run's settings
    are built from the plan and the controls, which keys are included, the key selection, what
    START refuses, the batch request, and the setup values kept in the UI settings file. */
namespace tanvo::editor::instrument
{
enum SamplingModeId
{
    singleMode = 1,
    alternateMode = 2,
    batchMode = 3
};

/** The values the screen's controls hold that a run is built from. */
struct SetupControlValues
{
    int currentNote = 36;
    int channel = 1;
    int noteLengthMs = 100;
    int triggerIntervalMs = 1800;
    int renderModeId = 1;    // render mode + 1
    int samplingModeId = 1;  // SamplingModeId
    int batchStart = 0;
    int batchEnd = 127;
};

/** "C4" for key 60 (sharps, middle C in octave 4), and "C4 / 60". */
juce::String keyName (int key);
juce::String keyNameWithNumber (int key);

/** The settings of the next run: the current key's resolved settings in SINGLE, else the global
    ones; the selected keys (at most 12) in ALTERNATE with at least one round robin each; the
    timing and render mode of the controls; normalised. */
tanvo::MidiSamplingSettings buildRunSettings (const SamplingPlan& plan, const SetupControlValues& controls,
                                              const juce::BigInteger& selection);

/** Writes the selection and the controls into the plan and makes it valid. */
void storeControlsInPlan (SamplingPlan& plan, const SetupControlValues& controls, const juce::BigInteger& selection);

/** A key's manual state, or, when it follows detection, whether detection found it audible on the
    channel it is sampled on. */
bool isKeyIncluded (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int key);

/** Whether detection found the key audible on the channel it is sampled on. */
bool isKeyDetected (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int key);

/** Whether detection has tested the key on the channel it is sampled on: only then does the key
    map say anything about it. */
bool isKeyAnalysed (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int key);

/** The settings the inspector shows: the lowest selected key's (key 0 without one) in SELECTED
    scope, else the global settings, normalised. */
tanvo::MidiSamplingSettings inspectedSettings (const SamplingPlan& plan, bool editSelectedNotes,
                                               const juce::BigInteger& selection);

int lowestSelectedKey (const juce::BigInteger& selection);
int countSelectedKeys (const juce::BigInteger& selection);

/** A plain click selects the key alone; a toggle adds it, or removes it while another key stays. */
void selectKey (juce::BigInteger& selection, int key, bool toggle);

/** Every key from the clicked key to the anchor, both included. */
juce::BigInteger rangeSelection (int key, int anchor);

/** The velocity map and round robins of the source, given to a key as its own; its channel and
    inclusion stay. */
void giveOwnVelocityAndRoundRobins (SamplingPlan::Note& note, const tanvo::MidiSamplingSettings& source);

/** SET GLOBAL in SELECTED scope: drops the selected keys' own velocity maps and round robins and
    returns true, or returns false when none had any (the inspector then goes back to GLOBAL). */
bool clearSelectedOverrides (SamplingPlan& plan, const juce::BigInteger& selection);

/** Whether a project would keep the two plans alike: their stored elements are equivalent. */
bool isSamePlan (const SamplingPlan& a, const SamplingPlan& b);

/** The settings that audition exactly one velocity of a key. */
tanvo::MidiSamplingSettings auditionSettings (const SamplingPlan& plan, int key, int velocity, int noteLengthMs);

/** Why START refuses the current mode, or empty when it may go on. */
juce::String checkRunStart (const SamplingPlan& plan, int samplingModeId, int currentNote, const juce::BigInteger& selection);

/** A batch start must run key detection first when a key of the range follows detection and the
    key map is not complete on the channel. */
bool batchNeedsKeyDetection (const SamplingPlan& plan, const InstrumentKeyMap& keyMap, int channel, int start, int end);

/** The batch request of a stored plan: its included keys (inside the range in BATCH), the floors
    that detection measured on each key's channel, the key names. No keys means nothing to send. */
VirtualInstrumentBatchRequest buildBatchRequest (const SamplingPlan& plan, const tanvo::MidiSamplingSettings& settings,
                                                 const InstrumentKeyMap& keyMap, const MidiNoteNames& names,
                                                 const juce::String& folder, int samplingModeId, int start, int end);

//============================================================================== stored setup values
/** What the screen opens with, from the session or the UI settings file, then from a valid plan. */
struct SetupValues
{
    juce::BigInteger selection;
    int currentNote = 36;
    int channel = 1;
    int velocityMin = 1;
    int velocityMax = 127;
    bool customPoints = false;
    std::array<int, 12> points {};
    int noteLengthMs = 100;
    int triggerIntervalMs = 1800;
    int renderModeId = 1;
    int batchStart = 0;
    int batchEnd = 127;
    juce::String batchFolder;
};

/** The keys of a "virtualInstrumentMidiNotes" text: a token that is no number reads as 0, keys
    outside 0..127 are skipped, at most 12 are taken. */
juce::BigInteger parseStoredNotes (const juce::String& text);

/** The setup values of the file, or of the session's settings where it has them (after samples
    were recorded from the instrument); the POINTS count decides whether stored custom points fit. */
SetupValues readSetupValues (const juce::PropertySet& file, const tanvo::MidiSamplingSettings* session, int pointCount);

/** The plan the screen works on: a valid plan overrides the selection, current key, channel,
    timing, render mode and batch range of the values; an invalid one is made from the values and
    the POINTS and ROUND-ROBIN counts. */
SamplingPlan reconcilePlan (SamplingPlan plan, SetupValues& values, int pointCount, int roundRobinCount);

/** Writes the fifteen setup keys of a run (the folder and plug-in only when not empty). */
void writeSetupValues (juce::PropertySet& file, const tanvo::MidiSamplingSettings& settings, int samplingModeId,
                       int batchStart, int batchEnd, const juce::String& batchFolder, const juce::String& pluginIdentifier);
} // namespace tanvo::editor::instrument
