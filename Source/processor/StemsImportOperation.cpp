/*
 * Turns a set of stem files into either an analysis for review or a new sample library. Both go
 * through importStems, which opens the stems, measures their floors, finds the hits or takes them
 * from an approved analysis, then measures and classifies them. An analysis ends there. An import
 * goes on to cut the hits into a library of its own, lays it out as a matrix and swaps it in under
 * libraryLock. Slots, the record of the import and the processing settings follow only after that
 * swap, and a step that fails returns false with a message.
 */
#include "processor/TanvoAudioProcessor.h"
#include "analysis/DynamicsClassification.h"
#include "analysis/StemLayout.h"
#include "analysis/StemMeasurement.h"
#include "analysis/StemReading.h"
#include "platform/FileNames.h"

#include <cmath>

using namespace tanvo::analysis;

/** What buildImportedLibrary cuts: every hit, from all stems, with the import's floors and settings. */
struct TanvoAudioProcessor::StemSlicing
{
    StemSet& stems;
    const HitPositions& hits;
    const SlotGains& floorGains;
    const ProcessingSettings& settings;
    const OfflineImportAnalysis* approved = nullptr;   // the reviewed analysis being imported, if any
};

//==============================================================================
bool TanvoAudioProcessor::analyseStems (const juce::Array<juce::File>& files, int leadIndex, OfflineImportAnalysis& analysisOut,
                                        juce::String& message, const ImportProgressCallback& progress)
{
    // Emptied first, because importStems fills it only at the end: after a failure the caller
    // finds a default analysis, not an earlier one.
    analysisOut = OfflineImportAnalysis();
    return importStems (files, leadIndex, message, progress, &analysisOut, nullptr);
}

namespace
{
/** How each measured stem's slices are cut: every stem for an analysis, else only the lead. The
    floor gains are those buildSampleSlice would take from each stem alone. */
HitMeasureSettings makeHitMeasureSettings (const TanvoAudioProcessor& processor, const StemFloors& floors, const DetectionLevels& levels,
                                           int linkedStems, bool floorsWithHits)
{
    const auto measuring = processor.getProcessingSettings (! processor.rebuildingImportedSamples.load());
    HitMeasureSettings measureSettings;
    measureSettings.noiseRms = levels.noiseRms;

    for (int s = 0; s < linkedStems; ++s)
    {
        // Each stem is measured alone, as if it were slot 0, so its own slot settings are copied
        // there. Stem 2, for example, gets a copy of the settings with slots[2] in place of
        // slots[0].
        auto settings = measuring;
        settings.slots[0] = measuring.slots[(size_t) s];
        measureSettings.stemSettings.push_back (settings);
    }

    // Copies the settings, so that it stays valid in the returned settings.
    auto stemFloorGain = [&processor, stemSettings = measureSettings.stemSettings] (int s, float rmsFloor)
    {
        // Only the entry of slot 0 is asked for below; the fill just gives the others a defined
        // value. A manual floor in the stem's settings still overrides rmsFloor.
        TanvoAudioProcessor::SlotGains stemFloors;
        stemFloors.fill (1.0e-4f);
        stemFloors[0] = rmsFloor;
        return processor.slotNoiseFloorGain (0, stemSettings[(size_t) s], &stemFloors);
    };

    for (int s = 0; s < linkedStems; ++s)
        measureSettings.stemFloorGains.push_back (stemFloorGain (s, floors.rmsFloors[(size_t) s]));

    // Lets the gain be worked out while the hits are measured, since the floors of the later stems
    // are not known before that pass.
    if (floorsWithHits)
        measureSettings.floorGainFor = stemFloorGain;

    return measureSettings;
}

/** Fills the analysis the review shows: its hits, layout and the lead's overview (gathered while
    the floors were measured). */
void completeAnalysis (const AnalysisFacts& facts, LeadOverviewBuilder& overview, tanvo::OfflineImportAnalysis& result, juce::String& message,
                       const tanvo::ProgressReporter& report)
{
    // Has to come first: the layout fitting and the message below both work on the result it
    // fills.
    makeAnalysisResult (facts, result);
    TanvoAudioProcessor::fitMatrixLayout (result);

    result.stemOverviews.clear();
    result.stemOverviews.push_back (buildLeadOverview (facts.stems, overview));
    report (0.98, "BUILDING LEAD OVERVIEW");

    message = describeAnalysis (result, (int) facts.positions.size(), facts.stems);
    report (1.0, "ANALYSIS READY");
}

/** The classification of the hits that gave a sample, when some did not. */
DynamicsClassification classifyBuiltHits (const std::vector<juce::int64>& positions, const std::vector<float>& impacts, double rate,
                                          const std::vector<int>& builtHits)
{
    // The values in builtHits index both input vectors, and the new classification counts built
    // hits only. With builtHits 0 and 2 out of three hits, its second entry stands for the
    // original hit 2.
    std::vector<juce::int64> builtPositions;
    std::vector<float> builtImpacts;

    for (const auto k : builtHits)
    {
        builtPositions.push_back (positions[(size_t) k]);
        builtImpacts.push_back (impacts[(size_t) k]);
    }

    return classifyDynamics (builtPositions, builtImpacts, rate);
}
} // namespace

