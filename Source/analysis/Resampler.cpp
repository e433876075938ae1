#include "analysis/Resampler.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Every path must round exactly as the scalar code does: a fused multiply-add would change the
// last bit of the kernel or of a product, so contraction is switched off wherever the output is
// computed, whatever the target.
#define TANVO_RESAMPLER_EXACT __attribute__ ((optimize ("fp-contract=off")))
#define TANVO_RESAMPLER_INLINE inline __attribute__ ((always_inline))

#if defined(__x86_64__) || defined(__i386__)
 #define TANVO_RESAMPLER_X86 1
 #include <immintrin.h>
#else
 #define TANVO_RESAMPLER_X86 0
#endif

namespace
{
bool isAcceptedRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= resamplerMinimumRate && rate <= resamplerMaximumRate;
}

bool ratesAreEquivalent (double sourceRate, double destinationRate) noexcept
{
    return std::abs (sourceRate - destinationRate) < 0.5;
}

/** Most output frames computed side by side (AVX-512). */
constexpr int widestLanes = 16;

/** The kernel table of one filter. Phases 0..phaseSteps (the extra last one lets every frame
    interpolate between two neighbouring phases) of 2H + 1 taps are computed; each stored row
    holds phase p's taps and then, for the interpolation, each tap's difference to phase p + 1,
    rounded to float exactly as a frame would compute it. */
struct KernelTable
{
    explicit KernelTable (int halfWidthToUse)
        : halfWidth (halfWidthToUse),
          taps (2 * halfWidthToUse + 1),
          margin (taps + 2 * widestLanes),
          values ((size_t) (resamplerPhaseSteps * 2 * taps + 2 * margin), 0.0f)
    {
    }

    /** Phase p's taps; their differences to phase p + 1 follow at phaseRow (p) + taps. */
    float* phaseRow (int phase) noexcept { return values.data() + margin + (size_t) phase * (size_t) (2 * taps); }
    const float* phaseRow (int phase) const noexcept { return values.data() + margin + (size_t) phase * (size_t) (2 * taps); }

    const int halfWidth;
    const int taps;

    /** Zeros before the first row and after the last, so that the vector code can read whole
        vectors that start up to this many values before a row or end this many past the row
        after it (into lanes it masks). */
    const int margin;

private:
    std::vector<float> values;
};

std::atomic<juce::int64> kernelTablesBuilt { 0 };

/** Phase p of the filter: taps at distances (k - H) - p / phaseSteps input frames, computed in
    double and normalised to unit gain at 0 Hz, so a constant input stays constant. */
TANVO_RESAMPLER_EXACT void computePhase (double cutoff, int halfWidth, int p, std::vector<float>& row)
{
    const double pi = juce::MathConstants<double>::pi;
    const double width = (double) halfWidth;
    double sum = 0.0;

    for (size_t k = 0; k < row.size(); ++k)
    {
        const double x = (double) ((int) k - halfWidth) - (double) p / (double) resamplerPhaseSteps;
        const double window = std::abs (x) >= width
                                  ? 0.0
                                  : 0.42 + 0.5 * std::cos (pi * x / width) + 0.08 * std::cos (2.0 * pi * x / width);
        const double arg = x * cutoff * pi;
        const double sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
        const double value = sinc * cutoff * window;
        row[k] = (float) value;
        sum += value;
    }

    for (auto& value : row)
        value = (float) ((double) value / sum);
}

TANVO_RESAMPLER_EXACT std::shared_ptr<const KernelTable> buildKernelTable (double cutoff, int halfWidth)
{
    auto table = std::make_shared<KernelTable> (halfWidth);
    const int taps = table->taps;
    std::vector<float> phase ((size_t) taps), nextPhase ((size_t) taps);
    computePhase (cutoff, halfWidth, 0, phase);

    for (int p = 0; p < resamplerPhaseSteps; ++p)
    {
        computePhase (cutoff, halfWidth, p + 1, nextPhase);
        float* row = table->phaseRow (p);

        for (int k = 0; k < taps; ++k)
        {
            row[k] = phase[(size_t) k];
            row[taps + k] = nextPhase[(size_t) k] - phase[(size_t) k];
        }

        std::swap (phase, nextPhase);
    }

    ++kernelTablesBuilt;
    return table;
}

/** The tables of the recently used filters. A table costs milliseconds of sines and cosines to
    build (far more than converting a short buffer), and an export converts many files at one
    rate pair, so each is built once and shared read-only. A table in use stays alive after it
    leaves the cache. */
