#include "export/AudioFileExport.h"

#include "analysis/Resampler.h"
#include "export/AudioFileEncoding.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tanvo::exportfiles
{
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

/** The audio of one exported file: the channels to encode, the gain to apply while encoding
    and the loudest sample after it. */
struct FileAudio
{
    std::vector<const float*> channels;
    int frames = 0;
    float gain = 1.0f;
    float peak = 0.0f;
    bool chosen = false;

    void clear()
    {
        channels.clear();
        frames = 0;
        gain = 1.0f;
        peak = 0.0f;
        chosen = false;
    }

    /** Channels [start, start + count) of the audio, their first frames; the peak is measured
        only when a name will show it. */
    template <typename Audio>
    void use (const Audio& audio, int start, int count, int frameCount, float fileGain, bool measure)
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
        peak = peakAfterGain (magnitude, fileGain);
        chosen = true;
    }

    void use (const juce::AudioBuffer<float>& audio, float fileGain, bool measure)
    {
        use (audio, 0, audio.getNumChannels(), audio.getNumSamples(), fileGain, measure);
    }

    bool hasAudio() const noexcept { return chosen && ! channels.empty() && frames >= 1; }
};

/** What one worker keeps for every file it builds: fresh large buffers cost a page fault per page. */
struct WorkerBuffers
{
    juce::AudioBuffer<float> slotAudio, resampled, mix;
    FileAudio file;
    EncodedFileBuffer bytes;
};

/** Puts the audio of the job's file into the worker's buffers. */
void buildFileAudio (const FileJob& job, const ExportCellSnapshot& cell, double rate, float mixGain, bool measurePeak,
                     WorkerBuffers& buffers)
{
    auto& file = buffers.file;
    file.clear();

    if (job.slot < 0)
    {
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
        // Encoded straight from the cell's audio, the gain applied on the way.
        file.use (cell.audio, start, count, frames, gain, measurePeak);
        return;
    }

    auto& slotAudio = buffers.slotAudio;
    slotAudio.setSize (count, frames, false, false, true);

    for (int k = 0; k < count; ++k)
        slotAudio.copyFrom (k, 0, cell.audio, start + k, 0, frames);

    slotAudio.applyGain (gain);
    file.use (convert (slotAudio, cell.sampleRate, rate, buffers.resampled), 1.0f, measurePeak);
}

juce::String slotLabel (int slot)
{
    return slot >= 0 ? "SL" + juce::String (slot + 1) : juce::String ("MIX");
}

/** The files are independent: workers build and write them in parallel. Only naming runs one
    file at a time, in file order, since a name depends on the names before it. */
class ParallelFileExport
{
public:
    ParallelFileExport (const AudioFileExportPlan& p, const std::vector<ExportCellSnapshot>& c, float gainOfMix)
        : plan (p), cells (c), jobs (planFileJobs (p, c)), mixGain (gainOfMix), turnSignals (jobs.size())
    {
        paths.extension = plan.aiff ? ".aiff" : ".wav";

        for (int s = 0; s < tanvo::maxSlots; ++s)
            slotNamesUsePeak[(size_t) s] = namesUsePeak (plan.naming, plan.folderNames[(size_t) s], slotLabel (s));

        mixNamesUsePeak = namesUsePeak (plan.naming, "MIX", slotLabel (-1));
    }