/** What an import has found before it builds the library: the stems, each hit's place and
    measurements, and the hits' proposed layout. */
struct TanvoAudioProcessor::StemsImportPass
{
    // The references point at arguments and locals of importStems, so a pass must not outlive that
    // call. The classification is held by value because installStemsImport may replace it.
    const juce::Array<juce::File>& files;
    int leadIndex;
    StemSet& stems;
    const HitPositions& hits;
    const HitMeasurements& measured;
    DynamicsClassification classification;
    const SlotGains& floorGains;
    const ProcessingSettings& requested;
    const OfflineImportAnalysis* approved;
    // A negative value turns off the revision check in installImportedLibrary.
    int expectedRevision;
    const tanvo::RebuildNames* keptNames;
};

// Runs the pass shared by analysis and import. A non-null analysisOut makes it stop after
// measuring and fill that object; a non-null approved supplies positions and classification in
// place of detection; keptNames overrides the names taken from the files.
bool TanvoAudioProcessor::importStems (const juce::Array<juce::File>& files, int leadIndex, juce::String& message,
                                       const ImportProgressCallback& progressCallback, OfflineImportAnalysis* analysisOut,
                                       const OfflineImportAnalysis* approved, int expectedRevision,
                                       const tanvo::RebuildNames* keptNames)
{
    TANVO_ASSERT_NOT_AUDIO_THREAD();
    // Later steps take both mutexes themselves, and a std::mutex cannot be locked twice by one
    // thread, so a caller holding either would deadlock.
    TANVO_ASSERT_NOT_HOLDS (libraryLock);
    TANVO_ASSERT_NOT_HOLDS (importLock);

    const tanvo::ProgressReporter report { progressCallback };
    report (0.0, "LOADING FILES");

    StemSet stems;

    if (! openStems (files, leadIndex, stems, message, report))
        return false;

    // A rebuild reads the same stems into the same slots; their names are the session's, not
    // those of the files read (in a reopened project, the archive's copies "0", "1", ...).
    if (keptNames != nullptr)
        for (int s = 0; s < stems.size(); ++s)
            if (keptNames->slots[(size_t) s].isNotEmpty())
                stems.layout.slotNames[(size_t) s] = keptNames->slots[(size_t) s];

    // Happens for an analysis too, and is not undone if a later step fails.
    setCaptureArmed (false);

    const auto requested = getProcessingSettings (false);
    // An analysis measures the floors of the stems after the lead in the same pass as their hits.
    const auto floorsWithHits = analysisOut != nullptr && ! requested.manualNoiseFloorEnabled;
    FloorScanRequest floorScan { requested.manualNoiseFloorEnabled, requested.manualNoiseFloorDb, analysisOut != nullptr, floorsWithHits };
    floorScan.withOnsetLevels = approved == nullptr;   // the lead is scanned for its hits
    auto floors = measureStemFloors (stems, floorScan, report);

    // A failed lead is reported ahead of any other stem. It sits in slot 0 whatever its index in
    // files; a negative unreadableSlot means that none failed.
    if (floors.leadReadFailed || floors.unreadableSlot >= 0)
    {
        message = cannotReadMessage (stems.inSlot (floors.leadReadFailed ? 0 : floors.unreadableSlot).file);
        return false;
    }

    // A compressed stem whose decoder yielded nothing holds no frames, whatever its file claimed.
    for (const auto& stem : stems.stems)
    {
        if (stem.lengthKnown() && stem.length < 1)
        {
            message = cannotReadMessage (stem.file);
            return false;
        }
    }

    report (0.36, "SCANNING LEAD STEM");
    DetectionLevels levels;

    // Also fills levels, which both the detection and the measure settings below read, so it has
    // to run before them.
    if (! checkLeadContrast (floors, levels, message))
        return false;

    HitPositions hits;

    // The onset levels were requested only for this case, so the scan for hits can use what the
    // floor pass gathered. Approved positions need no such scan.
    if (approved == nullptr)
        hits = detectHitPositions (stems, levels, progressCallback, floors.onsetLevels.get());
    else if (! positionsFromAnalysis (files, leadIndex, stems, *approved, hits, message))
        return false;

    if (! checkHitCount (hits.positions, message))
        return false;

    // Each measured stem's slices as buildSampleSlice would cut them from that stem alone.
    const auto linkedStems = analysisOut != nullptr ? stems.size() : 1;
    const auto measureSettings = makeHitMeasureSettings (*this, floors, levels, linkedStems, floorsWithHits);
    HitMeasurements measured;

    // Approved hits are measured as well: their classification comes from the review, but the
    // retrigger time set on import comes from here.
    if (! measureHits (stems, hits, measureSettings, report, measured, message))
        return false;

    auto classification = approved != nullptr ? classificationFromReview (hits.positions, *approved)
                                              : classifyDynamics (hits.positions, measured.impacts, stems.rate);
    report (0.76, "CLASSIFYING DYNAMICS");

    // An analysis leaves before a library is built, so the samples and the matrix stay untouched.
    if (analysisOut != nullptr)
    {
        completeAnalysis ({ files, leadIndex, stems, levels.noiseRms, hits.rawCandidates, hits.positions, measured, classification },
                          *floors.overview, *analysisOut, message, report);
        return true;
    }

    StemsImportPass pass { files, leadIndex, stems, hits, measured, std::move (classification),
                           floors.rmsFloors, requested, approved, expectedRevision, keptNames };
    return installStemsImport (pass, report, message);
}