class KernelTableCache
{
public:
    std::shared_ptr<const KernelTable> tableFor (double cutoff, int halfWidth)
    {
        std::shared_ptr<Slot> slot;

        {
            const std::lock_guard<std::mutex> lock (mutex);

            for (auto it = slots.begin(); it != slots.end(); ++it)
            {
                if ((*it)->cutoff == cutoff && (*it)->halfWidth == halfWidth)
                {
                    slot = *it;
                    slots.splice (slots.begin(), slots, it);
                    break;
                }
            }

            if (slot == nullptr)
            {
                slot = std::make_shared<Slot> (cutoff, halfWidth);
                slots.push_front (slot);
                dropLeastRecentlyUsed();
            }
        }

        // Built outside the cache's lock, so a large table does not hold up other filters;
        // callers wanting this one wait for it. A failed build leaves the slot to be retried.
        const std::lock_guard<std::mutex> lock (slot->building);

        if (slot->table == nullptr)
            slot->table = buildKernelTable (slot->cutoff, slot->halfWidth);

        return slot->table;
    }

private:
    static constexpr size_t maximumTables = 16;
    static constexpr size_t maximumBytes = (size_t) 64 << 20;

    struct Slot
    {
        Slot (double c, int h) : cutoff (c), halfWidth (h) {}

        size_t bytes() const noexcept { return (size_t) resamplerPhaseSteps * (size_t) (4 * halfWidth + 2) * sizeof (float); }

        const double cutoff;
        const int halfWidth;
        std::mutex building;
        std::shared_ptr<const KernelTable> table; // guarded by building
    };

    /** Keeps the newest table whatever its size, and as many of the next as fit the limits. */
    void dropLeastRecentlyUsed()
    {
        size_t count = 0, bytes = 0;

        for (auto it = slots.begin(); it != slots.end();)
        {
            ++count;
            bytes += (*it)->bytes();

            if (count > 1 && (count > maximumTables || bytes > maximumBytes))
                it = slots.erase (it);
            else
                ++it;
        }
    }

    std::mutex mutex;
    std::list<std::shared_ptr<Slot>> slots;
};

std::shared_ptr<const KernelTable> kernelTableFor (double cutoff, int halfWidth)
{
    static KernelTableCache cache;
    return cache.tableFor (cutoff, halfWidth);
}

/** One whole-buffer conversion: the filter, the geometry and the channels. */
struct Conversion
{
    const KernelTable& table;
    double step;
    juce::int64 inFrames;
    int outFrames;
    int channels;
    const float* const* in;
    float* const* out;
};

/** Where output frame i falls in the input: the input frame at or before it, and the kernel
    phase and blend between the two neighbouring table phases. */
struct FramePosition
{
    juce::int64 whole;
    int phase;
    float blend;
};

TANVO_RESAMPLER_INLINE FramePosition framePosition (int i, double step) noexcept
{
    const double t = (double) i * step;
    const auto whole = (juce::int64) t;
    const double f = (t - (double) whole) * (double) resamplerPhaseSteps;
    const int phase = juce::jmin ((int) f, resamplerPhaseSteps - 1);
    return { whole, phase, (float) (f - (double) phase) };
}

/** One output frame on its own; also the vector paths' way with frames near either end. */
TANVO_RESAMPLER_EXACT void convertFrame (const Conversion& c, int i, float* kernel) noexcept
{
    const auto position = framePosition (i, c.step);
    const int halfWidth = c.table.halfWidth;
    const int taps = c.table.taps;

    // Taps that would read outside the input are left out, without renormalising.
    const auto firstTap = (int) juce::jmax ((juce::int64) halfWidth - position.whole, (juce::int64) 0);
    const auto lastTap = (int) juce::jlimit ((juce::int64) 0, (juce::int64) taps, c.inFrames - position.whole + halfWidth);

    if (firstTap >= lastTap)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            c.out[ch][i] = 0.0f;

        return;
    }

    const float* lower = c.table.phaseRow (position.phase);
    const float* difference = lower + taps;

    for (int k = firstTap; k < lastTap; ++k)
        kernel[k] = lower[k] + difference[k] * position.blend;

    // Input index of the first tap used; the tap k reads input[whole + k - halfWidth].
    const auto inputFirst = (size_t) (position.whole + firstTap - halfWidth);
    const int used = lastTap - firstTap;
    const float* weights = kernel + firstTap;

    for (int ch = 0; ch < c.channels; ++ch)
    {
        const float* samples = c.in[ch] + inputFirst;
        double sum = 0.0;

        for (int k = 0; k < used; ++k)
            sum += (double) (weights[k] * samples[k]);

        c.out[ch][i] = (float) sum;
    }
}

