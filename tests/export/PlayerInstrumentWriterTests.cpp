/*
 * Exercises the QVI and QVM file writer by exporting synthetic audio into a fresh temporary folder
 * and inspecting the files or errors that result. A description gives the layout of cells, a
 * callback supplies samples computed from cell, frame and channel, and the decrypted file is
 * compared with the same formula. Failure cases check the exact message and code, and then that
 * the folder holds no leftover file. Further tests observe the staging file from inside the audio
 * callback or a hook while an export is still running. The last group takes the wrapping key from
 * the user's settings file, which lies outside the temporary folder and is deleted after each
 * test.
 */
#include <gtest/gtest.h>

#include "export/PlayerInstrumentWriter.h"
#include "platform/ExclusiveFileLock.h"
#include "QviTestSupport.h"

#include <juce_data_structures/juce_data_structures.h>
#include <sodium.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

using namespace morvel::qvi;

namespace
{
using namespace tanvo::test;

// The value depends only on its coordinates, so a misplaced chunk, frame or channel shows up as a
// wrong number. Cell 1, frame 2, channel 1 gives 7919 + 209458 + 1000003 = 1217380, less 8388608,
// which is -7171228. The modulo keeps the results within signed 24 bits.
std::int32_t testSample (std::uint64_t cell, std::uint64_t frame, int channel)
{
    // The first two frames of channel 0 carry the lowest and highest 24-bit values, so each cell
    // of two or more frames tests both ends of the range.
    if (frame == 0 && channel == 0)
        return -8388608;
    if (frame == 1 && channel == 0)
        return 8388607;
    return (std::int32_t) ((cell * 7919 + frame * 104729 + (std::uint64_t) channel * 1000003) % 16777216) - 8388608;
}

// The returned callback keeps the counter's address, so that integer must outlive it. A null
// pointer means the calls are not counted.
AudioSource makeTestSource (int channels, int* calls = nullptr)
{
    return [channels, calls] (std::uint64_t cell, std::uint64_t first, std::uint32_t frames, std::int32_t* out)
    {
        if (calls != nullptr)
            ++*calls;
        // Values are interleaved by frame, and the frame number is first + f, so the output is the
        // same however the writer divides a cell into requests.
        for (std::uint32_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                *out++ = testSample (cell, first + f, c);
    };
}

// The frame counts are reused in turn when there are more cells than entries: { 100, 20000 } with
// four cells gives 100, 20000, 100, 20000. The vector must not be empty, because its size is the
// divisor.
InstrumentDescription makeDescription (int layers, int roundRobins, int channels, std::vector<std::uint64_t> frames)
{
    InstrumentDescription d;
    d.identity1.fill (0x11);
    d.identity2.fill (0x22);
    d.text1 = "Snare";
    d.text2 = "Snäre";
    d.sampleRate = 48000;
    d.channels = (std::uint8_t) channels;
    d.velocityLayers = (std::uint8_t) layers;
    d.roundRobins = (std::uint8_t) roundRobins;
    d.velocityZones.clear();
    // Each entry is the upper end of a velocity zone, rounded to the nearest integer. Five layers
    // give 25, 51, 76, 102 and 127; the last is 127 for any layer count, which the writer demands.
    for (int i = 1; i <= layers; ++i)
        d.velocityZones.push_back ((std::uint8_t) std::lround (127.0 * i / layers));

    // Cells run layer by layer, with round robins varying fastest: two by two gives (0,0), (0,1),
    // (1,0), (1,1). The writer refuses any other order.
    for (int k = 0; k < layers * roundRobins; ++k)
        d.cells.push_back ({ (std::uint8_t) (k / roundRobins), (std::uint8_t) (k % roundRobins),
                             frames[(std::size_t) k % frames.size()], 0 });
    return d;
}

// These limits lie far above anything the tests write, so a limit error can come only from a test
// that lowers one of them.
WriteLimits generousLimits()
{
    return { 1ull << 31, 1ull << 30, 600 };
}

// Gives each test its own empty folder and a test key. Because the folder starts empty, a test can
// compare its whole contents and notice any stray file.
class QviWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qvi", "");
        // A fatal failure here keeps the test body from running, so no test writes into a folder
        // that was not created.
        ASSERT_TRUE (folder.createDirectory());
        key = makeTestKey();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The name is appended as a relative path, so "missing/X.qvi" points into a subfolder that
    // does not exist.
    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    /** Everything in the folder, hidden temporary files included. */
    juce::StringArray folderEntries() const
    {
        juce::StringArray names;
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.add (juce::String (entry.path().filename().string()));
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared. The sort is case-sensitive, and names with a leading dot come before those
        // starting with a letter.
        names.sort (false);
        return names;
    }

    /** Expects the call to throw Error with that message and code. */
    template <typename Call>
    static void expectError (Call&& call, const std::string& message, int code, const std::string& label = {})
    {
        // Catches Error alone; any other exception leaves the helper and fails the test. The
        // checks are non-fatal, so the caller goes on to examine the folder even after a mismatch.
        try
        {
            call();
            ADD_FAILURE() << "no error, expected " << message << " " << label;
        }
        catch (const Error& e)
        {
            EXPECT_EQ (std::string (e.what()), message) << label;
            EXPECT_EQ (e.code(), code) << label;
        }
    }

    juce::File folder;
    Key key {};
};
} // namespace

