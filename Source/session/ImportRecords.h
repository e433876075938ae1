#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <memory>
#include <vector>

#include "session/CellTable.h"
#include "session/SampleRecord.h"
#include "session/SessionLimits.h"

namespace tanvo
{
/** One detected hit of the lead stem within a stems analysis. */
struct ImportHit
{
    juce::int64 sourceSample;   // refined attack frame in the lead stem
    double timeSeconds;
    float peakDb;               // lead peak over 80 ms from the attack
    float dynamicsDb;           // blend of 10 ms RMS, peak and 50 ms RMS
    float linkedPeakDb;         // loudest slice peak over all stems
    float attackMass80Db;       // excess over the lead's RMS floor, 80 ms
    float impactScore;          // 0..100 on the layout fit's scale
    int velocityColumn;
    int roundRobinRow;
    bool included;
    bool excludedByUser;
    bool automaticExtra;
    bool manualAssignment;
};

/** Waveform overview of one stem, normalised to its peak. */
struct StemOverview
{
    juce::String name;
    std::vector<float> minima;
    std::vector<float> maxima;
    double lengthSeconds = 0.0;
    int channels = 0;
    bool valid = false;
};

/** Where a compressed stem's audio can be decoded from, as the reading of it in order from its
    start found it: places some thousands of frames apart (a frame; the byte its decoding starts
    from, with the packets there to pass over first; and the byte where the headers that decoding
    needs start), the frames its audio holds and the byte where the data holding them ends. A
    later reader of the same file goes straight to any frame with it, and reads nothing past that
    end, whatever the file claims. */
struct StemDecodeIndex
{
    struct Place
    {
        juce::int64 frame = 0;
        juce::int64 byte = 0;
        int skip = 0;
        juce::int64 headerByte = 0;
    };

    std::vector<Place> places; // ascending; the first at frame 0
    juce::int64 frames = 0;
    juce::int64 endByte = 0;
};

/** The result of a stems analysis: the analysed files (with what is needed to notice a later
    change), the hits of the lead stem, the proposed layout and the per-column normalisation.
    The review works on a copy; the import re-checks it against the stems on disk. */
struct OfflineImportAnalysis
{
    juce::Array<juce::File> sourceFiles;
    std::vector<juce::int64> sourceSizes;
    std::vector<juce::int64> sourceModificationTimes;
    std::vector<StemOverview> stemOverviews;
    std::vector<ImportHit> hits;
    int leadFileIndex = 0;
    int velocityColumns = 1;
    int roundRobinRows = 1;
    int rawCandidateCount = 0;
    int automaticRetriggerMs = 70;
    float layoutConfidence = 0.0f;
    std::array<float, tanvo::maxColumns> velocityImpactMinimum {};
    std::array<float, tanvo::maxColumns> velocityImpactMaximum {};
    std::array<float, tanvo::maxColumns> velocityNormalizationGainDb {};
    bool normalizeVelocityLayers = false;
    bool midiScheduleAuthoritative = false;
    float normalizationTargetDb = -1.0f;
    float normalizationAmount = 1.0f;
    float leadNoiseFloorGain = 1.0e-4f;
    double sampleRate = 0.0;
    juce::int64 leadLengthSamples = 0;
    std::shared_ptr<const StemDecodeIndex> leadDecodeIndex; // a compressed lead's, for auditions; not saved

    /** Each column's gain towards the normalisation target, from its loudest included hit. */
    void updateNormalizationGains();

    /** Whether source file i no longer has the size and modification time noted when it was
        analysed; false where none were noted for it. */
    bool sourceChangedSinceAnalysis (int i) const
    {
        const auto at = (size_t) i;

        if (i < 0 || i >= sourceFiles.size() || at >= sourceSizes.size() || at >= sourceModificationTimes.size())
            return false;

        const auto& file = sourceFiles.getReference (i);
        return file.getSize() != sourceSizes[at] || file.getLastModificationTime().toMilliseconds() != sourceModificationTimes[at];
    }
};

/** The processing values and flags of the last import, kept with its stems and analysis
    under importLock so that the imported samples can be rebuilt later. */
struct ImportProcessingState
{
    int lead = -1;                  // lead stem index, -1 none
    int offsetMs = 0;
    int fadeMs = 0;
    int curve = 0;
    bool noiseEnabled = false;
    float noiseDb = -80.0f;
    bool processingValid = false;   // the imported samples were built with these values
    bool valid = false;             // importAnalysis holds an approved analysis
};

/** What a rebuild of imported samples keeps of the session it rebuilds: the slots' names (the
    stems' names or what the user renamed them to) and the names the stems were imported under.
    The stems it reads may be a reopened project's copies, named after their index. */
struct RebuildNames
{
    std::array<juce::String, tanvo::maxSlots> slots;
    juce::StringArray stems;
};

/** A library built apart from the session, installed only when the whole import succeeds. */
struct ImportedLibrary
{
    std::vector<SampleRecord> samples;
    CellTable cellTable;
    int nextSourceOrder = 0;
    std::array<juce::String, tanvo::maxSlots> fallbackSlotNames;   // for slots the layout leaves unnamed
};
} // namespace tanvo
