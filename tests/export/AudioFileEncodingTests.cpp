/*
 * Compares the project's audio file encoder byte for byte with the files JUCE's own WAV and AIFF
 * writers produce. Awkward samples are generated once per shape, then sent both through JUCE and
 * through the encoder, with the same gains in the same order. The first test does this in memory
 * for each supported instruction set, the second on disk with the output cut into pieces of
 * different sizes.
 */
#include <gtest/gtest.h>

#include "export/AudioFileEncoding.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tanvo::exportfiles;

namespace
{
/** Samples that reach every branch of the conversion: clipping at and beyond full scale, the
    last values inside it, halves that round to even, signed zeros, the smallest numbers,
    infinities, a NaN, then a decaying tone. */
juce::AudioBuffer<float> awkwardAudio (int channels, int frames)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = { 1.0f, -1.0f, 1.5f, -1.5f, 0.99999994f, -0.99999994f, 0.0f, -0.0f,
                               0.5f / 2147483647.0f, 1.5f / 2147483647.0f, -2.5f / 8388608.0f, 1.0e-40f,
                               -1.0e-40f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.3f, -0.7f };
    juce::AudioBuffer<float> audio (channels, frames);
    // Seeded from the shape, so a failing combination gives the same samples on every run.
    juce::Random random (channels * 1000 + frames);

    for (int ch = 0; ch < channels; ++ch)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Each channel starts three entries further into the 18 specials, so channels differ
            // within a frame: at frame 0, channel 0 gets 1.0 and channel 1 gets -1.5. From channel
            // 6 on the list is used up and only random samples remain.
            const auto special = (size_t) (i + 3 * ch);
            // Random values between -1.2 and 1.2 that shrink with time. They can clip up to about
            // frame 54, where 1.2 * exp (-54 / 300) is still just above 1.
            audio.setSample (ch, i, special < std::size (specials) ? specials[special]
                                                                   : (random.nextFloat() * 2.4f - 1.2f) * std::exp (-(float) i / 300.0f));
        }
    }

    return audio;
}

/** What JUCE's writer makes of the audio after AudioBuffer::applyGain. */
juce::MemoryBlock juceFile (const AudioFileForm& form, juce::AudioBuffer<float> audio, float gain)
{
    // The buffer was passed by value, so the caller's samples stay as they were.
    audio.applyGain (gain);
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormat> format;

    if (form.aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::MemoryOutputStream (bytes, false), form.sampleRate,
                                                                              (unsigned int) form.channels, form.bits, {}, 0));
    // An ASSERT cannot be used in a function that returns a value, hence the EXPECT followed by a
    // separate null check.
    EXPECT_NE (writer, nullptr);

    if (writer != nullptr)
    {
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    // Destroying the writer completes the header and, with the stream it owns, brings the block to
    // its final size. Returning the bytes before that would give an unfinished file.
    writer.reset();
    return bytes;
}

/** Header and samples encoded into one buffer, as the export does for a file of one piece. */
juce::MemoryBlock encodedFile (const AudioFileForm& form, const juce::AudioBuffer<float>& audio, float gain, float preGain,
                               EncoderInstructionSet set)
{
    const auto frames = (std::uint64_t) audio.getNumSamples();
    // Filled with zeros, so a byte that neither the header nor the encoder writes has a fixed
    // value in the comparison.
    juce::MemoryBlock bytes ((size_t) audioFileSize (form, frames), true);
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    writeAudioFileHeader (form, frames, data);
    // The samples start right behind the header, and the range covers all frames in one call.
    encodeAudioFrames (form, { audio.getArrayOfReadPointers(), gain, preGain }, 0, audio.getNumSamples(), data + audioFileHeaderSize (form),
                       set);
    return bytes;
}

juce::String describe (const AudioFileForm& form, int frames, float gain, float preGain)
{
    // Names the gains in the order they are applied: the pre-gain, then the gain.
    return juce::String (form.aiff ? "AIFF " : "WAV ") + juce::String (form.bits) + " bit, " + juce::String (form.channels)
           + " ch, " + juce::String (frames) + " frames at " + juce::String (form.sampleRate) + ", gain " + juce::String (preGain)
           + " then " + juce::String (gain);
}
} // namespace