TEST_F (QviWriter, StereoFileDecryptsWithHeaderMetadataAndPcm)
{
    // 16384 frames make one chunk, 16385 two (the second of one frame), 40000 three.
    auto d = makeDescription (2, 2, 2, { 100, 16384, 16385, 40000 });
    // A non-zero offset shows that the field reaches the metadata. It does not shift the audio:
    // the loop below still expects all 40000 frames of this cell, from frame 0.
    d.cells[3].frameOffset = 7;
    const auto target = path ("Snare.qvi");

    writeQviFile (target, d, makeTestSource (2), 42, key, generousLimits(), {});

    const auto file = loadFile (folder.getChildFile ("Snare.qvi"));
    EXPECT_EQ (folderEntries(), juce::StringArray ("Snare.qvi"));
    // Fatal, because the reads below use fixed offsets inside the 160-byte header and would run
    // past the end of a shorter file.
    ASSERT_GE (file.size(), 160u);

    const auto metadataExpected = buildQviMetadata (d);
    EXPECT_EQ (std::memcmp (file.data(), "KEVAQVI\x1A", 8), 0);
    EXPECT_EQ (readLE (file.data() + 8, 2), 1u);
    EXPECT_EQ (readLE (file.data() + 10, 2), 160u);
    EXPECT_EQ (readLE (file.data() + 12, 4), 0u);
    EXPECT_EQ (readLE (file.data() + 16, 4), 1u);
    EXPECT_EQ (readLE (file.data() + 20, 4), 42u);
    EXPECT_EQ (readLE (file.data() + 24, 8), file.size());
    EXPECT_EQ (readLE (file.data() + 32, 4), metadataExpected.size());
    EXPECT_EQ (readLE (file.data() + 36, 4), 16384u);
    // The identities were filled with different bytes, so writing them in the wrong order would
    // fail here.
    EXPECT_TRUE (std::equal (d.identity1.begin(), d.identity1.end(), file.begin() + 40));
    EXPECT_TRUE (std::equal (d.identity2.begin(), d.identity2.end(), file.begin() + 56));
    EXPECT_EQ (computeQviFileSize (d, metadataExpected.size()), file.size());

    Bytes metadata;
    std::vector<Bytes> audio;
    ASSERT_TRUE (TestDecryptor::decode (file, key, metadata, audio));
    EXPECT_EQ (metadata, metadataExpected);

    // Metadata fields, read independently of the writer's builder.
    EXPECT_EQ (std::memcmp (metadata.data(), "QVIM", 4), 0);
    EXPECT_EQ (readLE (metadata.data() + 4, 4), 1u);
    EXPECT_EQ (readLE (metadata.data() + 8, 4), 48000u);
    EXPECT_EQ (Bytes (metadata.begin() + 12, metadata.begin() + 16), (Bytes { 2, 2, 2, 0 }));
    // Walks the variable part of the metadata. Each text is a two-byte length and then its bytes:
    // "Snare" takes 2 + 5, moving p from 16 to 23. The length counts bytes and not characters, so
    // an accented letter in UTF-8 adds two.
    std::size_t p = 16;
    for (const auto& text : { d.text1, d.text2, d.text3 })
    {
        ASSERT_EQ (readLE (metadata.data() + p, 2), text.size());
        EXPECT_EQ (std::string (metadata.begin() + (long) p + 2, metadata.begin() + (long) (p + 2 + text.size())), text);
        p += 2 + text.size();
    }
    // Two layers put the first boundary at 63.5, which lround takes away from zero to 64.
    EXPECT_EQ (Bytes (metadata.begin() + (long) p, metadata.begin() + (long) p + 2), (Bytes { 64, 127 }));
    p += 2;
    EXPECT_EQ (readLE (metadata.data() + p, 2), 4u);
    p += 2;
    // A cell record has 20 bytes: two one-byte indices, two zero bytes, then the frame count and
    // frame offset at eight bytes each.
    for (std::size_t k = 0; k < 4; ++k, p += 20)
    {
        EXPECT_EQ (metadata[p], d.cells[k].velocityIndex);
        EXPECT_EQ (metadata[p + 1], d.cells[k].roundRobinIndex);
        EXPECT_EQ (readLE (metadata.data() + p + 2, 2), 0u);
        EXPECT_EQ (readLE (metadata.data() + p + 4, 8), d.cells[k].frameCount);
        EXPECT_EQ (readLE (metadata.data() + p + 12, 8), d.cells[k].frameOffset);
    }
    // The records must end exactly at the end of the metadata; without microphones nothing follows
    // them.
    EXPECT_EQ (p, metadata.size());

    // Audio: 1 + 1 + 2 + 3 chunks, every value back as sent.
    ASSERT_EQ (audio.size(), 7u);
    // Counts across all cells and is not reset, because the decoded chunks form one flat list.
    std::size_t chunk = 0;
    for (std::size_t cell = 0; cell < 4; ++cell)
    {
        for (std::uint64_t first = 0; first < d.cells[cell].frameCount; first += 16384, ++chunk)
        {
            // The last chunk of a cell holds the remainder: 40000 frames split into 16384, 16384
            // and 7232. Chunks do not run on into the next cell.
            const auto frames = std::min<std::uint64_t> (16384, d.cells[cell].frameCount - first);
            ASSERT_EQ (audio[chunk].size(), frames * 2 * 3);
            for (std::uint64_t f = 0; f < frames; ++f)
                for (int c = 0; c < 2; ++c)
                {
                    // Three bytes per value, interleaved, low byte first: frame 1, channel 1
                    // starts at byte (2 + 1) * 3 = 9.
                    const auto* b = audio[chunk].data() + (f * 2 + (std::uint64_t) c) * 3;
                    const auto raw = (std::int32_t) ((std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16));
                    // For example, -1 is stored as 0xFFFFFF; the XOR gives 0x7FFFFF, or 8388607,
                    // and subtracting 8388608 gives -1 again.
                    const auto value = (raw ^ 0x800000) - 0x800000; // sign-extend 24 bits
                    ASSERT_EQ (value, testSample (cell, first + f, c)) << "cell " << cell << " frame " << first + f;
                }
        }
    }
    // Cells 0 and 1 use chunks 0 and 1, so chunk 3 is the second one of cell 2, holding the single
    // frame beyond 16384.
    EXPECT_EQ (audio[3].size(), 1u * 2 * 3);
}