TANVO_RESAMPLER_EXACT void convertFrameByFrame (const Conversion& c, float* kernel) noexcept
{
    for (int i = 0; i < c.outFrames; ++i)
        convertFrame (c, i, kernel);
}

/** Scratch memory of one conversion on L lanes. */
struct LaneWorkspace
{
    LaneWorkspace (int lanesToUse, const KernelTable& table, double step)
        : lanes (lanesToUse),
          maximumShift ((int) std::ceil ((double) (lanes - 1) * step) + 2),
          kernels ((size_t) ((table.taps + maximumShift + lanes) * lanes), 0.0f),
          frameKernel ((size_t) table.taps, 0.0f)
    {
    }

    /** The output frames [first, second) that groups of L frames may convert: from the first
        whose kernel starts inside the input to the last whose kernel, rounded up to whole
        vectors of L steps, ends inside it. None when a group could spread past the table's
        margins (a very steep downsampling on wide lanes). */
    std::pair<int, int> groupedFrames (const Conversion& c) const noexcept
    {
        if (maximumShift + lanes > c.table.margin)
            return { 0, 0 };

        const int halfWidth = c.table.halfWidth;
        int first = 0, end = c.outFrames;

        while (first < end && framePosition (first, c.step).whole < halfWidth)
            ++first;

        while (end > first && framePosition (end - 1, c.step).whole + halfWidth + lanes >= c.inFrames)
            --end;

        return { first, end };
    }

    const int lanes;
    const int maximumShift;
    std::vector<float> kernels;     // step m's L weights at [m L, m L + L)
    std::vector<float> frameKernel; // for the frames converted one at a time
};

/** The output frames [first, second) whose kernels lie wholly inside the input. */
std::pair<int, int> interiorFrames (const Conversion& c) noexcept
{
    const int halfWidth = c.table.halfWidth;
    int first = 0, end = c.outFrames;

    while (first < end && framePosition (first, c.step).whole < halfWidth)
        ++first;

    while (end > first && framePosition (end - 1, c.step).whole - halfWidth + c.table.taps > c.inFrames)
        --end;

    return { first, end };
}

/** Scratch memory of one conversion with the channels side by side: a block's input frames,
    interleaved a vector of channels at a time, and the kernels of the frames summed at once. */
struct ChannelWorkspace
{
    ChannelWorkspace (const Conversion& c, int channelLanes, int channelFrames)
        : input ((size_t) inputFrames (c) * (size_t) ((c.channels + channelLanes - 1) / channelLanes * channelLanes), 0.0f),
          kernels ((size_t) (channelFrames * c.table.taps), 0.0f)
    {
    }

    /** The most input frames the kernels of a block's frames cover. */
    static int inputFrames (const Conversion& c) noexcept
    {
        return (int) std::ceil ((double) (blockFrames - 1) * c.step) + c.table.taps + 2;
    }

    static constexpr int blockFrames = 256;
    std::vector<float> input;
    std::vector<float> kernels;
};
} // namespace

#if TANVO_RESAMPLER_X86
// The same lane code, compiled once per instruction set. Each namespace gives it the vector
// types of its width, the float-to-double steps (which the compiler's generic vectors split
// into half-width pieces) and a transpose of L rows of L floats.
namespace
{
namespace fourLanes
{
constexpr int lanes = 4;
using Floats = __m128;
typedef std::int32_t Ints __attribute__ ((vector_size (16)));
typedef std::uint32_t Unsigned __attribute__ ((vector_size (16)));
typedef double Doubles __attribute__ ((vector_size (32)));

struct Sums
{
    __m128d low {}, high {};
};

TANVO_RESAMPLER_INLINE void addProducts (Sums& sums, Floats products) noexcept
{
    sums.low += _mm_cvtps_pd (products);
    sums.high += _mm_cvtps_pd (_mm_movehl_ps (products, products));
}

TANVO_RESAMPLER_INLINE void storeSums (float* destination, const Sums& sums) noexcept
{
    _mm_storeu_ps (destination, _mm_movelh_ps (_mm_cvtpd_ps (sums.low), _mm_cvtpd_ps (sums.high)));
}

TANVO_RESAMPLER_INLINE void transpose (Floats* rows) noexcept
{
    _MM_TRANSPOSE4_PS (rows[0], rows[1], rows[2], rows[3]);
}

constexpr int channelLanes = 4;
constexpr int channelFrames = 4; // two registers of sums each: eight of the sixteen
using ChannelFloats = __m128;
using ChannelSums = Sums;

TANVO_RESAMPLER_INLINE void addChannelProducts (ChannelSums& sums, ChannelFloats products) noexcept { addProducts (sums, products); }
TANVO_RESAMPLER_INLINE void storeChannelSums (float* destination, const ChannelSums& sums) noexcept { storeSums (destination, sums); }

#include "analysis/ResamplerLanes.inl"
#include "analysis/ResamplerChannelLanes.inl"
} // namespace fourLanes
} // namespace

