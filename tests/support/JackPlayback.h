/*
 * Builds a processor as a standalone one and plays it through a JACK device opened in the
 * constructor. Check open() before start(); stop() may run twice, since the destructor calls it
 * again.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

namespace tanvo::test
{
/** A standalone processor of the given type playing through the JACK server's device until stop(). */
template <typename Processor>
struct JackProcessorPlayback
{
    JackProcessorPlayback()
    {
        // Asks for up to 4 inputs and 2 outputs, with no saved setup and no fallback device.
        manager.initialise (4, 2, nullptr, false);
        manager.setCurrentAudioDeviceType ("JACK", true);
    }

    ~JackProcessorPlayback() { stop(); }

    bool open() { return manager.getCurrentAudioDevice() != nullptr; }

    void start()
    {
        player.setProcessor (processor.get());
        manager.addAudioCallback (&player);
    }

    void stop()
    {
        manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        manager.closeAudioDevice();
    }

    juce::AudioDeviceManager manager;
    std::unique_ptr<Processor> processor = []
    {
        // The AudioProcessor constructor reads this type; resetting it afterwards keeps later
        // processors from inheriting it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto made = std::make_unique<Processor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }();
    juce::AudioProcessorPlayer player;
};
} // namespace tanvo::test