TEST_F (QviWriter, QvmCarriesMicrophones)
{
    // The three channels are the sum of the two microphones below, one mono and one stereo; a
    // different sum is refused as a layout mismatch.
    auto d = makeDescription (1, 1, 3, { 20 });
    d.pcmGain = 2500000;
    // Having microphones is what makes this a QVM. The kind follows the description and not the
    // file name: other tests get QVM messages for a target named X.qvi.
    d.microphones = { { "Top", 1, -1500, 0, true, false }, { "Room", 2, 3000, -250000, false, true } };

    writeQviFile (path ("Kit.qvm"), d, makeTestSource (3), 1, key, generousLimits(), {});

    const auto file = loadFile (folder.getChildFile ("Kit.qvm"));
    EXPECT_EQ (std::memcmp (file.data(), "KEVAQVM\x1A", 8), 0);

    Bytes metadata;
    std::vector<Bytes> audio;
    ASSERT_TRUE (TestDecryptor::decode (file, key, metadata, audio));
    EXPECT_EQ (std::memcmp (metadata.data(), "QVMM", 4), 0);
    ASSERT_EQ (audio.size(), 1u);
    EXPECT_EQ (audio[0].size(), 20u * 3 * 3);

    // The tail: PCM gain, count, then each microphone.
    const Bytes tail (metadata.end() - (5 + 12 + 3 + 12 + 4), metadata.end());
    EXPECT_EQ (readLE (tail.data(), 4), 2500000u);
    EXPECT_EQ (tail[4], 2);
    EXPECT_EQ (readLE (tail.data() + 5, 2), 3u);
    EXPECT_EQ (std::string (tail.begin() + 7, tail.begin() + 10), "Top");
    EXPECT_EQ (tail[10], 1);
    // Negative values are stored in two's complement, so the unsigned result of readLE must be
    // cast to 32 bits signed before comparing.
    EXPECT_EQ ((std::int32_t) readLE (tail.data() + 11, 4), -1500);
    EXPECT_EQ ((std::int32_t) readLE (tail.data() + 15, 4), 0);
    // The two booleans share one byte: the first is bit 0 and the second bit 1, so Top gives 1 and
    // Room, at offset 35, gives 2.
    EXPECT_EQ (tail[19], 1);
    EXPECT_EQ (std::string (tail.begin() + 22, tail.begin() + 26), "Room");
    EXPECT_EQ (tail[26], 2);
    EXPECT_EQ ((std::int32_t) readLE (tail.data() + 27, 4), 3000);
    EXPECT_EQ ((std::int32_t) readLE (tail.data() + 31, 4), -250000);
    EXPECT_EQ (tail[35], 2);
}

TEST_F (QviWriter, MonoSizeIsHeaderMetadataAndPcmWithTags)
{
    const auto d = makeDescription (1, 1, 1, { 100 });
    writeQviFile (path ("Mono.qvi"), d, makeTestSource (1), 1, key, generousLimits(), {});
    const auto m = buildQviMetadata (d).size();
    // Metadata and each audio chunk carry a 16-byte tag of their own. 100 mono frames of three
    // bytes make 300, so the file is m + 492 bytes.
    EXPECT_EQ ((std::uint64_t) folder.getChildFile ("Mono.qvi").getSize(), 160 + m + 16 + 300 + 16);
}

TEST_F (QviWriter, EveryHeaderByteIsAuthenticatedByEveryChunk)
{
    // The cells need one and two chunks; with the metadata as chunk 0 that makes the four expected
    // below.
    const auto d = makeDescription (1, 2, 1, { 10, 16390 });
    writeQviFile (path ("T.qvi"), d, makeTestSource (1), 1, key, generousLimits(), {});
    const auto file = loadFile (folder.getChildFile ("T.qvi"));

    Key contentKey {};
    // The content key is taken from the intact header. The chunk checks below thus fail because of
    // the changed header itself, and not because a wrong key was unwrapped.
    ASSERT_TRUE (TestDecryptor::unwrap (file.data(), key, contentKey));
    Bytes metadata;
    // The length passed is that of the plain metadata, as stored at offset 32, without the tag.
    ASSERT_TRUE (TestDecryptor::openChunk (file.data(), contentKey, 0, file.data() + 160, (std::size_t) readLE (file.data() + 32, 4), metadata));
    const auto chunks = TestDecryptor::layout (file, metadata, 1);
    ASSERT_EQ (chunks.size(), 4u);

    for (std::size_t i = 0; i < 160; ++i)
    {
        // Copied afresh in each round, so exactly one bit differs from the written header.
        auto header = Bytes (file.begin(), file.begin() + 160);
        header[i] ^= 0x01;

        Key unwrapped {};
        EXPECT_FALSE (TestDecryptor::unwrap (header.data(), key, unwrapped)) << "header byte " << i;

        for (std::size_t n = 0; n < chunks.size(); ++n)
        {
            Bytes plain;
            EXPECT_FALSE (TestDecryptor::openChunk (header.data(), contentKey, n, file.data() + chunks[n].offset, chunks[n].length, plain))
                << "header byte " << i << " chunk " << n;
        }
    }

    // Chunks cannot be swapped either: each one opens only under its own number.
    Bytes plain;
    // Chunk 1 is offered with the right key and the untouched header, leaving the number as the
    // only thing that is wrong.
    EXPECT_FALSE (TestDecryptor::openChunk (file.data(), contentKey, 2, file.data() + chunks[1].offset, chunks[1].length, plain));
}