// Builds, lays out and normalises the library, then swaps it in. Every step here that can return
// false comes before resetAfterImport, so the slots and the record of the import change only once
// the library is in place.
bool TanvoAudioProcessor::installStemsImport (StemsImportPass& pass, const tanvo::ProgressReporter& report, juce::String& message)
{
    // The new library is built apart and installed only when the whole import has succeeded, so
    // that a failed or partial import leaves the user's library, matrix and slots as they were.
    ImportedLibrary library;
    std::vector<int> builtHits;
    const StemSlicing slicing { pass.stems, pass.hits, pass.floorGains, pass.requested, pass.approved };

    if (! buildImportedLibrary (slicing, report, library, builtHits, message))
        return false;

    report (0.98, "FINALIZING LIBRARY");
    // Counted now, because the library is moved away below and the final message still needs the
    // number.
    const auto m = (int) library.samples.size();
    auto& classification = pass.classification;

    // The classification must match the samples one for one. If 12 hits gave 11 samples, those 11
    // are classified afresh. A reviewed classification is not replaced here, since
    // buildImportedLibrary fails when an approved hit is missing.
    if (m != (int) pass.hits.positions.size())
        classification = classifyBuiltHits (pass.hits.positions, pass.measured.impacts, pass.stems.rate, builtHits);

    std::vector<float> loudness;

    for (const auto& sample : library.samples)
        loudness.push_back (loudnessKey (sample));

    const auto matrix = placeImportedSamples (library, classification, loudness);
    const auto* approved = pass.approved;
    const auto normalise = approved != nullptr && approved->normalizeVelocityLayers;

    // Done while the library is still local, so the sample changes need no lock and become visible
    // together with the swap.
    if (normalise)
        normaliseImportedLayers (library, *approved, matrix);

    if (! installImportedLibrary (std::move (library), matrix.columns, matrix.rows, pass.expectedRevision, message))
        return false;

    const auto n = pass.stems.size();
    resetAfterImport();
    installImportedSlots (pass.stems.layout, n, pass.floorGains, pass.measured.retriggerMs);
    rememberImportState (pass.files, pass.leadIndex, pass.requested, approved, pass.keptNames != nullptr ? &pass.keptNames->stems : nullptr);

    ImportFacts facts;
    facts.stemCount = n;
    facts.samples = m;
    facts.matrix = matrix;
    facts.normalisedBy = normalise ? approved : nullptr;
    facts.confidence = classification.confidence;
    facts.retriggerMs = pass.measured.retriggerMs;
    message = describeImport (facts, pass.stems);

    commitProcessingSettings();
    report (1.0, "COMPLETE");
    return true;
}

