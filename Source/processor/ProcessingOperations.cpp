#include "processor/TanvoAudioProcessor.h"

#include "platform/FileNames.h"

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

    /** Levels the cut audio as the stored sample was levelled (the velocity-layer normalisation). */
    void applyLayerGain (float gain)
    {
        audio.applyGain (gain);
        measured.peak *= std::abs (gain);
        measured.rms *= std::abs (gain);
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

/** Lays the edits over a sample's own requested settings, each value limited to its range. */
void applyEdits (ProcessingSettings& settings, const TanvoAudioProcessor::CellProcessingEdits& edits)
{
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
}

/** The samples to rebuild: one cell's, or the whole library; empty text when they exist. */
juce::String selectRebuildSamples (const TanvoAudioProcessor& p, int column, int row, bool allCells, std::vector<int>& indexes)
{
    if (allCells)
    {
        for (int i = 0; i < (int) p.samples.size(); ++i)
            indexes.push_back (i);

        return {};
    }

    if (column < 0 || row < 0 || column >= p.columns.load() || row >= p.rows.load()
        || column >= tanvo::maxColumns || row >= tanvo::maxRows)
        return "Selected matrix cell is not available";

    const auto index = p.sampleAtCell (column, row);

    if (index < 0)
        return "Selected matrix cell is empty";

    indexes.push_back (index);
    return {};
}

/** Copies what each selected sample's rebuild needs, with the edits laid over its own requested
    values (only the noise floor comes from the session's applied settings). The caller holds
    libraryLock. Empty text on success, else why nothing can be rebuilt. */
juce::String snapshotRebuildJobs (const TanvoAudioProcessor& p, int column, int row, bool allCells,
                                  const TanvoAudioProcessor::CellProcessingEdits& edits,
                                  const ProcessingSettings& applied, std::vector<CellRebuildJob>& jobs)
{
    TANVO_ASSERT_HOLDS (p.libraryLock);
    std::vector<int> indexes;

    if (auto error = selectRebuildSamples (p, column, row, allCells, indexes); error.isNotEmpty())
        return error;

    jobs.reserve (indexes.size());

    for (const auto index : indexes)
    {
        const auto& sample = p.samples[(size_t) index];

        if (sample.rawCapture.getNumSamples() == 0)
            return "Original source audio is not available for this cell";

        CellRebuildJob job;
        job.sampleIndex = index;
        job.source.makeCopyOf (sample.rawCapture.get());
        job.layout = sample.channelLayout();
        job.sampleRate = sample.sampleRate;
        job.searchStart = sample.liveSourceStartSearchSample;
        job.attackFrame = sample.sourceZeroStartSample >= 0 ? sample.sourceZeroStartSample : sample.autoTrimZeroStartSample;
        job.layerNormalizationGain = sample.layerNormalizationGain;
        job.preserveAutomaticTailToBoundary = sample.preserveAutomaticTailToBoundary;
        job.settings = sample.requestedSettings (applied);
        applyEdits (job.settings, edits);
        jobs.push_back (std::move (job));
    }

    return {};
}

/** How imported material is cut: against the floors measured on its stems. */
struct ImportedCut
{
    bool withGains = false;
    bool lowThreshold = false;
    SlotGains gains {};
};

ImportedCut importedCutOf (const TanvoAudioProcessor& p)
{
    ImportedCut cut;
    cut.withGains = p.captureMode.load() == 1;

    if (cut.withGains)
        for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            cut.gains[s] = p.offlineNoise[s] > -100.0f ? std::pow (10.0f, p.offlineNoise[s] / 20.0f) : 0.0f;

    cut.lowThreshold = cut.withGains && p.sourceMode.load() == 2;
    return cut;
}

/** Cuts one job's sample again from its raw capture and levels it as the stored one was; the
    result's audio is empty when the cut failed. Touches no session state. */
CellRebuildResult rebuildCell (const TanvoAudioProcessor& p, const CellRebuildJob& job, const ImportedCut& cut)
{
    CellRebuildResult result;
    result.sampleIndex = job.sampleIndex;
    result.settings = job.settings;
    tanvo::SliceRequest request (job.source, job.source.getNumSamples(), job.searchStart, job.layout, job.sampleRate, job.settings);

    if (cut.withGains)
        request.floorGains = cut.gains;

    request.preserveAutomaticTail = job.preserveAutomaticTailToBoundary;
    request.lowThreshold = cut.lowThreshold;
    request.attackFrame = job.attackFrame;
    result.take (p.buildSampleSlice (request));

    if (result.audio.getNumSamples() > 0)
        result.applyLayerGain (job.layerNormalizationGain);

    return result;
}

/** Stores the results unless the library changed since the snapshot; the caller holds
    libraryLock and marks the library changed after a true return. */
bool installRebuiltCells (std::vector<TanvoAudioProcessor::SampleRecord>& samples, std::vector<CellRebuildResult>& results,
                          bool libraryChanged)
{
    for (const auto& result : results)
        libraryChanged = libraryChanged || result.sampleIndex >= (int) samples.size();

    if (libraryChanged)
        return false;

    for (auto& result : results)
        storeResult (samples[(size_t) result.sampleIndex], result, result.settings);

    return true;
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

        if (auto error = snapshotRebuildJobs (*this, column, row, allCells, edits, applied, jobs); error.isNotEmpty())
        {
            message = error;
            return false;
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

    const auto cut = importedCutOf (*this);
    const auto total = (int) jobs.size();
    std::vector<CellRebuildResult> results;
    results.reserve (jobs.size());

    for (int n = 0; n < total; ++n)
    {
        auto& job = jobs[(size_t) n];
        results.push_back (rebuildCell (*this, job, cut));

        if (results.back().audio.getNumSamples() == 0)
        {
            message = "A matrix cell could not be rebuilt";
            return false;
        }

        job.source = juce::AudioBuffer<float>();
        report ((n + 1) * 0.92 / total, report.counted (caption, n + 1, total));
    }

    report (0.96, "FINALIZING LIBRARY");

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        if (! installRebuiltCells (samples, results, libraryRevision.load() != startRevision))
        {
            message = "The sample library changed while processing";
            return false;
        }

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
        touchLibraryRevision();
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

            // 1 for a recorded take; an imported sample in the library (Punch turns an imported
            // library into a live one) keeps the normalisation its raw capture is shown with.
            result.applyLayerGain (sample.layerNormalizationGain);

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
    return tanvo::platform::displayFileName (path).fromLastOccurrenceOf ("\\", false, false);
}

/** Empty text when every file exists, else the message naming the first missing one. */
juce::String findMissingFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
            return "Source file is missing: " + fileNameOfPath (path);

    return {};
}

/** The stems and the reviewed analysis the library was imported from (importLock). */
struct ImportSources
{
    juce::StringArray paths;
    int lead = -1;
    std::unique_ptr<TanvoAudioProcessor::OfflineImportAnalysis> analysis;
    tanvo::RebuildNames names;
};

ImportSources readImportSources (const TanvoAudioProcessor& p)
{
    ImportSources sources;

    {
        const std::lock_guard<std::mutex> guard (p.importLock);
        sources.paths = p.loadedStems;
        sources.names.stems = p.loadedStemNames;
        sources.lead = p.importProcessing.lead;

        if (p.importProcessing.valid)
            sources.analysis = std::make_unique<TanvoAudioProcessor::OfflineImportAnalysis> (p.importAnalysis);
    }

    // The names the slots have now: the stems' own, or what the user gave them.
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        sources.names.slots[s] = p.slots[s].name;

    return sources;
}

/** Why the sources cannot be imported again; empty text when they can. */
juce::String checkImportSources (const ImportSources& sources)
{
    if (sources.paths.isEmpty() || sources.lead < 0 || sources.lead >= sources.paths.size())
        return "Original source files are not available";

    auto missing = findMissingFile (sources.paths);

    if (missing.isEmpty() && sources.analysis != nullptr)
    {
        juce::StringArray analysed;

        for (const auto& file : sources.analysis->sourceFiles)
            analysed.add (file.getFullPathName());

        missing = findMissingFile (analysed);
    }

    return missing;
}

/** The Dynamics state of the library before a rebuild, keyed by each sample's source order. */
struct RememberedDynamics
{
    TanvoAudioProcessor::DynamicsSettings applied, pending;
    bool pendingFlag = false;
    std::vector<std::pair<int, float>> gains;
    int revision = 0;
};

RememberedDynamics rememberDynamicsGains (const TanvoAudioProcessor& p)
{
    RememberedDynamics remembered;
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    remembered.applied = p.appliedDynamics;
    remembered.pending = p.pendingDynamics;
    remembered.pendingFlag = p.dynamicsPending.load();
    remembered.gains.reserve (p.samples.size());

    for (const auto& sample : p.samples)
        remembered.gains.emplace_back (sample.sourceOrder, sample.dynamicsGainDb);

    remembered.revision = p.libraryRevision.load();
    return remembered;
}

/** Gives the rebuilt library its Dynamics back when it holds the same hits and nothing but the
    import changed it; false when the state was not restored. */
bool restoreDynamicsGains (TanvoAudioProcessor& p, const RememberedDynamics& remembered)
{
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    auto& samples = p.samples;
    const auto& gains = remembered.gains;

    // Only the import's own install may have moved the revision; after any other change the
    // remembered gains no longer describe the library.
    auto sameHits = p.libraryRevision.load() == remembered.revision + 1 && samples.size() == gains.size();

    for (size_t i = 0; sameHits && i < samples.size(); ++i)
        sameHits = std::any_of (gains.begin(), gains.end(),
                                [order = samples[i].sourceOrder] (const auto& entry) { return entry.first == order; });

    if (! sameHits)
        return false;

    p.appliedDynamics = remembered.applied;
    p.pendingDynamics = remembered.pending;
    p.dynamicsPending = remembered.pendingFlag;

    for (auto& sample : samples)
        for (const auto& entry : gains)
            if (entry.first == sample.sourceOrder)
            {
                sample.dynamicsGainDb = entry.second;
                break;
            }

    p.touchLibraryRevision();
    return true;
}
} // namespace

bool TanvoAudioProcessor::rebuildImportedSamples (juce::String& message, const ProcessingProgressCallback& progress)
{
    const auto sources = readImportSources (*this);

    if (auto problem = checkImportSources (sources); problem.isNotEmpty())
    {
        message = problem;
        return false;
    }

    const auto remembered = rememberDynamicsGains (*this);
    const auto startRevision = remembered.revision;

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
            if (sources.analysis != nullptr)
            {
                imported = importStems (sources.analysis->sourceFiles, sources.analysis->leadFileIndex, message, guardedProgress,
                                        nullptr, sources.analysis.get(), startRevision, &sources.names);
            }
            else
            {
                juce::Array<juce::File> files;

                for (const auto& path : sources.paths)
                    files.add (juce::File (path));

                imported = importStems (files, sources.lead, message, guardedProgress, nullptr, nullptr, startRevision, &sources.names);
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

    if (! restoreDynamicsGains (*this, remembered) && remembered.pending.initialised)
        message += "; Dynamics reset: source hit mapping changed";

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
