#include "export/LibraryExport.h"

#include "analysis/Resampler.h"
#include "export/FileNameTokens.h"
#include "export/PlayerInstrumentWriter.h"
#include "platform/FileOperations.h"
#include "processor/TanvoAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tanvo::exportfiles
{
namespace
{
constexpr std::uint64_t oneGiB = 1073741824ull;
constexpr int fileBufferBytes = 32768;

/** -0.1 dBFS: the loudest exported sample of a mix or an instrument. */
const float peakCeiling = std::pow (10.0f, -0.005f);

//==============================================================================
int normaliseBits (int bits) noexcept
{
    return (bits == 16 || bits == 24 || bits == 32) ? bits : 24;
}

int normaliseFormat (int format) noexcept
{
    return (format >= 0 && format <= 3) ? format : 0;
}

bool isOnlyDotsAndBlanks (const juce::String& name)
{
    return name.isNotEmpty() && name.containsOnly (". \t");
}

float peakDecibels (const juce::AudioBuffer<float>& audio)
{
    const float peak = audio.getNumSamples() > 0 ? audio.getMagnitude (0, audio.getNumSamples()) : 0.0f;
    return tanvo::gainToDecibelsWithFloor (peak, -100.0f);
}

/** Creates the file and writes the buffer through JUCE's writer for the format. On any failure
    the file, which this export created, is removed again. */
bool writeAudioFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate, int bits, bool aiff)
{
    bool failed = false;
    auto stream = tanvo::platform::createNewFileStream (target, fileBufferBytes, &failed);

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormat> format;

    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate,
                                                                              (unsigned int) audio.getNumChannels(),
                                                                              bits, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        target.deleteFile();
        return false;
    }

    stream.release(); // the writer owns and closes it

    bool ok = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    ok = ok && ! failed;

    if (! ok)
        target.deleteFile();

    return ok;
}

/** The next free name of an instrument file: name + extension, then name2, name3 ... */
juce::File nextFreeInstrumentFile (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    auto target = childOfFolder (folder, nameWithSuffix (name, extension));

    if (! target.exists())
        return target;

    // The same numbering as juce::File::getNonexistentChildFile, placed with childOfFolder.
    auto prefix = name;
    int number = 1;
    bool brackets = false;

    if (prefix.trim().endsWithChar (')'))
    {
        brackets = true;
        const auto open = prefix.lastIndexOfChar ('(');
        const auto close = prefix.lastIndexOfChar (')');

        if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
        {
            number = prefix.substring (open + 1, close).getIntValue();
            prefix = prefix.substring (0, open);
        }
    }

    do
    {
        const auto numbered = brackets ? "(" + juce::String (++number) + ")" : juce::String (++number);

        // One byte is kept for the separator a shortened prefix may need.
        auto candidate = limitUtf8Bytes (prefix, maxFileNameBytes - 1 - (int) (numbered + extension).getNumBytesAsUTF8());

        if (! brackets && juce::CharacterFunctions::isDigit (candidate.getLastCharacter()))
            candidate << '_';

        target = childOfFolder (folder, candidate + numbered + extension);
    }
    while (target.exists());

    return target;
}

[[noreturn]] void refuse (const char* text)
{
    throw std::runtime_error (text);
}

bool isWholeNumber (double value) noexcept
{
    return std::floor (value) == value;
}

/** A rate the resampler converts from and to. */
bool isResamplerRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= resamplerMinimumRate && rate <= resamplerMaximumRate;
}

bool isFiniteAudio (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* data = audio.getReadPointer (ch);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                return false;
    }

    return true;
}
} // namespace

//==============================================================================
bool ExportCellSnapshot::slotChannelsInside (int slot) const noexcept
{
    if (! tanvo::isSlotIndex (slot))
        return false;

    const auto start = channelStart[(size_t) slot];
    const auto count = channelCount[(size_t) slot];
    return start >= 0 && count >= 1 && start + count <= audio.getNumChannels();
}

int ExportCellSnapshot::slotFrames (int slot) const noexcept
{
    const auto end = frameEnd[(size_t) slot];
    const auto length = audio.getNumSamples();
    return (end <= 0 || end > length) ? length : end;
}

