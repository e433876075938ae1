#include "processor/TanvoAudioProcessor.h"

#include <algorithm>

namespace
{
using SlotFrames = TanvoAudioProcessor::SlotFrames;
using SlotGains = TanvoAudioProcessor::SlotGains;

/** One cell to rebuild, taken from a sample under the library lock. */
struct CellRebuildJob
{
    int sampleIndex = 0;
    juce::AudioBuffer<float> source;
    SlotChannelLayout layout;
    ProcessingSettings settings;
    double sampleRate = 0.0;
    int searchStart = 0;
    int attackFrame = -1;
    float layerNormalizationGain = 1.0f;
    bool preserveAutomaticTailToBoundary = false;
};

/** The outcome for one sample; the live rebuild leaves the settings to its caller. */
struct CellRebuildResult
{
    int sampleIndex = 0;
    tanvo::SharedAudioBuffer audio;
    ProcessingSettings settings;
    tanvo::SampleSlice measured;   // what was measured while cutting; its audio moved into audio

    /** Takes over a cut slice: its audio and what was measured of it. */
    void take (tanvo::SampleSlice&& slice)
    {
        audio = std::move (slice.audio);
        measured = std::move (slice);
    }
};

/** Stores a rebuilt result into its sample; the old processed audio moves into the result, so it
    is freed by the caller after the lock is released. */
void storeResult (TanvoAudioProcessor::SampleRecord& sample, CellRebuildResult& result, const ProcessingSettings& requested)
{
    std::swap (sample.audio, result.audio);
    sample.setSliceMeasurements (result.measured);
    sample.setRequestedSettings (requested);
    sample.computeLevelsAndOverview();
}
} // namespace

//==============================================================================
bool TanvoAudioProcessor::applyCellProcessing (int column, int row, bool allCells, const CellProcessingEdits& edits,
                                               juce::String& message, const ProcessingProgressCallback& progress)
{
    const tanvo::ProgressReporter report (progress);
    if (! CellProcessingEdits::hasAnyEdit (edits))
    {
        message = "No cell processing changes to apply";
        return false;
    }

    const auto applied = getProcessingSettings (true);
    int startRevision = 0;
    std::vector<CellRebuildJob> jobs;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        // Read with the snapshot, so that the check at the end compares like with like.
        startRevision = libraryRevision.load();
        std::vector<int> indexes;

        if (allCells)
        {
            for (int i = 0; i < (int) samples.size(); ++i)
                indexes.push_back (i);
        }
        else
        {
            if (column < 0 || row < 0 || column >= columns.load() || row >= rows.load()
                || column >= tanvo::maxColumns || row >= tanvo::maxRows)
            {
                message = "Selected matrix cell is not available";
                return false;
            }

            const auto index = sampleAtCell (column, row);

            if (index < 0)
            {
                message = "Selected matrix cell is empty";
                return false;
            }

            indexes.push_back (index);
        }

        jobs.reserve (indexes.size());

        for (const auto index : indexes)
        {
            const auto& sample = samples[(size_t) index];

            if (sample.rawCapture.getNumSamples() == 0)
            {
                message = "Original source audio is not available for this cell";
                return false;
            }

            CellRebuildJob job;
            job.sampleIndex = index;
            job.source.makeCopyOf (sample.rawCapture.get());
            job.layout = sample.channelLayout();
            job.sampleRate = sample.sampleRate;
            job.searchStart = sample.liveSourceStartSearchSample;
            job.attackFrame = sample.sourceZeroStartSample >= 0 ? sample.sourceZeroStartSample : sample.autoTrimZeroStartSample;
            job.layerNormalizationGain = sample.layerNormalizationGain;
            job.preserveAutomaticTailToBoundary = sample.preserveAutomaticTailToBoundary;

            // The sample's own requested values, with only the noise floor taken from the session.
            job.settings = sample.requestedSettings (applied);
            auto& settings = job.settings;

            for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            {
                auto& tail = settings.slots[s];

                if (edits.updateManual[s]) tail.manual = edits.editManual[s];
                if (edits.updateEnd[s])    tail.endMs = juce::jlimit (20, 5000, edits.editEnd[s]);
                if (edits.updateFade[s])   tail.fadeMs = juce::jlimit (10, 5000, edits.editFade[s]);
                if (edits.updateCurve[s])  tail.curve = edits.editCurve[s];
            }

            if (edits.updateOffset)
                settings.startOffsetMs = juce::jlimit (-50, 20, edits.editOffset);

            jobs.push_back (std::move (job));
        }
    }

    if (jobs.empty())
    {
        message = "There are no matrix cells to process";
        return false;
    }

    stopPreview();
    const juce::String caption (allCells ? "APPLYING TO ALL CELLS" : "APPLYING TO CELL");
    report (0.0, caption);

    // Imported material is cut against the floors measured on its stems.
    SlotGains gains {};
    const auto withGains = captureMode.load() == 1;

    if (withGains)
        for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            gains[s] = offlineNoise[s] > -100.0f ? std::pow (10.0f, offlineNoise[s] / 20.0f) : 0.0f;

    const auto lowThreshold = withGains && sourceMode.load() == 2;
    const auto total = (int) jobs.size();
    std::vector<CellRebuildResult> results;
    results.reserve (jobs.size());

    for (int n = 0; n < total; ++n)
    {
        auto& job = jobs[(size_t) n];
        CellRebuildResult result;
        result.sampleIndex = job.sampleIndex;
        result.settings = job.settings;
        tanvo::SliceRequest request (job.source, job.source.getNumSamples(), job.searchStart, job.layout, job.sampleRate, job.settings);

        if (withGains)
            request.floorGains = gains;

        request.preserveAutomaticTail = job.preserveAutomaticTailToBoundary;
        request.lowThreshold = lowThreshold;
        request.attackFrame = job.attackFrame;
        result.take (buildSampleSlice (request));

        if (result.audio.getNumSamples() == 0)
        {
            message = "A matrix cell could not be rebuilt";
            return false;
        }

        result.audio.applyGain (job.layerNormalizationGain);
        result.measured.peak *= std::abs (job.layerNormalizationGain);
        result.measured.rms *= std::abs (job.layerNormalizationGain);
        job.source = juce::AudioBuffer<float>();
        results.push_back (std::move (result));
        report ((n + 1) * 0.92 / total, report.counted (caption, n + 1, total));
    }

    report (0.96, "FINALIZING LIBRARY");

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        auto changed = libraryRevision.load() != startRevision;

        for (const auto& result : results)
            changed = changed || result.sampleIndex >= (int) samples.size();

        if (changed)
        {
            message = "The sample library changed while processing";
            return false;
        }

        for (auto& result : results)
            storeResult (samples[(size_t) result.sampleIndex], result, result.settings);

        // Advanced before the lock is released, so that no snapshot taken now passes for current.
        markLibraryChanged();
    }

    message = allCells ? "Applied processing changes to " + juce::String (total) + " cells"
                       : juce::String ("Applied processing changes to selected cell");
    report (1.0, "COMPLETE");
    return true;
}

