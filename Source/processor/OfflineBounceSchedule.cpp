/*
 * Three independent helpers for an offline bounce: sample counts for its timing, a fresh folder,
 * and a rebuilt hit list. The timing and the hit matching both convert seconds through samplesOf.
 * The rebuild walks the schedule in order and lets each entry claim at most one detected hit, so
 * the order of entries decides who wins a contested hit.
 */
#include "OfflineBounceSchedule.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tanvo
{
namespace
{
juce::int64 samplesOf (double seconds, double rate) noexcept
{
    return (juce::int64) std::llround (seconds * rate);
}

/** A hit's levels in dB from a MIDI velocity: 127 is 0 dB. */
float velocityLevelDb (int velocity) noexcept
{
    // Velocity 64 gives about -6 dB and velocity 1 about -42 dB. Zero and below skip the logarithm
    // and take the -100 dB floor.
    return velocity <= 0 ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 ((float) velocity / 127.0f));
}
} // namespace

OfflineBounceTiming::OfflineBounceTiming (double sampleRate, int block)
    : blockSize (juce::jmax (1, block)), rate (sampleRate)
{
    leadIn = (int) juce::jmax ((juce::int64) 1, samplesOf (0.02, rate));
    // At 48 kHz this is 16800 samples, but never less than one whole block.
    minimumSilence = (int) juce::jmax ((juce::int64) blockSize, samplesOf (0.35, rate));
}

juce::int64 OfflineBounceTiming::tailLimit (int longestSoundSamples) const noexcept
{
    const auto tenSeconds = samplesOf (10.0, rate);
    // Added in 64 bits, so a very long sound cannot overflow. A 5 s sound makes 8 s and gets 10 s,
    // a 20 s sound gets 23 s, and a 58 s sound is cut to 60 s.
    const auto withSound = (juce::int64) longestSoundSamples + samplesOf (3.0, rate);
    return withSound < tenSeconds ? tenSeconds : juce::jmin (withSound, samplesOf (60.0, rate));
}

juce::File createOfflineBounceFolder (const juce::File& parent, juce::String& error)
{
    for (int number = 1; number < 10000; ++number)
    {
        const auto name = juce::String (offlineBounceFolderName) + (number == 1 ? juce::String() : " (" + juce::String (number) + ")");
        const auto folder = parent.getChildFile (name);

        if (::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) == 0)
        {
            error.clear();
            return folder;
        }

        // Only a taken name is worth another number. Other errors, such as a missing parent, end
        // the search at once.
        if (errno != EEXIST)
        {
            error = juce::String (std::strerror (errno));
            return {};
        }
    }

    error = "every folder name is taken";
    return {};
}

void rebuildAnalysisFromSchedule (TanvoAudioProcessor::OfflineImportAnalysis& analysis,
                                  const std::vector<OfflineScheduleEntry>& schedule, int velocityLayers,
                                  int roundRobins, int retriggerMs, int onsetSamples, int triggerIntervalMs,
                                  double sampleRate)
{
    using Hit = TanvoAudioProcessor::ImportHit;

    // The old hits move aside to be matched while the new list grows; clear() then gives the
    // moved-from vector a known state.
    const auto detected = std::move (analysis.hits);
    analysis.hits.clear();
    analysis.hits.reserve (schedule.size());
    analysis.velocityColumns = velocityLayers;
    analysis.roundRobinRows = roundRobins;
    analysis.layoutConfidence = 1.0f;
    analysis.midiScheduleAuthoritative = true;

    if (retriggerMs > 0)
        analysis.automaticRetriggerMs = retriggerMs;

    const auto offset = (juce::int64) juce::jmax (0, onsetSamples);
    // A fifth of the trigger interval, held between 30 and 250 ms: 500 ms gives 100 ms, 100 ms
    // gives 30 ms, 2000 ms gives 250 ms.
    const auto toleranceSeconds = juce::jlimit (0.03, 0.25, (double) triggerIntervalMs / 1000.0 * 0.2);
    const auto tolerance = juce::jmax ((juce::int64) 1, samplesOf (toleranceSeconds, sampleRate));
    // An empty lead gives 0 here, which keeps the limits below in order.
    const auto lastSample = juce::jmax ((juce::int64) 0, analysis.leadLengthSamples - 1);
    std::vector<bool> used (detected.size(), false);

    for (const auto& entry : schedule)
    {
        const auto expected = juce::jlimit ((juce::int64) 0, lastSample, entry.position + offset);
        int nearest = -1;
        juce::int64 nearestDistance = 0;

        for (size_t i = 0; i < detected.size(); ++i)
        {
            if (used[i] || detected[i].excludedByUser)
                continue;

            const auto distance = std::abs (detected[i].sourceSample - expected);

            // On equal distances the hit earlier in the list stays.
            if (nearest < 0 || distance < nearestDistance)
            {
                nearest = (int) i;
                nearestDistance = distance;
            }
        }

        Hit hit {};

        // A hit beyond the tolerance is not marked as used, so a later entry can still claim it.
        if (nearest >= 0 && nearestDistance <= tolerance)
        {
            hit = detected[(size_t) nearest];
            used[(size_t) nearest] = true;
        }
        else
        {
            const auto dB = velocityLevelDb (entry.velocity);
            hit.sourceSample = expected;
            hit.timeSeconds = sampleRate > 0.0 ? (double) expected / sampleRate : 0.0;
            hit.peakDb = dB;
            hit.dynamicsDb = dB;
            hit.linkedPeakDb = dB;
            hit.attackMass80Db = dB;
            hit.impactScore = 0.0f;
        }

        // Set for matched and new hits alike, so a detected hit loses its earlier cell and flags.
        // Detected hits that no entry claimed are dropped.
        hit.velocityColumn = entry.layer;
        hit.roundRobinRow = entry.roundRobin;
        hit.included = true;
        hit.excludedByUser = false;
        hit.automaticExtra = false;
        hit.manualAssignment = true;
        analysis.hits.push_back (hit);
    }
}
} // namespace tanvo
