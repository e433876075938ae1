#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** Frame counts of a capture, derived from the device rate. */
struct CaptureTiming
{
    double sampleRate = 44100.0;
    int maxFrames = 0;
    int minFrames = 1;
    int preRollFrames = 1;
    float levelSmoothing = 0.0f;
};

/** A finished capture as the engine hands it over: its frames, where the trigger fell, and the
    layout and settings that were frozen when it began. */
struct FinishedCapture
{
    juce::AudioBuffer<float> buffer;
    int frames = 0;
    int triggerOffset = 0;
    SlotChannelLayout layout;
    ProcessingSettings settings;
};

/** The live capture engine: the capture buffer, the pre-roll ring, the write position and the
    end detection of one running capture. It belongs to the audio thread; another thread calls
    it only while it holds the audio callback off. The processor decides when a capture starts
    and what becomes of it; this class only records frames and says when the hit has ended. */
class CaptureEngine
{
public:
    /** Sizes the buffers for the device (allocates: not on the audio thread). */
    void prepare (const CaptureTiming& newTiming, int channels);

    /** Starts a capture with the ring's frames in front; offset -1 puts the trigger right after
        them. The layout and settings stay frozen until the capture ends. */
    void begin (int offset, const SlotChannelLayout& frozenLayout, const ProcessingSettings& frozenSettings);

    /** Frames the ring and a new capture take from each frame. */
    void setChannelCount (int channels) noexcept { channelCount = juce::jmax (1, channels); }
    int getChannelCount() const noexcept { return channelCount; }

    /** Linear floor gains of the slots and the end threshold, refreshed once per block. */
    void setFloorGains (const SlotGains& gains, float threshold) noexcept;

    void writePreRoll (const float* frame, int frameChannels) noexcept;

    enum class FrameResult
    {
        notWritten, // the buffer was full before this frame
        written,
        finished    // written, and the hit has ended
    };

    FrameResult writeFrame (const float* frame, int frameChannels, float allSlotLevel) noexcept;

    /** The largest level of a slot over its floor in this frame. */
    float levelOverFloor (const float* frame, int frameChannels, const SlotChannelLayout& layout) const noexcept;

    /** Ends the running capture's detection; the recorded frames stay until the next begin. */
    void stop() noexcept;
    /** Copies the recorded frames out, with the frozen layout and settings (allocates). */
    FinishedCapture takeFinished() const;
    /** Moves the capture buffer itself into the finished capture, with the frozen layout and
        settings; the engine is left without a buffer until it gets a spare. Allocation-free:
        the finished capture's buffer must be empty. */
    void handOver (FinishedCapture& finished) noexcept;
    /** Takes a cleared buffer of the prepared size in place of the one handed over. */
    void installSpare (juce::AudioBuffer<float>& spare) noexcept;
    /** True when a prepared engine has handed its buffer over and has no spare yet. */
    bool needsBuffer() const noexcept { return timing.maxFrames > 0 && captureBuffer.getNumSamples() == 0; }
    int getMaxFrames() const noexcept { return timing.maxFrames; }

    /** Back to idle: positions and end detection. */
    void reset() noexcept;
    /** Clears both buffers and restarts the ring. */
    void clearBuffers() noexcept;

    int framesWritten() const noexcept { return writePosition; }
    int getTriggerOffset() const noexcept { return triggerOffset; }
    const SlotChannelLayout& getLayout() const noexcept { return layout; }
    const ProcessingSettings& getSettings() const noexcept { return settings; }

    juce::AudioBuffer<float> captureBuffer;
    juce::AudioBuffer<float> preRollRing;
    /** Scratch for one frame, packed slot by slot as a layout says. */
    std::array<float, maxLayoutChannels> frame {};

private:
    void prepareEndRules() noexcept;

    CaptureTiming timing;
    int channelCount = 1;
    int preRollWriteIndex = 0;
    int writePosition = 0;
    int triggerOffset = 0;
    SlotChannelLayout layout;
    ProcessingSettings settings;
    SlotGains floorGains {};
    float endThreshold = 2.0f;
    float smoothedLevelRatio = 0.0f;
    int quietFrames = 0;
    bool endDetected = false;
    int postRollRemaining = 0;
    // The part of the buffer an earlier capture wrote, which the next begin clears.
    int dirtyFrames = 0;
    int dirtyChannels = 0;

    // The end rules of a running capture depend only on its frozen layout and settings.
    int quietLimitFrames = 1;     // 50 ms below the threshold ends the hit
    int postRollFrames = 1;       // the longest of pad, fade-outs and 10 ms
    int manualEndFrames = 0;      // the longest manual tail end after the trigger, 0 for none
};
} // namespace tanvo
