#pragma once

#include "analysis/LeadOverview.h"
#include "analysis/StemOnsetLevels.h"
#include "analysis/StemReading.h"
#include "analysis/StemScans.h"
#include "session/ImportRecords.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tanvo::analysis
{
/** What the pass over every stem learns: each stem's noise floor, and the lead's peak and
    overview. */
struct StemFloors
{
    std::array<StemNoiseFloor, maxSlots> floors {};
    SlotGains rmsFloors {};                          // floors[s].rmsGain, 1e-4 past the stems
    float leadPeak = 0.0f;
    bool leadReadFailed = false;
    int unreadableSlot = -1;                         // a stem after the lead whose end its pass could not reach
    std::unique_ptr<LeadOverviewBuilder> overview;   // only when asked for
    std::unique_ptr<OnsetLevelSummary> onsetLevels;  // only when asked for
};

/** The most decoded lead audio a floor pass keeps for the passes after it (512 MB: 23 minutes of
    stereo at 48 kHz); a longer lead is read from its file again, about its onsets and hits. */
constexpr size_t defaultKeptLeadBytes = (size_t) 512 << 20;

/** How the floors are taken: measured on each stem, or the manual floor for all. With leadOnly
    only the lead is read (the other stems' floors are then measured by measureHits). The lead's
    frames are kept in it when they take at most keptLeadBytes; its onset levels are summarised
    for detectHitPositions when withOnsetLevels is set. */
struct FloorScanRequest
{
    bool manualFloors = false;
    float manualFloorDb = -60.0f;
    bool withOverview = false;
    bool leadOnly = false;
    size_t keptLeadBytes = defaultKeptLeadBytes;
    bool withOnsetLevels = false;
};

/** One pass over every stem, the stems side by side: each stem's floor, and the lead's peak and
    overview, from the same blocks. Each stem read is read in order to where its audio ends, which
    makes its length known (with a manual floor, the lead and the stems whose length is not known
    yet are read). A read that fails ends that stem's floor there; for the lead it sets
    leadReadFailed, for another stem whose end was not found, unreadableSlot. Reports "ANALYZING
    NOISE i/n" from 0.05 to 0.30. */
StemFloors measureStemFloors (StemSet& stems, const FloorScanRequest& request, const ProgressReporter& report);

/** The lead's levels that detection works with. */
struct DetectionLevels
{
    float noiseRms = 0.0f;
    float noisePeak = 0.0f;
    float detection = 0.0f;   // the onset trigger
    float gate = 0.0f;        // the re-arm level
};

/** Checks that the lead holds audio clear of its floor; false with the user's message. */
bool checkLeadContrast (const StemFloors& floors, DetectionLevels& levels, juce::String& message);

/** The hits of the lead stem to be cut, and how many onsets were found before refinement. */
struct HitPositions
{
    std::vector<juce::int64> positions;
    /** Every detected hit's start, ascending: a hit's segment ends at the next one, whether that
        one is cut or not, so that no sample takes in a hit that was left out. Empty: the positions. */
    std::vector<juce::int64> cuts;
    int rawCandidates = 0;
};

/** How the lead is scanned for onsets at these levels (the levels only set the trigger and re-arm
    levels). */
OnsetScanSettings leadOnsetScan (const StemSet& stems, const DetectionLevels& levels);

/** Scans the lead for onsets and refines each to its attack (0.36 to 0.48 of the progress), from
    onsetLevels when its floor pass summarised them: of a lead not kept in memory, only the
    stretches around its onsets are then read. */
HitPositions detectHitPositions (StemSet& stems, const DetectionLevels& levels, const ProgressCallback& progress,
                                 const OnsetLevelSummary* onsetLevels = nullptr);

/** The included hits of a reviewed analysis, in order, after checking it still describes these
    stems and fills its matrix once per cell; every hit of it, included or not, cuts the segments.
    False with the user's message. */
bool positionsFromAnalysis (const juce::Array<juce::File>& files, int leadIndex, const StemSet& stems,
                            const OfflineImportAnalysis& approved, HitPositions& hits, juce::String& message);

/** False with the user's message when there are no hits or more than the matrix holds. */
bool checkHitCount (const std::vector<juce::int64>& positions, juce::String& message);

/** The stretch of the stems a hit is cut from: 50 ms before it up to 5 s after, the next cut or
    the lead's end. */
struct HitSegment
{
    juce::int64 start = 0;
    int length = 0;
};

HitSegment hitSegment (const HitPositions& hits, int hit, juce::int64 leadLength, double rate);

/** How each measured stem's slices are cut: the settings with that stem's tail in slot 0, and
    its floor as buildSampleSlice takes it. Only the lead is measured when there is one entry.
    With floorGainFor set, the floors of the stems after the lead are not known yet: each is
    measured in the same pass as the stem's hits, and floorGainFor (stem, rms floor) gives the
    gain buildSampleSlice would take from it. */
struct HitMeasureSettings
{
    std::vector<ProcessingSettings> stemSettings;
    std::vector<float> stemFloorGains;
    std::function<float (int, float)> floorGainFor;
    float noiseRms = 0.0f;   // the lead's RMS floor, for the attack mass
};

/** What is measured at each hit. */
struct HitMeasurements
{
    std::vector<float> impacts, peaks, linkedPeaks, massLevels;
    int longestSlice = 0;
    int retriggerMs = 0;
};

/** Measures the lead's level at each hit and, for each measured stem, the peak of the slice that
    stem alone would give (the loudest is the hit's linked peak); the stems side by side. False
    with the user's message when a read fails or no hit could be measured. Reports "MEASURING
    TAILS i/n" from 0.48 to 0.66. */
bool measureHits (StemSet& stems, const HitPositions& hits, const HitMeasureSettings& settings,
                  const ProgressReporter& report, HitMeasurements& out, juce::String& message);
} // namespace tanvo::analysis
