/*
 * Carries one bounce from opening the files to the published status, on the thread that calls
 * runOfflineBounce. For each block the sequencer fills the MIDI buffer and the host renders it;
 * the audio then goes either to the pre-run analysis or to the files, while each planned trigger
 * is noted at its position in them. The writers have to be closed before the import reads the
 * files back. The steps share one error text: once it is set, the later steps are skipped and only
 * the cleanup and the status remain.
 */
#include "OfflineBounceSchedule.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <thread>

// The offline bounce: the hosted instrument plays the pre-run and the planned run unpaced, every
// routed slot is written to a 24-bit WAV file, and the files go through the stems import with a
// hit list taken from the MIDI schedule, so that the matrix is filled exactly as planned.

namespace
{
// A block counts as sound when a slot rises 6 dB above its measured floor (and above -100 dB).
constexpr float soundOverFloor = 1.9953f;
constexpr float soundMinimum = 0.00001f;
// An output whose planned run never got above this returned nothing usable.
constexpr float noAudioPeak = 0.000001f;
constexpr int blocksBetweenYields = 64;

constexpr const char* noAudioMessage = "Offline render returned no audio on one or more routed outputs";
} // namespace

/** One routed slot of the bounce. */
struct OfflineBounceOutput
{
    // First channel in the instrument's buffer, not in the file.
    int firstChannel = -1;
    int channelCount = 0;
    int slot = -1;
    // Largest sample of the planned run, tail included; the pre-run is not counted.
    float peak = 0.0f;
    juce::String slotName;
    juce::File file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // One block in the file's channel order: instrument channel firstChannel + c goes to channel
    // c.
    juce::AudioBuffer<float> buffer;
};

struct TanvoAudioProcessor::OfflineBounceJob
{
    OfflineBounceJob (TanvoAudioProcessor& owner, const tanvo::MidiSamplingSettings& runSettings)
        : p (owner),
          settings (runSettings),
          timing (owner.sampleRate, owner.instrumentBuffer.getNumSamples())
    {
    }

