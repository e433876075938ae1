// Render speed of the offline bounce, as a multiple of real time, with 1 and 4 routed stereo
// outputs of the project's sine test instrument (8 x 8 triggers 1 s apart after the pre-run, at
// 48 kHz in blocks of 512), beside the speed at which the same instrument renders on its own in
// the same run. Only the render stage is timed, not the analysis and import that follow it.
// Prints figures only; asserts nothing.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"

#include <cstdio>
#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double preRunSeconds = 15.0; // three probe notes 5 s apart

double now()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

bool pumpUntil (const std::function<bool()>& done, double timeoutSeconds)
{
    const auto end = now() + timeoutSeconds;

    while (! done())
    {
        if (now() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

juce::PluginDescription sineDescription()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (TANVO_TEST_VST3_DIR).getChildFile ("TanvoTestSine.vst3").getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

std::unique_ptr<TanvoAudioProcessor> makeProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<TanvoAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p->setPlayConfigDetails (2, 2, rate, block);
    p->prepareToPlay (rate, block);

    bool loaded = false, done = false;
    p->getInstrumentHost().loadInstrumentAsync (sineDescription(), [&] (bool ok, juce::String)
    {
        loaded = ok;
        done = true;
    });

    if (! pumpUntil ([&] { return done; }, 30.0) || ! loaded)
        return nullptr;

    return p;
}

/** Seconds of audio the bounce rendered per second of wall time, over its render stage. */
double bounceSpeed (int outputs)
{
    auto p = makeProcessor();

    if (p == nullptr)
        return 0.0;

    for (int s = 0; s < outputs; ++s)
        p->routeInstrumentOutputToSlot (s, 0);

    tanvo::MidiSamplingSettings settings;
    settings.velocityLayers = 8;
    settings.repetitions = 8;
    settings.triggerIntervalMs = 1000;
    settings.noteLengthMs = 200;
    settings.minimumVelocity = 40;
    settings.renderMode = 1;

    juce::String error;
    const auto started = now();

    if (! p->startVirtualInstrumentSampling (settings, error))
    {
        std::printf ("bounce could not start: %s\n", error.toRawUTF8());
        return 0.0;
    }

    // The render stage ends when its caption gives way to the analysis's (or the job ends).
    double renderEnded = 0.0;
    bool rendering = false;
    pumpUntil ([&]
    {
        const auto stage = p->getVirtualInstrumentStatus().stageText;
        rendering = rendering || stage == "OFFLINE RENDER";

        if (renderEnded == 0.0 && ((rendering && stage != "OFFLINE RENDER") || p->jobFinished.load()))
            renderEnded = now();

        p->pollVirtualInstrumentJob();
        return ! p->offlineJobActive.load();
    }, 600.0);

    const auto failure = p->getVirtualInstrumentStatus().failureText;

    if (failure.isNotEmpty())
        std::printf ("bounce failed: %s\n", failure.toRawUTF8());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (p->getBounceFolder().getChildFile ("SL1.wav").createInputStream().release(), true));
    const auto fileSeconds = reader != nullptr ? (double) reader->lengthInSamples / rate : 0.0;
    reader.reset();
    p->shutdownVirtualInstrument();

    return (preRunSeconds + fileSeconds) / juce::jmax (1.0e-9, renderEnded - started);
}

/** Seconds of audio the instrument alone renders per second, in the same blocks and 64 channels. */
double instrumentSpeed (double seconds)
{
    auto p = makeProcessor();

    if (p == nullptr)
        return 0.0;

    auto& host = p->getInstrumentHost();
    juce::AudioBuffer<float> buffer (tanvo::maxInstrumentChannels, block);
    juce::MidiBuffer midi;
    const auto blocks = (int) (seconds * rate / block);
    const auto blocksPerSecond = (int) (rate / block);
    const auto started = now();

    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();

        if (b % blocksPerSecond == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        else if (b % blocksPerSecond == 19)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        host.renderBlock (buffer, block, midi, true);
    }

    return (double) blocks * block / rate / juce::jmax (1.0e-9, now() - started);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto reference = instrumentSpeed (80.0);
    std::printf ("instrument alone: %.1f x real time\n", reference);

    for (const auto outputs : { 1, 4 })
    {
        const auto speed = bounceSpeed (outputs);
        std::printf ("offline bounce, %d routed stereo output%s: %.1f x real time, %.2f of the instrument alone\n", outputs,
                     outputs == 1 ? "" : "s", speed, reference > 0.0 ? speed / reference : 0.0);
    }

    return 0;
}
