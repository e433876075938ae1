/*
 * Checks float WAV writing and reading: the exact header, rate rounding, bit-exact round trips,
 * refusals and damaged input. The writer is tested by reading its bytes back. For the reader,
 * makeWav and chunk build byte images whose size fields can disagree with their content, and
 * readError turns the reader's exception into text to compare. The last two tests pack a stage
 * folder into an archive and read its members through the archive overload of readFloatWav, which
 * must agree with the file reader on samples and reject the same bad WAVs. Each test works in a
 * ScratchFolder of its own.
 */
#include <gtest/gtest.h>

#include "project/ProjectArchive.h"
#include "project/ProjectMediaAudio.h"
#include "ProjectTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <limits>
#include <random>
#include <set>

using namespace tanvo::test;
using tanvo::project::readFloatWav;
using tanvo::project::writeFloatWav;

namespace
{
// An empty string means the file was accepted. Only std::runtime_error is turned into text;
// another exception, such as std::bad_alloc from a huge size field, escapes and fails the calling
// test.
std::string readError (const juce::File& file)
{
    try
    {
        readFloatWav (file);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

/** A WAV header of any format, with chunks inserted before and after the data chunk. */
Bytes makeWav (int formatTag, int channels, int bits, std::uint32_t frames, std::uint32_t declaredDataSize,
               const Bytes& chunksBefore = {}, const Bytes& chunksAfter = {}, size_t actualDataBytes = SIZE_MAX)
{
    // SIZE_MAX stands for "as many bytes as the frames need". A given count overrides that: 100
    // mono frames of 32 bits need 400 bytes, so passing 360 leaves the last 10 frames out while
    // the header still declares them.
    const size_t bytes = actualDataBytes != SIZE_MAX ? actualDataBytes : (size_t) frames * (size_t) channels * (size_t) bits / 8;
    Bytes b;
    for (char c : std::string ("RIFF")) b.push_back ((std::uint8_t) c);
    put (b, 0, 4); // patched below
    for (char c : std::string ("WAVEfmt ")) b.push_back ((std::uint8_t) c);
    put (b, 16, 4);
    put (b, (std::uint64_t) formatTag, 2);
    put (b, (std::uint64_t) channels, 2);
    put (b, 48000, 4);
    // Bytes per second, worked out in 64 bits: two channels of 32 bits give 48000 x 2 x 32 / 8 =
    // 384000.
    put (b, 48000u * (std::uint64_t) channels * (std::uint64_t) bits / 8, 4);
    put (b, (std::uint64_t) (channels * bits / 8), 2);
    put (b, (std::uint64_t) bits, 2);
    // The inserted chunks start at offset 36, right after the format fields. Without them the
    // samples begin at 44; a chunk of 8 + 2 bytes moves them to 54.
    b.insert (b.end(), chunksBefore.begin(), chunksBefore.end());
    for (char c : std::string ("data")) b.push_back ((std::uint8_t) c);
    put (b, declaredDataSize, 4);
    // 31 is odd, so the bytes run through all 256 values before they repeat, and a shifted or
    // dropped byte changes the samples.
    for (size_t i = 0; i < bytes; ++i)
        b.push_back ((std::uint8_t) (i * 31));
    b.insert (b.end(), chunksAfter.begin(), chunksAfter.end());
    // The RIFF size leaves out its own 8-byte prefix and follows the bytes really present, not
    // declaredDataSize. A wrong chunk size in a test case is therefore not joined by a wrong outer
    // size.
    const auto riff = (std::uint32_t) (b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + (size_t) i] = (std::uint8_t) (riff >> (8 * i));
    return b;
}

// The declared size and the stored bytes are independent, so a chunk can claim far more than it
// holds. An odd payload gets a pad byte that the declared size does not count, as RIFF requires:
// 11 bytes take up 8 + 12 = 20.
Bytes chunk (const std::string& id, std::uint32_t declaredSize, size_t actualBytes)
{
    Bytes b (id.begin(), id.end());
    put (b, declaredSize, 4);
    b.resize (b.size() + actualBytes + (actualBytes & 1), 0x20);
    return b;
}

// Comparing with == would accept 0.0 for -0.0 and reject a NaN equal to itself; the round trip has
// to keep the bits.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

TEST (ProjectMediaAudio, HeaderOfTwoChannelsThreeFrames)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> audio (2, 3);
    // All six values differ (0, 0.25, 0.5 and 2.5, 2.75, 3.0) and are exact in binary, so swapped
    // channels or frames cannot pass unnoticed.
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 3; ++f)
            audio.setSample (c, f, (float) (c * 10 + f) * 0.25f);

    const auto file = scratch / "a.wav";
    writeFloatWav (file, audio, 48000.0);
    const auto b = readFile (file);

    // A 44-byte header and 2 x 3 x 4 = 24 bytes of samples. This stops the test before the fixed
    // offsets below could reach past the end; the RIFF size is 68 - 8 = 60.
    ASSERT_EQ (b.size(), 68u);
    EXPECT_EQ (std::string (b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ (get (b, 4, 4), 60u);
    EXPECT_EQ (std::string (b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ (get (b, 16, 4), 16u);
    // Format tag 3 is IEEE float; integer PCM would be 1.
    EXPECT_EQ (get (b, 20, 2), 3u);
    EXPECT_EQ (get (b, 22, 2), 2u);
    EXPECT_EQ (get (b, 24, 4), 48000u);
    EXPECT_EQ (get (b, 28, 4), 384000u);
    EXPECT_EQ (get (b, 32, 2), 8u);
    EXPECT_EQ (get (b, 34, 2), 32u);
    EXPECT_EQ (std::string (b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ (get (b, 40, 4), 24u);

    // Frame by frame, channel by channel within a frame.
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c)
        {
            // Frame 1 of channel 1 is the fourth value in the interleaved data, at 44 + (1 x 2 +
            // 1) x 4 = 56.
            const auto bits = (std::uint32_t) get (b, 44 + (size_t) (f * 2 + c) * 4, 4);
            float v;
            std::memcpy (&v, &bits, 4);
            EXPECT_EQ (v, audio.getSample (c, f));
        }
}

TEST (ProjectMediaAudio, RateIsRoundedHalfToEven)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> audio (1, 1);
    audio.clear();

    // The two halves go opposite ways, to the even neighbour: rounding halves up would store 44101
    // for 44100.5. 47999.6 rules out plain truncation.
    for (const auto& [rate, stored] : std::vector<std::pair<double, std::uint32_t>> {
             { 44100.5, 44100 }, { 44101.5, 44102 }, { 47999.6, 48000 }, { 96000.0, 96000 } })
    {
        writeFloatWav (scratch / "r.wav", audio, rate);
        const auto b = readFile (scratch / "r.wav");
        EXPECT_EQ (get (b, 24, 4), stored) << rate;
        // The byte rate must come from the rounded rate, not the given one, or the two header
        // fields would disagree. One mono frame is 4 bytes.
        EXPECT_EQ (get (b, 28, 4), stored * 4) << rate;
    }
}

TEST (ProjectMediaAudio, RoundTripIsBitExact)
{
    ScratchFolder scratch;
    std::mt19937 random (7);
    // The range goes past full scale on purpose, so that a writer or reader that clips to -1..1
    // fails.
    std::uniform_real_distribution<float> level (-2.0f, 2.0f);

    for (const auto& [channels, frames] : std::vector<std::pair<int, int>> { { 1, 1 }, { 2, 4096 }, { 3, 10001 }, { 32, 17 } })
    {
        juce::AudioBuffer<float> audio (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                audio.setSample (c, f, level (random));

        // Values that a conversion or a flush to zero would lose: negative zero, the smallest
        // denormal, the largest float and an infinity. The last three need frames 1 to 3, which
        // the one-frame case lacks.
        audio.setSample (0, 0, -0.0f);
        if (frames > 3)
        {
            audio.setSample (0, 1, std::numeric_limits<float>::denorm_min());
            audio.setSample (0, 2, std::numeric_limits<float>::max());
            audio.setSample (0, 3, -std::numeric_limits<float>::infinity());
        }

        const auto file = scratch / (juce::String (channels) + ".wav");
        writeFloatWav (file, audio, 44100.0);
        // The writer adds no chunks of its own: the file is the 44-byte header and the samples.
        EXPECT_EQ (file.getSize(), 44 + (juce::int64) channels * frames * 4);

        const auto back = readFloatWav (file);
        ASSERT_EQ (back.getNumChannels(), channels);
        ASSERT_EQ (back.getNumSamples(), frames);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                ASSERT_TRUE (sameBits (back.getSample (c, f), audio.getSample (c, f))) << channels << " " << c << " " << f;
    }
}

TEST (ProjectMediaAudio, WriterRefusals)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> small (1, 4);
    small.clear();

    // EXPECT_THROW checks only the type, so the inner catch compares the message and throws again
    // for the outer check.
    EXPECT_THROW ({
        try { writeFloatWav (scratch / "missing-folder/a.wav", small, 48000.0); }
        catch (const std::runtime_error& e) { EXPECT_STREQ (e.what(), "Cannot stage audio"); throw; }
    }, std::runtime_error);

    // 16 channels x 67108860 frames x 4 bytes = 0xFFFFFF00: the limit. The channel pointers all
    // refer to one block that is never touched, and nothing is written.
    const int frames = 67108860;
    // Plain new leaves the floats uninitialised; std::make_unique would write zeros through all
    // 268435440 bytes. The AudioBuffer only refers to this memory, so the block has to outlive it.
    std::unique_ptr<float[]> block (new float[(size_t) frames]);
    std::vector<float*> pointers (16, block.get());
    juce::AudioBuffer<float> huge (pointers.data(), 16, frames);

    const auto file = scratch / "huge.wav";
    EXPECT_THROW ({
        try { writeFloatWav (file, huge, 48000.0); }
        catch (const std::runtime_error& e) { EXPECT_STREQ (e.what(), "Audio object too large"); throw; }
    }, std::runtime_error);
    // The size must be refused before the file is created, so no empty or partial file stays
    // behind.
    EXPECT_FALSE (file.exists());
}

TEST (ProjectMediaAudio, ReaderAcceptsForeignFloatWavWithExtraChunks)
{
    ScratchFolder scratch;
    // The LIST chunk's 11 bytes are padded to 12, which puts the samples at 36 + 20 + 8 = 64. A
    // reader that assumes offset 44, or skips the pad byte, does not find them.
    writeFile (scratch / "extra.wav", makeWav (3, 2, 32, 5, 40, chunk ("LIST", 11, 11), chunk ("junk", 6, 6)));
    const auto audio = readFloatWav (scratch / "extra.wav");
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 5);
}

TEST (ProjectMediaAudio, ReaderRefusals)
{
    ScratchFolder scratch;

    // A 16-bit and a 24-bit WAV from JUCE's own writer.
    for (int bits : { 16, 24 })
    {
        const auto file = scratch / ("int" + juce::String (bits) + ".wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> audio (1, 100);
        audio.clear();
        writer->writeFromAudioSampleBuffer (audio, 0, 100);
        // Destroying the writer completes the header and closes the file; both must happen before
        // it is read.
        writer.reset();
        EXPECT_EQ (readError (file), "Invalid project audio") << bits;
    }

    struct Case { const char* label; Bytes bytes; const char* error; };
    // Each row spoils one thing, and the closing "valid" row shows that the plain mono shape from
    // makeWav is accepted, so a refusal comes from the spoiled part. In "data cut short" 90 of 100
    // declared frames are present.
    const std::vector<Case> cases {
        { "64-bit float", makeWav (3, 1, 64, 10, 80), "Invalid project audio" },
        { "33 channels", makeWav (3, 33, 32, 2, 33 * 2 * 4), "Invalid project audio" },
        { "0 frames", makeWav (3, 1, 32, 0, 0), "Invalid project audio" },
        { "frames beyond the file", makeWav (3, 2, 32, 1000, 8000, {}, {}, 64), "Invalid project audio" },
        { "data cut short", makeWav (3, 1, 32, 100, 400, {}, {}, 360), "Invalid project audio" },
        // JUCE's reader would allocate the declared size of these after having found the data.
        { "oversized metadata chunk", makeWav (3, 1, 32, 4, 16, {}, chunk ("smpl", 0xFFFFFFF0u, 36)), "Invalid project audio" },
        { "oversized chunk before the data", makeWav (3, 1, 32, 4, 16, chunk ("bext", 0xFFFFFFF0u, 36)), "Invalid project audio" },
        { "oversized list chunk", makeWav (3, 1, 32, 4, 16, chunk ("LIST", 0x7FFFFFF0u, 4)), "Invalid project audio" },
        { "not RIFF", toBytes ("this is a text file, not audio at all, but long enough to look at"), "Invalid project audio" },
        { "empty", {}, "Invalid project audio" },
        { "valid", makeWav (3, 1, 32, 4, 16), "" },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch / "case.wav";
        writeFile (file, c.bytes);
        EXPECT_EQ (readError (file), c.error) << c.label;
    }

    // A missing file gives the same message as a damaged one.
    EXPECT_EQ (readError (scratch / "no-such.wav"), "Invalid project audio");
}

TEST (ProjectMediaAudio, RandomMutationsNeverCrashOrHang)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> audio (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 64; ++f)
            audio.setSample (c, f, (float) (f - c) / 64.0f);

    writeFloatWav (scratch / "valid.wav", audio, 48000.0);
    const auto plain = readFile (scratch / "valid.wav");
    // A second seed with metadata chunks that JUCE's reader parses.
    Bytes cue = chunk ("cue ", 28, 28);
    cue[8] = 1;
    const auto withChunks = makeWav (3, 2, 32, 16, 128, chunk ("LIST", 16, 16), cue);

    const std::set<std::string> allowed { "Invalid project audio", "Cannot decode project audio" };
    // The fixed seed gives the same mutants on each run of a build, so the iteration number
    // printed on failure leads back to the file.
    std::mt19937 random (424242);
    const auto file = scratch / "mutant.wav";

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        auto b = iteration % 2 == 0 ? plain : withChunks;
        const int mutations = 1 + (int) (random() % 3);

        // A cut at position 0 empties the vector, and the next mutation would then take a
        // remainder by zero.
        for (int m = 0; m < mutations && ! b.empty(); ++m)
        {
            // Most mutations land in the header and chunk fields, where the parsing is.
            const auto at = (size_t) (random() % 4 == 0 ? random() % b.size() : random() % std::min<size_t> (b.size(), 80));

            // In order: flip one bit, replace one byte, cut the file off, set up to four bytes to
            // 0xFF or 0x00 so that a size field becomes huge or zero, and insert one to eight
            // equal bytes, which shifts all that follows.
            switch (random() % 5)
            {
                case 0: b[at] ^= (std::uint8_t) (1u << (random() % 8)); break;
                case 1: b[at] = (std::uint8_t) random(); break;
                case 2: b.resize (at); break;
                case 3:
                {
                    const std::uint8_t fill = (random() % 2) ? 0xFF : 0x00;
                    for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
                        b[at + i] = fill;
                    break;
                }
                default: b.insert (b.begin() + (long) at, (size_t) (1 + random() % 8), (std::uint8_t) random()); break;
            }
        }

        writeFile (file, b);
        const auto error = readError (file);
        // A mutant may still be readable, for instance when only a sample bit changed, so
        // acceptance is no failure. A refusal must carry one of the known messages.
        if (! error.empty())
        {
            EXPECT_EQ (allowed.count (error), 1u) << "iteration " << iteration << ": " << error;
        }
    }
}

TEST (ProjectMediaAudio, ArchiveMemberReadsAsJucesReaderDecodesTheFile)
{
    // Larger than one read, and with samples that straddle the reads where an odd-sized chunk
    // moves the data off a four-byte boundary; every bit pattern of the data must come back.
    struct Case { const char* label; int channels; std::uint32_t frames; Bytes before; };
    // Each case holds about 4.8 million bytes of samples. Offset 54 leaves a remainder of 2 when
    // divided by 4, so there the samples are not aligned to their own size.
    const std::vector<Case> cases {
        { "3 channels, data at 54", 3, 400000, chunk ("LIST", 2, 2) },
        { "mono, data at 54", 1, 1200001, chunk ("LIST", 2, 2) },
        { "2 channels, data at 44", 2, 600000, {} },
    };

    ScratchFolder scratch;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto bytes = (std::uint32_t) (c.frames * (std::uint32_t) c.channels * 4);
        const auto stage = scratch / "stage";
        // The cases share the stage folder, so the previous one's media must not end up in this
        // archive.
        stage.deleteRecursively();
        stage.getChildFile ("media").createDirectory();
        writeFile (stage.getChildFile ("media/0.wav"), makeWav (3, c.channels, 32, c.frames, bytes, c.before, chunk ("junk", 3, 3)));
        tanvo::project::writeProjectArchive (stage, scratch / "a.tanvo");

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reference (wav.createReaderFor (new juce::FileInputStream (stage.getChildFile ("media/0.wav")), true));
        ASSERT_NE (reference, nullptr);
        juce::AudioBuffer<float> expected (c.channels, (int) c.frames);
        ASSERT_TRUE (reference->read (expected.getArrayOfWritePointers(), c.channels, 0, (int) c.frames));

        tanvo::project::ProjectArchiveReader archive (scratch / "a.tanvo");
        tanvo::SharedAudioBuffer fromArchive;
        const auto shape = readFloatWav (archive, "media/0.wav", &fromArchive);
        EXPECT_EQ (shape.channels, c.channels);
        EXPECT_EQ (shape.frames, (int) c.frames);

        auto fromFile = readFloatWav (stage.getChildFile ("media/0.wav"));

        // std::as_const gives both addresses the same const pointer type, which the braced list
        // needs to deduce its element type.
        for (const auto* decoded : { &fromArchive.get(), &std::as_const (fromFile) })
        {
            ASSERT_EQ (decoded->getNumChannels(), c.channels);
            ASSERT_EQ (decoded->getNumSamples(), (int) c.frames);

            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ (std::memcmp (decoded->getReadPointer (ch), expected.getReadPointer (ch), (size_t) c.frames * 4), 0) << ch;
        }

        // Checking only gives the same shape and keeps nothing.
        const auto checked = readFloatWav (archive, "media/0.wav", nullptr);
        EXPECT_EQ (checked.channels, c.channels);
        EXPECT_EQ (checked.frames, (int) c.frames);
    }
}

TEST (ProjectMediaAudio, ArchiveMemberRefusesWhatTheFileReaderRefuses)
{
    ScratchFolder scratch;
    const auto stage = scratch / "stage";
    stage.getChildFile ("media").createDirectory();
    writeFile (stage.getChildFile ("media/short.wav"), makeWav (3, 1, 32, 100, 400, {}, {}, 360));
    // Well-formed 16-bit integer PCM: it is refused for its format, not for damage.
    writeFile (stage.getChildFile ("media/int.wav"), makeWav (1, 1, 16, 10, 20));
    writeFile (stage.getChildFile ("media/good.wav"), makeWav (3, 2, 32, 1000, 8000));
    tanvo::project::writeProjectArchive (stage, scratch / "a.tanvo");

    // A flipped sample byte: the audio would read, the CRC does not match.
    auto bytes = readFile (scratch / "a.tanvo");
    const std::string name = "media/good.wav";
    const auto at = (size_t) (std::search (bytes.begin(), bytes.end(), name.begin(), name.end()) - bytes.begin());
    // Exclusive or changes the byte whatever it held. The size stays the same, so only the content
    // differs from the stored CRC.
    bytes[at + name.size() + 20 + 100] ^= 0x40;
    writeFile (scratch / "a.tanvo", bytes);

    tanvo::project::ProjectArchiveReader archive (scratch / "a.tanvo");
    // The null target asks for the check without keeping audio. The archive was opened outside
    // this lambda, so a checksum error reported here was found while reading the member, not while
    // opening.
    auto error = [&archive] (const char* member)
    {
        try { readFloatWav (archive, member, nullptr); }
        catch (const std::runtime_error& e) { return std::string (e.what()); }
        return std::string();
    };

    EXPECT_EQ (error ("media/good.wav"), "Project checksum mismatch");
    EXPECT_EQ (error ("media/int.wav"), "Invalid project audio");
    EXPECT_EQ (error ("media/short.wav"), "Invalid project audio");
    // An absent member has its own message, unlike a missing file in ReaderRefusals.
    EXPECT_EQ (error ("media/none.wav"), "Missing project media");
}