TEST (AudioFileEncoding, BytesAreThoseOfJucesWriter)
{
    struct Format
    {
        bool aiff;
        int bits;
    };

    const Format formats[] = { { false, 16 }, { false, 24 }, { false, 32 }, { true, 16 }, { true, 24 } };
    const int channelCounts[] = { 1, 2, 3, 4, 5, 6, 7, 8, 10 };
    // None of these is a multiple of four, so an encoder that takes samples in groups is left with
    // a remainder: 257 is 64 groups of four and one frame more.
    const int frameCounts[] = { 1, 7, 18, 257, 1001 };
    // The last rate is not a whole number, so both sides must turn it into a header field in the
    // same way.
    const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.5 };
    const float gains[] = { 1.0f, 0.0f, 0.5f, -0.7f };
    const float preGains[] = { 1.0f, 0.8f, 0.0f, 1.25f, 1.0f };

    for (const auto& format : formats)
    {
        for (int channels : channelCounts)
        {
            for (int frames : frameCounts)
            {
                const auto audio = awkwardAudio (channels, frames);

                for (size_t k = 0; k < std::size (rates); ++k)
                {
                    const AudioFileForm form { format.aiff, format.bits, channels, rates[k] };
                    // The gains rotate with the shape instead of multiplying the number of runs.
                    // For 7 frames and 2 channels, 9 % 4 picks gain 0.0, and with k = 0, 9 % 5
                    // picks the last pre-gain, 1.0. As k moves on, each rate gets the next
                    // pre-gain.
                    const auto gain = gains[(size_t) (frames + channels) % std::size (gains)];
                    const auto preGain = preGains[(size_t) (frames + channels + (int) k) % std::size (preGains)];
                    SCOPED_TRACE (describe (form, frames, gain, preGain));

                    // A gain applied first, as a whole buffer's applyGain applies it.
                    auto scaled = audio;
                    scaled.applyGain (preGain);
                    // JUCE gets the two gains as separate multiplications, each rounded to float.
                    // One multiplication by their product could round differently and change the
                    // last bit.
                    const auto expected = juceFile (form, scaled, gain);

                    for (const auto set : { EncoderInstructionSet::sse2, EncoderInstructionSet::avx2 })
                    {
                        // Sets the machine cannot run are skipped, so how much is covered depends
                        // on the processor.
                        if (! isEncoderInstructionSetSupported (set))
                            continue;

                        SCOPED_TRACE (set == EncoderInstructionSet::avx2 ? "avx2" : "sse2");
                        const auto actual = encodedFile (form, audio, gain, preGain, set);
                        // Checked ahead of the contents, so a wrong length is reported as two
                        // sizes and not just as unequal bytes.
                        ASSERT_EQ (actual.getSize(), expected.getSize());
                        ASSERT_TRUE (actual == expected);
                    }
                }
            }
        }
    }
}

TEST (AudioFileEncoding, FilesWrittenInPiecesHaveTheSameBytes)
{
    // A folder name not yet in use keeps leftovers of an earlier run from blocking the writes,
    // which refuse existing files.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("encoding", "");
    ASSERT_TRUE (root.createDirectory());
    // Three channels of 24 bits make 9 bytes a frame and 36009 in all. That is an odd number, the
    // case in which WAV and AIFF chunks take a pad byte.
    const auto audio = awkwardAudio (3, 4001);
    // Shared by all the writes, so whatever one piece size leaves in it must not show in the next
    // file.
    EncodedFileBuffer scratch;

    // Pieces smaller than a frame, of a few frames, and one piece for the whole file.
    for (const size_t pieceBytes : { (size_t) 1, (size_t) 1000, audioFilePieceBytes })
    {
        for (const bool aiff : { false, true })
        {
            const AudioFileForm form { aiff, 24, 3, 48000.0 };
            const auto file = root.getChildFile ("f" + juce::String ((int) pieceBytes) + (aiff ? ".aiff" : ".wav"));
            SCOPED_TRACE (file.getFileName());

            ASSERT_TRUE (writeAudioFile (file, form, { audio.getArrayOfReadPointers(), -0.5f }, audio.getNumSamples(), scratch, pieceBytes));
            juce::MemoryBlock written;
            ASSERT_TRUE (file.loadFileAsData (written));
            EXPECT_TRUE (written == juceFile (form, audio, -0.5f));

            // Never over a file that exists: the second write fails and leaves the first intact.
            EXPECT_FALSE (writeAudioFile (file, form, { audio.getArrayOfReadPointers(), 1.0f }, 5, scratch, pieceBytes));
            juce::MemoryBlock again;
            ASSERT_TRUE (file.loadFileAsData (again));
            EXPECT_TRUE (again == written);
        }
    }

    root.deleteRecursively();
}
