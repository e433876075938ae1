/*
 * Turns the peaks of included hits into one gain per velocity column, so level differences between
 * hits within a column are kept.
 */
#include "session/ImportRecords.h"

#include <cmath>

namespace tanvo
{
void OfflineImportAnalysis::updateNormalizationGains()
{
    normalizationTargetDb = juce::jlimit (-12.0f, 0.0f, normalizationTargetDb);
    normalizationAmount = juce::jlimit (0.0f, 1.0f, normalizationAmount);
    velocityNormalizationGainDb.fill (0.0f);

    std::array<float, tanvo::maxColumns> loudest;
    loudest.fill (-100.0f);

    for (const auto& hit : hits)
    {
        if (! hit.included || hit.velocityColumn < 0 || hit.velocityColumn >= juce::jmin (velocityColumns, tanvo::maxColumns))
            continue;

        // A linked peak that is not finite gives way to the hit's own peak.
        const auto level = std::isfinite (hit.linkedPeakDb) ? hit.linkedPeakDb : hit.peakDb;
        auto& column = loudest[(size_t) hit.velocityColumn];
        column = juce::jmax (column, level);
    }

    // Columns without a hit above -99 dB keep gain 0; a loudest hit of -7 dB, target -1 and amount
    // 0.5 give +3 dB.
    for (int c = 0; c < juce::jmin (velocityColumns, tanvo::maxColumns); ++c)
        if (loudest[(size_t) c] > -99.0f)
            velocityNormalizationGainDb[(size_t) c] = (normalizationTargetDb - loudest[(size_t) c]) * normalizationAmount;
}
} // namespace tanvo