TEST_F (QviWriter, ExistingTargetIsNeverReplaced)
{
    // The message names the file's own kind.
    auto qvm = makeDescription (1, 1, 2, { 50 });
    qvm.microphones = { { "Room", 2 } };
    const struct
    {
        const char* name;
        InstrumentDescription description;
        const char* message;
    } cases[] = {
        { "Snare.qvi", makeDescription (1, 1, 2, { 50 }), "Cannot publish QVI file" },
        { "Snare.qvm", qvm, "Cannot publish QVM file" },
    };

    for (const auto& c : cases)
    {
        const auto target = folder.getChildFile (c.name);
        ASSERT_TRUE (target.replaceWithText ("earlier instrument"));

        // Description, key and audio are all valid, so the export gets as far as publishing and
        // fails only because the name is taken.
        expectError ([&] { writeQviFile (path (c.name), c.description, makeTestSource (2), 1, key, generousLimits(), {}); },
                     c.message, targetExists, c.name);

        EXPECT_EQ (target.loadFileAsString(), "earlier instrument") << c.name;
        EXPECT_EQ (folderEntries(), juce::StringArray (c.name)) << c.name; // no temporary file left
        // Clears the folder so that the next case finds only its own file in the listing.
        ASSERT_TRUE (target.deleteFile());
    }
}

// Each row spoils one valid description or its limits and expects the matching message. The error
// must come before any audio is requested or any file is made.
TEST_F (QviWriter, InvalidDescriptionsCreateNoFile)
{
    struct Case
    {
        const char* label;
        std::function<void (InstrumentDescription&, WriteLimits&)> change;
        const char* message;
        // In these rows, 0 goes with an invalid description and 4 with a limit that was exceeded.
        int code;
    };

    using D = InstrumentDescription;
    using L = WriteLimits;
    // The order of the writer's checks matters where a row breaks two rules: the first also clears
    // text 1, yet the identity error must win. Limits are probed one step past the edge: one
    // second at 48000 Hz allows 48000 frames, so 48001 fails, and 7999 decoded bytes are one too
    // few for 8000. "row by row" swaps (0,1) with (1,0), which leaves the matrix complete but out
    // of order.
    const Case cases[] = {
        { "zero identity 1", [] (D& d, L&) { d.identity1.fill (0); d.text1.clear(); }, "Missing QVI identity", 0 },
        { "zero identity 2", [] (D& d, L&) { d.identity2.fill (0); }, "Missing QVI identity", 0 },
        { "empty text 1", [] (D& d, L&) { d.text1.clear(); }, "Invalid QVI UTF-8 metadata", 0 },
        { "tab in text 3", [] (D& d, L&) { d.text3 = "a\tb"; }, "Invalid QVI UTF-8 metadata", 0 },
        { "rate too low", [] (D& d, L&) { d.sampleRate = 7999; }, "Invalid QVI sample rate", 0 },
        { "rate too high", [] (D& d, L&) { d.sampleRate = 384001; }, "Invalid QVI sample rate", 0 },
        { "three channels", [] (D& d, L&) { d.channels = 3; }, "QVI requires mono or stereo", 0 },
        { "eleven mics", [] (D& d, L&) { d.microphones.assign (11, Microphone { "M", 1 }); d.channels = 11; }, "QVM supports up to ten microphones", 0 },
        { "pcm gain", [] (D& d, L&) { d.microphones = { { "M", 2 } }; d.pcmGain = 96000001; }, "Invalid QVM PCM gain", 0 },
        { "mic without name", [] (D& d, L&) { d.microphones = { { "", 2 } }; }, "Invalid QVM microphone", 0 },
        { "mic of 3 channels", [] (D& d, L&) { d.microphones = { { "M", 3 } }; d.channels = 3; }, "Invalid QVM microphone", 0 },
        { "mic gain", [] (D& d, L&) { d.microphones = { { "M", 2, 24001 } }; }, "Invalid QVM mix parameters", 0 },
        { "mic mix", [] (D& d, L&) { d.microphones = { { "M", 2, 0, -1000001 } }; }, "Invalid QVM mix parameters", 0 },
        { "mic layout", [] (D& d, L&) { d.microphones = { { "M", 1 } }; }, "QVM channel layout mismatch", 0 },
        { "13 layers", [] (D& d, L&) { d.velocityLayers = 13; }, "QVI matrix exceeds 12 x 12", 0 },
        { "0 round robins", [] (D& d, L&) { d.roundRobins = 0; }, "QVI matrix exceeds 12 x 12", 0 },
        { "missing cell", [] (D& d, L&) { d.cells.pop_back(); }, "QVI requires a complete matrix", 0 },
        { "repeated zone", [] (D& d, L&) { d.velocityZones = { 25, 25, 76, 102, 127 }; }, "Invalid MIDI velocity zones", 0 },
        { "zero zone", [] (D& d, L&) { d.velocityZones = { 0, 51, 76, 102, 127 }; }, "Invalid MIDI velocity zones", 0 },
        { "zone above 127", [] (D& d, L&) { d.velocityZones = { 25, 51, 76, 102, 128 }; }, "Invalid MIDI velocity zones", 0 },
        { "zone count", [] (D& d, L&) { d.velocityZones = { 64, 127 }; }, "Invalid MIDI velocity zones", 0 },
        { "zones end below 127", [] (D& d, L&) { d.velocityZones = { 25, 51, 76, 102, 126 }; }, "MIDI zones must cover 1..127", 0 },
        { "row by row", [] (D& d, L&) { std::swap (d.cells[1], d.cells[2]); }, "Duplicate, missing or unordered QVI coordinates", 0 },
        { "empty cell", [] (D& d, L&) { d.cells[3].frameCount = 0; }, "Invalid QVI frame bounds", 0 },
        { "offset past end", [] (D& d, L&) { d.cells[3].frameOffset = d.cells[3].frameCount; }, "Invalid QVI frame bounds", 0 },
        { "cell too long", [] (D& d, L& l) { l.maxSecondsPerCell = 1; d.cells[4].frameCount = 48001; }, "QVI sample is too long", 4 },
        { "decoded limit", [] (D&, L& l) { l.maxDecodedSize = 10 * 100 * 2 * 4 - 1; }, "QVI exceeds decoded memory limit", 4 },
        { "file size limit", [] (D&, L& l) { l.maxFileSize = 1000; }, "QVI exceeds file size limit", 4 },
    };

    for (const auto& c : cases)
    {
        // Rebuilt for each row, so one row's change does not carry over to the next.
        auto d = makeDescription (5, 2, 2, { 100 });
        auto limits = generousLimits();
        c.change (d, limits);
        int calls = 0;
        expectError ([&] { writeQviFile (path ("X.qvi"), d, makeTestSource (2, &calls), 1, key, limits, {}); },
                     c.message, c.code, c.label);
        EXPECT_EQ (calls, 0) << c.label;
        EXPECT_TRUE (folderEntries().isEmpty()) << c.label;
    }

    // The unchanged description passes and reports its decoded size.
    EXPECT_EQ (validateQviDescription (makeDescription (5, 2, 2, { 100 }), generousLimits()), 10u * 100 * 2 * 4);
}

