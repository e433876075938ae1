#pragma once

#include "instrument/TestInstruments.h"
#include "processor/ProcessorTestSupport.h"

#include <memory>

namespace tanvo::test
{
/** A processor as the standalone application makes it, so that it may host instruments. */
inline std::unique_ptr<TanvoAudioProcessor> makeStandaloneProcessor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<TanvoAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A standalone processor prepared at rate and block size with a test instrument loaded. */
inline std::unique_ptr<TanvoAudioProcessor> makeInstrumentProcessor (const juce::String& bundle, double rate = 48000.0,
                                                                    int block = 512)
{
    auto processor = makeStandaloneProcessor();
    prepare (*processor, rate, block);
    const auto load = loadAndWait (processor->getInstrumentHost(), describeTestInstrument (bundle));
    EXPECT_TRUE (load.ok) << load.message;
    return processor;
}

/** Sampling settings for short test runs: layers x round robins from minVelocity up. */
inline tanvo::MidiSamplingSettings testRunSettings (int layers, int roundRobins, int renderMode, int minVelocity = 40,
                                                    int intervalMs = 400, int noteMs = 100)
{
    tanvo::MidiSamplingSettings settings;
    settings.velocityLayers = layers;
    settings.repetitions = roundRobins;
    settings.renderMode = renderMode;
    settings.minimumVelocity = minVelocity;
    settings.triggerIntervalMs = intervalMs;
    settings.noteLengthMs = noteMs;
    settings.midiNote = 60;
    settings.midiNotes[0] = 60;
    return tanvo::normaliseMidiSamplingSettings (settings);
}

/** One row of a table of refused starts: the processor in that state and the reason it gives. */
struct RefusalCase
{
    const char* what;
    TanvoAudioProcessor* processor;
    juce::String error;
};

/** Runs the editor's poll on the message loop until the instrument job has been finished. */
inline bool finishJob (TanvoAudioProcessor& p, double timeoutMs = 120000.0)
{
    return pumpMessagesUntil ([&p]
    {
        p.pollVirtualInstrumentJob();
        return ! p.offlineJobActive.load();
    }, timeoutMs);
}

/** Plays device blocks of silent input through the processor, as the audio thread would, until
    done() holds or the block count is reached; returns the blocks played. */
inline int playBlocks (TanvoAudioProcessor& p, int blockSize, int maxBlocks, const std::function<bool()>& done)
{
    juce::AudioBuffer<float> buffer (8, blockSize);
    juce::MidiBuffer midi;
    int played = 0;

    while (played < maxBlocks && ! done())
    {
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        ++played;
    }

    // Finished hits are stored on the capture worker.
    p.waitForCapturedHits();
    return played;
}

/** Peak of one cell's sample in the lead slot, 0 for an empty cell. */
inline float cellPeak (TanvoAudioProcessor& p, int column, int row)
{
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    const auto index = p.cellTable[tanvo::cellIndex (column, row)];
    return index < 0 ? 0.0f : p.samples[(size_t) index].peak;
}
} // namespace tanvo::test