    void run()
    {
        // Exceptions end here as error text, so that the caller still goes on to set jobFinished.
        try
        {
            if (openOutputs())
                render();
        }
        catch (const std::exception& e)
        {
            error = "Offline render failed: " + juce::String (e.what());
        }
        catch (...)
        {
            error = "Offline render failed inside the instrument";
        }

        // Whatever went wrong, the run that the start began ends here: left running, the audio
        // callback would carry it on in realtime once the job has been finished.
        endRun();
        // Read once, so that the decision to import and the published status rest on the same
        // answer even if a cancel arrives in between.
        const auto cancelled = p.cancelRequested.load();

        if (error.isEmpty() && ! cancelled)
        {
            try
            {
                importBouncedFiles();
            }
            catch (const std::exception& e)
            {
                error = "Offline render failed: " + juce::String (e.what());
            }
            catch (...)
            {
                error = "Offline render failed inside the instrument";
            }
        }

        publishStatus (cancelled);
    }

private:
    bool openOutputs()
    {
        juce::String reason;
        const auto folder = tanvo::createOfflineBounceFolder (juce::File::getSpecialLocation (juce::File::tempDirectory), reason);

        if (folder == juce::File())
        {
            error = "Could not create the offline bounce folder: " + reason;
            return false;
        }

        const auto layout = p.buildInstrumentChannelLayout (false);
        const auto rate = p.sampleRate;

        for (int j = 0; j < tanvo::maxSlots && error.isEmpty(); ++j)
        {
            if (p.routeFirstChannel[(size_t) j] < 0 || layout.channelCount[(size_t) j] <= 0)
                continue;

            // Routed slots are packed without gaps, so an output's index is not its slot: with
            // slots 0 and 3 routed, outputs[1] has slot 3 and the file SL4.wav.
            auto& output = outputs[(size_t) outputCount++];
            output.firstChannel = p.routeFirstChannel[(size_t) j];
            output.channelCount = layout.channelCount[(size_t) j];
            output.slot = j;
            output.slotName = p.getSlotName (j);
            output.file = folder.getChildFile ("SL" + juce::String (j + 1) + ".wav");

            auto stream = std::make_unique<juce::FileOutputStream> (output.file);

            if (! stream->openedOk())
            {
                error = "Could not create " + output.file.getFileName();
                break;
            }

            juce::WavAudioFormat wav;
            output.writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) output.channelCount, 24, {}, 0));

            // Without a writer the stream still belongs to the unique_ptr, which frees it; that is
            // why release comes only after this check.
            if (output.writer == nullptr)
            {
                error = "Could not open " + output.file.getFileName() + " for offline rendering";
                break;
            }

            stream.release(); // the writer owns it now
            output.buffer.setSize (output.channelCount, timing.blockSize);

            // An index into outputs, not a slot number; it stays at the first output if the lead
            // slot is not among the routed ones.
            if (j == layout.leadSlot)
                leadOutput = outputCount - 1;
        }

        if (error.isEmpty() && outputCount == 0)
            error = "No instrument outputs are routed";

        if (error.isNotEmpty())
            return false;

        {
            // The previous bounce's files go only now that the new ones exist.
            const std::lock_guard<std::mutex> guard (p.bounceFolderLock);

            if (p.bounceFolder.isNotEmpty() && juce::File (p.bounceFolder).isDirectory())
                juce::File (p.bounceFolder).deleteRecursively();

            p.bounceFolder = folder.getFullPathName();
        }

        p.setInstrumentStageText ("OFFLINE RENDER");
        return true;
    }

    // Renders without waiting between blocks until a cancel, an error, or the end of the tail,
    // which comes when the outputs have been silent long enough or the tail limit is reached.
    void render()
    {
        const auto B = timing.blockSize;
        bool runEnded = false, leadInWritten = false;
        juce::int64 writePosition = 0, tailElapsed = 0, silentRun = 0, tailLimit = 0;
        int blocks = 0;

        while (! p.cancelRequested.load())
        {
            // Taken before the block is processed, so that a block which starts in the pre-run is
            // analysed as pre-run even if the flag changes meanwhile.
            const auto preRun = p.preRunActive.load();
            tanvo::MidiTriggerBlockResult result;
            p.instrumentMidi.clear();
            p.triggerSequencer.processMidiBlock (result, B, true, p.instrumentMidi);

            if (! p.instrumentHost.renderBlock (p.instrumentBuffer, B, p.instrumentMidi, true))
            {
                error = "The instrument stopped producing render blocks";
                return;
            }

            if (preRun)
            {
                p.analyseInstrumentPreRunBlock (p.instrumentBuffer, B, result);
            }
            else if (p.instrumentCaptureActive.load())
            {
                if (! leadInWritten)
                {
                    if (! writeLeadIn())
                        return;

                    // The schedule counts frames of the file, lead-in included, so the first
                    // captured block starts at leadIn and not at 0.
                    writePosition = timing.leadIn;
                    leadInWritten = true;
                }

                for (int e = 0; e < result.eventCount; ++e)
                {
                    const auto& event = result.events[(size_t) e];

                    // writePosition is still the start of this block here: at 48000, an event with
                    // offset 100 is entered at 48100. Single triggers and probe events are not
                    // part of the plan and would upset the count checked before the import.
                    if (! event.singleTrigger && ! event.probeRun)
                        schedule.push_back ({ writePosition + event.sampleOffset, event.layer, event.roundRobin, event.velocity });
                }

                bool blockSilent = true;

                if (! writeBlock (blockSilent))
                    return;

                writePosition += B;

                if (runEnded)
                {
                    tailElapsed += B;
                    // Only unbroken silence counts, as one sounding block sets it back to 0. With
                    // blocks of 512 and a minimum of 48000 frames it takes 94 silent blocks in a
                    // row (48128 frames).
                    silentRun = blockSilent ? silentRun + B : 0;

                    if (silentRun >= timing.minimumSilence || tailElapsed >= tailLimit)
                        return;
                }
            }
            else if (p.silentSlotMask.load() != 0 && ! p.cancelRequested.load())
            {
                // The pre-run heard nothing on a routed slot, so no planned run follows; rendering
                // on unheard until the user stops would only hold the instrument.
                error = noAudioMessage;
                return;
            }

            // A finish that comes with probeFinished does not start the tail. The flag is set
            // after the block has been written, so the tail is counted from the next block on.
            if (result.runFinished && ! result.probeFinished && ! runEnded)
            {
                runEnded = true;
                // The pre-run of this job has measured the longest sound by now.
                tailLimit = timing.tailLimit (p.instrumentTailSamples.load());
            }

            if (++blocks % blocksBetweenYields == 0)
                std::this_thread::yield();
        }
    }

    bool writeLeadIn()
    {
        for (int i = 0; i < outputCount; ++i)
        {
            auto& output = outputs[(size_t) i];
            output.buffer.clear();

            for (int written = 0; written < timing.leadIn;)
            {
                // The buffer holds one block, so a longer lead-in goes out in pieces: 1200 frames
                // with blocks of 512 are written as 512, 512 and 176.
                const auto piece = juce::jmin (output.buffer.getNumSamples(), timing.leadIn - written);

                if (! output.writer->writeFromAudioSampleBuffer (output.buffer, 0, piece))
                {
                    error = "Disk write failed during offline bounce";
                    return false;
                }

                written += piece;
            }
        }

        return true;
    }

    // Writes one block to each output and raises its peak. blockSilent is only ever set to false,
    // so the caller has to pass it in as true; a single sounding slot is enough to keep the tail
    // going.
    bool writeBlock (bool& blockSilent)
    {
        const auto B = timing.blockSize;
        const auto& instrument = p.instrumentBuffer;
        // JUCE's cleared flag saves copying and measuring a silent block. The silence is still
        // written, otherwise the file would fall behind writePosition.
        const auto silentBuffer = instrument.hasBeenCleared();

        for (int i = 0; i < outputCount; ++i)
        {
            auto& output = outputs[(size_t) i];
            float level = 0.0f;

            if (silentBuffer)
            {
                output.buffer.clear();
            }
            else
            {
                for (int c = 0; c < output.channelCount; ++c)
                {
                    const auto source = output.firstChannel + c;

                    // A route that reaches past the instrument's channels gets silence; without
                    // the clear, the previous contents of the buffer would be written again.
                    if (source < instrument.getNumChannels())
                        output.buffer.copyFrom (c, 0, instrument, source, 0, B);
                    else
                        output.buffer.clear (c, 0, B);

                    level = juce::jmax (level, output.buffer.getMagnitude (c, 0, B));
                }
            }

            output.peak = juce::jmax (output.peak, level);

            if (! output.writer->writeFromAudioSampleBuffer (output.buffer, 0, B))
            {
                error = "Disk write failed during offline bounce";
                return false;
            }

            const auto floor = p.instrumentNoiseFloor[(size_t) output.slot];

            // The larger bound decides: a floor of 0.001 asks for about 0.002, while with a floor
            // of 0 the fixed minimum keeps the faintest residue from counting as sound.
            if (level > juce::jmax (soundOverFloor * floor, soundMinimum))
                blockSilent = false;
        }

        return true;
    }

    // Runs after a failed or cancelled start as well, when some outputs have no writer; resetting
    // an empty pointer does nothing.
    void endRun()
    {
        p.instrumentCaptureActive = false;
        p.preRunActive = false;
        p.triggerSequencer.requestStop();

        // Deleting a writer completes and closes its file.
        for (auto& output : outputs)
            output.writer.reset();
    }

    /** The outputs in the order the import places them in slots: the lead first. */
    std::vector<int> importOrder() const
    {
        // With four outputs and leadOutput 2 the order is 2, 0, 1, 3.
        std::vector<int> order { leadOutput };

        for (int i = 0; i < outputCount; ++i)
            if (i != leadOutput)
                order.push_back (i);

        return order;
    }

    void importBouncedFiles()
    {
        int silent = 0;

        for (int i = 0; i < outputCount; ++i)
            if (outputs[(size_t) i].peak < noAudioPeak)
                silent |= 1 << outputs[(size_t) i].slot;

        // Stored even when it is 0, which replaces the mask of an earlier run.
        p.silentSlotMask = silent;

        if (silent != 0)
        {
            error = noAudioMessage;
            return;
        }

        const auto showStage = [this] (float, const juce::String& caption) { p.setInstrumentStageText (caption); };
        p.setInstrumentStageText ("OFFLINE ANALYSIS");

        juce::Array<juce::File> files;

        // The files stay in output order, so leadOutput is also the lead's index in this list.
        for (int i = 0; i < outputCount; ++i)
            files.add (outputs[(size_t) i].file);

        OfflineImportAnalysis analysis;
        juce::String message;

        if (! p.analyseStems (files, leadOutput, analysis, message, showStage))
        {
            error = "Offline analysis failed: " + message;
            return;
        }

        // One trigger for each layer and repetition: 4 layers with 8 repetitions need 32 entries.
        // Any other number stops the job before the matrix is built from a plan that does not
        // match.
        const auto expected = settings.velocityLayers * settings.repetitions;

        if ((int) schedule.size() != expected)
        {
            error = "Offline MIDI schedule produced " + juce::String ((int) schedule.size()) + " / " + juce::String (expected) + " triggers";
            return;
        }

        // Has to come between analyseStems and importStems, because the import is handed the
        // analysis that is rebuilt here from the schedule.
        tanvo::rebuildAnalysisFromSchedule (analysis, schedule, settings.velocityLayers, settings.repetitions,
                                            p.instrumentRetriggerMs.load(), p.instrumentOnsetSamples.load(),
                                            settings.triggerIntervalMs, p.sampleRate);

        p.setInstrumentStageText ("BUILDING MATRIX");

        if (! p.importStems (analysis.sourceFiles, analysis.leadFileIndex, message, showStage, nullptr, &analysis))
        {
            error = "Could not build the matrix: " + message;

            // The hint hangs on the wording of the message: if that text changes, the advice is no
            // longer added.
            if (message.containsIgnoreCase ("instrument returned usable audio"))
                error << ". Try increasing VELOCITY MIN above " << settings.minimumVelocity << " and run again";

            return;
        }

        const auto order = importOrder();
        int floorMask = 0;

        // k is the slot after the import, output.slot the one the instrument was routed to. They
        // differ when the lead is not the first output or the routed slots have gaps, so the name
        // goes by k and the floor by output.slot.
        for (size_t k = 0; k < order.size() && k < (size_t) tanvo::maxSlots; ++k)
        {
            const auto& output = outputs[(size_t) order[k]];
            p.setSlotName ((int) k, output.slotName);

            const auto dB = p.offlineNoise[k];
            // Back to a linear level, since writeBlock compares the floor with sample peaks: -60
            // dB becomes 0.001, and -100 dB or less becomes 0.
            p.instrumentNoiseFloor[(size_t) output.slot] = dB <= -100.0f ? 0.0f : std::pow (10.0f, dB / 20.0f);
            floorMask |= 1 << output.slot;
        }

        // Reached only when the import has succeeded; the returns above leave these values to
        // publishStatus.
        p.sourceMode = 2;
        p.instrumentRetriggerMs = analysis.automaticRetriggerMs;
        p.instrumentFloorMask = floorMask;
        p.recordingMode = 0;
        p.captureArmed = false;
        p.runComplete = true;
    }

    // A cancel goes before an error, so the failure text is not touched then. On success
    // runComplete stays as importBouncedFiles set it.
    void publishStatus (bool cancelled)
    {
        if (cancelled)
        {
            p.setInstrumentStageText ({});
            p.runComplete = false;
        }
        else if (error.isNotEmpty())
        {
            p.setInstrumentStageText ({});
            p.setInstrumentFailureText (error);
            p.runComplete = false;
            p.captureArmed = false;
            p.recordingMode = 0;
        }
        else
        {
            p.setInstrumentStageText ({});
            p.setInstrumentFailureText ({});
        }
    }

    TanvoAudioProcessor& p;
    // A copy, so the trigger count expected at the end is the one the job started with.
    const tanvo::MidiSamplingSettings settings;
    // Taken from the sample rate and the instrument buffer's length when the job is created; both
    // have to stay as they are until it ends.
    const tanvo::OfflineBounceTiming timing;
    std::array<OfflineBounceOutput, tanvo::maxSlots> outputs;
    int outputCount = 0;
    int leadOutput = 0;
    // The planned triggers in the order they were played, positions in frames of the written
    // files.
    std::vector<tanvo::OfflineScheduleEntry> schedule;
    juce::String error;
};

void TanvoAudioProcessor::runOfflineBounce (TanvoAudioProcessor& processor, tanvo::MidiSamplingSettings settings)
{
    // Held for the whole job, import included, because the job works directly on the processor's
    // instrument buffers and run flags.
    const std::lock_guard<std::mutex> renderGuard (processor.instrumentRenderLock);
    OfflineBounceJob (processor, settings).run();
    // Set last, so that the final texts and flags are in place before the job counts as finished.
    processor.jobFinished = true;
}