TEST_F (QviWriter, CallErrorsCreateNoFile)
{
    const auto d = makeDescription (1, 1, 2, { 100 });
    const auto source = makeTestSource (2);
    const Key zeroKey {};

    expectError ([&] { writeQviFile ("", d, source, 1, key, generousLimits(), {}); }, "Invalid QVI path", 0);
    // The NUL is added as a one-character string, because appending it as a C string literal would
    // add nothing.
    expectError ([&] { writeQviFile (path ("a") + std::string (1, '\0') + "b", d, source, 1, key, generousLimits(), {}); }, "Invalid QVI path", 0);
    expectError ([&] { writeQviFile (path ("X.qvi"), d, source, 1, key, generousLimits(), [] { return true; }); }, "QVI operation cancelled", 5);
    expectError ([&] { writeQviFile (path ("X.qvi"), d, source, 0, key, generousLimits(), {}); }, "Missing QVI key ID or audio source", 0);
    // An empty callback is reported together with key ID 0, under one shared message.
    expectError ([&] { writeQviFile (path ("X.qvi"), d, {}, 1, key, generousLimits(), {}); }, "Missing QVI key ID or audio source", 0);
    expectError ([&] { writeQviFile (path ("X.qvi"), d, source, 1, zeroKey, generousLimits(), {}); }, "QVI wrapping key is uninitialized", 3);
    // The byte 0xFF cannot occur in UTF-8, so the path is refused before the file system sees it.
    expectError ([&] { writeQviFile (folder.getFullPathName().toStdString() + "/Bad\xff.qvi", d, source, 1, key, generousLimits(), {}); }, "Invalid UTF-8 QVI path", 0);
    // The writer does not create parent folders; the system's own reason is appended to its
    // message.
    expectError ([&] { writeQviFile (path ("missing/X.qvi"), d, source, 1, key, generousLimits(), {}); }, "Cannot create QVI temporary file: No such file or directory", 6);
    EXPECT_TRUE (folderEntries().isEmpty());
}

