#pragma once

#include <array>

namespace juce
{
class XmlElement;
}

namespace tanvo
{
/** How a hosted instrument is played for sampling. A plain value, copied freely.

    A freshly constructed value is not yet normalised (its velocity points are all 0): every
    writer passes it through normaliseMidiSamplingSettings before it is stored or played. */
struct MidiSamplingSettings
{
    int midiNote = 36;
    std::array<int, 12> midiNotes { 36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    int midiNoteCount = 1;
    int midiChannel = 1;
    int minimumVelocity = 1;
    int maximumVelocity = 127;
    int velocityLayers = 5;
    bool customVelocityMap = false;
    std::array<int, 12> velocityPoints {};
    int repetitions = 5;
    int noteLengthMs = 100;
    int triggerIntervalMs = 1800;
    bool monitor = true;
    bool autoPreRun = true;
    int renderMode = 0; // 0 automatic (rendered offline), 1 offline, 2 realtime

    bool operator== (const MidiSamplingSettings& other) const noexcept;
    bool operator!= (const MidiSamplingSettings& other) const noexcept { return ! (*this == other); }
};

/** The copy with every field in its range: alternate notes distinct and ascending with the
    lowest as midiNote, velocity points ascending (strictly with a custom map, which falls back to
    the even spread when it cannot fit the range), at least one round robin per alternate note and
    the trigger interval at least 10 ms longer than the note. Pure; no allocation. */
MidiSamplingSettings normaliseMidiSamplingSettings (MidiSamplingSettings settings) noexcept;

/** The MIDI velocity 1..127 of a layer, the index clamped to the layers. Takes any value: it
    normalises a copy first. */
int velocityForLayer (const MidiSamplingSettings& settings, int layer) noexcept;

/** The compact attribute set ("channel", "rr", "min", "max", "count", "custom", "length",
    "interval", "render", "v0".."v11") that a sampling plan and each of its keys are stored with.
    The notes and the two flags are not part of it. */
void writeMidiSamplingAttributes (juce::XmlElement& element, const MidiSamplingSettings& settings);

/** Settings read from the compact attribute set, with the defaults for missing attributes, note
    36 and both flags on, normalised. */
MidiSamplingSettings readMidiSamplingAttributes (const juce::XmlElement& element);
} // namespace tanvo
