#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** What key detection found out about the hosted instrument: which notes of one MIDI channel
    sound and from which velocity on, with the progress of a detection that runs. A plain value:
    the processor keeps one under its key-map lock and hands out copies. */
struct InstrumentKeyMap
{
    enum NoteState : std::uint8_t
    {
        untested = 0,
        silent = 1,
        audible = 2
    };

    std::array<std::uint8_t, 128> noteState {};
    std::array<int, 128> velocityFloors {}; // audible notes: the lowest velocity that sounded (127 when none did)
    bool running = false;                   // started and not yet finished on the message thread
    bool complete = false;                  // the last detection ended without cancel or error
    bool calibrating = false;               // the velocity-floor stage runs
    int channel = 1;
    int progress = 0;                       // notes done in the current stage
    int total = 128;                        // notes of the current stage
    int currentNote = -1;
    int audibleCount = 0;
    juce::String message;                   // why the detection or the state restore failed
};