//==============================================================================
bool TanvoAudioProcessor::applyProcessingSettings (juce::String& message, const ProcessingProgressCallback& progress)
{
    const tanvo::ProgressReporter report (progress);
    if (! hasRecordedSamples())
    {
        report (0.0, "APPLYING SETTINGS");
        commitProcessingSettings();
        message = "Processing settings applied";
        libraryRevision.fetch_add (1);
        report (1.0, "COMPLETE");
        return true;
    }

    if (captureMode.load() == 1)
        return rebuildImportedSamples (message, progress);

    stopPreview();
    const juce::String caption ("REBUILDING LIVE SAMPLES");
    report (0.0, caption);

    const auto settings = getProcessingSettings (false);

    std::vector<CellRebuildResult> results;
    int total = 0;

    {
        // Held throughout: a hit finished meanwhile waits on the audio thread until the rebuild ends.
        const std::lock_guard<std::mutex> guard (libraryLock);
        total = (int) samples.size();
        results.reserve ((size_t) total);

        for (int n = 0; n < total; ++n)
        {
            const auto& sample = samples[(size_t) n];

            if (sample.rawCapture.getNumSamples() == 0)
            {
                message = "Original live capture is not available";
                return false;
            }

            CellRebuildResult result;
            result.sampleIndex = n;
            tanvo::SliceRequest request (sample.rawCapture, sample.rawCapture.getNumSamples(), sample.liveSourceStartSearchSample,
                                         sample.channelLayout(), sample.sampleRate, settings);
            request.attackFrame = sample.autoTrimZeroStartSample;
            result.take (buildSampleSlice (request));

            if (result.audio.getNumSamples() == 0)
            {
                message = "Live sample could not be rebuilt";
                return false;
            }

            results.push_back (std::move (result));
            report ((n + 1) * 0.92 / total, report.counted (caption, n + 1, total));
        }

        report (0.96, "FINALIZING LIBRARY");

        for (auto& result : results)
            storeResult (samples[(size_t) result.sampleIndex], result, settings);

        markLibraryChanged();
    }

    results.clear();
    commitProcessingSettings();
    message = "Rebuilt " + juce::String (total) + " live samples";
    report (1.0, "COMPLETE");
    return true;
}

