#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Offline sample-rate conversion of whole buffers with a windowed-sinc low-pass kernel.
    Any thread may use it. The only state kept between calls is the kernel table of each filter,
    built on first use and shared read-only by every later call, on any thread. */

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

/** Instruction sets a conversion can run on. All of them give the same output, bit for bit:
    the vector ones compute several output frames, or several channels of one frame, side by
    side, each with the same operations in the same order as the one-frame-at-a-time scalar code. */
enum class ResamplerInstructionSet
{
    scalar,
    sse2,
    avx2,
    avx512
};

/** The instruction set's name, in lower case ("scalar", "sse2", "avx2", "avx512"). */
const char* resamplerInstructionSetName (ResamplerInstructionSet set) noexcept;

/** True when this processor can run the given instruction set. */
bool isResamplerInstructionSetSupported (ResamplerInstructionSet set) noexcept;

/** The instruction set conversions use: the widest one the processor supports. */
ResamplerInstructionSet defaultResamplerInstructionSet() noexcept;

/** Number of kernel tables built so far in this process. Each filter's table is built once and
    kept while it is among the recently used ones. */
juce::int64 resamplerKernelTablesBuilt() noexcept;

/** Builds the kernel table that conversions between these rates use, as the first of them would,
    so that a conversion the user waits on later finds it built: for a worker thread. Does nothing
    for rates closer than 0.5 Hz or outside 8000..768000 Hz. */
void prepareResampling (double sourceRate, double destinationRate);

/** Converts a whole buffer to the destination rate. Returns an empty buffer (no channels, no
    frames) when the source is empty, a rate is not finite or outside 8000..768000 Hz, or the
    output would be longer than 2147483647 frames. Rates closer than 0.5 Hz give an exact copy. */
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         double destinationRate);

/** As above on a chosen instruction set, for comparing them; one the processor lacks runs as
    scalar code. */
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         double destinationRate,
                                         ResamplerInstructionSet set);

/** As resampleBuffer, into the destination, whose memory is reused when it is large enough. */
void resampleInto (const juce::AudioBuffer<float>& source,
                   double sourceRate,
                   double destinationRate,
                   juce::AudioBuffer<float>& destination);

/** Converts a stereo buffer and a mono companion of the same length together, in place, so
    the kernel is built and interpolated once for all three channels. Returns true without
    touching either buffer when the rates are closer than 0.5 Hz; returns false and leaves both
    as they were when the conversion fails. A buffer flagged as silent contributes zeros. */
bool resampleIfNeeded (juce::AudioBuffer<float>& stereo,
                       juce::AudioBuffer<float>& monoCompanion,
                       double sourceRate,
                       double destinationRate);
