/*
 * Detects hits by cutting the audio into windows of about 1 ms and comparing each window's RMS
 * with a noise threshold and a decaying reference. process keeps the running hit's peak in
 * detector fields that carry over between blocks, and hands changes to post. post publishes them
 * through atomics and a ring queue; pop takes the queued reports in order, while last reads just
 * the newest. A reset beforehand sets the timing so that a hit can be found at once.
 */
#include "PunchHitMonitor.h"
#include "session/SessionLimits.h"

#include <juce_core/juce_core.h>
#include <cmath>
#include <cstring>

namespace tanvo
{
namespace
{
// Keeps level and number in one word so that a single atomic load gets a matching pair; two
// separate atomics could be read between their updates.
std::uint64_t packHit (float levelDb, int number) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &levelDb, sizeof (bits));
    return ((std::uint64_t) (std::uint32_t) number << 32) | bits;
}
} // namespace

void PunchHitMonitor::reset (double sampleRate) noexcept
{
    hitWindowSum = 0.0;
    hitWindowPeak = 0.0f;
    hitWindowFill = 0;
    hitReference = 0.0f;
    hitPeak = 0.0f;
    hitRms = 0.0f;
    hitQuietFrames = 0;
    // One second is beyond the 50 ms gap process asks for, so the first loud window after a reset
    // can already start a hit.
    framesSinceHit = (int) sampleRate;
    inHit = false;
    hitReportPending = false;
    monitoredLeadSlot = -1;
}

void PunchHitMonitor::process (const float* const* channels, int channelCount, int frames, double fs, float floorGain) noexcept
{
    const auto W = juce::jmax (1, (int) std::lround (0.001 * fs));
    const auto H = juce::jmax (1, (int) std::lround (0.05 * fs));
    const auto Q = juce::jmax (1, (int) std::lround (0.08 * fs));
    const auto T = juce::jmax (4.0f * floorGain, 0.00003f);
    // Falloff per window with a 40 ms time constant: at 48 kHz W is 48 and the factor is
    // exp(-0.025), about 0.975.
    const auto decay = (float) std::exp (-(double) W / (0.04 * fs));

    for (int i = 0; i < frames; ++i)
    {
        float v = 0.0f;

        for (int k = 0; k < channelCount; ++k)
            v = juce::jmax (v, std::abs (channels[k][i]));

        hitWindowSum += (double) v * (double) v;
        hitWindowPeak = juce::jmax (hitWindowPeak, v);

        // A partly filled window carries over to the next block, so window boundaries do not
        // depend on the block size.
        if (++hitWindowFill < W)
            continue;

        const auto rms = (float) std::sqrt (hitWindowSum / (double) W);
        framesSinceHit = juce::jmin (framesSinceHit + W, H);
        hitQuietFrames = rms < T ? juce::jmin (hitQuietFrames + W, Q) : 0;

        // Inside a hit, a new one needs a jump over a reference that has already fallen. With
        // hitRms 0.4 and a reference of 0.2, an RMS of 0.26 passes, being above 0.25 while 0.2 is
        // below 0.3.
        const auto retrigger = rms > 1.25f * hitReference && hitReference < 0.75f * hitRms && hitWindowPeak > 0.03f * hitPeak;
        const auto newHit = rms >= T && framesSinceHit >= H && (! inHit || retrigger);

        if (hitQuietFrames >= Q)
            inHit = false;

        if (newHit)
        {
            const auto current = monitoredHitNumber.load();

            // The old hit's grown peak has to go out under its own number before the fields are
            // overwritten.
            if (hitReportPending)
                post (current, hitPeak);

            hitPeak = hitWindowPeak;
            hitRms = rms;
            framesSinceHit = 0;
            inHit = true;
            hitReportPending = false;
            post (current + 1, hitPeak);
        }
        else if (inHit && hitWindowPeak > hitPeak)
        {
            hitPeak = hitWindowPeak;
            hitReportPending = true;
        }

        if (inHit)
            hitRms = juce::jmax (hitRms, rms);

        hitReference = juce::jmax (decay * hitReference, rms);
        hitWindowSum = 0.0;
        hitWindowPeak = 0.0f;
        hitWindowFill = 0;
    }

    // At most one update per block: a peak that grew in the unfinished window, or one still owed.
    if (inHit && hitWindowPeak > hitPeak)
    {
        hitPeak = hitWindowPeak;
        hitReportPending = false;
        post (monitoredHitNumber.load(), hitPeak);
    }
    else if (hitReportPending)
    {
        hitReportPending = false;
        post (monitoredHitNumber.load(), hitPeak);
    }
}

void PunchHitMonitor::post (int hitNumber, float linearPeak) noexcept
{
    const auto level = gainToDecibelsWithFloor (linearPeak);
    monitoredHitLevelDb.exchange (level);
    monitoredHitNumber.exchange (hitNumber);
    lastMonitoredHit.store (packHit (level, hitNumber));

    const auto written = punchHitWriteCount.load (std::memory_order_relaxed);

    // A full queue drops the report; the newest level stays available in lastMonitoredHit.
    if (written - punchHitReadCount.load (std::memory_order_acquire) < (unsigned int) queueSize)
    {
        punchHitQueue[written % (unsigned int) queueSize] = { hitNumber, level };
        // Release pairs with pop's acquire, so a reader that sees the new count also sees the
        // filled slot.
        punchHitWriteCount.store (written + 1, std::memory_order_release);
    }
}

bool PunchHitMonitor::pop (PunchHitEvent& event) noexcept
{
    const auto read = punchHitReadCount.load (std::memory_order_relaxed);

    if (read == punchHitWriteCount.load (std::memory_order_acquire))
        return false;

    event = punchHitQueue[read % (unsigned int) queueSize];
    // Stored only after the copy, since this frees the slot for post to overwrite.
    punchHitReadCount.store (read + 1, std::memory_order_release);
    return true;
}

PunchHitEvent PunchHitMonitor::last() const noexcept
{
    const auto packed = lastMonitoredHit.load();
    const auto bits = (std::uint32_t) (packed & 0xffffffffu);
    PunchHitEvent event;
    std::memcpy (&event.peakDb, &bits, sizeof (bits));
    event.hitNumber = (int) (std::uint32_t) (packed >> 32);
    return event;
}
} // namespace tanvo
