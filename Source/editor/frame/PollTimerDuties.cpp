/*
 * Computes what a 4 ms poll timer runs and shows: which duties are due, how far each small
 * animation has moved, and what follows a finished sampling run. Nothing here reads a clock; the
 * caller passes in the time or the number of ticks. The Punch classes split input from motion:
 * setLiveLevel() and onHit() take reports, while advance() and update() move the shown value.
 * NoiseFloorIndicator moves one fixed step per call, so its speed depends on how often it is
 * called.
 */
#include "editor/frame/PollTimerDuties.h"

#include <cmath>

namespace tanvo::editor
{
float approach (float value, float target, float factor, float snap) noexcept
{
    return approach (value, target, factor, factor, snap);
}

float approach (float value, float target, float upFactor, float downFactor, float snap) noexcept
{
    value += (target - value) * (target > value ? upFactor : downFactor);
    // The comparison is strict, so a snap of 0 never snaps and the caller needs its own cutoff.
    return std::abs (target - value) < snap ? target : value;
}

float smoothStep (float x) noexcept
{
    const auto a = juce::jlimit (0.0f, 1.0f, x);
    return (3.0f - 2.0f * a) * a * a;
}

bool PollCadence::paintDue (bool slowRan) noexcept
{
    // A slow pass skips the increment and restarts the count, so the fallback paint comes on the
    // fourth call after the last paint.
    if (! slowRan && ++ticksSincePaint < ticksPerSlowPass)
        return false;

    ticksSincePaint = 0;
    return true;
}

PollCadence::Tick PollCadence::next() noexcept
{
    Tick tick;

    if (++pass < ticksPerSlowPass)
        return tick;

    pass = 0;
    tick.slow = true;

    // These counters advance only on slow passes, so a period of 60 means 960 ms, 30 means 480 ms
    // and 240 means 3840 ms.
    auto due = [] (int& counter, int period)
    {
        if (++counter < period)
            return false;

        counter = 0;
        return true;
    };

    tick.checkUiScale = due (uiScalePasses, 60);
    tick.checkAudioRoutes = due (routePasses, 30);
    tick.checkPreset = due (presetPasses, 240);
    return tick;
}

float flashLevelAt (double elapsedMs) noexcept
{
    if (elapsedMs < 0.0 || elapsedMs >= 390.0)
        return 0.0f;

    // The two curves meet at 1 at 40 ms. The attack gives 0.875 at 20 ms, and the decay gives 0.25
    // at 215 ms.
    if (elapsedMs < 40.0)
        return (float) (1.0 - std::pow (1.0 - elapsedMs / 40.0, 3.0));

    return (float) std::pow (1.0 - (elapsedMs - 40.0) / 350.0, 2.0);
}

// Only schedules the repeats; the slider does not move until a tick() at least 300 ms later.
void ValueBoxRepeat::begin (juce::Slider& sliderToStep, int stepDirection, double nowMs)
{
    slider = &sliderToStep;
    direction = stepDirection < 0 ? -1 : 1;
    intervalMs = initialIntervalMs;
    nextMs = nowMs + firstRepeatDelayMs;
}

void ValueBoxRepeat::stop() noexcept
{
    slider = nullptr;
    direction = 0;
    nextMs = 0.0;
    intervalMs = initialIntervalMs;
}

void ValueBoxRepeat::tick (double nowMs, bool leftButtonDown)
{
    // The safe pointer also turns null when the slider is deleted, which ends the repeat.
    if (slider == nullptr)
        return;

    if (! leftButtonDown || ! slider->isEnabled())
    {
        stop();
        return;
    }

    if (nowMs < nextMs)
        return;

    const auto before = slider->getValue();
    slider->setValue (before + direction * juce::jmax (1.0, slider->getInterval()), juce::sendNotificationAsync);

    // The slider limits the value to its range, so an unchanged value means the end is reached.
    if (slider->getValue() == before)
    {
        stop();
        return;
    }

    // The waits after the first repeat run 88 ms, 77 ms and so on, reaching 30 ms at the tenth.
    // Counting from nowMs keeps a late tick from setting off a burst of catch-up steps.
    intervalMs = juce::jmax (30.0, intervalMs * 0.88);
    nextMs = nowMs + intervalMs;
}

void PunchLevelTrace::reset() noexcept
{
    *this = {};
}

bool PunchLevelTrace::advance (double nowMs) noexcept
{
    const auto before = shownDb;

    for (int segments = 0; segments < 2; ++segments)
    {
        const auto segmentDone = ! hasSegment || nowMs >= segmentStartMs + segmentLengthMs;

        // A new live level waits until the running segment is over, so a glide is never bent
        // midway.
        if (! segmentDone || liveDb == (hasSegment ? toDb : shownDb))
            break;

        // A new segment starts where the previous one ended, at the time it ended.
        fromDb = hasSegment ? toDb : shownDb;
        segmentStartMs = hasSegment ? segmentStartMs + segmentLengthMs : nowMs;
        toDb = liveDb;
        segmentLengthMs = toDb > fromDb ? 32.0 : 80.0;
        hasSegment = true;
    }

    if (hasSegment)
    {
        // May exceed 1 after the segment's end; smoothStep() clamps it, which holds the level at
        // toDb. Halfway from -60 to -20 it shows -40.
        const auto h = (float) ((nowMs - segmentStartMs) / segmentLengthMs);
        shownDb = fromDb + (toDb - fromDb) * smoothStep (h);
    }

    return shownDb != before;
}

void PunchHitMarker::onHit (int hitNumber, float levelDb, bool punchInMode, double nowMs) noexcept
{
    const auto newer = hitNumber != lastHitNumber;
    const auto expired = nowMs >= untilMs;

    // A new hit number flashes at any level; a repeated number must be louder than the last
    // flashed hit and arrive after its 400 ms hold.
    if (punchInMode && (newer || (levelDb > lastHitDb && expired)))
    {
        level = 1.0f;
        untilMs = nowMs + 400.0;
        lastHitDb = levelDb;
    }

    lastHitNumber = hitNumber;
}

void PunchHitMarker::update (bool punchInMode, double nowMs) noexcept
{
    if (! punchInMode)
        level = 0.0f;
    else if (nowMs > untilMs)
        level = juce::jmax (0.0f, 1.0f - (float) ((nowMs - untilMs) / 500.0));
}

void NoiseFloorIndicator::update (bool measuring, int selectedSlot, float shownValue) noexcept
{
    if (measuring)
    {
        stripCutout = approach (stripCutout, 1.0f, 0.42f, 0.0f);
        // The text waits for the cutout to open: from 0 the cutout reaches 0.42, 0.66 and 0.80, so
        // the text starts on the third pass.
        shhhOpacity = approach (shhhOpacity, stripCutout > 0.72f ? 1.0f : 0.0f, 0.18f, 0.0f);
    }
    else
    {
        shhhOpacity = approach (shhhOpacity, 0.0f, 0.24f, 0.0f);
        // The cutout stays open until the text has nearly gone, about 12 passes from full opacity,
        // then closes at the slower factor.
        stripCutout = approach (stripCutout, shhhOpacity > 0.04f ? 1.0f : 0.0f, 0.42f, 0.16f, 0.0f);
    }

    if (stripCutout < 0.01f) stripCutout = 0.0f;
    if (shhhOpacity < 0.01f) shhhOpacity = 0.0f;

    // Tested before the value, because another slot's different floor is not a change worth
    // emphasising.
    if (selectedSlot != lastSlot)
        noiseFloorEmphasis = 0.0f;
    else if (shownValue != lastShownValue)
        noiseFloorEmphasis = 1.0f;
    else if ((noiseFloorEmphasis *= 0.84f) < 0.02f)
        noiseFloorEmphasis = 0.0f;

    if ((learnGlow *= 0.78f) < 0.02f)
        learnGlow = 0.0f;

    lastSlot = selectedSlot;
    lastShownValue = shownValue;
}

SlotMeters::SlotMeters()
{
    levels.fill (-60.0f);
    peakHolds.fill (-60.0f);
}

float SlotMeters::update (int slot, float linearPeak, int ticks) noexcept
{
    const auto s = (size_t) tanvo::clampSlot (slot);
    // Silence is caught before log10, which has no finite result at 0. The returned level reaches
    // down to -100 dB, while the meters stop at -60.
    const auto levelDb = linearPeak <= 1.0e-9f ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 (linearPeak));
    const auto shown = juce::jmax (-60.0f, levelDb);

