#pragma once

#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace tanvo::test
{
/** An analysis of hits every half second, the first columns x rows filling the layout column by
    column along each row (hit i in column i % columns, row i / columns), any further hits left
    over as extras; levels rise by 1 dB per hit from -30 dB. The lead overview has one point per
    millisecond, each point's level naming its hit (0.9 / (1 + the hit's index), falling, so that a
    point of an earlier hit would show; 0.02 before the first hit). */
inline TanvoAudioProcessor::OfflineImportAnalysis makeReviewAnalysis (int columns, int rows, int extraHits = 0)
{
    TanvoAudioProcessor::OfflineImportAnalysis a;
    a.velocityColumns = columns;
    a.roundRobinRows = rows;
    a.layoutConfidence = 0.8f;
    a.sourceFiles.add (juce::File ("/nonexistent/Snare Top.wav"));
    const auto n = columns * rows + extraHits;

    for (int i = 0; i < n; ++i)
    {
        TanvoAudioProcessor::ImportHit h {};
        h.timeSeconds = 0.5 + 0.5 * i;
        h.sourceSample = (juce::int64) (h.timeSeconds * 48000.0);
        h.peakDb = h.linkedPeakDb = -30.0f + (float) i;
        h.dynamicsDb = -33.0f + (float) i;
        h.impactScore = (float) (10 * i);
        const auto inLayout = i < columns * rows;
        h.included = inLayout;
        h.automaticExtra = ! inLayout;
        h.velocityColumn = inLayout ? i % columns : 0;
        h.roundRobinRow = inLayout ? i / columns : 0;
        a.hits.push_back (h);
    }

    TanvoAudioProcessor::StemOverview overview;
    overview.name = "Snare Top.wav";
    overview.channels = 1;
    overview.lengthSeconds = 0.5 + 0.5 * n + 0.5;
    overview.valid = true;
    const auto points = (int) (overview.lengthSeconds * 1000.0);

    for (int p = 0; p < points; ++p)
    {
        const auto t = (p + 0.5) / 1000.0;
        const auto hit = t < 0.5 ? -1 : juce::jmin (n - 1, (int) ((t - 0.5) / 0.5));
        const auto level = hit < 0 ? 0.02f : 0.9f / (float) (1 + hit);
        overview.maxima.push_back (level);
        overview.minima.push_back (-level);
    }

    a.stemOverviews.push_back (overview);
    a.updateNormalizationGains();
    return a;
}

/** Six dynamics of one drum in dB, softest first. */
inline std::vector<float> sixDynamicsDb()
{
    return { -22.1f, -12.5f, -8.1f, -5.2f, -3.0f, -1.3f };
}

/** Six rounds through the six dynamics in a 6 x 6 layout: each round fills a row, each dynamic
    a column. */
inline TanvoAudioProcessor::OfflineImportAnalysis makeSixDynamicsReview()
{
    auto a = makeReviewAnalysis (6, 6);

    for (auto& hit : a.hits)
        hit.peakDb = hit.linkedPeakDb = hit.attackMass80Db = sixDynamicsDb()[(size_t) hit.velocityColumn];

    a.updateNormalizationGains();
    return a;
}

/** The same analysis with a lead overview that looks like drum hits: each hit decays from its
    level over 90 ms into low noise, louder hits higher (for pictures). */
inline TanvoAudioProcessor::OfflineImportAnalysis withDrumOverview (TanvoAudioProcessor::OfflineImportAnalysis a)
{
    auto& overview = a.stemOverviews.front();
    overview.minima.clear();
    overview.maxima.clear();
    const auto points = (int) (overview.lengthSeconds * 1000.0);
    juce::Random random (7);

    for (int p = 0; p < points; ++p)
    {
        const auto t = p / 1000.0;
        float level = 0.004f;

        for (const auto& hit : a.hits)
            if (t >= hit.timeSeconds)
                level = std::pow (10.0f, hit.peakDb / 20.0f) * (float) std::exp (-(t - hit.timeSeconds) / 0.09) + 0.004f;

        const auto wobble = 0.55f + 0.45f * random.nextFloat();
        overview.maxima.push_back (juce::jmin (1.0f, level * wobble));
        overview.minima.push_back (-juce::jmin (1.0f, level * (0.55f + 0.45f * random.nextFloat())));
    }

    return a;
}
} // namespace tanvo::test
