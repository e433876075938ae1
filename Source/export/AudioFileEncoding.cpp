/*
 * Encodes float channels as WAV or AIFF bytes and writes them to a new file piece by piece. The
 * header is computed from the form and the frame count before any sample, so nothing is patched
 * afterwards. Integer samples go through the gains, a conversion to 32 bits and a cut to 16 or 24
 * bits; 32-bit WAV samples go through the gains alone. The vector loops repeat the scalar
 * arithmetic and hand their remainders on to it. EncodedAudioFile encodes the first piece on
 * construction, so the scratch buffer must keep it until writeTo, which encodes later pieces over
 * it.
 */
#include "export/AudioFileEncoding.h"
#include "platform/FileOperations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
 #include <emmintrin.h>
 #include <immintrin.h>
 #define TANVO_ENCODER_X86 1
#else
 #define TANVO_ENCODER_X86 0
#endif

// The integer of a sample is float -> double, times 2^31 - 1, plus 1.5 x 2^52, low 32 bits: the
// same operations as JUCE's writer, which no fused multiply-add may merge.
#define TANVO_ENCODER_EXACT __attribute__ ((optimize ("fp-contract=off")))

namespace tanvo::exportfiles
{
namespace
{
// RIFF with its size and WAVE take 12 bytes, the JUNK or ds64 chunk 36, an extensible fmt chunk 48
// and the data chunk's head 8. The plain form has 60 and 24 in the middle, with the same sum.
constexpr std::size_t wavHeaderBytes = 104;
// 12 bytes for FORM, 26 for the COMM chunk and 16 for the head of the SSND chunk.
constexpr std::size_t aiffHeaderBytes = 54;
// Frames converted at a time for one channel; it sets the size of the stack buffer in
// encodeIntegers, 1024 bytes.
constexpr int blockFrames = 256;
constexpr bool hostIsLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr double fullScale = 2147483647.0;
constexpr double roundingOffset = 6755399441055744.0; // 1.5 x 2^52: the sum's low word is the rounded value

//============================================================================== header bytes
void putLittle (std::uint8_t*& out, std::uint64_t value, int bytes) noexcept
{
    // Shifts make the result independent of the host's byte order: 0x1234 in two bytes becomes 34
    // 12. The caller's pointer moves past what was written.
    for (int i = 0; i < bytes; ++i)
        *out++ = (std::uint8_t) (value >> (8 * i));
}

void putBig (std::uint8_t*& out, std::uint64_t value, int bytes) noexcept
{
    // Counts down so that the highest byte goes first: 0x1234 becomes 12 34.
    for (int i = bytes; --i >= 0;)
        *out++ = (std::uint8_t) (value >> (8 * i));
}

void putTag (std::uint8_t*& out, const char* tag) noexcept
{
    // Exactly four characters are copied, without the terminating zero, so a tag must have at
    // least four.
    std::memcpy (out, tag, 4);
    out += 4;
}

/** The speaker mask JUCE gives 3 to 8 channels; 0 (none) for mono, stereo and more than 8. */
std::uint32_t wavChannelMask (int channels) noexcept
{
    // Bit n is JUCE's channel type n + 1 (left 1, right 2, centre 3, LFE 4, leftSurround 5,
    // rightSurround 6, leftCentre 7, rightCentre 8, leftSurroundRear 13, rightSurroundRear 14).
    switch (channels)
    {
        case 3: return 0x7;    // left, right, centre
        case 4: return 0x33;   // left, right, leftSurround, rightSurround
        case 5: return 0x37;   // + centre
        case 6: return 0x3f;   // + LFE
        case 7: return 0xf7;   // left, right, centre, leftSurround, rightSurround, leftCentre, rightCentre
        case 8: return 0xff;   // + LFE
        // With 0, writeWavHeader keeps the 16-byte fmt chunk unless the data needs RF64.
        default: return 0;
    }
}

void writeWavHeader (const AudioFileForm& form, std::uint64_t frames, std::uint8_t* out) noexcept
{
    const auto channels = (std::uint64_t) form.channels;
    const auto bits = (std::uint64_t) form.bits;
    const std::uint64_t bytesPerFrame = channels * bits / 8;
    const std::uint64_t dataSize = bytesPerFrame * frames;
    const auto mask = wavChannelMask (form.channels);
    // From 4 GiB on, the data size no longer fits the 32-bit field of the data chunk.
    const bool rf64 = dataSize >= 0x100000000ull;
    const bool extensible = rf64 || mask != 0;

    // Everything after the first 8 bytes of the file: the fixed terms add up to 96, the 104 header
    // bytes less 8. Nine data bytes give 96 + 9 + 1 = 106.
    std::uint64_t riffSize = 4 + 8 + 40 + 8 + dataSize + (dataSize & 1) + 8 + 28;
    riffSize += riffSize & 1;

    putTag (out, rf64 ? "RF64" : "RIFF");
    // All ones tells the reader of an RF64 file to take the size from the ds64 chunk.
    putLittle (out, rf64 ? 0xffffffffu : riffSize, 4);
    putTag (out, "WAVE");

    if (rf64)
    {
        putTag (out, "ds64");
        // 28 bytes: the 64-bit RIFF and data sizes, a 64-bit sample count left at 0 and a 32-bit
        // table length of 0.
        putLittle (out, 28, 4);
        putLittle (out, riffSize, 8);
        putLittle (out, dataSize, 8);
        putLittle (out, 0, 8);
        putLittle (out, 0, 4);
    }
    else
    {
        // Padding that keeps the header one size whether it becomes RF64 or not.
        const std::size_t junk = 28 + (extensible ? 0 : 24);
        // With 28 the chunk is as long as ds64; the extra 24 make up for the plain fmt chunk being
        // 16 bytes instead of 40.
        putTag (out, "JUNK");
        putLittle (out, junk, 4);
        std::memset (out, 0, junk);
        out += junk;
    }

    putTag (out, "fmt ");
    putLittle (out, extensible ? 40 : 16, 4);
    // 0xfffe marks the extensible form, whose real code follows below; 1 is integer PCM and 3 is
    // float, so 32 bits mean float here, as in encodeAudioFrames.
    putLittle (out, extensible ? 0xfffe : (form.bits < 32 ? 1 : 3), 2);
    putLittle (out, channels, 2);
    putLittle (out, (std::uint32_t) (int) form.sampleRate, 4);
    // Bytes per second: stereo at 24 bits and 48000 Hz gives 6 x 48000 = 288000.
    putLittle (out, (std::uint32_t) (int) ((double) bytesPerFrame * form.sampleRate), 4);
    putLittle (out, bytesPerFrame, 2);
    putLittle (out, bits, 2);

    if (extensible)
    {
        static const std::uint8_t guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // The extension's size: 2 bytes of valid bits, 4 of speaker mask and 16 of sub-format,
        // which is the 4-byte code followed by guidTail.
        putLittle (out, 22, 2);
        putLittle (out, bits, 2);
        putLittle (out, mask, 4);
        putLittle (out, form.bits < 32 ? 1 : 3, 4);
        std::memcpy (out, guidTail, sizeof (guidTail));
        out += sizeof (guidTail);
    }

    putTag (out, "data");
    putLittle (out, rf64 ? 0xffffffffu : dataSize, 4);
}

/** The sample rate as the 80-bit extended number of the COMM chunk, as JUCE writes it: the
    integer part only, its mantissa in 32 bits. */
void putAiffRate (std::uint8_t*& out, double sampleRate) noexcept
{
    // Bytes not set below stay 0, among them the low half of the mantissa.
    std::uint8_t bytes[10] = {};

    // Rates up to 1, zero and negative ones included, are written as 1.0.
    if (sampleRate <= 1)
    {
        bytes[0] = 0x3f;
        bytes[1] = 0xff;
        bytes[2] = 0x80;
    }
    else
    {
        std::uint32_t mask = 0x40000000;
        bytes[0] = 0x40;

        if (sampleRate >= (double) mask)
        {
            bytes[1] = 0x1d;
        }
        else
        {
            const auto n = (std::uint32_t) (int) sampleRate;
            int i = 0;

            // Finds the highest set bit, counted down from bit 30. 48000 is 0xbb80 with bit 15 on
            // top, so i ends at 15.
            for (; i <= 32; ++i, mask >>= 1)
                if ((n & mask) != 0)
                    break;

            // Moves the highest set bit to bit 31, because the extended format stores its leading
            // 1. 48000 shifted by 16 gives 0xbb800000.
            const auto shifted = i + 1 < 32 ? n << (i + 1) : 0u;
            // With the 0x40 before it, 29 - 15 = 14 makes the exponent 0x400e, which stands for
            // 2^15. The bytes for 48000 are then 40 0e bb 80 and zeros.
            bytes[1] = (std::uint8_t) (29 - i);
            bytes[2] = (std::uint8_t) (shifted >> 24);
            bytes[3] = (std::uint8_t) (shifted >> 16);
            bytes[4] = (std::uint8_t) (shifted >> 8);
            bytes[5] = (std::uint8_t) shifted;
        }
    }

    std::memcpy (out, bytes, sizeof (bytes));
    out += sizeof (bytes);
}

void writeAiffHeader (const AudioFileForm& form, std::uint64_t frames, std::uint8_t* out) noexcept
{
    // Narrowing to 32 bits loses nothing only for sizes that audioFileCanHold accepts, so that
    // check must come first.
    auto audioBytes = (std::uint32_t) audioFileDataSize (form, frames);
    audioBytes += audioBytes & 1;

    putTag (out, "FORM");
    // The file without its first 8 bytes: nine data bytes are rounded up to 10, and 54 + 10 - 8 =
    // 56.
    putBig (out, (std::uint32_t) aiffHeaderBytes + audioBytes - 8, 4);
    putTag (out, "AIFF");
    putTag (out, "COMM");
    // Two bytes of channels, four of frames, two of bits and ten of rate.
    putBig (out, 18, 4);
    putBig (out, (std::uint64_t) form.channels, 2);
    putBig (out, (std::uint32_t) frames, 4);
    putBig (out, (std::uint64_t) form.bits, 2);
    putAiffRate (out, form.sampleRate);
    putTag (out, "SSND");
    // The 8 more bytes are the offset and block size fields, both written as 0 next.
    putBig (out, audioBytes + 8, 4);
    putBig (out, 0, 8);
}

//============================================================================== samples
/** AudioBuffer::applyGain's rule for one sample. */
inline float applyGain (float sample, float gain) noexcept
{
    // A zero gain gives 0 even for an infinite or NaN sample, where a multiplication would give
    // NaN.
    return gain == 1.0f ? sample : (gain == 0.0f ? 0.0f : sample * gain);
}

/** JUCE's writer's integer of a float sample: clipped at full scale, otherwise rounded to the
    nearest (ties to even) at 32-bit resolution. */
TANVO_ENCODER_EXACT inline std::int32_t toInt32 (float sample) noexcept
{
    const double value = sample;

    // Clipping comes before the scaling, because the low 32 bits of a larger value would wrap
    // around. -1 becomes the lowest integer, one below what scaling alone would give.
    if (value <= -1.0)
        return std::numeric_limits<std::int32_t>::min();

    if (value >= 1.0)
        return std::numeric_limits<std::int32_t>::max();

    const double scaled = value * fullScale;
    // At this size a double has steps of 1, so the addition itself rounds, and the low word is the
    // two's complement integer for negative values too. 0.5 scales to 1073741823.5 and comes out
    // as 1073741824, the even neighbour. A fused multiply-add would skip the rounding of the
    // product.
    const double sum = scaled + roundingOffset;
    std::uint64_t bits;
    std::memcpy (&bits, &sum, sizeof (bits));
    return (std::int32_t) (std::uint32_t) bits;
}

#if TANVO_ENCODER_X86
 #pragma GCC push_options
 #pragma GCC target("avx2")
/** toInt32 of the samples after the gains, neither of them 0, eight at a time: the SSE2 code's
    operations on four doubles per instruction. Returns how many samples it converted. */
TANVO_ENCODER_EXACT int convertToInt32InEights (const float* source, float preGain, float gain, int count,
                                                std::int32_t* destination) noexcept
{
    // The gains stay two separate multiplications, each rounded to float as in the scalar code;
    // one multiplication by their product could differ in the last bit.
    const bool multiplyFirst = preGain != 1.0f;
    const bool multiply = gain != 1.0f;
    const __m256 preGains = _mm256_set1_ps (preGain);
    const __m256 gains = _mm256_set1_ps (gain);
    const __m256 low = _mm256_set1_ps (-1.0f), high = _mm256_set1_ps (1.0f);
    const __m256d scale = _mm256_set1_pd (fullScale), offset = _mm256_set1_pd (roundingOffset);
    const __m256i lowest = _mm256_set1_epi32 (std::numeric_limits<std::int32_t>::min());
    const __m256i highest = _mm256_set1_epi32 (std::numeric_limits<std::int32_t>::max());
    const __m256i lowWords = _mm256_setr_epi32 (0, 2, 4, 6, 1, 3, 5, 7);

    // Each double lane's low 32 bits, gathered into the low half.
    const auto rounded = [&] (__m128 value)
    {
        const __m256d sum = _mm256_add_pd (_mm256_mul_pd (_mm256_cvtps_pd (value), scale), offset);
        return _mm256_permutevar8x32_epi32 (_mm256_castpd_si256 (sum), lowWords);
    };

    int i = 0;

    // Leaves up to 7 samples to the caller: of 15, this loop takes 8, the SSE2 loop 4 and the
    // scalar loop 3.
    for (; i + 8 <= count; i += 8)
    {
        __m256 samples = _mm256_loadu_ps (source + i);

        if (multiplyFirst)
            samples = _mm256_mul_ps (samples, preGains);

        if (multiply)
            samples = _mm256_mul_ps (samples, gains);

        // A float compares with -1 and 1 as its double does; a NaN is neither below nor above.
        const __m256i below = _mm256_castps_si256 (_mm256_cmp_ps (samples, low, _CMP_LE_OQ));
        const __m256i above = _mm256_castps_si256 (_mm256_cmp_ps (samples, high, _CMP_GE_OQ));
        // 0x20 joins the low halves of both results, which hold samples 0 to 3 and 4 to 7, so the
        // order is kept.
        const __m256i inside = _mm256_permute2x128_si256 (rounded (_mm256_castps256_ps128 (samples)),
                                                          rounded (_mm256_extractf128_ps (samples, 1)), 0x20);
        // The low word of an out-of-range sum is meaningless, so the masks replace it; no sample
        // can be in both.
        const __m256i clipped = _mm256_blendv_epi8 (_mm256_blendv_epi8 (inside, lowest, below), highest, above);
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (destination + i), clipped);
    }