TEST_F (QviWriter, AQvmIsNamedAsAQvmInItsMessagesAndItsStagingFile)
{
    struct Case
    {
        const char* label;
        // Takes the target path as well, because some of these rows spoil the path and not the
        // description.
        std::function<void (InstrumentDescription&, WriteLimits&, std::string&)> change;
        const char* message;
        int code;
    };

    using D = InstrumentDescription;
    using L = WriteLimits;
    using P = std::string;
    // The path edits keep the rest of the name intact: 0xFF goes in just before the four
    // characters ".qvm", and "/missing" before the last slash, giving ".../missing/X.qvm". Two
    // cells of 100 stereo frames decode to 1600 bytes, so the limit of 1599 is one short.
    const Case cases[] = {
        { "empty path", [] (D&, L&, P& p) { p.clear(); }, "Invalid QVM path", 0 },
        { "path not UTF-8", [] (D&, L&, P& p) { p.insert (p.size() - 4, "\xff"); }, "Invalid UTF-8 QVM path", 0 },
        { "cell too long", [] (D& d, L& l, P&) { l.maxSecondsPerCell = 1; d.cells[1].frameCount = 48001; }, "QVM sample is too long", 4 },
        { "decoded limit", [] (D&, L& l, P&) { l.maxDecodedSize = 2 * 100 * 2 * 4 - 1; }, "QVM exceeds decoded memory limit", 4 },
        { "file size limit", [] (D&, L& l, P&) { l.maxFileSize = 1000; }, "QVM exceeds file size limit", 4 },
        { "no folder", [] (D&, L&, P& p) { p.insert (p.rfind ('/'), "/missing"); }, "Cannot create QVM temporary file: No such file or directory", 6 },
    };

    auto d = makeDescription (1, 2, 2, { 100 });
    d.microphones = { { "Room", 2 } };

    for (const auto& c : cases)
    {
        auto description = d;
        auto limits = generousLimits();
        auto target = path ("X.qvm");
        c.change (description, limits, target);
        expectError ([&] { writeQviFile (target, description, makeTestSource (2), 1, key, limits, {}); }, c.message, c.code, c.label);
        EXPECT_TRUE (folderEntries().isEmpty()) << c.label;
    }

    expectError ([&] { writeQviFile (path ("X.qvm"), d, makeTestSource (2), 1, key, generousLimits(), [] { return true; }); },
                 "QVM operation cancelled", 5);
    expectError ([&] { writeQviFile (path ("X.qvm"), d, makeTestSource (2), 1, Key {}, generousLimits(), {}); },
                 "QVM wrapping key is uninitialized", 3);
    EXPECT_TRUE (folderEntries().isEmpty());

    // The staging file is a QVM's; the sweep before it takes what killed QVM exports left and
    // leaves a QVI's alone.
    const std::string id (32, 'a');
    // Both names have the form of a staging file, but no process holds a lock on them, as after an
    // export that was killed.
    const auto abandonedQvm = folder.getChildFile (".qvm-" + id + ".tmp"), abandonedQvi = folder.getChildFile (".qvi-" + id + ".tmp");
    ASSERT_TRUE (abandonedQvm.replaceWithText ("left"));
    ASSERT_TRUE (abandonedQvi.replaceWithText ("left"));
    juce::StringArray seen;
    const auto base = makeTestSource (2);
    // The callback runs while the staging file exists, so listing the folder from here shows the
    // state in the middle of an export. Each call overwrites the last listing.
    const AudioSource source = [&] (std::uint64_t cell, std::uint64_t first, std::uint32_t frames, std::int32_t* out) {
        seen = folderEntries();
        base (cell, first, frames, out);
    };

    writeQviFile (path ("X.qvm"), d, source, 1, key, generousLimits(), {});
    // The two entries are the abandoned QVI file and the live staging file; the abandoned QVM file
    // has to be gone before audio is first requested.
    ASSERT_EQ (seen.size(), 2) << seen.joinIntoString (" ");
    EXPECT_EQ (seen[0], abandonedQvi.getFileName());
    // ".qvm-", 32 characters and ".tmp" make 5 + 32 + 4 = 41. It sorts second because "i" comes
    // before "m".
    EXPECT_TRUE (seen[1].matchesWildcard (".qvm-*.tmp", false) && seen[1].length() == 41) << seen[1];
    const juce::StringArray expected { abandonedQvi.getFileName(), juce::String ("X.qvm") };
    EXPECT_EQ (folderEntries(), expected);
}

TEST_F (QviWriter, AudioFailuresRemoveTheTemporaryFile)
{
    // One chunk for the first cell and two for the second, so a failure in cell 1 happens after
    // audio has already been accepted.
    const auto d = makeDescription (1, 2, 2, { 100, 20000 });

    // Fewer values than asked: the rest keeps the out-of-range marker.
    const AudioSource shortSource = [] (std::uint64_t, std::uint64_t, std::uint32_t frames, std::int32_t* out)
    { std::fill (out, out + frames * 2 - 1, 0); };
    // For the first chunk the source fills 199 of the 200 values, and the last one must be caught.
    expectError ([&] { writeQviFile (path ("X.qvi"), d, shortSource, 1, key, generousLimits(), {}); }, "Audio exceeds signed PCM24 range", 0);
    EXPECT_TRUE (folderEntries().isEmpty());

    // 8388608 is one above the highest 24-bit value. It appears only in cell 1, so the temporary
    // file already exists when the error comes.
    const AudioSource loudSource = [] (std::uint64_t cell, std::uint64_t, std::uint32_t frames, std::int32_t* out)
    { std::fill (out, out + frames * 2, cell == 1 ? 8388608 : 0); };
    expectError ([&] { writeQviFile (path ("X.qvi"), d, loudSource, 1, key, generousLimits(), {}); }, "Audio exceeds signed PCM24 range", 0);
    EXPECT_TRUE (folderEntries().isEmpty());

    // The export's own exception passes through unchanged.
    const AudioSource throwingSource = [] (std::uint64_t cell, std::uint64_t, std::uint32_t frames, std::int32_t* out)
    {
        if (cell == 1)
            throw std::runtime_error ("QVI export cancelled.");
        std::fill (out, out + frames * 2, 0);
    };
    // Written out because expectError accepts only Error. The Error handler stands first, so a
    // wrapped exception is recognised even if Error itself derives from std::runtime_error.
    try
    {
        writeQviFile (path ("X.qvi"), d, throwingSource, 1, key, generousLimits(), {});
        ADD_FAILURE() << "no exception";
    }
    catch (const Error&) { ADD_FAILURE() << "wrapped in Error"; }
    catch (const std::runtime_error& e) { EXPECT_STREQ (e.what(), "QVI export cancelled."); }
    EXPECT_TRUE (folderEntries().isEmpty());

    // Cancelled between chunks.
    int asked = 0;
    // The query answers true on its third call alone, so the writer must stop at the first true
    // and not ask again.
    expectError ([&] { writeQviFile (path ("X.qvi"), d, makeTestSource (2), 1, key, generousLimits(), [&] { return ++asked == 3; }); },
                 "QVI operation cancelled", 5);
    EXPECT_TRUE (folderEntries().isEmpty());

    // Cancelled after the last chunk, just before publishing: 1 + 3 chunks + 1.
    asked = 0;
    expectError ([&] { writeQviFile (path ("X.qvi"), d, makeTestSource (2), 1, key, generousLimits(), [&] { return ++asked == 5; }); },
                 "QVI operation cancelled", 5);
    EXPECT_TRUE (folderEntries().isEmpty());
}