//==============================================================================
namespace
{
/** Thrown from the import's progress when the library changed under a rebuild, so that the
    import stops before it installs a library made against the old one. */
struct LibraryChangedDuringRebuild {};

juce::String fileNameOfPath (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
}

/** Empty text when every file exists, else the message naming the first missing one. */
juce::String findMissingFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            return "Source file is missing: " + fileNameOfPath (path);

    return {};
}
} // namespace

bool TanvoAudioProcessor::rebuildImportedSamples (juce::String& message, const ProcessingProgressCallback& progress)
{
    juce::StringArray paths;
    int lead = -1;
    std::unique_ptr<OfflineImportAnalysis> analysis;

    {
        const std::lock_guard<std::mutex> guard (importLock);
        paths = loadedStems;
        lead = importProcessing.lead;

        if (importProcessing.valid)
            analysis = std::make_unique<OfflineImportAnalysis> (importAnalysis);
    }

    if (paths.isEmpty() || lead < 0 || lead >= paths.size())
    {
        message = "Original source files are not available";
        return false;
    }

    auto missing = findMissingFile (paths);

    if (missing.isEmpty() && analysis != nullptr)
    {
        juce::StringArray analysed;

        for (const auto& file : analysis->sourceFiles)
            analysed.add (file.getFullPathName());

        missing = findMissingFile (analysed);
    }

    if (missing.isNotEmpty())
    {
        message = missing;
        return false;
    }

    DynamicsSettings rememberedApplied, rememberedPending;
    bool rememberedPendingFlag = false;
    std::vector<std::pair<int, float>> rememberedGains;
    int startRevision = 0;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        rememberedApplied = appliedDynamics;
        rememberedPending = pendingDynamics;
        rememberedPendingFlag = dynamicsPending.load();
        rememberedGains.reserve (samples.size());

        for (const auto& sample : samples)
            rememberedGains.emplace_back (sample.sourceOrder, sample.dynamicsGainDb);

        startRevision = libraryRevision.load();
    }

    // The import builds its library apart and installs it only at its end. Until then any other
    // change of the library makes the new one stale; it is caught at the import's next report.
    const ImportProgressCallback guardedProgress = [this, startRevision, &progress] (float fraction, const juce::String& caption)
    {
        if (fraction < 1.0f && caption != "COMPLETE" && libraryRevision.load() != startRevision)
            throw LibraryChangedDuringRebuild();

        if (progress)
            progress (fraction, caption);
    };

    bool imported = false;

    {
        struct FlagScope
        {
            explicit FlagScope (std::atomic<bool>& f) : flag (f) { flag = true; }
            ~FlagScope() { flag = false; }
            std::atomic<bool>& flag;
        } reprocessing (rebuildingImportedSamples);

        try
        {
            if (analysis != nullptr)
            {
                imported = importStems (analysis->sourceFiles, analysis->leadFileIndex, message, guardedProgress, nullptr, analysis.get(), startRevision);
            }
            else
            {
                juce::Array<juce::File> files;

                for (const auto& path : paths)
                    files.add (juce::File (path));

                imported = importStems (files, lead, message, guardedProgress, nullptr, nullptr, startRevision);
            }
        }
        catch (const LibraryChangedDuringRebuild&)
        {
            message = "The sample library changed while processing";
            return false;
        }
    }

    if (! imported)
        return false;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        // Only the import's own install may have moved the revision; after any other change the
        // remembered gains no longer describe the library.
        auto sameHits = libraryRevision.load() == startRevision + 1 && samples.size() == rememberedGains.size();

        for (size_t i = 0; sameHits && i < samples.size(); ++i)
            sameHits = std::any_of (rememberedGains.begin(), rememberedGains.end(),
                                    [order = samples[i].sourceOrder] (const auto& entry) { return entry.first == order; });

        if (sameHits)
        {
            appliedDynamics = rememberedApplied;
            pendingDynamics = rememberedPending;
            dynamicsPending = rememberedPendingFlag;

            for (auto& sample : samples)
                for (const auto& entry : rememberedGains)
                    if (entry.first == sample.sourceOrder)
                    {
                        sample.dynamicsGainDb = entry.second;
                        break;
                    }

            libraryRevision.fetch_add (1);
        }
        else if (rememberedPending.initialised)
        {
            message += "; Dynamics reset: source hit mapping changed";
        }
    }

    commitProcessingSettings();

    {
        const auto applied = getProcessingSettings (true);
        const std::lock_guard<std::mutex> guard (importLock);
        importProcessing.offsetMs = applied.startOffsetMs;
        importProcessing.fadeMs = applied.slots[0].fadeMs;
        importProcessing.curve = applied.slots[0].curve;
        importProcessing.noiseEnabled = applied.manualNoiseFloorEnabled;
        importProcessing.noiseDb = applied.manualNoiseFloorDb;
    }

    return true;
}