    if (shown >= levels[s])
        levels[s] = shown;
    else
        for (int tick = 0; tick < ticks; ++tick)
            levels[s] += (shown - levels[s]) * 0.16f;

    // An expired hold drops straight to the current level and starts again.
    if (shown >= peakHolds[s] || holdCounters[s] <= 0)
    {
        peakHolds[s] = shown;
        holdCounters[s] = peakHoldTicks;
    }
    else
    {
        holdCounters[s] -= juce::jmax (1, ticks);
    }

    return levelDb;
}

float samplingTargetProgress (const VirtualInstrumentStatus& status, bool autoPreRun) noexcept
{
    // The minimum of 1 avoids dividing by zero before a count is known. With 50 of 100 triggers
    // sent, the bar stands at 0.1 in the pre-run and 0.6 in the run after it, or 0.5 without one.
    const auto fraction = (float) status.triggersSent / (float) juce::jmax (1, status.triggerCount);

    if (status.preRunActive)
        return 0.2f * fraction;

    if (status.running)
        return autoPreRun ? 0.2f + 0.8f * fraction : fraction;

    return status.completed ? 1.0f : 0.0f;
}

SamplingRunEnd decideSamplingRunEnd (const juce::String& runMessage, bool silentOutputs, bool completed, bool stoppedByDevice,
                                     bool batchActive, bool customVelocityMap, int retriesSoFar)
{
    // Whatever else the run says, it ended because its device did.
    if (stoppedByDevice && ! completed)
        return batchActive ? SamplingRunEnd::pauseBatch : SamplingRunEnd::reportDeviceLost;

    // The retry depends on these words in the run's message, so rewording the message changes the
    // outcome.
    const auto noUsableAttack = runMessage.contains ("ATTACK") || runMessage.contains ("USABLE AUDIO")
                                || runMessage.contains ("BUILD THE MATRIX");

    // Must precede the message test below, which would otherwise catch these runs. Counts 0 to 2
    // retry; after that the overlay stays.
    if (batchActive && noUsableAttack && ! customVelocityMap && retriesSoFar < 3)
        return SamplingRunEnd::retryBatchKey;

    if (runMessage.isNotEmpty() || silentOutputs)
        return SamplingRunEnd::keepShowing;

    // A batch key that stopped short neither ends the batch nor leaves it waiting with nothing shown.
    if (batchActive)
        return completed ? SamplingRunEnd::showBatchReview : SamplingRunEnd::pauseBatch;

    return completed ? SamplingRunEnd::reportComplete : SamplingRunEnd::reportStopped;
}
} // namespace tanvo::editor