    return i;
}
 #pragma GCC pop_options
#endif

/** toInt32 of count samples after the gains, preGain first. */
TANVO_ENCODER_EXACT void convertToInt32 (const float* source, float preGain, float gain, int count, std::int32_t* destination,
                                         EncoderInstructionSet set) noexcept
{
    int i = 0;

   #if TANVO_ENCODER_X86
    // A zero gain is left out, since multiplying by it would turn infinite samples into NaN.
    // Otherwise i tells the loops below where to go on.
    if (set == EncoderInstructionSet::avx2 && gain != 0.0f && preGain != 0.0f)
        i = convertToInt32InEights (source, preGain, gain, count, destination);
   #else
    juce::ignoreUnused (set);
   #endif

   #if defined(__SSE2__)
    const bool multiplyFirst = preGain != 1.0f;
    const bool multiply = gain != 1.0f;
    const __m128 preGains = _mm_set1_ps (preGain);
    const __m128 gains = _mm_set1_ps (gain);
    const __m128d low = _mm_set1_pd (-1.0), high = _mm_set1_pd (1.0);
    const __m128d scale = _mm_set1_pd (fullScale), offset = _mm_set1_pd (roundingOffset);
    const __m128i lowest = _mm_set1_epi32 (std::numeric_limits<std::int32_t>::min());
    const __m128i highest = _mm_set1_epi32 (std::numeric_limits<std::int32_t>::max());

    // Two doubles per half; each lane's low 32 bits are taken, like the union in JUCE's rounding.
    const auto half = [&] (__m128d value, __m128i& rounded, __m128i& below, __m128i& above)
    {
        const __m128d sum = _mm_add_pd (_mm_mul_pd (value, scale), offset);
        // Picks words 0 and 2, the low halves of the two doubles. For the comparisons either half
        // would do, as a mask fills its whole lane.
        rounded = _mm_shuffle_epi32 (_mm_castpd_si128 (sum), _MM_SHUFFLE (2, 0, 2, 0));
        below = _mm_shuffle_epi32 (_mm_castpd_si128 (_mm_cmple_pd (value, low)), _MM_SHUFFLE (2, 0, 2, 0));
        above = _mm_shuffle_epi32 (_mm_castpd_si128 (_mm_cmpge_pd (value, high)), _MM_SHUFFLE (2, 0, 2, 0));
    };

    // A zero gain is left to the scalar code, which makes the samples zero as applyGain does.
    if (gain != 0.0f && preGain != 0.0f)
    {
        for (; i + 4 <= count; i += 4)
        {
            __m128 samples = _mm_loadu_ps (source + i);

            if (multiplyFirst)
                samples = _mm_mul_ps (samples, preGains);

            if (multiply)
                samples = _mm_mul_ps (samples, gains);

            __m128i r0, b0, a0, r1, b1, a1;
            half (_mm_cvtps_pd (samples), r0, b0, a0);
            // The conversion takes only the two lower floats, so samples 2 and 3 are moved down
            // first.
            half (_mm_cvtps_pd (_mm_movehl_ps (samples, samples)), r1, b1, a1);

            const __m128i rounded = _mm_unpacklo_epi64 (r0, r1);
            const __m128i below = _mm_unpacklo_epi64 (b0, b1);
            const __m128i above = _mm_unpacklo_epi64 (a0, a1);
            // Clears the clipped lanes, so that the limits can be merged in with a plain OR; SSE2
            // has no blend instruction.
            const __m128i inside = _mm_andnot_si128 (_mm_or_si128 (below, above), rounded);
            const __m128i clipped = _mm_or_si128 (_mm_and_si128 (below, lowest), _mm_and_si128 (above, highest));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), _mm_or_si128 (inside, clipped));
        }
    }
   #endif

    // Takes the samples left over by the vector loops, or all of them when a gain is 0 or there is
    // no SSE2.
    for (; i < count; ++i)
        destination[i] = toInt32 (applyGain (applyGain (source[i], preGain), gain));
}

