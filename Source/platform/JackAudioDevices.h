#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tanvo::platform
{
/** The program's JACK device type, which stands in for JUCE's under the same type name, client
    name ("Tanvo"), port names (in_1.., out_1..) and device names (the server's clients), and
    connects the channels it is opened with to the chosen clients as JUCE's does.

    It differs in one thing: the channels a device runs are those it was opened with, whatever
    other clients connect to its ports or take away. JUCE's device counts only connected ports as
    active and restarts itself (stopping and starting its callback) whenever that set changes, so
    a patch change elsewhere on the server cut a take short, moved the inputs under the slots and
    changed the route the noise floors were learned on. Here an input port that loses its
    connections reads silence; getConnectedInputChannels tells which have any.

    The JACK library is loaded at run time, as JUCE loads it: without it the type lists nothing. */
std::unique_ptr<juce::AudioIODeviceType> createJackDeviceType();

/** Puts the program's JACK type in place of the manager's (JUCE's) one, at the end of its list,
    where JUCE puts JACK on Linux. Call before a JACK device is opened: an open one of JUCE's type is closed. True when the
    manager has the program's type afterwards. Message thread. */
bool useProgramJackDeviceType (juce::AudioDeviceManager& manager);

/** For a device of the program's JACK type: its input channels whose ports have at least one
    connection now. For any other device: its active input channels, which are what it hears.
    Message thread. */
juce::BigInteger getConnectedInputChannels (juce::AudioIODevice& device);
} // namespace tanvo::platform