#pragma GCC push_options
#pragma GCC target("avx2")
namespace
{
namespace eightLanes
{
constexpr int lanes = 8;
using Floats = __m256;
typedef std::int32_t Ints __attribute__ ((vector_size (32)));
typedef std::uint32_t Unsigned __attribute__ ((vector_size (32)));
typedef double Doubles __attribute__ ((vector_size (64)));

struct Sums
{
    __m256d low {}, high {};
};

TANVO_RESAMPLER_INLINE void addProducts (Sums& sums, Floats products) noexcept
{
    sums.low += _mm256_cvtps_pd (_mm256_castps256_ps128 (products));
    sums.high += _mm256_cvtps_pd (_mm256_extractf128_ps (products, 1));
}

TANVO_RESAMPLER_INLINE void storeSums (float* destination, const Sums& sums) noexcept
{
    _mm256_storeu_ps (destination, _mm256_set_m128 (_mm256_cvtpd_ps (sums.high), _mm256_cvtpd_ps (sums.low)));
}

TANVO_RESAMPLER_INLINE void transpose (Floats* rows) noexcept
{
    Floats pairs[8], quads[8];

    for (int r = 0; r < 8; r += 2)
    {
        pairs[r] = _mm256_unpacklo_ps (rows[r], rows[r + 1]);
        pairs[r + 1] = _mm256_unpackhi_ps (rows[r], rows[r + 1]);
    }

    for (int r = 0; r < 8; r += 4)
    {
        quads[r] = _mm256_shuffle_ps (pairs[r], pairs[r + 2], 0x44);
        quads[r + 1] = _mm256_shuffle_ps (pairs[r], pairs[r + 2], 0xee);
        quads[r + 2] = _mm256_shuffle_ps (pairs[r + 1], pairs[r + 3], 0x44);
        quads[r + 3] = _mm256_shuffle_ps (pairs[r + 1], pairs[r + 3], 0xee);
    }

    for (int r = 0; r < 4; ++r)
    {
        rows[r] = _mm256_permute2f128_ps (quads[r], quads[r + 4], 0x20);
        rows[r + 4] = _mm256_permute2f128_ps (quads[r], quads[r + 4], 0x31);
    }
}

constexpr int channelLanes = 4;
constexpr int channelFrames = 8;
using ChannelFloats = __m128;
using ChannelSums = __m256d;

TANVO_RESAMPLER_INLINE void addChannelProducts (ChannelSums& sums, ChannelFloats products) noexcept { sums += _mm256_cvtps_pd (products); }
TANVO_RESAMPLER_INLINE void storeChannelSums (float* destination, const ChannelSums& sums) noexcept { _mm_storeu_ps (destination, _mm256_cvtpd_ps (sums)); }

#include "analysis/ResamplerLanes.inl"
#include "analysis/ResamplerChannelLanes.inl"
} // namespace eightLanes
} // namespace
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace
{
namespace sixteenLanes
{
constexpr int lanes = 16;
using Floats = __m512;
typedef std::int32_t Ints __attribute__ ((vector_size (64)));
typedef std::uint32_t Unsigned __attribute__ ((vector_size (64)));
typedef double Doubles __attribute__ ((vector_size (128)));

struct Sums
{
    __m512d low {}, high {};
};

TANVO_RESAMPLER_INLINE void addProducts (Sums& sums, Floats products) noexcept
{
    sums.low += _mm512_cvtps_pd (_mm512_castps512_ps256 (products));
    sums.high += _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (products), 1)));
}