#if TANVO_ENCODER_X86
 #pragma GCC push_options
 #pragma GCC target("avx2")
/** Mono 24-bit samples, four per instruction: the top three bytes of each value, in the file's
    byte order, stored 16 bytes at a time; the 4 bytes past each 12 are overwritten next. Stops
    while at least two samples remain, so that no store reaches past the last sample. Returns
    how many samples it stored. */
int storeMono24InFours (const std::int32_t* values, int count, bool bigEndian, std::uint8_t* out) noexcept
{
    // Each value's lowest byte, at index 0, 4, 8 or 12, is left out; -1 puts a zero into the last
    // four places. 0x12345678 becomes 12 34 56 in big-endian order and 56 34 12 in little-endian
    // order.
    const __m128i order = bigEndian ? _mm_setr_epi8 (3, 2, 1, 7, 6, 5, 11, 10, 9, 15, 14, 13, -1, -1, -1, -1)
                                    : _mm_setr_epi8 (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    int i = 0;

    // A store covers 16 bytes: six samples have 18, while five would have only 15.
    for (; i + 6 <= count; i += 4, out += 12)
    {
        const __m128i packed = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (values + i)), order);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), packed);
    }

    return i;
}
 #pragma GCC pop_options
#endif

template <int bytes, bool bigEndian>
inline void storeSample (std::uint8_t* out, std::uint32_t value) noexcept
{
    // Expects the value already shifted down, so that its wanted bits are the lowest 8 x bytes.
    for (int k = 0; k < bytes; ++k)
        out[k] = (std::uint8_t) (value >> (8 * (bigEndian ? bytes - 1 - k : k)));
}

