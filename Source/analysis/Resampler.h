#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Offline sample-rate conversion of whole buffers with a windowed-sinc low-pass kernel.
    Holds no state between calls, so any thread may use it. */

/** Lowest and highest sample rate accepted, in Hz (both included). */
constexpr double resamplerMinimumRate = 8000.0;
constexpr double resamplerMaximumRate = 768000.0;

/** Number of sub-frame steps of the kernel table; the table holds one more phase than this. */
constexpr int resamplerPhaseSteps = 1024;

/** Cutoff of the low-pass filter as a fraction of the lower Nyquist frequency. */
double resamplerCutoff (double sourceRate, double destinationRate) noexcept;

/** Half width of the kernel in input frames; the kernel has 2 x halfWidth + 1 taps. */
int resamplerHalfWidth (double sourceRate, double destinationRate) noexcept;

/** Number of frames the output of a conversion has: the rounded scaled length, at least 1,
    or -1 when the rates or the length are out of range. */
juce::int64 resampledLength (int sourceFrames, double sourceRate, double destinationRate) noexcept;

/** Converts a whole buffer to the destination rate. Returns an empty buffer (no channels, no
    frames) when the source is empty, a rate is not finite or outside 8000..768000 Hz, or the
    output would be longer than 2147483647 frames. Rates closer than 0.5 Hz give an exact copy. */
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         double destinationRate);

/** Converts a stereo buffer and a mono companion of the same length together, in place, so
    the kernel is built and interpolated once for all three channels. Returns true without
    touching either buffer when the rates are closer than 0.5 Hz; returns false and leaves both
    as they were when the conversion fails. A buffer flagged as silent contributes zeros. */
bool resampleIfNeeded (juce::AudioBuffer<float>& stereo,
                       juce::AudioBuffer<float>& monoCompanion,
                       double sourceRate,
                       double destinationRate);