TANVO_RESAMPLER_INLINE void storeSums (float* destination, const Sums& sums) noexcept
{
    _mm256_storeu_ps (destination, _mm512_cvtpd_ps (sums.low));
    _mm256_storeu_ps (destination + 8, _mm512_cvtpd_ps (sums.high));
}

TANVO_RESAMPLER_INLINE void transpose (Floats* rows) noexcept
{
    Floats pairs[16], quads[16], halves[16];

    for (int r = 0; r < 16; r += 2)
    {
        pairs[r] = _mm512_unpacklo_ps (rows[r], rows[r + 1]);
        pairs[r + 1] = _mm512_unpackhi_ps (rows[r], rows[r + 1]);
    }

    // Each 128-bit lane then holds a 4 x 4 block, transposed.
    for (int r = 0; r < 16; r += 4)
    {
        quads[r] = _mm512_shuffle_ps (pairs[r], pairs[r + 2], 0x44);
        quads[r + 1] = _mm512_shuffle_ps (pairs[r], pairs[r + 2], 0xee);
        quads[r + 2] = _mm512_shuffle_ps (pairs[r + 1], pairs[r + 3], 0x44);
        quads[r + 3] = _mm512_shuffle_ps (pairs[r + 1], pairs[r + 3], 0xee);
    }

    // Then the blocks move: first within pairs of row groups, then across them.
    for (int r = 0; r < 4; ++r)
    {
        halves[r] = _mm512_shuffle_f32x4 (quads[r], quads[r + 4], 0x88);
        halves[r + 4] = _mm512_shuffle_f32x4 (quads[r], quads[r + 4], 0xdd);
        halves[r + 8] = _mm512_shuffle_f32x4 (quads[r + 8], quads[r + 12], 0x88);
        halves[r + 12] = _mm512_shuffle_f32x4 (quads[r + 8], quads[r + 12], 0xdd);
    }

    for (int r = 0; r < 4; ++r)
    {
        rows[r] = _mm512_shuffle_f32x4 (halves[r], halves[r + 8], 0x88);
        rows[r + 8] = _mm512_shuffle_f32x4 (halves[r], halves[r + 8], 0xdd);
        rows[r + 4] = _mm512_shuffle_f32x4 (halves[r + 4], halves[r + 12], 0x88);
        rows[r + 12] = _mm512_shuffle_f32x4 (halves[r + 4], halves[r + 12], 0xdd);
    }
}

constexpr int channelLanes = 8;
constexpr int channelFrames = 8;
using ChannelFloats = __m256;
using ChannelSums = __m512d;

TANVO_RESAMPLER_INLINE void addChannelProducts (ChannelSums& sums, ChannelFloats products) noexcept { sums += _mm512_cvtps_pd (products); }
TANVO_RESAMPLER_INLINE void storeChannelSums (float* destination, const ChannelSums& sums) noexcept { _mm256_storeu_ps (destination, _mm512_cvtpd_ps (sums)); }

#include "analysis/ResamplerLanes.inl"
#include "analysis/ResamplerChannelLanes.inl"
} // namespace sixteenLanes
} // namespace
#pragma GCC pop_options
#endif