/** Integer samples: the top 16 or 24 bits of each converted value. */
template <int bytes, bool bigEndian>
void encodeIntegers (const EncoderSource& source, int channels, int firstFrame, int frames, std::uint8_t* destination,
                     EncoderInstructionSet set) noexcept
{
    // 16 for two bytes and 8 for three. The shift cuts without rounding again: 0.5, converted to
    // 1073741824, becomes 16384 or 4194304.
    constexpr int shift = 32 - 8 * bytes;
    const auto stride = (std::size_t) channels * bytes;
    std::int32_t block[blockFrames];

    for (int done = 0; done < frames; done += blockFrames)
    {
        const int count = std::min (blockFrames, frames - done);
        auto* frameBytes = destination + (std::size_t) done * stride;

        // The channels must go in rising order, because a 4-byte store for one channel spills into
        // the next channel's bytes, which are then written over.
        for (int ch = 0; ch < channels; ++ch)
        {
            convertToInt32 (source.channels[ch] + firstFrame + done, source.preGain, source.gain, count, block, set);
            auto* out = frameBytes + (std::size_t) ch * bytes;
            int i = 0;

            if constexpr (bytes == 3 && hostIsLittleEndian)
            {
                // A 4-byte store is one instruction; its extra byte is the first of the next
                // channel in the frame, or of the next mono frame, which is stored after it.
                // Never for the last channel of several (the next frame is stored already), nor
                // for the very last mono frame (its extra byte lies past the samples).
                const int wide = ch < channels - 1 ? count : (channels == 1 ? (done + count == frames ? count - 1 : count) : 0);

               #if TANVO_ENCODER_X86
                if (channels == 1 && set == EncoderInstructionSet::avx2)
                {
                    i = storeMono24InFours (block, count, bigEndian, out);
                    // Both i and out move on together, so the loops below continue at the first
                    // sample not yet stored.
                    out += (std::size_t) i * stride;
                }
               #endif

                for (; i < wide; ++i, out += stride)
                {
                    // For 0x12345678 the memory gets 12 34 56 78 in the swapped case and 56 34 12
                    // 00 otherwise; the fourth byte is the one written over later. Both hold for a
                    // little-endian host only, hence the condition above.
                    const auto word = bigEndian ? __builtin_bswap32 ((std::uint32_t) block[i]) : (std::uint32_t) block[i] >> 8;
                    std::memcpy (out, &word, 4);
                }
            }

            // Byte by byte for what the wide stores must not touch, and for all 16-bit samples.
            for (; i < count; ++i, out += stride)
                storeSample<bytes, bigEndian> (out, (std::uint32_t) (block[i] >> shift));
        }
    }
}