juce::AudioBuffer<float> mixExportCell (const ExportCellSnapshot& snapshot)
{
    int channels = 0, frames = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (snapshot.audible[(size_t) s] && snapshot.slotChannelsInside (s))
        {
            channels = juce::jmax (channels, juce::jmin (2, snapshot.channelCount[(size_t) s]));
            frames = juce::jmax (frames, snapshot.slotFrames (s));
        }
    }

    if (channels == 0)
        return {};

    juce::AudioBuffer<float> mix (channels, frames);
    mix.clear();

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (! snapshot.audible[(size_t) s] || ! snapshot.slotChannelsInside (s))
            continue;

        const auto start = snapshot.channelStart[(size_t) s];
        const auto count = juce::jmin (2, snapshot.channelCount[(size_t) s]);
        const auto length = snapshot.slotFrames (s);
        const auto gain = snapshot.gain[(size_t) s];

        bool silent = true;

        for (int k = 0; k < count && silent; ++k)
            silent = snapshot.audio.getMagnitude (start + k, 0, length) == 0.0f;

        if (silent || gain == 0.0f)
            continue;

        // A mono slot feeds every mix channel; a wider mix repeats the slot's last channel.
        for (int ch = 0; ch < channels; ++ch)
            mix.addFrom (ch, 0, snapshot.audio, start + juce::jmin (ch, count - 1), 0, length, gain);
    }

    return mix;
}

juce::AudioBuffer<float> renderInstrumentCell (bool qvm,
                                               int microphoneChannelTotal,
                                               const std::vector<int>& microphoneSlots,
                                               const ExportCellSnapshot& snapshot)
{
    if (! qvm)
        return mixExportCell (snapshot);

    const auto frames = snapshot.audio.getNumSamples();
    juce::AudioBuffer<float> out (juce::jmax (0, microphoneChannelTotal), frames);
    out.clear();

    int destination = 0;

    for (const auto slot : microphoneSlots)
    {
        if (! snapshot.slotChannelsInside (slot))
            refuse ("Invalid QVM source channels.");

        const auto count = snapshot.channelCount[(size_t) slot];

        if (destination + count > out.getNumChannels())
            refuse ("Invalid QVM source channels.");

        for (int k = 0; k < count; ++k)
            out.copyFrom (destination + k, 0, snapshot.audio, snapshot.channelStart[(size_t) slot] + k, 0,
                          snapshot.slotFrames (slot));

        destination += count;
    }

    return out;
}

std::array<juce::String, tanvo::maxSlots> makeSlotFolderNames (const std::array<juce::String, tanvo::maxSlots>& slotNames)
{
    std::array<juce::String, tanvo::maxSlots> names;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        auto base = juce::File::createLegalFileName (slotNames[(size_t) s].trim()).trim();

        if (base.isEmpty() || isOnlyDotsAndBlanks (base))
            base = TanvoAudioProcessor::getDefaultSlotName (s);

        const auto taken = [&] (const juce::String& candidate)
        {
            for (int earlier = 0; earlier < s; ++earlier)
                if (names[(size_t) earlier].equalsIgnoreCase (candidate))
                    return true;
            return false;
        };

        auto name = nameWithSuffix (base, {});

        for (int n = 2; taken (name); ++n)
            name = nameWithSuffix (base, "_" + juce::String (n).paddedLeft ('0', 2));

        names[(size_t) s] = name;
    }

    return names;
}

std::int32_t floatToPcm24 (float sample) noexcept
{
    if (std::isnan (sample))
        return 0;

    if (sample <= -1.0f)
        return -8388608;

    if (sample >= 1.0f)
        return 8388607;

    const auto wide = (std::int32_t) std::nearbyint ((double) sample * 2147483647.0);

    // Shift right with rounding toward minus infinity, also for negative values.
    return wide >= 0 ? (wide >> 8) : -((-(wide + 1)) >> 8) - 1;
}

std::vector<std::uint8_t> makeVelocityZones (int layers)
{
    std::vector<std::uint8_t> zones;

    for (int i = 1; i <= layers; ++i)
        zones.push_back ((std::uint8_t) std::lround (127.0 * i / layers));

    return zones;
}
} // namespace tanvo::exportfiles