TEST_F (QviWriter, TheTemporaryFileIsLockedWhileItIsWritten)
{
    // Another export into the folder takes only the temporary files nobody holds.
    std::vector<tanvo::ExclusiveFileLock::Result> seen;
    const auto base = makeTestSource (2);
    const AudioSource source = [&] (std::uint64_t cell, std::uint64_t first, std::uint32_t frames, std::int32_t* out)
    {
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        {
            // Starts with a value other than the expected one, so a result that tryAcquire left
            // unset would fail the check below.
            auto result = tanvo::ExclusiveFileLock::Result::unavailable;
            // The attempt comes from the same process as the writer, so the lock has to conflict
            // between separate acquisitions within one process too.
            const auto lock = tanvo::ExclusiveFileLock::tryAcquire (juce::File (juce::String (entry.path().string())), result);
            seen.push_back (result);
        }

        base (cell, first, frames, out);
    };

    writeQviFile (path ("X.qvi"), makeDescription (1, 2, 2, { 100 }), source, 1, key, generousLimits(), {});
    // Without this, a callback that found no file would let the loop below pass without checking
    // anything.
    ASSERT_FALSE (seen.empty());

    for (const auto result : seen)
        EXPECT_EQ (result, tanvo::ExclusiveFileLock::Result::busy);

    EXPECT_EQ (folderEntries(), juce::StringArray ("X.qvi"));
}

TEST_F (QviWriter, AnExportsSweepNeverTakesTheStagingFileOfAnotherThatRuns)
{
    // The first export is held in the moment between making its staging file and locking it,
    // and a second export into the folder runs to its end there: its sweep of killed exports'
    // files takes the first one's new file. The first export then makes another and finishes.
    const auto description = makeDescription (1, 2, 2, { 100, 20000 });
    juce::StringArray staged;
    bool secondRan = false;
    // The hook is global and runs for every staging file, including that of the export started
    // inside it, so the names are collected in order of creation.
    tanvo::detail::betweenCreateAndLock = [&] (const juce::File& file) {
        staged.add (file.getFileName());

        // The flag is set before the inner export starts. When that export reaches the hook
        // itself, the old value is already true and no third export begins.
        if (! std::exchange (secondRan, true))
            writeQviFile (path ("Y.qvi"), description, makeTestSource (2), 1, key, generousLimits(), {});
    };

    writeQviFile (path ("X.qvi"), description, makeTestSource (2), 1, key, generousLimits(), {});
    // The hook refers to local variables of this test and must not remain set after they are gone.
    tanvo::detail::betweenCreateAndLock = nullptr;

    // Made three times: the first export's taken file, the second's, the first's next.
    EXPECT_EQ (staged.size(), 3) << staged.joinIntoString (" ");
    // The first export has to go on under a new name, not the one that was swept away.
    EXPECT_NE (staged[0], staged[2]);
    EXPECT_EQ (folderEntries(), juce::StringArray ({ "X.qvi", "Y.qvi" }));

    for (const auto* name : { "X.qvi", "Y.qvi" })
    {
        const auto file = loadFile (folder.getChildFile (name));
        // Comparing sizes and decrypting shows that both files are complete and that neither
        // export wrote into the other's.
        EXPECT_EQ (file.size(), computeQviFileSize (description, buildQviMetadata (description).size())) << name;
        Bytes metadata;
        std::vector<Bytes> audio;
        EXPECT_TRUE (TestDecryptor::decode (file, key, metadata, audio)) << name;
    }
}

TEST (QviText, Utf8Rules)
{
    // An empty text is valid here, although the writer refuses an empty text 1, so that rule is
    // enforced separately. U+FFFE and U+FFFF pass while U+FFFD, the replacement character, does
    // not. 1024 one-byte characters are accepted and one more is refused.
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "Snare 01", true },
        { "Sn\xC3\xA4re", true },                 // U+00E4
        { "\xEF\xBF\xBF", true },                 // U+FFFF
        { "\xEF\xBF\xBE", true },                 // U+FFFE
        { "\xF4\x8F\xBF\xBF", true },             // U+10FFFF
        { "a\tb", false },                        // control
        { "\x7F", false },                        // U+007F
        { "\xC2\x9F", false },                    // C1 control
        { "\xEF\xBF\xBD", false },                // U+FFFD
        { "\xC0\xAF", false },                    // overlong
        { "\xE0\x80\xAF", false },                // overlong
        { "\xF0\x80\x80\xAF", false },            // overlong
        { "\xED\xA0\x80", false },                // surrogate
        { "\xF4\x90\x80\x80", false },            // beyond U+10FFFF
        { "\xC3", false },                        // cut short
        { "\xE2\x82", false },                    // cut short
        { "\xC3\x28", false },                    // bad continuation
        { std::string (1024, 'a'), true },
        { std::string (1025, 'a'), false },
    };

    // Failures print the bytes in hexadecimal, since many of these texts are not printable.
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (isValidUtf8Text (text), valid) << juce::String::toHexString (text.data(), (int) text.size());
}

//==============================================================================
class QviWrappingKeySetting : public QviWriter
{
protected:
    // The settings file is shared by all tests of this group and lies outside the temporary
    // folder, so it is deleted separately. The base class must still be called to remove the
    // folder.
    void TearDown() override
    {
        getUiSettingsFile().deleteFile();
        QviWriter::TearDown();
    }
};

// Depends on XDG_CONFIG_HOME being set for the test run, because the expected path is built from
// it.
TEST_F (QviWrappingKeySetting, SettingsFileLivesInTheUsersApplicationDataFolder)
{
    // The key sits in the same file as the other UI settings, under $XDG_CONFIG_HOME.
    EXPECT_EQ (getUiSettingsFile().getFullPathName(),
               juce::String (std::getenv ("XDG_CONFIG_HOME")) + "/Morvel Sound/Tanvo/Tanvo UI.settings");
    EXPECT_TRUE (getUiSettingsFile().isAChildOf (juce::File ("~").getParentDirectory())); // the test's private folders
}