/** 32-bit float WAV: each sample's bits after the gain. */
void encodeFloats (const EncoderSource& source, int channels, int firstFrame, int frames, std::uint8_t* destination) noexcept
{
    const auto stride = (std::size_t) channels * 4;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = source.channels[ch] + firstFrame;
        auto* out = destination + (std::size_t) ch * 4;

        for (int i = 0; i < frames; ++i, out += stride)
        {
            // There is no clipping here: samples beyond full scale keep their value in a float
            // file.
            const float value = applyGain (applyGain (samples[i], source.preGain), source.gain);
            std::uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            // Storing by shifts gives little-endian bytes on any host.
            storeSample<4, false> (out, bits);
        }
    }
}
} // namespace

//==============================================================================
std::size_t audioFileHeaderSize (const AudioFileForm& form) noexcept
{
    return form.aiff ? aiffHeaderBytes : wavHeaderBytes;
}

std::uint64_t audioFileDataSize (const AudioFileForm& form, std::uint64_t frames) noexcept
{
    // Multiplied in 64 bits before the division, so long files do not overflow; the pad byte is
    // not counted.
    return (std::uint64_t) form.channels * (std::uint64_t) form.bits / 8 * frames;
}

std::uint64_t audioFileSize (const AudioFileForm& form, std::uint64_t frames) noexcept
{
    const auto data = audioFileDataSize (form, frames);
    // An odd data size gets one pad byte: three mono frames of 24 bits in WAV take 104 + 9 + 1 =
    // 114 bytes.
    return audioFileHeaderSize (form) + data + (data & 1);
}

