#include "export/AudioFileExport.h"

#include "analysis/ParallelTasks.h"
#include "analysis/Resampler.h"
#include "export/AudioFileEncoding.h"
#include "platform/FileOperations.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace tanvo::exportfiles
{
namespace detail
{
std::function<void (const juce::File&)> beforeCreatingAudioFile;
} // namespace detail

namespace
{
/** One file the export may write: a cell's slot, or its mix (slot -1). */
struct FileJob
{
    size_t cell;
    int slot;
};

/** Every file the export may write, in the order the files are numbered: per cell, its slots,
    then its mix. */
std::vector<FileJob> planFileJobs (const AudioFileExportPlan& plan, const std::vector<ExportCellSnapshot>& cells)
{
    std::vector<FileJob> jobs;

    for (size_t i = 0; i < cells.size(); ++i)
    {
        if (plan.exportSlots)
            for (int s = 0; s < tanvo::maxSlots; ++s)
                if (cells[i].audible[(size_t) s] && cells[i].slotChannelsInside (s))
                    jobs.push_back ({ i, s });

        if (plan.exportMix)
            jobs.push_back ({ i, -1 });
    }

    return jobs;
}

double rateFor (double exportRate, const ExportCellSnapshot& cell) noexcept
{
    return exportRate > 0.0 ? exportRate : cell.sampleRate;
}

/** The audio at the rate, resampled into the spare buffer when the rates differ. Rates closer
    than 0.5 Hz convert to an exact copy, so the copy is skipped. */
juce::AudioBuffer<float>& convert (juce::AudioBuffer<float>& audio, double from, double to, juce::AudioBuffer<float>& resampled)
{
    if (std::abs (from - to) < 0.5)
        return audio;

    resampleInto (audio, from, to, resampled);
    return resampled;
}

/** The peak of samples whose magnitude before the gain was the given one, as applyGain would
    leave them: scaling is monotonic, so the loudest sample stays the loudest. */
float peakAfterGain (float magnitude, float gain) noexcept
{
    return gain == 1.0f ? magnitude : (gain == 0.0f ? 0.0f : magnitude * std::abs (gain));
}

/** The audio of one exported file: the channels to encode, the gains to apply while encoding
    (the cell's Dynamics gain, then the file's) and the loudest sample after them. */
struct FileAudio
{
    std::vector<const float*> channels;
    int frames = 0;
    float gain = 1.0f;
    float preGain = 1.0f;
    float peak = 0.0f;
    bool chosen = false;

    void clear()
    {
        channels.clear();
        frames = 0;
        gain = 1.0f;
        preGain = 1.0f;
        peak = 0.0f;
        chosen = false;
    }

    /** Channels [start, start + count) of the audio, their first frames; the peak is measured
        only when a name will show it. */
    template <typename Audio>
    void use (const Audio& audio, int start, int count, int frameCount, float fileGain, bool measure, float dynamicsGain = 1.0f)
    {
        float magnitude = 0.0f;

        for (int k = 0; k < count; ++k)
        {
            channels.push_back (audio.getReadPointer (start + k));

            if (measure && frameCount > 0)
                magnitude = juce::jmax (magnitude, audio.getMagnitude (start + k, 0, frameCount));
        }

        frames = frameCount;
        gain = fileGain;
        preGain = dynamicsGain;
        peak = peakAfterGain (peakAfterGain (magnitude, dynamicsGain), fileGain);
        chosen = true;
    }

    void use (const juce::AudioBuffer<float>& audio, float fileGain, bool measure)
    {
        use (audio, 0, audio.getNumChannels(), audio.getNumSamples(), fileGain, measure);
    }

    bool hasAudio() const noexcept { return chosen && ! channels.empty() && frames >= 1; }
};

/** Consecutive cells whose files one worker makes: cells [firstCell, endCell). */
struct WorkUnit
{
    size_t index = 0;
    size_t firstCell = 0;
    size_t endCell = 0;
};

/** The slot files of a unit's cells resampled together: slots of one length and rate share a
    buffer, so the resampler works out each output frame's kernel once for all their channels.
    Each channel comes out exactly as it would alone. */
struct ResampledSlots
{
    static constexpr size_t noUnit = std::numeric_limits<size_t>::max();

    size_t builtFor = noUnit;       // the unit whose slots the buffers hold
    std::vector<juce::AudioBuffer<float>> gained, outputs;         // per group of slots of one length and rate
    std::vector<std::vector<float*>> sources;                      // per group: each channel's samples
    std::vector<std::array<int, tanvo::maxSlots>> group, offset;   // per cell of the unit and slot: its group and first channel there

    /** Resamples every audible slot of the unit's cells that is not at the rate already, each
        with its cell's Dynamics gain and then its own gain applied first, as a slot file alone is.
        Channels no gain changes are read where they are; the others are copied with their gains. */
    void build (const WorkUnit& unit, const std::vector<ExportCellSnapshot>& cells, double rate)
    {
        builtFor = noUnit;
        std::vector<std::pair<int, double>> groupKeys; // frames, source rate
        std::vector<int> groupChannels, groupGained;
        group.assign (unit.endCell - unit.firstCell, {});
        offset.assign (unit.endCell - unit.firstCell, {});

        forEachSlot (unit, cells, rate, [&] (const ExportCellSnapshot& cell, size_t c, int s)
        {
            const std::pair<int, double> key { cell.slotFrames (s), cell.sampleRate };
            auto g = (int) (std::find (groupKeys.begin(), groupKeys.end(), key) - groupKeys.begin());

            if (g == (int) groupKeys.size())
            {
                groupKeys.push_back (key);
                groupChannels.push_back (0);
                groupGained.push_back (0);
            }

            group[c][(size_t) s] = g;
            offset[c][(size_t) s] = groupChannels[(size_t) g];
            groupChannels[(size_t) g] += cell.channelCount[(size_t) s];

            if (needsCopy (cell, s))
                groupGained[(size_t) g] += cell.channelCount[(size_t) s];
        });

        gained.resize (groupKeys.size());
        outputs.resize (groupKeys.size());
        sources.resize (groupKeys.size());

        for (size_t g = 0; g < groupKeys.size(); ++g)
        {
            // Sized for the whole group, as the units' groups usually are, so that the memory is
            // reused from unit to unit rather than grown again (fresh pages cost a fault each).
            gained[g].setSize (groupChannels[g], groupKeys[g].first, false, false, true);
            sources[g].assign ((size_t) groupChannels[g], nullptr);
            groupGained[g] = 0;
        }

        forEachSlot (unit, cells, rate, [&] (const ExportCellSnapshot& cell, size_t c, int s)
        {
            const auto g = (size_t) group[c][(size_t) s];
            const auto first = offset[c][(size_t) s];
            const auto frames = groupKeys[g].first;

            for (int k = 0; k < cell.channelCount[(size_t) s]; ++k)
            {
                const auto channel = cell.channelStart[(size_t) s] + k;

                if (! needsCopy (cell, s))
                {
                    sources[g][(size_t) (first + k)] = const_cast<float*> (cell.audio.getReadPointer (channel));
                    continue;
                }

                auto* copy = gained[g].getWritePointer (groupGained[g]++);
                copyWithGains (cell.audio.hasBeenCleared() ? nullptr : cell.audio.getReadPointer (channel), frames,
                               cell.dynamicsGain, cell.gain[(size_t) s], copy);
                sources[g][(size_t) (first + k)] = copy;
            }
        });

        for (size_t g = 0; g < groupKeys.size(); ++g)
        {
            const juce::AudioBuffer<float> source (sources[g].data(), groupChannels[g], groupKeys[g].first);
            resampleInto (source, groupKeys[g].second, rate, outputs[g]);
        }

        builtFor = unit.index;
    }

    /** False when the slot's samples can be resampled as they are: no gain changes them. */
    static bool needsCopy (const ExportCellSnapshot& cell, int slot) noexcept
    {
        return cell.dynamicsGain != 1.0f || cell.gain[(size_t) slot] != 1.0f || cell.audio.hasBeenCleared();
    }

    /** The samples (zeros for none) with the two gains applied one after the other, each the way
        AudioBuffer::applyGain applies it. */
    static void copyWithGains (const float* samples, int frames, float firstGain, float secondGain, float* destination) noexcept
    {
        const auto multiplies = [] (float gain) { return gain != 1.0f && gain != 0.0f; };

        // The usual cases, as loops the compiler turns into vector code.
        if (samples != nullptr && multiplies (firstGain) && multiplies (secondGain))
        {
            for (int i = 0; i < frames; ++i)
                destination[i] = samples[i] * firstGain * secondGain;
        }
        else if (samples != nullptr && (firstGain == 1.0f || secondGain == 1.0f) && firstGain != 0.0f && secondGain != 0.0f)
        {
            const float gain = firstGain * secondGain; // one of them is 1

            for (int i = 0; i < frames; ++i)
                destination[i] = samples[i] * gain;
        }
        else
        {
            const auto applyGain = [] (float sample, float gain) { return gain == 1.0f ? sample : (gain == 0.0f ? 0.0f : sample * gain); };

            for (int i = 0; i < frames; ++i)
                destination[i] = applyGain (applyGain (samples != nullptr ? samples[i] : 0.0f, firstGain), secondGain);
        }
    }

    /** Every audible slot of the unit's cells that needs resampling, with its cell's place in the unit. */
    template <typename Visit>
    static void forEachSlot (const WorkUnit& unit, const std::vector<ExportCellSnapshot>& cells, double rate, Visit&& visit)
    {
        for (auto c = unit.firstCell; c < unit.endCell; ++c)
        {
            const auto& cell = cells[c];

            if (std::abs (cell.sampleRate - rate) < 0.5)
                continue;

            for (int s = 0; s < tanvo::maxSlots; ++s)
                if (cell.audible[(size_t) s] && cell.slotChannelsInside (s))
                    visit (cell, c - unit.firstCell, s);
        }
    }
};

/** What one worker keeps for every file it builds: fresh large buffers cost a page fault per page. */
struct WorkerBuffers
{
    juce::AudioBuffer<float> resampled, mix;
    ResampledSlots slots;
    FileAudio file;
    EncodedFileBuffer bytes;
};

/** Puts the audio of the job's file into the worker's buffers. */
void buildFileAudio (const FileJob& job, const WorkUnit& unit, const std::vector<ExportCellSnapshot>& cells, double rate,
                     const PlannedMix& planned, float mixGain, bool measurePeak, WorkerBuffers& buffers)
{
    const auto& cell = cells[job.cell];
    auto& file = buffers.file;
    file.clear();

    if (job.slot < 0)
    {
        if (planned.kept)
        {
            if (planned.hasSamples)
                file.use (planned.audio, mixGain, measurePeak);

            return;
        }

        buffers.mix = mixExportCell (cell);

        if (buffers.mix.getNumSamples() > 0)
            file.use (convert (buffers.mix, cell.sampleRate, rate, buffers.resampled), mixGain, measurePeak);

        return;
    }

    const auto start = cell.channelStart[(size_t) job.slot];
    const auto count = cell.channelCount[(size_t) job.slot];
    const auto frames = cell.slotFrames (job.slot);
    const auto gain = cell.gain[(size_t) job.slot];

    if (std::abs (cell.sampleRate - rate) < 0.5)
    {
        // Encoded straight from the cell's audio, the gains applied on the way.
        file.use (cell.audio, start, count, frames, gain, measurePeak, cell.dynamicsGain);
        return;
    }

    auto& slots = buffers.slots;

    if (slots.builtFor != unit.index)
        slots.build (unit, cells, rate);

    const auto place = job.cell - unit.firstCell;
    const auto& resampled = slots.outputs[(size_t) slots.group[place][(size_t) job.slot]];

    // The resampler gives an empty buffer for an empty slot: nothing to write then.
    if (resampled.getNumChannels() == 0)
        file.use (resampled, 0, 0, 0, 1.0f, measurePeak);
    else
        file.use (resampled, slots.offset[place][(size_t) job.slot], count, resampled.getNumSamples(), 1.0f, measurePeak);
}

juce::String slotLabel (int slot)
{
    return slot >= 0 ? "SL" + juce::String (slot + 1) : juce::String ("MIX");
}

/** What a worker works out for its file's name before the file's turn: whether it counts, and
    its name as it will be if the running number turns out as expected. */
struct NameDraft
{
    bool counted = false;
    bool hasAudio = false;
    FileNameTokenValues values;
    ExportPathDraft path;
    std::exception_ptr failure;        // thrown while drafting
};

/** A file's place in the naming order. */
struct NamingState
{
    NameDraft draft;
    juce::File target;
    bool drafted = false;
    bool named = false;
    std::condition_variable signal;    // its worker waits on it for the name
};

/** The files are independent: workers build and write them in parallel. Only naming goes one
    file at a time, in file order, since a name depends on the names before it; whichever worker
    completes the draft of the next file in order names it and every drafted file after it, so
    that no worker waits for another to be woken. */
class ParallelFileExport
{
public:
    ParallelFileExport (const AudioFileExportPlan& p, const std::vector<ExportCellSnapshot>& c, MixPlan plannedMixes)
        : plan (p), cells (c), jobs (planFileJobs (p, c)), mixes (std::move (plannedMixes)), naming (jobs.size())
    {
        extension = plan.aiff ? ".aiff" : ".wav";
        paths.extension = extension;

        for (int s = -1; s < tanvo::maxSlots; ++s)
        {
            auto& folder = folders[(size_t) (s + 1)];
            folder.name = s >= 0 ? plan.folderNames[(size_t) s] : juce::String ("MIX");
            folder.file = childOfFolder (plan.destination, folder.name);
            folder.namesUsePeak = namesUsePeak (plan.naming, folder.name, slotLabel (s));
        }
    }

    AudioFileExportResult run()
    {
        // When the export resamples, a worker takes whole cells, enough of them for several
        // channels, so that their slots are resampled together; otherwise one file at a time.
        // Small exports take fewer channels per unit, so that every worker gets some.
        const auto workersWanted = (size_t) juce::jlimit (1, maxWorkers, juce::SystemStats::getNumCpus());
        size_t slotChannels = 0;

        for (const auto& job : jobs)
            if (job.slot >= 0)
                slotChannels += (size_t) cells[job.cell].channelCount[(size_t) job.slot];

        const auto channelsPerUnit = (int) juce::jlimit<size_t> (1, maxChannelsPerUnit, slotChannels / workersWanted);
        int unitChannels = 0;

        for (size_t j = 0; j < jobs.size(); ++j)
        {
            const bool newCell = j == 0 || jobs[j].cell != jobs[j - 1].cell;

            if (j == 0 || plan.exportRate <= 0.0 || (newCell && unitChannels >= channelsPerUnit))
            {
                unitStarts.push_back (j);
                unitChannels = 0;
            }

            if (jobs[j].slot >= 0)
                unitChannels += cells[jobs[j].cell].channelCount[(size_t) jobs[j].slot];
        }

        unitStarts.push_back (jobs.size());

        const auto units = unitStarts.size() - 1;
        const auto workerCount = (int) juce::jmin (workersWanted, units);
        std::vector<std::thread> workers;

        for (int w = 1; w < workerCount; ++w)
            workers.emplace_back ([this] { work(); });

        work();

        for (auto& thread : workers)
            thread.join();

        if (failure != nullptr)
            std::rethrow_exception (failure);

        return { planned, written, slotFiles, mixFiles, 0.0f, failureReason };
    }

private:
    /** A slot's folder (or the mix's), at index slot + 1. */
    struct Folder
    {
        juce::String name;
        juce::File file;
        bool namesUsePeak = false;
        bool made = false;
    };

    void work()
    {
        WorkerBuffers buffers;

        for (size_t index; (index = nextUnit.fetch_add (1)) + 1 < unitStarts.size();)
        {
            const auto first = unitStarts[index], end = unitStarts[index + 1];
            const WorkUnit unit { index, jobs[first].cell, jobs[end - 1].cell + 1 };

            for (auto j = first; j < end; ++j)
                makeFile (j, unit, buffers);
        }
    }

    /** Builds, names and writes the job's file. */
    void makeFile (size_t j, const WorkUnit& unit, WorkerBuffers& buffers)
    {
        const auto& job = jobs[j];
        const auto& cell = cells[job.cell];
        const double rate = rateFor (plan.exportRate, cell);
        bool built = false;

        try
        {
            buildFileAudio (job, unit, cells, rate, job.slot < 0 ? mixes.mixes[job.cell] : noMix, mixes.gain,
                            folderOf (job).namesUsePeak, buffers);
            built = true;
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard (namingLock);
            keepFailure();
        }

        const auto& file = buffers.file;
        auto draft = draftName (j, built, rate, file);
        const bool hasAudio = draft.hasAudio;
        publishDraft (j, std::move (draft));

        try
        {
            if (hasAudio)
            {
                const AudioFileForm form { plan.aiff, plan.bits, (int) file.channels.size(), rate };
                EncodedAudioFile encoded (form, { file.channels.data(), file.gain, file.preGain }, file.frames, buffers.bytes);

                if (writeUnderFreeName (j, encoded))
                {
                    ++written;
                    ++(job.slot >= 0 ? slotFiles : mixFiles);
                }
            }
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard (namingLock);
            keepFailure();
        }

        // A kept mix serves its one file only.
        if (job.slot < 0)
            mixes.mixes[job.cell].audio = {};
    }

    const Folder& folderOf (const FileJob& job) const noexcept { return folders[(size_t) (job.slot + 1)]; }

    /** The job's name as it will be when every file before it counts. */
    NameDraft draftName (size_t j, bool built, double rate, const FileAudio& file) const
    {
        const auto& job = jobs[j];
        const auto& cell = cells[job.cell];
        const auto& folder = folderOf (job);
        NameDraft draft;
        draft.counted = built && (job.slot >= 0 || file.chosen);
        draft.hasAudio = built && file.hasAudio();

        if (! draft.counted || ! draft.hasAudio)
            return draft;

        try
        {
            const float peak = tanvo::gainToDecibelsWithFloor (file.peak, -100.0f);
            draft.values = { cell.column, cell.row, folder.name, slotLabel (job.slot), job.slot >= 0 && job.slot == plan.leadSlot,
                             file.channels.size() >= 2 ? "STEREO" : "MONO", peak, (int) j + 1, rate };
            draft.path = draftExportPath (extension, folder.file, folder.name, plan.naming, draft.values);
        }
        catch (...)
        {
            draft.failure = std::current_exception();
        }

        return draft;
    }

    /** Hands in the job's draft and names, in file order, every file whose draft is in. */
    void publishDraft (size_t j, NameDraft draft)
    {
        const std::lock_guard<std::mutex> guard (namingLock);
        naming[j].draft = std::move (draft);
        naming[j].drafted = true;

        for (; turn < jobs.size() && naming[turn].drafted; ++turn)
        {
            auto& state = naming[turn];
            state.target = nameInOrder (jobs[turn], state.draft);
            state.named = true;
            state.signal.notify_one();
        }
    }

    /** Counts the job's file and gives it its name; none when there is nothing to write. namingLock held. */
    juce::File nameInOrder (const FileJob& job, NameDraft& draft)
    {
        try
        {
            if (draft.counted)
                ++planned;

            auto& folder = folders[(size_t) (job.slot + 1)];

            if (draft.counted && ! folder.made)
            {
                juce::String reason;
                folder.made = platform::createFolder (folder.file, &reason);

                if (! folder.made)
                    keepFailureReason (reason);
            }

            if (! draft.counted || ! folder.made || ! draft.hasAudio)
                return {};

            if (draft.failure != nullptr)
                std::rethrow_exception (draft.failure);

            // A file before this one did not count: the running number differs from the draft's.
            if (draft.values.index != planned)
            {
                draft.values.index = planned;
                draft.path = draftExportPath (extension, folder.file, folder.name, plan.naming, draft.values);
            }

            return claimExportPath (paths, folder.file, folder.name, draft.path);
        }
        catch (...)
        {
            keepFailure();
            return {};
        }
    }

    juce::File awaitName (size_t j)
    {
        std::unique_lock<std::mutex> guard (namingLock);
        auto& state = naming[j];
        state.signal.wait (guard, [&state] { return state.named; });
        return state.target;
    }

    /** Writes the job's file under its name, or, where another export made a file of that name
        since it was given, under the next free one, as an export after that one would. */
    bool writeUnderFreeName (size_t j, EncodedAudioFile& encoded)
    {
        auto target = awaitName (j);

        if (target != juce::File() && detail::beforeCreatingAudioFile != nullptr)
            detail::beforeCreatingAudioFile (target);

        for (int attempt = 1; target != juce::File(); ++attempt)
        {
            const auto outcome = encoded.writeTo (target);

            if (outcome == AudioFileWrite::failed && encoded.lastError() != 0)
            {
                const std::lock_guard<std::mutex> guard (namingLock);
                keepFailureReason (std::generic_category().message (encoded.lastError()));
            }

            // Names taken again and again mean something other than another export takes them.
            if (outcome != AudioFileWrite::nameTaken || attempt == maxNamingAttempts)
                return outcome == AudioFileWrite::written;

            const std::lock_guard<std::mutex> guard (namingLock);
            const auto& folder = folderOf (jobs[j]);
            target = claimExportPath (paths, folder.file, folder.name, naming[j].draft.path);
        }

        return false;
    }

    /** Keeps the first exception of a worker, to be thrown again at the end; namingLock held. */
    void keepFailure()
    {
        if (failure == nullptr)
            failure = std::current_exception();
    }

    /** Keeps the system's reason for the first file that could not be written; namingLock held. */
    void keepFailureReason (const juce::String& reason)
    {
        if (failureReason.isEmpty())
            failureReason = reason;
    }

    const AudioFileExportPlan& plan;
    const std::vector<ExportCellSnapshot>& cells;
    const std::vector<FileJob> jobs;
    MixPlan mixes;                     // with the kept mix of each cell while its file is still to be made
    const PlannedMix noMix;
    juce::String extension;

    static constexpr int maxWorkers = 8;
    static constexpr int maxNamingAttempts = 100;
    static constexpr size_t maxChannelsPerUnit = 24; // the resampler's gain from sharing levels off about here
    std::vector<size_t> unitStarts;    // the first job of each unit of work, then the end
    std::atomic<size_t> nextUnit { 0 };
    std::atomic<int> written { 0 }, slotFiles { 0 }, mixFiles { 0 };

    std::mutex namingLock;
    std::vector<NamingState> naming;   // per job
    size_t turn = 0;                   // the job whose file is named next
    std::array<Folder, tanvo::maxSlots + 1> folders; // the mix folder first, then each slot's
    int planned = 0;
    ExportPathContext paths;
    std::exception_ptr failure;
    juce::String failureReason;
};
} // namespace

//==============================================================================
FileNamingContext makeNamingContext (const juce::String& instrumentName, const juce::String& pattern, int velocityLayers,
                                     bool offlineMode)
{
    auto name = juce::File::createLegalFileName (instrumentName.trim()).trim();

    if (name.isEmpty())
        name = "autosample";

    FileNamingContext naming;
    naming.velocityLayers = velocityLayers;
    naming.pattern = pattern.trim().isNotEmpty() ? pattern : juce::String (defaultFileNamePattern);
    naming.instrumentName = name;
    naming.dateText = makeExportDateText();
    naming.modeText = offlineMode ? "OFFLINE" : "LIVE";
    return naming;
}

MixPlan planMixes (const std::vector<ExportCellSnapshot>& cells, double exportRate, std::size_t keepBytes)
{
    MixPlan plan;
    plan.mixes.resize (cells.size());
    std::vector<float> peaks (cells.size(), 0.0f);
    std::atomic<std::size_t> room { keepBytes };

    runParallelTasks ((int) cells.size(), [&] (int index)
    {
        const auto& cell = cells[(size_t) index];
        auto& planned = plan.mixes[(size_t) index];
        auto mix = mixExportCell (cell);

        if (mix.getNumSamples() < 1)
        {
            planned.kept = true;
            return;
        }

        juce::AudioBuffer<float> resampled;
        auto& converted = convert (mix, cell.sampleRate, rateFor (exportRate, cell), resampled);
        const auto frames = converted.getNumSamples();

        if (frames > 0)
            peaks[(size_t) index] = converted.getMagnitude (0, frames);

        const auto bytes = (std::size_t) converted.getNumChannels() * (std::size_t) frames * sizeof (float);
        auto left = room.load();

        while (left >= bytes && ! room.compare_exchange_weak (left, left - bytes)) {}

        if (left >= bytes)
        {
            planned.kept = true;
            planned.hasSamples = true;
            planned.audio = std::move (converted);
        }
    }, [] {});

    const float loudest = peaks.empty() ? 0.0f : *std::max_element (peaks.begin(), peaks.end());
    plan.gain = loudest > exportPeakCeiling ? exportPeakCeiling / loudest : 1.0f;
    return plan;
}

AudioFileExportResult writeAudioFiles (const AudioFileExportPlan& plan, const std::vector<ExportCellSnapshot>& cells)
{
    auto mixes = plan.exportMix ? planMixes (cells, plan.exportRate, plan.keptMixBytes) : MixPlan {};
    const float mixGain = mixes.gain;
    auto result = ParallelFileExport (plan, cells, std::move (mixes)).run();

    if (mixGain < 1.0f)
        result.mixReductionDb = tanvo::gainToDecibelsWithFloor (mixGain, -100.0f);

    return result;
}
} // namespace tanvo::exportfiles
