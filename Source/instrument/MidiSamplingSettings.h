#pragma once

#include <array>

namespace tanvo
{
/** How a hosted instrument is played for sampling. A plain value, copied freely. */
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
    int renderMode = 0; // 0 automatic, 1 offline, 2 realtime
};
} // namespace tanvo
