/*
 * Works out the sampling settings for a single key of a batch, from the plan or the request.
 */
#include "editor/frame/VirtualInstrumentBatchRequest.h"

tanvo::MidiSamplingSettings VirtualInstrumentBatchRequest::resolveSettingsForKey (int key, int retry) const
{
    // Clamped because it indexes the 128 velocity floors.
    key = juce::jlimit (0, 127, key);
    auto resolved = plan.valid ? plan.resolveSettingsForNote (key) : tanvo::normaliseMidiSamplingSettings (settings);
    const int floor = velocityFloors[(size_t) key];

    // Hand-placed points say exactly what to play; only an even spread follows the floor.
    if (! resolved.customVelocityMap && floor > 0)
    {
        // With a floor of 40, retries 0 and 3 give 42 and 54; 127 is the ceiling.
        const int raised = juce::jlimit (1, 127, floor + 2 + 4 * juce::jlimit (0, 3, retry));
        resolved.minimumVelocity = juce::jmax (resolved.minimumVelocity, raised);
        // Keeps the range from inverting.
        resolved.maximumVelocity = juce::jmax (resolved.maximumVelocity, resolved.minimumVelocity);
    }

    resolved.midiNote = key;
    resolved.midiNotes.fill (0);
    resolved.midiNotes[0] = key;
    resolved.midiNoteCount = 1;
    return tanvo::normaliseMidiSamplingSettings (resolved);
}