// Cuts one hit at a time from a buffer that holds the channels of all stems side by side.
// builtHits receives the index of each hit that gave a sample, in rising order. Fails on a read
// error, when no hit gave a sample, or when an approved hit is missing.
bool TanvoAudioProcessor::buildImportedLibrary (const StemSlicing& slicing, const tanvo::ProgressReporter& report,
                                                ImportedLibrary& library, std::vector<int>& builtHits, juce::String& message)
{
    auto& stems = slicing.stems;
    const auto& positions = slicing.hits.positions;
    const auto& layout = stems.layout;
    const auto n = stems.size();
    const auto h = (int) positions.size();
    library.samples.reserve ((size_t) h);

    {
        // installImportedSlots writes the names under this lock. It is held only for the copy, not
        // during the file reading below.
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            library.fallbackSlotNames[s] = slots[s].name;
    }

    for (int k = 0; k < h; ++k)
    {
        const auto p = positions[(size_t) k];
        const auto segment = hitSegment (slicing.hits, k, stems.lead().length, stems.rate);
        const auto S = segment.start;
        const auto N = segment.length;

        juce::AudioBuffer<float> combined (layout.totalChannels, N);
        combined.clear();

        for (int s = 0; s < n; ++s)
        {
            auto& stem = stems.inSlot (s);
            // A stem may end before the segment does. With length 10000, S 9000 and N 4000, R is
            // 1000 and the other 3000 frames stay silent. If the stem ends at or before S, R is
            // below 1 and its channels keep the zeros of combined.
            const auto R = (int) juce::jmin (stem.length - S, (juce::int64) N);

            if (R < 1)
                continue;

            juce::AudioBuffer<float> part (stem.channels, N);
            // The copy below takes all N frames, so those past R must be zero.
            part.clear();

            if (! readStem (stem, part, S, R))
            {
                message = cannotReadMessage (stem.file);
                return false;
            }

            // Each stem goes to its own channel range: a stereo stem whose range starts at 2 fills
            // channels 2 and 3.
            for (int c = 0; c < stem.channels; ++c)
                combined.copyFrom (layout.channelStart[(size_t) s] + c, 0, part, c, 0, N);

            // Spreads 0.76 to 0.98 over hits and stems. With 10 hits and 2 stems, the first stem
            // of the fifth hit gives 0.76 + 0.22 * 4.5 / 10 = 0.859.
            report (0.76 + 0.22 * (k + (double) (s + 1) / n) / h, "BUILDING SAMPLES " + juce::String (k + 1) + "/" + juce::String (h));
        }

        // The hit's place is passed relative to the segment: p 48000 with S 47000 gives 1000.
        tanvo::SliceRequest hitRequest (combined, N, (int) (p - S), layout, stems.rate, slicing.settings);
        // Makes the slice use the floors measured from these stems instead of those stored in the
        // processor, unless a manual floor is set.
        hitRequest.floorGains = slicing.floorGains;

        if (commitImportedHit (hitRequest, slicing.approved != nullptr, library))
            builtHits.push_back (k);
    }

    const auto m = (int) library.samples.size();

    if (m == 0)
    {
        message = "Detected hits could not be sliced";
        return false;
    }

    // An approved analysis is all or nothing, whereas a detected import goes on with the hits that
    // could be cut.
    if (slicing.approved != nullptr && m != h)
    {
        message = slicing.approved->midiScheduleAuthoritative
                      ? "The instrument returned usable audio for " + juce::String (m) + " / " + juce::String (h) + " MIDI triggers"
                      : "Could only build " + juce::String (m) + " / " + juce::String (h) + " reviewed audio hits";
        return false;
    }

    return true;
}

// Replaces samples, cells and matrix size in one locked step. The revision is compared under the
// same lock, so no change made under it can slip in between the check and the swap.
bool TanvoAudioProcessor::installImportedLibrary (ImportedLibrary&& library, int columnCount, int rowCount, int expectedRevision,
                                                  juce::String& message)
{
    // A negative entry is an empty cell. The count needs no lock, as the library still belongs to
    // the caller.
    int placed = 0;

    for (const auto entry : library.cellTable.entries)
        if (entry >= 0)
            ++placed;

    // The matrix size changes with the library, so that no snapshot pairs one with the other's cells.
    const std::lock_guard<std::mutex> guard (libraryLock);

    // A rebuild of the library it replaces must not overwrite a change made meanwhile.
    if (expectedRevision >= 0 && libraryRevision.load() != expectedRevision)
    {
        message = "The sample library changed while processing";
        return false;
    }

    columns = columnCount;
    rows = rowCount;
    setClampRange (0, columnCount, 0, rowCount);
    samples = std::move (library.samples);
    cellTable = library.cellTable;
    forgetLibraryEdits();
    nextSourceOrder = library.nextSourceOrder;
    assignedCellCount = placed;
    // With 4 columns and 3 rows, 12 placed cells make the matrix full and 11 do not.
    matrixFull = placed >= columnCount * rowCount;
    droppedHitCount = 0;
    // Comes after the fields above are set and before the lock is released, so the change is
    // announced with the new contents in place.
    markLibraryChanged();
    return true;
}

