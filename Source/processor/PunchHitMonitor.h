#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "session/PunchRecords.h"

namespace tanvo
{
/** Follows the lead's level on the audio thread while a Punch model is shown, and reports each
    hit's peak: the newest in lastMonitoredHit, and every one in a queue the editor drains. One
    writer (the audio thread) and one reader (the editor's timer). */
class PunchHitMonitor
{
public:
    static constexpr int queueSize = 256;

    /** Forgets the windows and the running hit; the reports stay. */
    void reset (double sampleRate) noexcept;

    /** Runs the detector over one block of the lead's device channels, with the lead's linear
        noise-floor gain; reports new hits and peaks that grew. */
    void process (const float* const* channels, int channelCount, int frames, double sampleRate, float floorGain) noexcept;

    void post (int hitNumber, float linearPeak) noexcept;
    bool pop (PunchHitEvent& event) noexcept;
    PunchHitEvent last() const noexcept;

    // Detector state (audio thread)
    int monitoredLeadSlot = -1;
    double hitWindowSum = 0.0;
    float hitWindowPeak = 0.0f;
    int hitWindowFill = 0;
    float hitReference = 0.0f;
    bool inHit = false;
    bool hitReportPending = false;
    float hitPeak = 0.0f;
    float hitRms = 0.0f;
    int framesSinceHit = 0;
    int hitQuietFrames = 0;

    // Reports
    std::atomic<float> monitoredHitLevelDb { -100.0f };
    std::atomic<int> monitoredHitNumber { 0 };
    // Level bits in the low half (0xC2C80000 is -100.0f), hit number in the high half.
    std::atomic<std::uint64_t> lastMonitoredHit { 0xC2C80000u };
    std::array<PunchHitEvent, queueSize> punchHitQueue {};
    std::atomic<unsigned int> punchHitWriteCount { 0 }, punchHitReadCount { 0 };
};
} // namespace tanvo