TEST_F (QviWrappingKeySetting, ExportUsesTheKeyFromTheSettings)
{
    // Writes the text into the settings without the checks that storeQviWrappingKey makes.
    // Capitals show that reading the key accepts both cases; group size 0 keeps spaces out of the
    // digits.
    storeWrappingKeySetting (juce::String::toHexString (key.data(), (int) key.size(), 0).toUpperCase());

    const auto d = makeDescription (1, 1, 1, { 64 });
    const auto target = folder.getChildFile ("Snare.qvi");
    // Takes neither key nor key ID: the key comes from the settings, and the ID written is checked
    // below.
    writeQviInstrument (target, d, makeTestSource (1), generousLimits(), {});

    const auto file = loadFile (target);
    EXPECT_EQ (readLE (file.data() + 20, 4), 1u); // key id 1
    Bytes metadata;
    std::vector<Bytes> audio;
    EXPECT_TRUE (TestDecryptor::decode (file, key, metadata, audio));

    // The cancel query reaches the writer.
    expectError ([&] { writeQviInstrument (folder.getChildFile ("Other.qvi"), d, makeTestSource (1), generousLimits(), [] { return true; }); },
                 "QVI operation cancelled", 5);
}

TEST_F (QviWrappingKeySetting, AnEnteredKeyIsCheckedAndStoredForTheUserAlone)
{
    // Starts without a settings file, so its absence after each refusal proves that nothing was
    // written.
    getUiSettingsFile().deleteFile();
    const auto hex = juce::String::toHexString (key.data(), (int) key.size(), 0);
    // The key must be exactly 64 hexadecimal digits. The "0x" row drops two digits to keep that
    // length, so it is the "x" that is refused. White space inside the key is refused too,
    // although it is trimmed at both ends.
    const std::pair<juce::String, WrappingKeyEntry> refused[] = {
        { "", WrappingKeyEntry::malformed },
        { hex.dropLastCharacters (1), WrappingKeyEntry::malformed },
        { hex + "0", WrappingKeyEntry::malformed },
        { "0x" + hex.dropLastCharacters (2), WrappingKeyEntry::malformed },
        { hex.replaceSection (10, 1, "g"), WrappingKeyEntry::malformed },
        { hex.replaceSection (10, 1, " "), WrappingKeyEntry::malformed },
        { juce::String::repeatedString ("0", 64), WrappingKeyEntry::allZero },
    };

    for (const auto& [text, why] : refused)
    {
        EXPECT_EQ (storeQviWrappingKey (text), why) << text;
        EXPECT_FALSE (hasQviWrappingKey()) << text;
        EXPECT_FALSE (getUiSettingsFile().existsAsFile()) << "nothing is written for a refused key";
    }

    // Pasted with white space around it, in capitals: stored, readable by the user alone.
    ASSERT_EQ (storeQviWrappingKey ("  " + hex.toUpperCase() + "\n"), WrappingKeyEntry::stored);
    EXPECT_TRUE (hasQviWrappingKey());

    struct stat info {};
    ASSERT_EQ (::stat (getUiSettingsFile().getFullPathName().toRawUTF8(), &info), 0);
    // The mask also covers the set-ID and sticky bits; 0600 means that the owner may read and
    // write and nobody else has access.
    EXPECT_EQ (info.st_mode & 07777, 0600u);

    // A refused key leaves the stored one alone.
    EXPECT_EQ (storeQviWrappingKey ("not a key"), WrappingKeyEntry::malformed);

    // Exporting after the refused entry and decrypting with the original key shows that the stored
    // key is still in use.
    const auto d = makeDescription (1, 1, 1, { 64 });
    const auto target = folder.getChildFile ("Snare.qvi");
    writeQviInstrument (target, d, makeTestSource (1), generousLimits(), {});

    Bytes metadata;
    std::vector<Bytes> audio;
    EXPECT_TRUE (TestDecryptor::decode (loadFile (target), key, metadata, audio));
}

TEST_F (QviWrappingKeySetting, MissingOrMalformedKeyFailsClosed)
{
    const auto hex = juce::String::toHexString (key.data(), (int) key.size(), 0);
    const juce::String malformed[] = { "", hex.dropLastCharacters (1), hex + "0", hex.replaceSection (10, 1, "g"),
                                       juce::String::repeatedString ("0", 64) };

    const auto d = makeDescription (1, 1, 1, { 64 });
    // Every attempt goes through the same full export call, so the error is seen where a user's
    // export would meet it.
    const auto write = [&] { writeQviInstrument (folder.getChildFile ("Snare.qvi"), d, makeTestSource (1), generousLimits(), {}); };

    // Relies on the fixture having deleted the settings file after the test before.
    expectError (write, "QVI wrapping key is uninitialized", 3, "no settings file");

    for (const auto& value : malformed)
    {
        storeWrappingKeySetting (value);
        WrappingKey read;
        // The reader may either report failure or return a key of zeros; what must not happen is
        // success together with non-zero bytes.
        EXPECT_FALSE (readQviWrappingKey (getUiSettingsFile(), read) && ! sodium_is_zero (read.bytes.data(), keySize));
        expectError (write, "QVI wrapping key is uninitialized", 3, value.toStdString());
    }

    // None of the attempts, with or without a settings file, may leave a target or staging file.
    EXPECT_TRUE (folderEntries().isEmpty());
}
