/*
 * Records one triggered capture frame by frame into a preallocated buffer and decides when it has
 * ended. Between captures writePreRoll() keeps the latest frames in a ring; begin() freezes layout
 * and settings and copies that ring to the front of the buffer. writeFrame() then appends until it
 * returns finished, which depends on the level over each slot's floor, a post-roll, manual ends
 * and the buffer length. The result leaves through takeFinished() as a copy, or through handOver()
 * as the buffer itself, after which installSpare() supplies the next one.
 */
#include "CaptureEngine.h"

namespace tanvo
{
void CaptureEngine::prepare (const CaptureTiming& newTiming, int channels)
{
    timing = newTiming;
    setChannelCount (channels);

    // Both buffers are given the largest channel count, so switching to another layout needs no
    // new allocation.
    for (auto [buffer, frames] : { std::pair { &captureBuffer, timing.maxFrames }, std::pair { &preRollRing, timing.preRollFrames } })
        if (buffer->getNumChannels() != maxLayoutChannels || buffer->getNumSamples() != frames)
            buffer->setSize (maxLayoutChannels, frames, false, true, false);

    // Storage kept from an earlier size may hold old frames anywhere.
    dirtyFrames = captureBuffer.getNumSamples();
    dirtyChannels = captureBuffer.getNumChannels();
}

void CaptureEngine::begin (int offset, const SlotChannelLayout& frozenLayout, const ProcessingSettings& frozenSettings)
{
    layout = frozenLayout;
    settings = frozenSettings;
    // Reads the layout and settings stored just above, so it must come after them. reset() then
    // puts writePosition at 0 before the ring is copied in.
    prepareEndRules();
    setChannelCount (layout.totalChannels);
    reset();

    // Only a device that was never prepared leaves the buffer at another size.
    if (captureBuffer.getNumChannels() < channelCount || captureBuffer.getNumSamples() != timing.maxFrames)
    {
        captureBuffer.setSize (maxLayoutChannels, timing.maxFrames);
        dirtyFrames = captureBuffer.getNumSamples();
        dirtyChannels = captureBuffer.getNumChannels();
    }

    // Only what an earlier capture wrote needs clearing, not the whole 5 s.
    for (int k = 0; k < juce::jmin (dirtyChannels, captureBuffer.getNumChannels()); ++k)
        captureBuffer.clear (k, 0, juce::jmin (dirtyFrames, captureBuffer.getNumSamples()));

    dirtyFrames = 0;
    dirtyChannels = channelCount;

    const auto ringLength = juce::jmin (preRollRing.getNumSamples(), timing.preRollFrames);
    const auto ringChannels = juce::jmin (channelCount, preRollRing.getNumChannels());

    for (int j = 0; j < ringLength && writePosition < captureBuffer.getNumSamples(); ++j)
    {
        // The write index points at the oldest frame, the next to be overwritten, so reading from
        // there restores time order: with 4 frames and index 1 the order is 1, 2, 3, 0.
        const auto from = (j + preRollWriteIndex) % timing.preRollFrames;

        for (int k = 0; k < ringChannels; ++k)
            captureBuffer.setSample (k, writePosition, preRollRing.getSample (k, from));

        ++writePosition;
    }

    dirtyFrames = writePosition;
    // An offset of -1 puts the trigger on the first frame after the pre-roll, so 480 copied frames
    // give 480. Other offsets are clamped into the buffer.
    triggerOffset = juce::jlimit (0, juce::jmax (captureBuffer.getNumSamples() - 1, 0), offset == -1 ? writePosition : offset);
}

// levelOverFloor() divides by these gains, so they must be above zero. The threshold is compared
// with that quotient and is therefore a multiple of the floor, not a level.
void CaptureEngine::setFloorGains (const SlotGains& gains, float threshold) noexcept
{
    floorGains = gains;
    endThreshold = threshold;
}

void CaptureEngine::writePreRoll (const float* frameData, int frameChannels) noexcept
{
    if (timing.preRollFrames <= 0 || preRollRing.getNumSamples() <= 0)
        return;

    const auto ringChannels = juce::jmin (channelCount, preRollRing.getNumChannels());

    // Channels the input lacks are written as silence; otherwise frames from an earlier round of
    // the ring would remain in them.
    for (int k = 0; k < ringChannels; ++k)
        preRollRing.setSample (k, preRollWriteIndex, k < frameChannels ? frameData[k] : 0.0f);

    preRollWriteIndex = (preRollWriteIndex + 1) % juce::jmin (timing.preRollFrames, preRollRing.getNumSamples());
}

CaptureEngine::FrameResult CaptureEngine::writeFrame (const float* frameData, int frameChannels, float allSlotLevel) noexcept
{
    if (writePosition + 1 > timing.maxFrames || captureBuffer.getNumSamples() < writePosition + 1)
        return FrameResult::notWritten;

    for (int k = 0; k < channelCount && k < captureBuffer.getNumChannels(); ++k)
        captureBuffer.setSample (k, writePosition, k < frameChannels ? frameData[k] : 0.0f);

    ++writePosition;
    dirtyFrames = juce::jmax (dirtyFrames, writePosition);
    dirtyChannels = juce::jmax (dirtyChannels, channelCount);

    auto ratio = levelOverFloor (frameData, frameChannels, layout);

    // Used when the layout's own channels give no level. The fixed floor of 0.0001 turns a level
    // of 0.002 into a ratio of 20.
    if (ratio <= 0.0f && allSlotLevel > 0.0f)
        ratio = allSlotLevel / 0.0001f;

    const auto a = timing.levelSmoothing;
    // Smooths the squares, not the ratios: with a = 0.9, a previous value of 10 and silence now,
    // the result is sqrt(90), about 9.49.
    smoothedLevelRatio = std::sqrt (ratio * ratio * (1.0f - a) + smoothedLevelRatio * smoothedLevelRatio * a);

    // Quiet frames must follow one another; a single louder frame starts the count again. The
    // minimum length includes the copied pre-roll.
    if (writePosition > timing.minFrames && endThreshold > smoothedLevelRatio)
        ++quietFrames;
    else
        quietFrames = 0;

    // Once detected, the end stays detected even if the sound returns. The detecting frame only
    // sets the post-roll, and the countdown starts with the next one.
    if (endDetected)
    {
        postRollRemaining = juce::jmax (0, postRollRemaining - 1);
    }
    else if (quietFrames >= quietLimitFrames)
    {
        endDetected = true;
        // Cut to the room left: with 100 frames free, a post-roll of 480 becomes 100.
        postRollRemaining = juce::jmin (postRollFrames, juce::jmax (timing.maxFrames - writePosition, 0));
    }

    // A manual end counts from the trigger and can only prolong the capture; passing it does not
    // finish one whose end is undetected. The buffer length still wins over it.
    const auto heldOpen = manualEndFrames > 0 && writePosition < triggerOffset + manualEndFrames;

    if (writePosition >= timing.maxFrames || (endDetected && postRollRemaining <= 0 && ! heldOpen))
        return FrameResult::finished;

    return FrameResult::written;
}

// Returns the ratio of the loudest slot, so one slot still sounding keeps the capture open.
// Channels at 0.3 and 0.4 have an RMS of about 0.354, which over a floor of 0.01 gives about 35.4.
float CaptureEngine::levelOverFloor (const float* frameData, int frameChannels, const SlotChannelLayout& frameLayout) const noexcept
{
    float best = 0.0f;

    for (int s = 0; s < maxSlots; ++s)
    {
        const auto first = frameLayout.channelStart[(size_t) s];
        const auto count = frameLayout.channelCount[(size_t) s];

        if (first < 0 || count <= 0)
            continue;

        double sum = 0.0;
        int counted = 0;

        for (int c = first; c < first + count && c < frameChannels; ++c)
        {
            sum += (double) frameData[c] * frameData[c];
            ++counted;
        }

        const auto rms = counted > 0 ? (float) std::sqrt (sum / counted) : 0.0f;
        best = juce::jmax (best, rms / floorGains[(size_t) s]);
    }

    return best;
}

// Clears the end detection but keeps writePosition and the audio, so the recorded frames can still
// be taken.
void CaptureEngine::stop() noexcept
{
    endDetected = false;
    postRollRemaining = 0;
    quietFrames = 0;
    smoothedLevelRatio = 0.0f;
}

FinishedCapture CaptureEngine::takeFinished() const
{
    FinishedCapture finished;
    finished.frames = writePosition;
    finished.triggerOffset = triggerOffset;
    finished.layout = layout;
    finished.settings = settings;
    finished.buffer.setSize (channelCount, writePosition);

    for (int k = 0; k < channelCount; ++k)
        finished.buffer.copyFrom (k, 0, captureBuffer, k, 0, writePosition);

    return finished;
}

// Moves the buffer out without copying. It keeps its full length, so finished.frames tells how
// much of it was recorded, unlike the trimmed copy from takeFinished().
void CaptureEngine::handOver (FinishedCapture& finished) noexcept
{
    finished.frames = writePosition;
    finished.triggerOffset = triggerOffset;
    finished.layout = layout;
    finished.settings = settings;
    finished.buffer = std::move (captureBuffer);
    dirtyFrames = 0;
    dirtyChannels = 0;
}

// The spare must be silent already: it is marked as having nothing to clear, so begin() would
// leave old frames in it. If its size does not fit, begin() allocates again.
void CaptureEngine::installSpare (juce::AudioBuffer<float>& spare) noexcept
{
    captureBuffer = std::move (spare);
    dirtyFrames = 0;
    dirtyChannels = 0;
}

void CaptureEngine::reset() noexcept
{
    stop();
    writePosition = 0;
    triggerOffset = 0;
}

void CaptureEngine::clearBuffers() noexcept
{
    for (auto* buffer : { &captureBuffer, &preRollRing })
        if (buffer->getNumSamples() > 0)
            buffer->clear();

    preRollWriteIndex = 0;
    dirtyFrames = 0;
}

// The longest fade and the latest manual end among the used slots set the rules for the whole
// capture, since the slots share one buffer.
void CaptureEngine::prepareEndRules() noexcept
{
    const auto fs = timing.sampleRate;
    int fadeMs = 10, manualEndMs = 0;

    for (int s = 0; s < maxSlots; ++s)
    {
        if (layout.channelCount[(size_t) s] <= 0)
            continue;

        const auto& tail = settings.slots[(size_t) s];
        fadeMs = juce::jmax (fadeMs, tail.fadeMs);

        if (tail.manual)
            manualEndMs = juce::jmax (manualEndMs, tail.endMs);
    }

    const auto padMs = juce::jlimit (0, 1000, settings.autoEndPadMs);
    // At 48 kHz the level must stay quiet for 2400 frames. A 10 ms fade with a 200 ms pad gives a
    // post-roll of 9600, as the longer one counts.
    quietLimitFrames = juce::jmax (1, (int) std::nearbyint (0.05 * fs));
    postRollFrames = juce::jmax (1, (int) std::nearbyint (juce::jmax (fadeMs, padMs) * fs / 1000.0));
    manualEndFrames = manualEndMs > 0 ? (int) std::nearbyint (manualEndMs * fs / 1000.0) : 0;
}
} // namespace tanvo