bool audioFileCanHold (const AudioFileForm& form, std::uint64_t frames) noexcept
{
    // WAV changes to RF64 when it grows too large, so only AIFF has a limit. It lies 1 MiB below 4
    // GiB, which leaves room for the header and the pad byte in the 32-bit sizes.
    return ! form.aiff || audioFileDataSize (form, frames) < 0xfff00000ull;
}

void writeAudioFileHeader (const AudioFileForm& form, std::uint64_t frames, std::uint8_t* destination) noexcept
{
    // The destination must have room for audioFileHeaderSize bytes.
    if (form.aiff)
        writeAiffHeader (form, frames, destination);
    else
        writeWavHeader (form, frames, destination);
}

bool isEncoderInstructionSetSupported (EncoderInstructionSet set) noexcept
{
   #if TANVO_ENCODER_X86
    return set == EncoderInstructionSet::sse2 || __builtin_cpu_supports ("avx2");
   #else
    // sse2 also names the baseline where there is no such unit and the scalar loop does the work.
    return set == EncoderInstructionSet::sse2;
   #endif
}

EncoderInstructionSet defaultEncoderInstructionSet() noexcept
{
    // Determined once, at the first call; later calls only read the result.
    static const auto widest = []
    {
       #if TANVO_ENCODER_X86
        // Required before a CPU query that may run ahead of the static constructors.
        __builtin_cpu_init();
       #endif
        return isEncoderInstructionSetSupported (EncoderInstructionSet::avx2) ? EncoderInstructionSet::avx2 : EncoderInstructionSet::sse2;
    }();

    return widest;
}