//==============================================================================
bool TanvoAudioProcessor::exportLibrary (const juce::File& destination,
                                         const juce::String& instrumentName,
                                         ExportSettings settings,
                                         juce::String& message,
                                         ExportSummary* summary,
                                         const juce::String& fileNamePattern,
                                         std::function<bool()> cancelQuery)
{
    using namespace tanvo::exportfiles;

    if (summary != nullptr)
        *summary = {};

    const int format = normaliseFormat (settings.exportFormat);
    const bool instrument = format == 2 || format == 3;
    const bool qvm = format == 3;
    const auto cancelled = [&] { return cancelQuery != nullptr && cancelQuery(); };

    if (isReviewingTakes())
    {
        message = "Accept and distribute the live recordings before exporting.";
        return false;
    }

    if (! instrument && ! settings.exportSlots && ! settings.exportMix)
    {
        message = "Select Active Slots or Mix";
        return false;
    }

    if (instrument && cancelled())
    {
        message = "QVI export cancelled.";
        return false;
    }

    // Checked now rather than by the writer, which would find a missing key only after the render.
    morvel::qvi::WrappingKey wrappingKey;

    if (instrument)
        morvel::qvi::loadQviWrappingKey (wrappingKey);

    // A rate the resampler refuses would leave every audio file empty: refuse it up front.
    if (! instrument && settings.exportRate > 0.0 && ! isResamplerRate (settings.exportRate))
    {
        message = "Choose a supported export sample rate.";
        return false;
    }

    //==============================================================================
    std::array<SlotSettings, tanvo::maxSlots> slotCopy;
    std::vector<ExportCellSnapshot> snapshots;
    std::vector<float> dynamicsGains;
    int layers = 1, roundRobins = 1;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        slotCopy = slots;
        layers = tanvo::clampColumnCount (columns.load());
        roundRobins = tanvo::clampRowCount (rows.load());

        std::array<bool, tanvo::maxSlots> hasAudio {};

        for (const auto& sample : samples)
            for (int s = 0; s < tanvo::maxSlots; ++s)
                hasAudio[(size_t) s] = hasAudio[(size_t) s] || sample.hasSlot (s);

        // Only a slot that has audio can silence the others by solo.
        bool anySolo = false;

        for (int s = 0; s < tanvo::maxSlots; ++s)
            anySolo = anySolo || (hasAudio[(size_t) s] && slotCopy[(size_t) s].solo);

        std::uint64_t copiedBytes = 0;

        for (int column = 0; column < layers; ++column)
        {
            for (int row = 0; row < roundRobins; ++row)
            {
                const auto index = sampleAtCell (column, row);

                if (index < 0)
                    continue;

                const auto& sample = samples[(size_t) index];

                if (instrument)
                {
                    if (cancelled())
                    {
                        message = "QVI export cancelled.";
                        return false;
                    }

                    const auto bytes = (std::uint64_t) sample.audio.getNumChannels()
                                       * (std::uint64_t) sample.audio.getNumSamples() * sizeof (float);

                    if (bytes > oneGiB || copiedBytes + bytes > oneGiB)
                    {
                        message = "QVI render snapshot exceeds the supported memory limit.";
                        return false;
                    }

                    copiedBytes += bytes;
                }

                ExportCellSnapshot snapshot;
                snapshot.audio = sample.audio;
                snapshot.sampleRate = sample.sampleRate > 0.0 ? sample.sampleRate : sampleRate;
                snapshot.column = column;
                snapshot.row = row;

                // Dynamics gain is applied after the lock is released, to a copy of its own.
                dynamicsGains.push_back (tanvo::decibelsToGainWithFloor (sample.dynamicsGainDb, -100.0f));

                for (int s = 0; s < tanvo::maxSlots; ++s)
                {
                    const auto& slot = slotCopy[(size_t) s];
                    snapshot.channelStart[(size_t) s] = sample.slotChannelStarts[(size_t) s];
                    snapshot.channelCount[(size_t) s] = sample.slotChannelCounts[(size_t) s];
                    snapshot.frameEnd[(size_t) s] = sample.slotAppliedEndSamples[(size_t) s];
                    snapshot.audible[(size_t) s] = sample.slotChannelCounts[(size_t) s] > 0 && ! slot.muted
                                                   && (! anySolo || slot.solo);
                }

                snapshots.push_back (std::move (snapshot));
            }
        }
    }

    for (size_t i = 0; i < snapshots.size(); ++i)
    {
        auto& snapshot = snapshots[i];
        const auto dynamicsGain = dynamicsGains[i];

        if (dynamicsGain != 1.0f)
            snapshot.audio.applyGain (dynamicsGain);

        for (int s = 0; s < tanvo::maxSlots; ++s)
        {
            const auto& slot = slotCopy[(size_t) s];
            const auto gain = tanvo::decibelsToGainWithFloor (slot.outputGainDb, -100.0f);
            snapshot.gain[(size_t) s] = slot.polarityInverted ? -gain : gain;
        }
    }

    if (snapshots.empty())
    {
        message = "No samples to export";
        return false;
    }

    if (! instrument)
    {
        // The resampler refuses these too; refusing here keeps empty files from being written.
        for (const auto& snapshot : snapshots)
        {
            if (! isResamplerRate (snapshot.sampleRate))
            {
                message = "Unsupported source sample rate.";
                return false;
            }
        }
    }

    if (! destination.createDirectory())
    {
        message = "Cannot create output folder";
        return false;
    }

    const int cellCount = (int) snapshots.size();

    //============================================================================== audio files
    if (! instrument)
    {
        const bool aiff = format == 1;
        int bits = normaliseBits (settings.exportBits);

        if (aiff && bits == 32)
            bits = 24; // AIFF has no float form here

        auto name = juce::File::createLegalFileName (instrumentName.trim()).trim();

        if (name.isEmpty())
            name = "autosample";

        FileNamingContext naming;
        naming.velocityLayers = layers;
        naming.pattern = fileNamePattern.trim().isNotEmpty() ? fileNamePattern : juce::String (defaultFileNamePattern);
        naming.instrumentName = name;
        naming.dateText = makeExportDateText();
        naming.modeText = sourceMode.load() == 1 ? "OFFLINE" : "LIVE";

        ExportPathContext paths;
        paths.extension = aiff ? ".aiff" : ".wav";

        std::array<juce::String, tanvo::maxSlots> slotNames;

        for (int s = 0; s < tanvo::maxSlots; ++s)
            slotNames[(size_t) s] = slotCopy[(size_t) s].name;

        const auto folderNames = makeSlotFolderNames (slotNames);
        const int lead = getActiveLeadSlot();
        const auto rateFor = [&] (const ExportCellSnapshot& snapshot)
        { return settings.exportRate > 0.0 ? settings.exportRate : snapshot.sampleRate; };

        // Rates closer than 0.5 Hz convert to an exact copy, so the copy is skipped. Both
        // rates were checked against the resampler's range above.
        const auto convert = [] (juce::AudioBuffer<float>& audio, double from, double to,
                                 juce::AudioBuffer<float>& resampled) -> juce::AudioBuffer<float>&
        {
            if (std::abs (from - to) < 0.5)
                return audio;

            resampled = resampleBuffer (audio, from, to);
            return resampled;
        };

        float mixGain = 1.0f, mixReductionDb = 0.0f;

        if (settings.exportMix)
        {
            float loudest = 0.0f;
            juce::AudioBuffer<float> resampled;

            for (const auto& snapshot : snapshots)
            {
                auto mix = mixExportCell (snapshot);

                if (mix.getNumSamples() < 1)
                    continue;

                const auto& converted = convert (mix, snapshot.sampleRate, rateFor (snapshot), resampled);

                if (converted.getNumSamples() > 0)
                    loudest = juce::jmax (loudest, converted.getMagnitude (0, converted.getNumSamples()));
            }

            if (loudest > peakCeiling)
                mixGain = peakCeiling / loudest;

            if (mixGain < 1.0f)
                mixReductionDb = tanvo::gainToDecibelsWithFloor (mixGain, -100.0f);
        }

        // Every file the export may write, in the order the files are numbered: per cell, its
        // slots, then its mix (slot -1).
        struct FileJob
        {
            size_t snapshot;
            int slot;
        };

        std::vector<FileJob> jobs;

        for (size_t i = 0; i < snapshots.size(); ++i)
        {
            if (settings.exportSlots)
                for (int s = 0; s < tanvo::maxSlots; ++s)
                    if (snapshots[i].audible[(size_t) s] && snapshots[i].slotChannelsInside (s))
                        jobs.push_back ({ i, s });

            if (settings.exportMix)
                jobs.push_back ({ i, -1 });
        }

        // The files are independent: workers build and write them in parallel. Only naming runs
        // one file at a time, in job order, since a name depends on the names before it.
        int planned = 0;
        std::atomic<int> written { 0 }, slotFiles { 0 }, mixFiles { 0 };
        std::atomic<size_t> nextJob { 0 };
        std::mutex namingLock;
        std::condition_variable namingTurn;
        size_t turn = 0;
        std::exception_ptr failure; // the first exception of a worker, thrown again at the end

        const auto keepFailure = [&failure]
        {
            if (failure == nullptr)
                failure = std::current_exception();
        };

        const auto worker = [&]
        {
            // Reused for every file: fresh large buffers cost a page fault per page.
            juce::AudioBuffer<float> slotAudio, resampled, mix;

            for (size_t j; (j = nextJob.fetch_add (1)) < jobs.size();)
            {
                const auto& job = jobs[j];
                const auto& snapshot = snapshots[job.snapshot];
                const double rate = rateFor (snapshot);
                const juce::AudioBuffer<float>* audio = nullptr;
                bool built = false;

                try
                {
                    if (job.slot >= 0)
                    {
                        const auto count = snapshot.channelCount[(size_t) job.slot];
                        slotAudio.setSize (count, snapshot.slotFrames (job.slot), false, false, true);

                        for (int k = 0; k < count; ++k)
                            slotAudio.copyFrom (k, 0, snapshot.audio, snapshot.channelStart[(size_t) job.slot] + k, 0,
                                                slotAudio.getNumSamples());

                        slotAudio.applyGain (snapshot.gain[(size_t) job.slot]);
                        audio = &convert (slotAudio, snapshot.sampleRate, rate, resampled);
                    }
                    else
                    {
                        mix = mixExportCell (snapshot);

                        if (mix.getNumSamples() > 0)
                        {
                            auto& converted = convert (mix, snapshot.sampleRate, rate, resampled);
                            converted.applyGain (mixGain);
                            audio = &converted;
                        }
                    }

                    built = true;
                }
                catch (...)
                {
                    const std::lock_guard<std::mutex> guard (namingLock);
                    keepFailure();
                }

                const bool counted = built && (job.slot >= 0 || audio != nullptr);
                const bool hasAudio = audio != nullptr && audio->getNumChannels() >= 1 && audio->getNumSamples() >= 1;
                const float peak = hasAudio ? peakDecibels (*audio) : 0.0f;
                const auto folderName = job.slot >= 0 ? folderNames[(size_t) job.slot] : juce::String ("MIX");
                juce::File target;

                {
                    std::unique_lock<std::mutex> guard (namingLock);
                    namingTurn.wait (guard, [&] { return turn == j; });

                    try
                    {
                        if (counted)
                            ++planned;

                        const auto folder = childOfFolder (destination, folderName);

                        if (counted && folder.createDirectory() && hasAudio)
                        {
                            const auto label = job.slot >= 0 ? "SL" + juce::String (job.slot + 1) : juce::String ("MIX");
                            const auto base = expandFileNamePattern (naming, snapshot.column, snapshot.row, folderName, label,
                                                                     job.slot >= 0 && job.slot == lead,
                                                                     audio->getNumChannels() >= 2 ? "STEREO" : "MONO",
                                                                     peak, planned, rate);
                            target = assembleExportPath (paths, folder, folderName, base);
                        }
                    }
                    catch (...)
                    {
                        target = juce::File();
                        keepFailure();
                    }

                    ++turn;
                    namingTurn.notify_all();
                }

                try
                {
                    if (target != juce::File() && writeAudioFile (target, *audio, rate, bits, aiff))
                    {
                        ++written;
                        ++(job.slot >= 0 ? slotFiles : mixFiles);
                    }
                }
                catch (...)
                {
                    const std::lock_guard<std::mutex> guard (namingLock);
                    keepFailure();
                }
            }
        };

        const auto workerCount = (int) juce::jlimit<size_t> (1, 8, juce::jmin ((size_t) juce::SystemStats::getNumCpus(), jobs.size()));
        std::vector<std::thread> workers;

        for (int w = 1; w < workerCount; ++w)
            workers.emplace_back (worker);

        worker();

        for (auto& thread : workers)
            thread.join();

        if (failure != nullptr)
            std::rethrow_exception (failure);

        const bool complete = planned > 0 && written == planned;

        if (summary != nullptr)
        {
            summary->filesWritten = written;
            summary->filesPlanned = planned;
            summary->cellsExported = cellCount;
            summary->slotFilesWritten = slotFiles;
            summary->mixFilesWritten = mixFiles;
            summary->mixReductionDb = mixReductionDb;
        }

        if (complete)
            unexportedChanges = false;

        if (planned == 0)
            message = "No active slots to export";
        else
            message = "Exported " + juce::String (written) + " / " + juce::String (planned) + " "
                      + (aiff ? "AIFF" : "WAV") + " files";

        return complete;
    }

    //============================================================================== player instrument
    namespace qvi = morvel::qvi;

    if (cancelled())
        refuse ("QVI export cancelled.");

    if (cellCount != layers * roundRobins)
        refuse ("QVI requires a complete VV x RR matrix.");

    auto name = juce::File::createLegalFileName (instrumentName.trim()).trim();

    if (name.isEmpty())
        name = "articulation";

    qvi::InstrumentDescription description;
    description.identity1 = qvi::drawRandomId();
    description.identity2 = qvi::drawRandomId();
    description.text1 = name.toStdString();
    description.text2 = description.text1;
    description.text3.clear();
    description.velocityLayers = (std::uint8_t) layers;
    description.roundRobins = (std::uint8_t) roundRobins;

    const double rate = settings.exportRate > 0.0 ? settings.exportRate : snapshots.front().sampleRate;

    if (! std::isfinite (rate) || rate < 8000.0 || rate > 384000.0 || ! isWholeNumber (rate))
        refuse ("Choose a supported export sample rate.");

    description.sampleRate = (std::uint32_t) rate;

    std::vector<int> microphoneSlots;
    int microphoneChannels = 0;

    if (qvm)
    {
        for (int s = 0; s < tanvo::maxSlots; ++s)
        {
            const auto& slot = slotCopy[(size_t) s];

            if (! slot.enabled)
                continue;

            bool present = false;

            for (const auto& snapshot : snapshots)
                present = present || snapshot.channelCount[(size_t) s] > 0;

            if (! present)
                continue;

            const auto count = snapshots.front().channelCount[(size_t) s];

            if (count < 1)
                refuse ("QVM requires every enabled microphone in every cell.");

            if (count > 2)
                refuse ("QVM microphones must be mono or stereo.");

            for (const auto& snapshot : snapshots)
                if (snapshot.channelCount[(size_t) s] != count)
                    refuse ("QVM requires identical microphone layouts in every cell.");

            qvi::Microphone microphone;
            microphone.name = slot.name.isNotEmpty() ? slot.name.toStdString()
                                                     : ("Mic " + juce::String (s + 1)).toStdString();
            microphone.channels = (std::uint8_t) count;
            microphone.gain = (std::int32_t) std::lround ((double) slot.outputGainDb.load() * 1000.0);
            microphone.secondMixParameter = 0;
            microphone.flag1 = slot.polarityInverted;
            microphone.flag2 = slot.muted;
            description.microphones.push_back (std::move (microphone));

            microphoneSlots.push_back (s);
            microphoneChannels += count;
        }

        if (microphoneSlots.empty())
            refuse ("QVM requires at least one enabled microphone.");
    }

    description.velocityZones = makeVelocityZones (layers);

    {
        const double channelsPerFrame = qvm ? (double) microphoneChannels : 2.0;
        double estimate = 0.0;

        for (const auto& snapshot : snapshots)
        {
            if (! isResamplerRate (snapshot.sampleRate))
                refuse ("Unsupported source sample rate.");

            const double frames = std::round (rate * snapshot.audio.getNumSamples() / snapshot.sampleRate);
            estimate += channelsPerFrame * juce::jmax (frames, 1.0) * 4.0;
        }

        if (! std::isfinite (estimate) || estimate > (double) oneGiB)
            refuse ("QVI exceeds the supported rendered memory limit.");
    }

    const auto renderResampled = [&] (const ExportCellSnapshot& snapshot)
    {
        return resampleBuffer (renderInstrumentCell (qvm, microphoneChannels, microphoneSlots, snapshot),
                               snapshot.sampleRate, rate);
    };

    int channels = 1;
    float instrumentPeak = 0.0f;
    std::uint64_t totalFrames = 0;

    for (const auto& snapshot : snapshots)
    {
        if (cancelled())
            refuse ("QVI export cancelled.");

        if (settings.exportRate <= 0.0 && snapshot.sampleRate != rate)
            refuse ("Sources have different rates. Choose one QVI export sample rate.");

        const auto rendered = renderResampled (snapshot);

        if (rendered.getNumSamples() < 1 || rendered.getNumChannels() < 1)
            refuse ("Every QVI cell needs an audible slot selected for MIX.");

        if (! isFiniteAudio (rendered))
            refuse ("MIX contains non-finite audio.");

        channels = juce::jmax (channels, rendered.getNumChannels());
        description.cells.push_back ({ (std::uint8_t) snapshot.column, (std::uint8_t) snapshot.row,
                                       (std::uint64_t) rendered.getNumSamples(), 0 });
        totalFrames += (std::uint64_t) rendered.getNumSamples();
        instrumentPeak = juce::jmax (instrumentPeak, rendered.getMagnitude (0, rendered.getNumSamples()));
    }

    description.channels = (std::uint8_t) juce::jmin (channels, 255);

    if ((double) channels * (double) totalFrames * 4.0 > (double) oneGiB)
        refuse ("QVI exceeds the supported decoded memory limit.");

    float gain = 1.0f;

    if (instrumentPeak > peakCeiling)
        gain = peakCeiling / instrumentPeak;

    if (qvm && gain < 1.0f)
    {
        if (gain < std::pow (10.0f, -4.8f))
            refuse ("QVM source exceeds supported PCM headroom.");

        const auto millionths = std::llround (-20.0 * std::log10 ((double) gain) * 1000000.0);
        description.pcmGain = (std::uint32_t) juce::jlimit<long long> (0, 96000000, millionths);
    }

    const auto target = nextFreeInstrumentFile (destination, name, qvm ? ".qvm" : ".qvi");

    // One rendered cell is kept at a time; the writer asks for the cells in order.
    int cachedCell = -1;
    juce::AudioBuffer<float> cached;

    const qvi::AudioSource source = [&] (std::uint64_t cell, std::uint64_t firstFrame, std::uint32_t frameCount,
                                         std::int32_t* output)
    {
        if (cancelled())
            refuse ("QVI export cancelled.");

        if (cell >= snapshots.size())
            refuse ("Invalid QVM source channels.");

        if ((int) cell != cachedCell)
        {
            cached = renderResampled (snapshots[(size_t) cell]);
            cached.applyGain (gain);
            cachedCell = (int) cell;
        }

        const int sourceChannels = cached.getNumChannels();
        const auto sourceFrames = (std::uint64_t) cached.getNumSamples();

        for (std::uint32_t f = 0; f < frameCount; ++f)
        {
            const auto frame = firstFrame + f;

            for (int c = 0; c < (int) description.channels; ++c)
            {
                const int from = juce::jmin (c, sourceChannels - 1);
                *output++ = (from >= 0 && frame < sourceFrames)
                                ? floatToPcm24 (cached.getSample (from, (int) frame))
                                : 0;
            }
        }
    };

    qvi::WriteLimits limits;
    limits.maxFileSize = 2147483648ull;
    limits.maxDecodedSize = oneGiB;
    limits.maxSecondsPerCell = 600;

    qvi::writeQviInstrument (target, description, source, limits, cancelQuery, wrappingKey);

    if (summary != nullptr)
    {
        summary->filesWritten = 1;
        summary->filesPlanned = 1;
        summary->cellsExported = cellCount;
        summary->slotFilesWritten = 0;
        summary->mixFilesWritten = 1;
        summary->mixReductionDb = tanvo::gainToDecibelsWithFloor (gain, -100.0f);
    }

    unexportedChanges = false;
    message = "Exported " + target.getFileName() + " (" + juce::String (layers) + " VV x "
              + juce::String (roundRobins) + " RR)";
    return true;
}