void TanvoAudioProcessor::resetAfterImport()
{
    // What clearing the library resets besides the library itself.
    leavePunch();
    stopped.exchange (false);
    stopRequested.exchange (false);
    review.exchange (false);
    clearRetakeState();
    lastRecording.exchange (0);
    preserveAssignments = false;

    stopPreview();
    resetLevelHistory();
    resetCaptureState();
}

// Sets up the first stemCount slots for the stems. Later slots keep their enabled flag, stereo
// flag and name; the masks below leave them out.
void TanvoAudioProcessor::installImportedSlots (const SlotChannelLayout& layout, int stemCount, const SlotGains& floorGains,
                                                int retrigger)
{
    const auto n = stemCount;

    for (int s = 0; s < n; ++s)
    {
        slots[(size_t) s].enabled = true;
        slots[(size_t) s].stereo = layout.channelCount[(size_t) s] == 2;
    }

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        for (int s = 0; s < n; ++s)
            slots[(size_t) s].name = layout.slotNames[(size_t) s];
    }

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (s < n)
        {
            const auto floorGain = floorGains[(size_t) s];
            // Turns the gain into dB: 0.01 gives -40, and 0.9, about -0.9 dB, is held to -6. The
            // test for tiny gains keeps zero away from log10.
            offlineNoise[(size_t) s] = floorGain <= 1.0e-9f ? -96.0f
                                                            : juce::jlimit (-96.0f, -6.0f, 20.0f * std::log10 (floorGain));
        }
        else
        {
            offlineNoise[(size_t) s] = -80.0f;
        }
    }

    // One bit per imported slot, from bit 0: three stems give (1 << 3) - 1 = 7, slots 0 to 2.
    noiseMask = (1 << n) - 1;
    importedSlotMask = (1 << n) - 1;
    offlineRetrigger = retrigger;
    captureMode = 1;
    // With this mode slotNoiseFloorGain no longer takes its instrument branch, which needs mode 2.
    sourceMode = 1;
    // The lead always takes slot 0; its index among the files is kept apart, in
    // importProcessing.lead.
    leadSlot = 0;
    activeLeadSlot = 0;
}

// Records under importLock which files and settings the library came from. Both lists follow the
// order of files, not that of the slots, and stay the same length.
void TanvoAudioProcessor::rememberImportState (const juce::Array<juce::File>& files, int leadIndex, const ProcessingSettings& requested,
                                               const OfflineImportAnalysis* approved, const juce::StringArray* stemNames)
{
    const std::lock_guard<std::mutex> guard (importLock);
    loadedStems.clear();
    loadedStemNames.clear();

    for (int i = 0; i < files.size(); ++i)
    {
        loadedStems.add (files[i].getFullPathName());
        // A StringArray returns an empty string for an index out of range, so a short list falls
        // back to the file's display name.
        const auto kept = stemNames != nullptr ? (*stemNames)[i] : juce::String();
        loadedStemNames.add (kept.isNotEmpty() ? kept : tanvo::platform::displayFileName (files[i]));
    }

    importProcessing.lead = leadIndex;
    importProcessing.offsetMs = requested.startOffsetMs;
    // Fade and curve are kept for slot 0 only, the lead's slot.
    importProcessing.fadeMs = requested.slots[0].fadeMs;
    importProcessing.curve = requested.slots[0].curve;
    importProcessing.noiseEnabled = requested.manualNoiseFloorEnabled;
    importProcessing.noiseDb = requested.manualNoiseFloorDb;
    importProcessing.processingValid = true;
    // Says whether importAnalysis holds an approved analysis; processingValid is set in either
    // case.
    importProcessing.valid = approved != nullptr;

    if (approved != nullptr)
    {
        importAnalysis = *approved;
        // Only the stored copy drops its overviews and decode index; the caller's object is const
        // and keeps its own.
        importAnalysis.stemOverviews.clear();
        importAnalysis.leadDecodeIndex.reset();
    }
    else
    {
        importAnalysis = OfflineImportAnalysis();
    }
}