void encodeAudioFrames (const AudioFileForm& form, const EncoderSource& source, int firstFrame, int frames,
                        std::uint8_t* destination, EncoderInstructionSet set) noexcept
{
    const int channels = form.channels;

    if (form.aiff)
    {
        // Whatever is not 16 is encoded as 24 bits, so form.bits must be one of these two for the
        // sizes in the header to fit.
        switch (form.bits)
        {
            case 16: encodeIntegers<2, true> (source, channels, firstFrame, frames, destination, set); break;
            default: encodeIntegers<3, true> (source, channels, firstFrame, frames, destination, set); break;
        }
    }
    else
    {
        // WAV has three forms; only 32 bits bypass the integer conversion, and so also the choice
        // of instruction set.
        switch (form.bits)
        {
            case 16: encodeIntegers<2, false> (source, channels, firstFrame, frames, destination, set); break;
            case 32: encodeFloats (source, channels, firstFrame, frames, destination); break;
            default: encodeIntegers<3, false> (source, channels, firstFrame, frames, destination, set); break;
        }
    }
}

std::uint8_t* EncodedFileBuffer::reserve (std::size_t size)
{
    // The buffer only grows, and a new block does not take over the old bytes. Pointers from an
    // earlier call must not be used after this one.
    if (size > capacity)
    {
        block.allocate (size, false);
        capacity = size;
    }

    return block.get();
}