namespace
{
#if TANVO_RESAMPLER_X86
/** True when vectors of channels side by side would be at least three quarters full: then
    they beat vectors of frames, whose kernels spread past one another at either end. */
bool fillsChannelVectors (int channels, int channelLanes) noexcept
{
    const int vectors = (channels + channelLanes - 1) / channelLanes;
    return channels >= channelLanes && 4 * channels >= 3 * vectors * channelLanes;
}

/** Converts with the channels side by side: the frames near the ends one at a time. */
template <typename Convert>
TANVO_RESAMPLER_EXACT void convertSideBySide (const Conversion& c, int channelLanes, int channelFrames, Convert&& convertInterior)
{
    const auto [first, end] = interiorFrames (c);
    std::vector<float> kernel ((size_t) c.table.taps);

    for (int frame = 0; frame < first; ++frame)
        convertFrame (c, frame, kernel.data());

    if (first < end)
    {
        ChannelWorkspace work (c, channelLanes, channelFrames);
        convertInterior (work, first, end);
    }

    for (int frame = juce::jmax (first, end); frame < c.outFrames; ++frame)
        convertFrame (c, frame, kernel.data());
}

/** Converts with the channels side by side when they fill the instruction set's vectors well;
    false, having done nothing, otherwise. */
bool convertSideBySide (const Conversion& c, ResamplerInstructionSet set)
{
    if (set == ResamplerInstructionSet::avx512 && fillsChannelVectors (c.channels, sixteenLanes::channelLanes))
        convertSideBySide (c, sixteenLanes::channelLanes, sixteenLanes::channelFrames,
                           [&c] (ChannelWorkspace& work, int first, int end) { sixteenLanes::convertAcrossChannels (c, work, first, end); });
    else if (set == ResamplerInstructionSet::avx2 && fillsChannelVectors (c.channels, eightLanes::channelLanes))
        convertSideBySide (c, eightLanes::channelLanes, eightLanes::channelFrames,
                           [&c] (ChannelWorkspace& work, int first, int end) { eightLanes::convertAcrossChannels (c, work, first, end); });
    else if (set == ResamplerInstructionSet::sse2 && fillsChannelVectors (c.channels, fourLanes::channelLanes))
        convertSideBySide (c, fourLanes::channelLanes, fourLanes::channelFrames,
                           [&c] (ChannelWorkspace& work, int first, int end) { fourLanes::convertAcrossChannels (c, work, first, end); });
    else
        return false;

    return true;
}
#endif

void convert (const Conversion& c, ResamplerInstructionSet set)
{
    if (! isResamplerInstructionSetSupported (set))
        set = ResamplerInstructionSet::scalar;

    if (set == ResamplerInstructionSet::scalar)
    {
        std::vector<float> kernel ((size_t) c.table.taps);
        convertFrameByFrame (c, kernel.data());
        return;
    }

#if TANVO_RESAMPLER_X86
    if (convertSideBySide (c, set))
        return;

    if (set == ResamplerInstructionSet::avx512)
    {
        LaneWorkspace work (sixteenLanes::lanes, c.table, c.step);
        sixteenLanes::convertInLanes (c, work);
    }
    else if (set == ResamplerInstructionSet::avx2)
    {
        LaneWorkspace work (eightLanes::lanes, c.table, c.step);
        eightLanes::convertInLanes (c, work);
    }
    else
    {
        LaneWorkspace work (fourLanes::lanes, c.table, c.step);
        fourLanes::convertInLanes (c, work);
    }
#endif
}
} // namespace

const char* resamplerInstructionSetName (ResamplerInstructionSet set) noexcept
{
    switch (set)
    {
        case ResamplerInstructionSet::scalar: return "scalar";
        case ResamplerInstructionSet::sse2:   return "sse2";
        case ResamplerInstructionSet::avx2:   return "avx2";
        case ResamplerInstructionSet::avx512: return "avx512";
    }

    return "unknown";
}

bool isResamplerInstructionSetSupported (ResamplerInstructionSet set) noexcept
{
    switch (set)
    {
        case ResamplerInstructionSet::scalar:
            return true;
#if TANVO_RESAMPLER_X86
        case ResamplerInstructionSet::sse2:
            return true;
        case ResamplerInstructionSet::avx2:
            return __builtin_cpu_supports ("avx2");
        case ResamplerInstructionSet::avx512:
            return __builtin_cpu_supports ("avx512f");
#else
        case ResamplerInstructionSet::sse2:
        case ResamplerInstructionSet::avx2:
        case ResamplerInstructionSet::avx512:
            return false;
#endif
    }

    return false;
}

ResamplerInstructionSet defaultResamplerInstructionSet() noexcept
{
    static const auto widest = []
    {
#if TANVO_RESAMPLER_X86
        __builtin_cpu_init();
#endif

        for (auto set : { ResamplerInstructionSet::avx512, ResamplerInstructionSet::avx2, ResamplerInstructionSet::sse2 })
            if (isResamplerInstructionSetSupported (set))
                return set;

        return ResamplerInstructionSet::scalar;
    }();

    return widest;
}

juce::int64 resamplerKernelTablesBuilt() noexcept
{
    return kernelTablesBuilt.load();
}

double resamplerCutoff (double sourceRate, double destinationRate) noexcept
{
    return 0.95 * juce::jmin (destinationRate / sourceRate, 1.0);
}

int resamplerHalfWidth (double sourceRate, double destinationRate) noexcept
{
    return (int) std::ceil (32.0 / resamplerCutoff (sourceRate, destinationRate));
}