    AudioFileExportResult run()
    {
        const auto workerCount = (int) juce::jlimit<size_t> (1, 8, juce::jmin ((size_t) juce::SystemStats::getNumCpus(), jobs.size()));
        std::vector<std::thread> workers;

        for (int w = 1; w < workerCount; ++w)
            workers.emplace_back ([this] { work(); });

        work();

        for (auto& thread : workers)
            thread.join();

        if (failure != nullptr)
            std::rethrow_exception (failure);

        return { planned, written, slotFiles, mixFiles, 0.0f };
    }

private:
    void work()
    {
        WorkerBuffers buffers;

        for (size_t j; (j = nextJob.fetch_add (1)) < jobs.size();)
        {
            const auto& job = jobs[j];
            const auto& cell = cells[job.cell];
            const double rate = rateFor (plan.exportRate, cell);
            bool built = false;

            try
            {
                const bool measurePeak = job.slot >= 0 ? slotNamesUsePeak[(size_t) job.slot] : mixNamesUsePeak;
                buildFileAudio (job, cell, rate, mixGain, measurePeak, buffers);
                built = true;
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> guard (namingLock);
                keepFailure();
            }

            const auto target = nameFile (j, built, rate, buffers.file);

            try
            {
                const auto& file = buffers.file;
                const AudioFileForm form { plan.aiff, plan.bits, (int) file.channels.size(), rate };

                if (target != juce::File() && writeAudioFile (target, form, { file.channels.data(), file.gain }, file.frames, buffers.bytes))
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
    }

    /** Waits for the job's turn, counts its file and gives it its name; none when there is
        nothing to write. */
    juce::File nameFile (size_t j, bool built, double rate, const FileAudio& file)
    {
        const auto& job = jobs[j];
        const auto& cell = cells[job.cell];
        const bool counted = built && (job.slot >= 0 || file.chosen);
        const bool hasAudio = file.hasAudio();
        const float peak = hasAudio ? tanvo::gainToDecibelsWithFloor (file.peak, -100.0f) : 0.0f;
        const auto folderName = job.slot >= 0 ? plan.folderNames[(size_t) job.slot] : juce::String ("MIX");
        juce::File target;

        std::unique_lock<std::mutex> guard (namingLock);
        turnSignals[j].wait (guard, [&] { return turn == j; });

        try
        {
            if (counted)
                ++planned;

            const auto folder = childOfFolder (plan.destination, folderName);
            auto& made = foldersMade[(size_t) (job.slot + 1)];

            if (counted && ! made)
                made = folder.createDirectory().wasOk();

            if (counted && made && hasAudio)
            {
                const auto label = slotLabel (job.slot);
                const auto base = expandFileNamePattern (plan.naming, { cell.column, cell.row, folderName, label,
                                                                        job.slot >= 0 && job.slot == plan.leadSlot,
                                                                        file.channels.size() >= 2 ? "STEREO" : "MONO",
                                                                        peak, planned, rate });
                target = assembleExportPath (paths, folder, folderName, base);
            }
        }
        catch (...)
        {
            target = juce::File();
            keepFailure();
        }

        // Only the worker holding the next file is woken.
        if (++turn < jobs.size())
            turnSignals[turn].notify_one();

        return target;
    }

    /** Keeps the first exception of a worker, to be thrown again at the end; namingLock held. */
    void keepFailure()
    {
        if (failure == nullptr)
            failure = std::current_exception();
    }

    const AudioFileExportPlan& plan;
    const std::vector<ExportCellSnapshot>& cells;
    const std::vector<FileJob> jobs;
    const float mixGain;

    std::atomic<size_t> nextJob { 0 };
    std::atomic<int> written { 0 }, slotFiles { 0 }, mixFiles { 0 };

    std::mutex namingLock;
    std::vector<std::condition_variable> turnSignals; // one per job: its worker waits on it for its turn
    size_t turn = 0;                   // the job whose file is named next
    std::array<bool, tanvo::maxSlots> slotNamesUsePeak {};
    bool mixNamesUsePeak = false;
    std::array<bool, tanvo::maxSlots + 1> foldersMade {}; // the mix folder first, then each slot's
    int planned = 0;
    ExportPathContext paths;
    std::exception_ptr failure;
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

float planMixGain (const std::vector<ExportCellSnapshot>& cells, double exportRate)
{
    float loudest = 0.0f;
    juce::AudioBuffer<float> resampled;

    for (const auto& cell : cells)
    {
        auto mix = mixExportCell (cell);

        if (mix.getNumSamples() < 1)
            continue;

        const auto& converted = convert (mix, cell.sampleRate, rateFor (exportRate, cell), resampled);

        if (converted.getNumSamples() > 0)
            loudest = juce::jmax (loudest, converted.getMagnitude (0, converted.getNumSamples()));
    }

    return loudest > exportPeakCeiling ? exportPeakCeiling / loudest : 1.0f;
}

AudioFileExportResult writeAudioFiles (const AudioFileExportPlan& plan, const std::vector<ExportCellSnapshot>& cells)
{
    const float mixGain = plan.exportMix ? planMixGain (cells, plan.exportRate) : 1.0f;
    auto result = ParallelFileExport (plan, cells, mixGain).run();

    if (mixGain < 1.0f)
        result.mixReductionDb = tanvo::gainToDecibelsWithFloor (mixGain, -100.0f);

    return result;
}
} // namespace tanvo::exportfiles
