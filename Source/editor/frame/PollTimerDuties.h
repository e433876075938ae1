#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

#include "processor/VirtualInstrumentStatus.h"
#include "session/SessionLimits.h"

namespace tanvo::editor
{
/** One step of an exponential approach: the value moves by the factor of its distance to the
    target and snaps to it once closer than the threshold. */
float approach (float value, float target, float factor, float snap) noexcept;
float approach (float value, float target, float upFactor, float downFactor, float snap) noexcept;

/** (3 - 2a) a^2 of a clamped to 0..1. */
float smoothStep (float x) noexcept;

/** The poll timer's ticks of 4 ms in one slow pass (16 ms). Animations timed in ticks advance by
    this many at once when the slow pass runs them. */
inline constexpr int ticksPerSlowPass = 4;

/** Which duties a 4 ms tick of the poll timer runs: every fourth tick the slow duties (16 ms);
    of those, every 60th the UI-scale check, every 30th the audio-route check and every 240th
    the preset check. */
class PollCadence
{
public:
    struct Tick
    {
        bool slow = false;
        bool checkUiScale = false;
        bool checkAudioRoutes = false;
        bool checkPreset = false;
    };

    Tick next() noexcept;

    /** Whether the windows are painted on this tick: right after a slow pass, and every
        ticksPerSlowPass-th tick while none runs (an operation): a display's pace, 16 ms. */
    bool paintDue (bool slowRan) noexcept;

private:
    int pass = 0, uiScalePasses = 0, routePasses = 0, presetPasses = 0;
    int ticksSincePaint = 0;
};

/** The cell flash: a 40 ms attack and a 350 ms decay; 0 from 390 ms on. */
float flashLevelAt (double elapsedMs) noexcept;

/** A header value box held at its - or + zone: repeats the step 300 ms after the press, then
    after 100 ms and 12 % faster each time down to 30 ms, until the button is released, the slider is disabled or the
    value stops changing at the end of its range. */
class ValueBoxRepeat
{
public:
    static constexpr double initialIntervalMs = 100.0;
    /** The first repeat waits longer, so that a click steps once. */
    static constexpr double firstRepeatDelayMs = 300.0;

    void begin (juce::Slider& slider, int direction, double nowMs);
    void stop() noexcept;
    void tick (double nowMs, bool leftButtonDown);

    bool isActive() const noexcept { return slider != nullptr; }
    double getIntervalMs() const noexcept { return intervalMs; }

private:
    juce::Component::SafePointer<juce::Slider> slider;
    int direction = 0;
    double nextMs = 0.0;
    double intervalMs = initialIntervalMs;
};

/** The level shown on the Punch guide: it glides to each new live level along a smoothstep over
    32 ms when rising and 80 ms when falling. */
class PunchLevelTrace
{
public:
    void reset() noexcept;
    void setLiveLevel (float dB) noexcept { liveDb = dB; }

    /** Moves the shown level on to now; true when it changed. */
    bool advance (double nowMs) noexcept;
    float getShownDb() const noexcept { return shownDb; }

private:
    float liveDb = -60.0f, shownDb = -60.0f, fromDb = -60.0f, toDb = -60.0f;
    double segmentStartMs = 0.0, segmentLengthMs = 0.0;
    bool hasSegment = false;
};

/** The Punch hit flash: 1 for 400 ms after a newer or louder hit, then falling to 0 over 500 ms. */
class PunchHitMarker
{
public:
    /** A hit report from the processor's queue, its level including the lead slot's gain. */
    void onHit (int hitNumber, float levelDb, bool punchInMode, double nowMs) noexcept;
    void update (bool punchInMode, double nowMs) noexcept;
    /** The range was reset: no flash and no last hit shown; a report of the same hit does not flash again. */
    void clearFlash() noexcept { level = 0.0f; untilMs = 0.0; lastHitDb = -100.0f; }

    float getLevel() const noexcept { return level; }
    float getLastHitDb() const noexcept { return lastHitDb; }

private:
    int lastHitNumber = -1;
    float lastHitDb = -100.0f;
    float level = 0.0f;
    double untilMs = 0.0;
};

/** The header strip's noise-floor emphasis values, moved every 16 ms. */
struct NoiseFloorIndicator
{
    float stripCutout = 0.0f, shhhOpacity = 0.0f, noiseFloorEmphasis = 0.0f, learnGlow = 0.0f;

    /** measuring: a live measurement of the selected slot runs; shownValue: the floor the strip shows. */
    void update (bool measuring, int selectedSlot, float shownValue) noexcept;

private:
    int lastSlot = -1;
    float lastShownValue = 0.0f;
};

/** Per-slot meters, timed in 4 ms ticks: the level rises at once and falls by 16 % of the
    distance per tick; the peak holds for 600 ticks (2.4 s). A pass that runs every few ticks
    advances them by its number of ticks. */
class SlotMeters
{
public:
    static constexpr int peakHoldTicks = 600;

    SlotMeters();

    /** Takes the slot's linear peak since the last pass; returns the level in dB (floor -100). */
    float update (int slot, float linearPeak, int ticks = 1) noexcept;

    float getLevelDb (int slot) const noexcept { return levels[(size_t) slot]; }
    float getPeakHoldDb (int slot) const noexcept { return peakHolds[(size_t) slot]; }

private:
    std::array<float, tanvo::maxSlots> levels, peakHolds;
    std::array<int, tanvo::maxSlots> holdCounters {};
};

/** The virtual-sampling overlay's bar: the pre-run fills the first 20 % when the run has one. */
float samplingTargetProgress (const VirtualInstrumentStatus& status, bool autoPreRun) noexcept;

/** What the poll timer does once a sampling run has ended. */
enum class SamplingRunEnd
{
    keepShowing,     // the run failed or found a routed output silent: the overlay stays with its BACK TO SETUP button
    retryBatchKey,   // no usable attack in a batch: sample the key again at a higher velocity floor
    showBatchReview, // a batch key completed
    pauseBatch,      // a batch key's run stopped short: the batch pauses, to sample the key again
    reportComplete,  // "VIRTUAL SAMPLING COMPLETE"
    reportStopped,   // "VIRTUAL SAMPLING STOPPED"
    reportDeviceLost // "AUDIO DEVICE LOST - VIRTUAL SAMPLING STOPPED"
};

/** runMessage: the run's report (empty when it went well); silentOutputs: the output check found
    a routed output silent (the realtime pre-run reports that with no message); completed: the run
    reached its end; stoppedByDevice: the audio device's end cut it short. */
SamplingRunEnd decideSamplingRunEnd (const juce::String& runMessage, bool silentOutputs, bool completed, bool stoppedByDevice,
                                     bool batchActive, bool customVelocityMap, int retriesSoFar);
} // namespace tanvo::editor