juce::int64 resampledLength (int sourceFrames, double sourceRate, double destinationRate) noexcept
{
    if (sourceFrames <= 0 || ! isAcceptedRate (sourceRate) || ! isAcceptedRate (destinationRate))
        return -1;

    const double scaled = std::round ((double) sourceFrames * destinationRate / sourceRate);

    if (! (scaled <= (double) std::numeric_limits<int>::max()))
        return -1;

    return juce::jmax ((juce::int64) 1, (juce::int64) scaled);
}

void prepareResampling (double sourceRate, double destinationRate)
{
    if (resampledLength (1, sourceRate, destinationRate) >= 1 && ! ratesAreEquivalent (sourceRate, destinationRate))
        kernelTableFor (resamplerCutoff (sourceRate, destinationRate), resamplerHalfWidth (sourceRate, destinationRate));
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         double destinationRate)
{
    return resampleBuffer (source, sourceRate, destinationRate, defaultResamplerInstructionSet());
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         double destinationRate,
                                         ResamplerInstructionSet set)
{
    const int channels = source.getNumChannels();
    const int inFrames = source.getNumSamples();

    if (channels <= 0 || inFrames <= 0)
        return {};

    const auto outLength = resampledLength (inFrames, sourceRate, destinationRate);

    if (outLength < 1)
        return {};

    if (ratesAreEquivalent (sourceRate, destinationRate))
        return juce::AudioBuffer<float> (source);

    const auto table = kernelTableFor (resamplerCutoff (sourceRate, destinationRate),
                                       resamplerHalfWidth (sourceRate, destinationRate));
    juce::AudioBuffer<float> output (channels, (int) outLength);

    convert ({ *table, sourceRate / destinationRate, inFrames, (int) outLength, channels,
               source.getArrayOfReadPointers(), output.getArrayOfWritePointers() },
             set);
    return output;
}

void resampleInto (const juce::AudioBuffer<float>& source,
                   double sourceRate,
                   double destinationRate,
                   juce::AudioBuffer<float>& destination)
{
    const int channels = source.getNumChannels();
    const int inFrames = source.getNumSamples();
    const auto outLength = channels > 0 && inFrames > 0 ? resampledLength (inFrames, sourceRate, destinationRate) : -1;

    if (outLength < 1)
    {
        destination.setSize (0, 0);
        return;
    }

    if (ratesAreEquivalent (sourceRate, destinationRate))
    {
        destination.makeCopyOf (source, true);
        return;
    }

    const auto table = kernelTableFor (resamplerCutoff (sourceRate, destinationRate),
                                       resamplerHalfWidth (sourceRate, destinationRate));
    destination.setSize (channels, (int) outLength, false, false, true);

    // Every output frame is written, so the reused memory needs no clearing.
    convert ({ *table, sourceRate / destinationRate, inFrames, (int) outLength, channels,
               source.getArrayOfReadPointers(), destination.getArrayOfWritePointers() },
             defaultResamplerInstructionSet());
}

bool resampleIfNeeded (juce::AudioBuffer<float>& stereo,
                       juce::AudioBuffer<float>& monoCompanion,
                       double sourceRate,
                       double destinationRate)
{
    if (ratesAreEquivalent (sourceRate, destinationRate))
        return true;

    const int frames = stereo.getNumSamples();
    juce::AudioBuffer<float> packed (3, frames);
    packed.clear();

    // Missing channels or a shorter companion contribute zeros rather than reading past the end.
    if (! stereo.hasBeenCleared())
        for (int ch = 0; ch < juce::jmin (2, stereo.getNumChannels()); ++ch)
            packed.copyFrom (ch, 0, stereo, ch, 0, frames);

    if (! monoCompanion.hasBeenCleared() && monoCompanion.getNumChannels() > 0)
        packed.copyFrom (2, 0, monoCompanion, 0, 0, juce::jmin (frames, monoCompanion.getNumSamples()));

    auto converted = resampleBuffer (packed, sourceRate, destinationRate);
    const int newFrames = converted.getNumSamples();

    if (converted.getNumChannels() != 3 || newFrames <= 0)
        return false;

    stereo.setSize (2, newFrames, false, false, false);
    monoCompanion.setSize (1, newFrames, false, false, false);
    stereo.copyFrom (0, 0, converted, 0, 0, newFrames);
    stereo.copyFrom (1, 0, converted, 1, 0, newFrames);
    monoCompanion.copyFrom (0, 0, converted, 2, 0, newFrames);
    return true;
}
