#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace tanvo
{
/** The instrument's name for every MIDI key, empty where it names none. */
using MidiNoteNames = std::array<juce::String, 128>;

/** The names a hosted VST3 instance gives the MIDI keys on a channel (clamped to 1..16), as it
    sends them. JUCE 7 offers no such query, so the instance's VST3 unit interface is asked for the
    pitch names of the program list that plays the channel: the interface of the component, which
    is where the host can reach it. Message thread. */
MidiNoteNames readVst3NoteNames (juce::AudioPluginInstance& instance, int midiChannel);
} // namespace tanvo
