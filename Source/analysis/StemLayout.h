#pragma once

#include "analysis/DynamicsClassification.h"
#include "analysis/StemMeasurement.h"
#include "session/ImportRecords.h"

#include <vector>

namespace tanvo::analysis
{
/** The layout a reviewed analysis gives the hits at positions (each an included hit of it). */
DynamicsClassification classificationFromReview (const std::vector<juce::int64>& positions, const OfflineImportAnalysis& approved);

/** What an analysis result is made of. */
struct AnalysisFacts
{
    const juce::Array<juce::File>& files;
    int leadIndex = 0;
    const StemSet& stems;
    float leadNoiseFloorGain = 0.0f;
    int rawCandidates = 0;
    const std::vector<juce::int64>& positions;
    const HitMeasurements& measurements;
    const DynamicsClassification& classification;
};

/** Writes the analysis of the stems into result: its sources, levels and every hit included and
    placed by the classification, before the layout is fitted. Other fields are left as they are. */
void makeAnalysisResult (const AnalysisFacts& facts, OfflineImportAnalysis& result);

/** The lead's overview from what the floor pass gathered, normalised to its largest value. */
StemOverview buildLeadOverview (const StemSet& stems, LeadOverviewBuilder& overview);

/** The summary of an analysis of hitCount hits. */
juce::String describeAnalysis (const OfflineImportAnalysis& result, int hitCount, const StemSet& stems);

/** The size of an imported library's matrix. */
struct ImportedMatrix
{
    int columns = 1;
    int rows = 1;
};

/** Sizes the matrix for the library's samples (a classification too small for them gives way to
    one of as many columns as fit, with no confidence) and fills its cell table: by the
    classification's columns (and rows) when it has one per sample, otherwise as recording deals
    them, quietest first, column by column. loudness holds each sample's ordering key. */
ImportedMatrix placeImportedSamples (ImportedLibrary& library, DynamicsClassification& classification,
                                     const std::vector<float>& loudness);

/** Applies a reviewed analysis's per-column normalisation gains to the placed samples. */
void normaliseImportedLayers (ImportedLibrary& library, const OfflineImportAnalysis& approved, ImportedMatrix matrix);

/** What an import summary is made of. */
struct ImportFacts
{
    int stemCount = 0;
    int samples = 0;
    ImportedMatrix matrix;
    const OfflineImportAnalysis* normalisedBy = nullptr;   // the reviewed analysis, when its layers were normalised
    float confidence = 0.0f;
    int retriggerMs = 0;
};

/** The summary of an import. */
juce::String describeImport (const ImportFacts& facts, const StemSet& stems);

/** "HIGH", "MEDIUM" or "LOW". */
juce::String confidenceWord (float confidence);
} // namespace tanvo::analysis