// A piece holds as many whole frames as fit into pieceBytes, at least one: 1000 bytes at 6 per
// frame give 166. The header comes on top of that in the first piece. The form needs a frame size
// above 0, since it is the divisor.
EncodedAudioFile::EncodedAudioFile (const AudioFileForm& f, const EncoderSource& s, int frameCount, EncodedFileBuffer& buffer,
                                    std::size_t pieceBytes)
    : form (f), source (s), frames (frameCount), scratch (buffer),
      pieceFrames ((int) std::clamp<std::size_t> (pieceBytes / (std::size_t) audioFileDataSize (f, 1), 1,
                                                  (std::size_t) std::numeric_limits<int>::max())),
      fits (audioFileCanHold (f, (std::uint64_t) frameCount))
{
    // A form that cannot hold the data is not encoded at all; writeTo looks at the same flag
    // before it uses the first piece.
    if (fits)
        firstPieceSize = encodePiece (0);
}

std::size_t EncodedAudioFile::encodePiece (int first)
{
    const auto headerBytes = audioFileHeaderSize (form);
    const auto frameBytes = (std::size_t) audioFileDataSize (form, 1);
    const auto dataBytes = audioFileDataSize (form, (std::uint64_t) frames);
    const int count = std::min (pieceFrames, frames - first);
    const std::size_t lead = first == 0 ? headerBytes : 0;
    // Only the piece that ends with the last frame carries the pad byte. A short file has header,
    // samples and pad in a single piece.
    const std::size_t pad = first + count == frames ? (std::size_t) (dataBytes & 1) : 0;
    const std::size_t size = lead + (std::size_t) count * frameBytes + pad;
    // Takes the place of the previous piece, which must have been written to the file by now.
    auto* bytes = scratch.reserve (size);

    if (first == 0)
        writeAudioFileHeader (form, (std::uint64_t) frames, bytes);

    encodeAudioFrames (form, source, first, count, bytes + lead);

    if (pad != 0)
        bytes[size - 1] = 0;

    return size;
}

AudioFileWrite EncodedAudioFile::writeTo (const juce::File& target)
{
    bool nameTaken = false;
    const auto handle = platform::createNewFile (target, nameTaken);
    // errno is read at once, before another call can change it. A taken name is no error and
    // leaves 0.
    error = handle == platform::invalidFileHandle() && ! nameTaken ? errno : 0;

    // Returning before any further piece is encoded leaves the first one in the scratch buffer, so
    // another name can be tried without encoding again.
    if (handle == platform::invalidFileHandle())
        return nameTaken ? AudioFileWrite::nameTaken : AudioFileWrite::failed;

    // If the form cannot hold the data, the loop is skipped, and the new file is closed, deleted
    // and reported as failed.
    bool ok = fits;

    for (int first = 0; ok && first < frames; first += pieceFrames)
    {
        // The first piece is ready from the constructor; each later one is encoded over its
        // predecessor, so encoding and writing must alternate.
        const auto size = first == 0 ? firstPieceSize : encodePiece (first);
        ok = platform::writeToFile (handle, scratch.data(), size);

        if (! ok)
            error = errno;
    }

    // The file is closed in every case, as the call stands first. Its failure counts only if all
    // writes succeeded, so the error of a failed write is kept.
    if (! platform::closeFile (handle) && ok)
    {
        ok = false;
        error = errno;
    }

    // Removes the incomplete file. A taken name has already returned above, so that file is not
    // touched here.
    if (! ok)
        target.deleteFile();

    return ok ? AudioFileWrite::written : AudioFileWrite::failed;
}

bool writeAudioFile (const juce::File& target, const AudioFileForm& form, const EncoderSource& source, int frames,
                     EncodedFileBuffer& scratch, std::size_t pieceBytes)
{
    // A taken name counts as false too, with no way to tell it from a failed write; callers that
    // need the difference use writeTo.
    return EncodedAudioFile (form, source, frames, scratch, pieceBytes).writeTo (target) == AudioFileWrite::written;
}
} // namespace tanvo::exportfiles
