/*
 * Exercises writing, checking and reading project archives, which are ZIP files with stored
 * members. The tests stage files or build archives with chosen header fields, run the writer or
 * reader, and compare bytes, member order or exact error texts. Refusals mostly pass through one
 * helper that turns an exception into its message, with an empty string for success. Archives
 * edited by hand are patched at offsets counted from a member name, which relies on local headers
 * coming before the central directory and on a 20-byte extra field after the name. Some reads
 * first drop the file from the cache, to take the path from the disk too.
 */
#include <gtest/gtest.h>

#include "platform/FileOperations.h"
#include "project/ProjectArchive.h"
#include "ProjectTestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <random>
#include <set>

using namespace tanvo::test;
using tanvo::project::readProjectArchive;
using tanvo::project::writeProjectArchive;

namespace
{
// Returns the reader's message, or "" when the archive was accepted. Only std::runtime_error is
// caught, so an exception of another kind escapes and fails the calling test.
std::string readError (const juce::File& archive, const juce::File& target, bool verifyOnly)
{
    try
    {
        readProjectArchive (archive, target, verifyOnly, {});
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

Bytes fromHex (const std::string& hex)
{
    // Takes two digits at a time, so "504b" becomes 0x50, 0x4B. The condition i + 1 < size leaves
    // out an unpaired last digit.
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back ((std::uint8_t) std::stoi (hex.substr (i, 2), nullptr, 16));
    return b;
}

// The files are created in an order unlike the archive's, so a writer that kept the order of
// creation would fail the order checks. Other tests rely on these names and texts, for instance on
// "raw zero" being 8 bytes long.
void stageFiveMembers (const juce::File& staging)
{
    writeText (staging.getChildFile ("sources/a.wav"), "source a");
    writeText (staging.getChildFile ("project.xml"), "<TANVO_PROJECT/>");
    writeText (staging.getChildFile ("media/1.wav"), "one");
    writeText (staging.getChildFile ("manifest.json"), "{\"m\":1}");
    writeText (staging.getChildFile ("media/0-raw.wav"), "raw zero");
}

/** Member names in the order of their local headers, read by walking the archive. */
std::vector<std::string> localMemberNames (const Bytes& b)
{
    std::vector<std::string> names;
    size_t pos = 0;

    // The walk ends at the first signature that is not a local header's, which in a written
    // archive is the start of the central directory.
    while (get (b, pos, 4) == 0x04034B50)
    {
        const auto n = (size_t) get (b, pos + 26, 2);
        const auto e = (size_t) get (b, pos + 28, 2);
        names.emplace_back (b.begin() + (long) pos + 30, b.begin() + (long) (pos + 30 + n));
        // The size is taken from the extra field, past its 2-byte id and 2-byte length, so the
        // ZIP64 block must come first there. The data is stored uncompressed, so this size is also
        // the distance to the next header. For "manifest.json" holding "{}" the step is 30 + 13 +
        // 20 + 2 = 65 bytes.
        pos += 30 + n + e + (size_t) get (b, pos + 30 + n + 4, 8);
    }

    return names;
}
} // namespace

TEST (ProjectArchive, StagingDirectoryIsPrivateAndRemovedWithLastReference)
{
    juce::File folder;
    {
        auto staging = tanvo::project::createProjectStagingDirectory();
        folder = staging->getFile();
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_TRUE (folder.getFileName().matchesWildcard ("tanvo-project-*", false));
        // The prefix "tanvo-project-" has 14 characters, and 32 more must follow it.
        EXPECT_EQ (folder.getFileName().length(), 14 + 32);
        EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
        // A file in a subfolder makes the staging folder non-empty, so its removal has to be
        // recursive to pass the last check.
        writeText (folder.getChildFile ("media/0.wav"), "x");

        // The copy keeps the folder alive when the first reference is reset. It goes out of scope
        // at the closing brace, and the folder must be gone right after that.
        auto second = staging;
        staging.reset();
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_FALSE (folder.exists());
}

TEST (ProjectArchive, GoldenBytesOfSmallArchive)
{
    // The files are written anew on each run while the expected bytes are constant, so the archive
    // must not take over the current time or the files' dates. A change of the writer that alters
    // a single header byte fails here.
    ScratchFolder scratch;
    writeText (scratch / "stage/project.xml", "<x/>");
    writeText (scratch / "stage/manifest.json", "{}");
    const auto archive = scratch / "out.tanvo";

    writeProjectArchive (scratch / "stage", archive);

    // Every header field of two local headers, two central headers, the ZIP64 end record, its
    // locator and the end record.
    const Bytes expected = fromHex (
        "504b03042d00000800000000210043bfa6a3ffffffffffffffff0d0014006d616e69666573742e6a736f6e0100100002"
        "0000000000000002000000000000007b7d504b03042d0000080000000021002b842612ffffffffffffffff0b00140070"
        "726f6a6563742e786d6c01001000040000000000000004000000000000003c782f3e504b01022d002d00000800000000"
        "210043bfa6a3ffffffffffffffff0d001c0000000000000000000000ffffffff6d616e69666573742e6a736f6e010018"
        "00020000000000000002000000000000000000000000000000504b01022d002d0000080000000021002b842612ffffff"
        "ffffffffff0b001c0000000000000000000000ffffffff70726f6a6563742e786d6c0100180004000000000000000400"
        "0000000000004100000000000000504b06062c000000000000002d002d00000000000000000002000000000000000200"
        "000000000000ac000000000000008200000000000000504b0607000000002e0100000000000001000000504b05060000"
        "0000ffffffffffffffffffffffff0000");

    const auto actual = readFile (archive);
    // The sizes are asserted first because the loop indexes both arrays by the expected size. The
    // loop stops at the first difference, since one shifted byte would make nearly all later ones
    // differ too.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "byte " << i;
}

TEST (ProjectArchive, MembersAreOrderedManifestStateThenCodePointOrder)
{
    ScratchFolder scratch;
    stageFiveMembers (scratch / "stage");
    writeText (scratch / "stage/media/10.wav", "ten");
    writeText (scratch / "stage/media/2.wav", "two");
    writeText (scratch / "stage/media/.hidden", "h");
    writeText (scratch / "stage/mediaA", "capital A sorts before the folder separator");
    writeText (scratch / "stage/sources/project.xml", "a nested state file ranks with the state");

    writeProjectArchive (scratch / "stage", scratch / "out.tanvo");

    // The state files are ranked by their last path component, so "sources/project.xml" comes
    // before the media. Among the rest, "1.wav" precedes "10.wav" because '.' (0x2E) is below '0'
    // (0x30). "mediaA" precedes "media/..." although '/' (0x2F) is below 'A' (0x41), so a plain
    // string comparison does not give this order.
    const std::vector<std::string> expected { "manifest.json", "project.xml", "sources/project.xml",
                                              "mediaA", "media/.hidden", "media/0-raw.wav", "media/1.wav",
                                              "media/10.wav", "media/2.wav", "sources/a.wav" };
    EXPECT_EQ (localMemberNames (readFile (scratch / "out.tanvo")), expected);
}

TEST (ProjectArchive, WrittenArchiveVerifiesAndExtractsExactly)
{
    ScratchFolder scratch;
    const auto stage = scratch / "stage";
    stageFiveMembers (stage);
    stage.getChildFile ("media/empty.wav").create();

    // A member larger than one copy chunk, with every byte value.
    juce::MemoryBlock big (200000);
    // The values run through 0 to 250 and repeat every 251 bytes; index 1 gives 7919 % 251 = 138.
    // As 251 is odd and prime, a chunk copied from an offset wrong by a power of two does not
    // match the pattern.
    for (size_t i = 0; i < big.getSize(); ++i)
        big[i] = (char) (i * 7919 % 251);
    stage.getChildFile ("media/big.wav").replaceWithData (big.getData(), big.getSize());

    const auto archive = scratch / "out.tanvo";
    writeProjectArchive (stage, archive);

    std::vector<float> fractions;
    // With verifyOnly set no target is needed, so an empty File is passed.
    readProjectArchive (archive, {}, true, [&] (float f) { fractions.push_back (f); });
    // This has to be an assertion, because back() on an empty vector is undefined. The sorted
    // check lets a fraction repeat but not fall, and the last one may stay a little below 1.
    ASSERT_FALSE (fractions.empty());
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_GT (fractions.back(), 0.9f);
    EXPECT_LE (fractions.back(), 1.0f);

    const auto target = scratch / "extracted";
    readProjectArchive (archive, target, false, {});

    // The loop goes over the staged members, so a file missing from the extraction is found, while
    // an additional one in the target would not be.
    for (const auto& member : tanvo::project::archiveMemberOrder (stage))
    {
        const auto copy = target.getChildFile (member.name);
        ASSERT_TRUE (copy.existsAsFile()) << member.name;
        EXPECT_EQ (readFile (copy), readFile (member.file)) << member.name;
    }

    // The empty member: size 0 and CRC 0 in its header.
    const auto bytes = readFile (archive);
    const std::string emptyName = "media/empty.wav";
    // The first occurrence of the name is the one in its local header, as the central directory
    // comes later. The name follows 30 fixed bytes, hence the step back; the signature check below
    // confirms that the position really is a header.
    const auto at = std::search (bytes.begin(), bytes.end(), emptyName.begin(), emptyName.end()) - bytes.begin();
    const auto header = (size_t) at - 30;
    EXPECT_EQ (get (bytes, header, 4), 0x04034B50u);
    EXPECT_EQ (get (bytes, header + 14, 4), 0u);
    EXPECT_EQ (get (bytes, header + 30 + emptyName.size() + 4, 8), 0u);
    EXPECT_EQ (target.getChildFile (emptyName).getSize(), 0);
}

TEST (ProjectArchive, StandardToolsAcceptWrittenArchive)
{
    ScratchFolder scratch;
    stageFiveMembers (scratch / "stage");
    (scratch / "stage/media/empty.wav").create();
    const auto archive = scratch / "out.tanvo";
    writeProjectArchive (scratch / "stage", archive);

    // Each tool is tried only when it is installed. One of them is enough for the test to count,
    // and with neither it is reported as skipped instead of passed.
    bool ranAny = false;
    const auto path = archive.getFullPathName().quoted();

    if (toolExists ("unzip"))
    {
        ranAny = true;
        EXPECT_EQ (runQuiet ("unzip -t " + path), 0);
    }

    if (toolExists ("python3"))
    {
        // The archive path is handed over as an argument of the script, not pasted into its text,
        // so the quotes around the path cannot clash with those of the Python code.
        ranAny = true;
        EXPECT_EQ (runQuiet ("python3 -m zipfile -t " + path), 0);
        // Names and contents as another reader sees them.
        EXPECT_EQ (runQuiet ("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                             "assert z.namelist()==['manifest.json','project.xml','media/0-raw.wav','media/1.wav','media/empty.wav','sources/a.wav']; "
                             "assert z.read('media/1.wav')==b'one'\" " + path), 0);
    }

    if (! ranAny)
        GTEST_SKIP() << "neither unzip nor python3 is installed";
}

TEST (ProjectArchive, WriterRefusesUnwritableDestination)
{
    ScratchFolder scratch;
    writeText (scratch / "stage/manifest.json", "{}");

    // The inner handler checks the message and throws again, because EXPECT_THROW must still see
    // the exception to check its type. The writer is expected to fail on the missing folders, not
    // to create them.
    EXPECT_THROW ({
        try { writeProjectArchive (scratch / "stage", scratch / "no-such-folder/x/out.tanvo"); }
        catch (const std::runtime_error& e) { EXPECT_STREQ (e.what(), "Cannot write project"); throw; }
    }, std::runtime_error);
}

TEST (ProjectArchive, CopyStreamWithCrc32)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    juce::MemoryInputStream in (text.data(), text.size(), false);
    juce::MemoryOutputStream out;
    int calls = 0;
    // The value is the standard CRC-32 of this well-known sentence. Its 43 bytes are copied in one
    // go, so the callback runs once.
    EXPECT_EQ (tanvo::project::copyStreamWithCrc32 (in, out, (std::int64_t) text.size(), [&] { ++calls; }), 0x414FA339u);
    EXPECT_EQ (out.toString().toStdString(), text);
    EXPECT_EQ (calls, 1);

    // Nothing to copy is valid: the CRC of no bytes is 0, and the callback may be left empty.
    juce::MemoryInputStream none (text.data(), 0, false);
    EXPECT_EQ (tanvo::project::copyStreamWithCrc32 (none, out, 0, {}), 0u);

    // Five bytes are asked of an input that holds four. The copy must throw and not return the
    // checksum of the shorter data.
    juce::MemoryInputStream shortInput (text.data(), 4, false);
    EXPECT_THROW ({
        try { tanvo::project::copyStreamWithCrc32 (shortInput, out, 5, {}); }
        catch (const std::runtime_error& e) { EXPECT_STREQ (e.what(), "Project media read/write failed"); throw; }
    }, std::runtime_error);
}

//==============================================================================
namespace
{
// One row of the table of archives. The archive is built only when its row is tested, and the
// error is compared as the whole message, so a reworded message in the reader must be changed here
// too.
struct BrokenArchiveCase
{
    const char* label;
    std::function<Bytes()> build;
    const char* error; // "" when the archive must be accepted
};

// Sets only the name and data and leaves the other header fields at their defaults, so that a case
// can change just the field it is about.
TestMember member (const std::string& name, const std::string& data)
{
    TestMember m;
    m.name = name;
    m.data = toBytes (data);
    return m;
}

// Cases below depend on this layout: "media/0.wav" is the last member, and the text "audio" occurs
// first as its data, which is how they find the bytes to spoil.
Bytes validArchive()
{
    return buildArchive ({ member ("manifest.json", "{}"), member ("project.xml", "<x/>"), member ("media/0.wav", "audio") });
}

std::vector<BrokenArchiveCase> brokenArchiveCases()
{
    std::vector<BrokenArchiveCase> cases;
    auto add = [&] (const char* label, std::function<Bytes()> build, const char* error) { cases.push_back ({ label, std::move (build), error }); };
    // The member is captured by value, since the builder runs long after the argument is gone. A
    // good manifest comes first, so the reader has already accepted one member when it meets the
    // one under test.
    auto withMember = [] (TestMember m) { return [m] { return buildArchive ({ member ("manifest.json", "{}"), m }); }; };

    add ("valid", validArchive, "");
    // These zero bytes hold no commit record either, so the message shows that the length is
    // checked first.
    add ("97 bytes", [] { return Bytes (97, 0); }, "Truncated project");
    add ("cut short", [] { auto b = validArchive(); b.resize (b.size() - 10); return b; }, "Missing project commit record");
    // The edit sets the comment length in the end record to 5, so this is a proper ZIP with a
    // comment. It is still refused, because the record must be the very last 22 bytes of the file.
    add ("comment appended", [] { auto b = validArchive(); b[b.size() - 2] = 5; for (char c : std::string ("hello")) b.push_back ((std::uint8_t) c); return b; }, "Missing project commit record");
    add ("not a zip", [] { auto b = validArchive(); b[0] = 'X'; return b; }, "Invalid project member header");
    add ("deflated member", withMember ([] { auto m = member ("project.xml", "<x/>"); m.method = 8; return m; }()), "Unsupported project archive profile");
    // Bit 3 (0x0008) announces a data descriptor after the data, and in the next case bit 0
    // (0x0001) announces encryption. Bit 11 (0x0800), for UTF-8 names, stays set in both, so only
    // the other bit can cause the refusal.
    add ("data descriptor", withMember ([] { auto m = member ("project.xml", "<x/>"); m.flags = 0x0808; return m; }()), "Unsupported project archive profile");
    add ("encrypted", withMember ([] { auto m = member ("project.xml", "<x/>"); m.flags = 0x0801; return m; }()), "Unsupported project archive profile");
    add ("empty name", withMember (member ("", "x")), "Unsupported project archive profile");
    add ("absolute name", withMember (member ("/etc/x", "x")), "Unsafe or duplicate project path");
    add ("parent folder", withMember (member ("../x", "x")), "Unsafe or duplicate project path");
    add ("nested parent folder", withMember (member ("media/../../x", "x")), "Unsafe or duplicate project path");
    // Two dots in a row are refused anywhere in a name, even where they do not form a path
    // component of their own.
    add ("dots inside a word", withMember (member ("media/a..b", "x")), "Unsafe or duplicate project path");
    add ("backslash", withMember (member ("media\\x.wav", "x")), "Unsafe or duplicate project path");
    add ("colon", withMember (member ("C:x.wav", "x")), "Unsafe or duplicate project path");
    // The length of 10 is given explicitly, as a string built from the bare literal would end at
    // the NUL and be just "a".
    add ("NUL byte", withMember (member (std::string ("a\0/../../x", 10), "x")), "Unsafe or duplicate project path");
    add ("not UTF-8", withMember (member ("media/\xff\xfe.wav", "x")), "Unsafe or duplicate project path");
    add ("duplicate", [] { return buildArchive ({ member ("manifest.json", "{}"), member ("manifest.json", "{}") }); }, "Unsafe or duplicate project path");
    // On a case-sensitive file system the two names are different files and the archive is
    // accepted. Elsewhere the second would overwrite the first on extraction, so it counts as a
    // duplicate.
    add ("names differing in case", [] { return buildArchive ({ member ("media/a.wav", "1"), member ("media/A.wav", "2") }); },
         juce::File::areFileNamesCaseSensitive() ? "" : "Unsafe or duplicate project path");
    // Both 32-bit sizes are 0xFFFFFFFF and so refer to the ZIP64 block, but that block has only 8
    // bytes, enough for the first of the two sizes.
    add ("ZIP64 extra without compressed size", withMember ([] {
             auto m = member ("project.xml", "<x/>");
             m.extraOverride = true;
             put (m.extra, 1, 2); put (m.extra, 8, 2); put (m.extra, 4, 8);
             m.sizeOverride = true; m.size32 = m.compressed32 = 0xFFFFFFFF;
             return m; }()), "Missing ZIP64 size");
    // Without a ZIP64 block the value 0xFFFFFFFF stands as the size itself, about 4 GiB, which is
    // far more than the file holds. That gives a different message from the case above.
    add ("missing ZIP64 extra", withMember ([] {
             auto m = member ("project.xml", "<x/>");
             m.extraOverride = true;
             m.sizeOverride = true; m.size32 = m.compressed32 = 0xFFFFFFFF;
             return m; }()), "Invalid media size");
    // The block declares 9 bytes of content but only 8 follow, so reading it as declared would run
    // into the member's data.
    add ("extra block past the extra field", withMember ([] {
             auto m = member ("project.xml", "<x/>");
             m.extraOverride = true;
             put (m.extra, 0x5455, 2); put (m.extra, 9, 2); put (m.extra, 0, 8);
             m.sizeOverride = true; m.size32 = m.compressed32 = 4;
             return m; }()), "Invalid project extra field");
    // After one complete, empty block two bytes remain, too few for another block's 4-byte header.
    // This is refused under the size message, not the one for the extra field.
    add ("extra field with a stray tail", withMember ([] {
             auto m = member ("project.xml", "<x/>");
             m.extraOverride = true;
             put (m.extra, 0x5455, 2); put (m.extra, 0, 2); put (m.extra, 0, 2);
             m.sizeOverride = true; m.size32 = m.compressed32 = 4;
             return m; }()), "Invalid media size");
    // The ZIP64 block is needed only when the 32-bit sizes refer to it. Here they hold the real
    // size of 4, and the unknown block is skipped by its length.
    add ("plain 32-bit sizes and a foreign extra block", withMember ([] {
             auto m = member ("project.xml", "<x/>");
             m.extraOverride = true;
             put (m.extra, 0x5455, 2); put (m.extra, 4, 2); put (m.extra, 0x12345678, 4);
             m.sizeOverride = true; m.size32 = m.compressed32 = 4;
             return m; }()), "");
    // The data is stored as it is, so the compressed and the plain size have to be equal.
    add ("sizes differ", withMember ([] {
             auto m = member ("project.xml", "<x/>");
             m.zip64Extra = false;
             m.sizeOverride = true; m.size32 = 4; m.compressed32 = 3;
             return m; }()), "Invalid media size");
    add ("size runs into the commit record", [] {
             auto b = validArchive();
             // Grow the last member's ZIP64 sizes so its data reaches into the last 22 bytes.
             const std::string name = "media/0.wav";
             const auto at = (size_t) (std::search (b.begin(), b.end(), name.begin(), name.end()) - b.begin());
             // The data starts 20 bytes of extra field after the name, and this is the largest
             // size that still ends before the last 22 bytes. The next line writes fits + 1, one
             // byte too many, in little-endian order into both ZIP64 sizes, so that they agree and
             // only the limit can refuse them.
             const auto fits = (std::uint64_t) (b.size() - (at + name.size() + 20) - 22);
             for (int i = 0; i < 8; ++i) { b[at + name.size() + 4 + (size_t) i] = (std::uint8_t) ((fits + 1) >> (8 * i)); b[at + name.size() + 12 + (size_t) i] = (std::uint8_t) ((fits + 1) >> (8 * i)); }
             return b; }, "Invalid media size");
    add ("negative size", [] {
             auto b = validArchive();
             const std::string name = "media/0.wav";
             const auto at = (size_t) (std::search (b.begin(), b.end(), name.begin(), name.end()) - b.begin());
             // Sixteen bytes of 0xFF fill both sizes, which read as -1 in signed 64-bit
             // arithmetic. A check that only asked whether the size is below the space left would
             // let that through.
             for (int i = 0; i < 16; ++i) b[at + name.size() + 4 + (size_t) i] = 0xFF;
             return b; }, "Invalid media size");
    // The two bytes give a name length of 0x0FFF, or 4095, more than this small archive has in
    // all.
    add ("truncated name", [] {
             auto b = validArchive();
             // The first header claims a name longer than the rest of the file.
             b[26] = 0xFF; b[27] = 0x0F;
             return b; }, "Truncated member name");
    add ("flipped data byte", [] {
             auto b = validArchive();
             const std::string data = "audio";
             const auto at = (size_t) (std::search (b.begin(), b.end(), data.begin(), data.end()) - b.begin());
             // One bit changes while all names and sizes stay valid, so nothing but the checksum
             // can reveal it.
             b[at] ^= 0x01;
             return b; }, "Project checksum mismatch");
    add ("no member before the central directory", [] { return buildArchive ({}); }, "Empty project");
    add ("no central directory", [] { return buildArchive ({ member ("manifest.json", "{}") }, false); }, "Invalid project member header");
    return cases;
}
} // namespace

TEST (ProjectArchive, ReaderRefusesBrokenArchivesWithTheirMessages)
{
    ScratchFolder scratch;

    for (const auto& c : brokenArchiveCases())
    {
        SCOPED_TRACE (c.label);
        const auto archive = scratch / "case.tanvo";
        // The same file is overwritten for each case, so the archive read below is the current one
        // throughout the pass.
        writeFile (archive, c.build());

        EXPECT_EQ (readError (archive, {}, true), c.error);

        // From the disk the headers are walked on a thread of their own, behind the file's read
        // (where the temporary folder keeps its files in memory, this reads as above).
        dropFromCache (archive);
        EXPECT_EQ (readError (archive, {}, true), c.error) << "from the disk";

        if (*c.error == 0)
        {
            // The read just before brought the file back into memory, so it is dropped once more.
            // How much of it is really in memory is measured before the reader opens it, as not
            // every file system lets go of its pages. The reader should choose the disk path
            // exactly when less than half is there.
            dropFromCache (archive);
            const tanvo::platform::ScopedFileHandle handle (tanvo::platform::openFileForReading (archive));
            const auto cold = tanvo::platform::fractionInMemory (handle.get(), archive.getSize()) < 0.5;
            EXPECT_EQ (tanvo::project::ProjectArchiveReader (archive).readsFromDisk(), cold);
        }

        // A new folder name for each case keeps files extracted by an earlier case from hiding or
        // causing a failure.
        const auto target = scratch / ("extract-" + juce::Uuid().toString());
        EXPECT_EQ (readError (archive, target, false), c.error);

        // Nothing is ever written outside the target folder.
        EXPECT_FALSE ((scratch / "x").exists());
        // Names such as "../x" lead from the target to the scratch folder, checked above. This
        // looks one level further up, beside the scratch folder.
        EXPECT_FALSE ((target.getParentDirectory().getParentDirectory().getChildFile ("x")).exists());
    }

    EXPECT_EQ (readError (scratch / "missing.tanvo", {}, true), "Cannot open project");

    // Not a file: refused at once (a pipe would make the open wait for a writer for ever).
    const auto pipe = scratch / "pipe.tanvo";
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (readError (pipe, {}, true), "Cannot open project");
    const auto folder = scratch / "folder.tanvo";
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_EQ (readError (folder, {}, true), "Cannot open project");
}

TEST (ProjectArchive, ChecksumMismatchKeepsEarlierMembersExtracted)
{
    ScratchFolder scratch;
    auto b = validArchive();
    const std::string data = "audio";
    // The third byte of "audio" is changed. Members are extracted in archive order, so the two
    // before it are complete on the disk when the error is thrown, and callers must expect such a
    // partial result.
    b[(size_t) (std::search (b.begin(), b.end(), data.begin(), data.end()) - b.begin()) + 2] ^= 0x80;
    writeFile (scratch / "bad.tanvo", b);

    EXPECT_EQ (readError (scratch / "bad.tanvo", scratch / "out", false), "Project checksum mismatch");
    EXPECT_EQ (readFile (scratch / "out/manifest.json"), toBytes ("{}"));
    EXPECT_EQ (readFile (scratch / "out/project.xml"), toBytes ("<x/>"));
}

TEST (ProjectArchive, MemberCountLimit)
{
    ScratchFolder scratch;
    std::vector<TestMember> members;
    // The names are all different, so the duplicate check cannot fire first. 4096 members are
    // refused, and after the pop_back below 4095 are accepted, which fixes the limit from both
    // sides.
    for (int i = 0; i < 4096; ++i)
        members.push_back (member ("media/" + std::to_string (i) + ".wav", std::to_string (i)));

    writeFile (scratch / "full.tanvo", buildArchive (members));
    EXPECT_EQ (readError (scratch / "full.tanvo", {}, true), "Too many project members");

    members.pop_back();
    writeFile (scratch / "ok.tanvo", buildArchive (members));
    EXPECT_EQ (readError (scratch / "ok.tanvo", {}, true), "");
}

TEST (ProjectArchive, ExtractReplacesAStaleLongerFile)
{
    ScratchFolder scratch;
    writeFile (scratch / "a.tanvo", validArchive());
    // The old file is longer than the 5 bytes that replace it. Writing over it without truncating
    // would leave its tail behind.
    writeText (scratch / "out/media/0.wav", "a much longer stale file from an earlier attempt");

    readProjectArchive (scratch / "a.tanvo", scratch / "out", false, {});
    EXPECT_EQ (readFile (scratch / "out/media/0.wav"), toBytes ("audio"));
}

TEST (ProjectArchive, RandomMutationsNeverCrashOrHang)
{
    ScratchFolder scratch;
    stageFiveMembers (scratch / "stage");
    writeProjectArchive (scratch / "stage", scratch / "valid.tanvo");
    const auto valid = readFile (scratch / "valid.tanvo");

    // A refusal must carry one of these exact messages. A new message in the reader has to be
    // added here, or mutants that reach it will fail the test.
    const std::set<std::string> allowed {
        "Cannot open project", "Truncated project", "Missing project commit record", "Invalid project member header",
        "Empty project", "Unsupported project archive profile", "Truncated member name", "Unsafe or duplicate project path",
        "Invalid project extra field", "Missing ZIP64 size", "Invalid media size", "Project checksum mismatch",
        "Cannot collect project media", "Cannot restore project media", "Too many project members",
        "Project media read/write failed" };

    // The seed is fixed, so a failing iteration comes back with the same mutant when the same
    // build runs again.
    std::mt19937 random (20260514);
    const auto archive = scratch / "mutant.tanvo";
    int accepted = 0;

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        auto b = valid;
        const int mutations = 1 + (int) (random() % 4);

        // A cut at position 0 can leave the array empty, and the remainder by b.size() below would
        // then divide by zero.
        for (int m = 0; m < mutations && ! b.empty(); ++m)
        {
            const auto at = (size_t) (random() % b.size());

            switch (random() % 6)
            {
                case 0: b[at] ^= (std::uint8_t) (1u << (random() % 8)); break;
                case 1: b[at] = (std::uint8_t) random(); break;
                case 2: b.resize (at); break;
                case 3: b.insert (b.begin() + (long) at, (size_t) (1 + random() % 8), (std::uint8_t) random()); break;
                case 4: // a boundary value over a field of 2, 4 or 8 bytes
                {
                    // Shifting 2 by 0, 1 or 2 gives widths of 2, 4 and 8. Near the end of the
                    // array the field is cut off by the bound in the loop.
                    const size_t width = size_t (2) << (random() % 3);
                    const std::uint8_t fill = (random() % 2) ? 0xFF : 0x00;
                    for (size_t i = 0; i < width && at + i < b.size(); ++i)
                        b[at + i] = fill;
                    break;
                }
                // Removes 1 to 16 bytes, limited to those left after the position.
                default: b.erase (b.begin() + (long) at, b.begin() + (long) std::min (b.size(), at + 1 + random() % 16)); break;
            }
        }

        writeFile (archive, b);
        // One mutant in ten is extracted and the others are only verified, which spares most
        // iterations the writing of files.
        const bool extract = iteration % 10 == 0;
        const auto target = scratch / "target";
        const auto error = readError (archive, target, ! extract);

        if (error.empty())
            ++accepted;
        else
            EXPECT_EQ (allowed.count (error), 1u) << "iteration " << iteration << ": " << error;

        if (extract)
        {
            // Whatever was extracted stays inside the target folder.
            for (const auto& f : scratch.folder.findChildFiles (juce::File::findFiles, true))
                EXPECT_TRUE (f.isAChildOf (target) || f.getParentDirectory() == scratch.folder || f.isAChildOf (scratch / "stage"))
                    << f.getFullPathName();
            // The target is emptied so that the next extraction does not meet files of this one.
            target.deleteRecursively();
        }
    }

    // At least one mutant must have been refused; otherwise the check of the messages above would
    // have tested nothing.
    EXPECT_LT (accepted, 3000);
}

TEST (ProjectArchive, MembersWrittenFromMemoryMatchTheFolderArchive)
{
    ScratchFolder scratch;
    stageFiveMembers (scratch / "stage");
    writeProjectArchive (scratch / "stage", scratch / "folder.tanvo");

    // The same members, handed over in reverse order and written in pieces.
    std::vector<tanvo::project::ArchiveMember> members;
    // The members arrive in reverse order and the bytes must still match, so the writer has to
    // sort them itself and not trust its caller.
    auto staged = tanvo::project::archiveMemberOrder (scratch / "stage");
    std::reverse (staged.begin(), staged.end());

    for (const auto& m : staged)
    {
        const auto bytes = readFile (m.file);
        // The bytes are captured by value, because the writer calls this function only after the
        // loop has ended. Writing one byte at a time shows that size and checksum are gathered
        // over many small writes.
        members.push_back ({ m.name, (std::int64_t) bytes.size(), [bytes] (juce::OutputStream& out, std::vector<std::uint8_t>&)
        {
            for (auto b : bytes)
                out.writeByte ((char) b);
        } });
    }

    writeProjectArchive (members, scratch / "memory.tanvo");
    EXPECT_EQ (readFile (scratch / "memory.tanvo"), readFile (scratch / "folder.tanvo"));

    // A member that writes another count of bytes than it declared is refused.
    for (const std::int64_t declared : { 2, 4 })
    {
        // Three bytes are written against a declared 2 and then 4, so both too many and too few
        // are covered.
        std::vector<tanvo::project::ArchiveMember> wrong { { "manifest.json", declared, [] (juce::OutputStream& out, std::vector<std::uint8_t>&)
        {
            out.write ("abc", 3);
        } } };

        EXPECT_THROW ({
            try { writeProjectArchive (wrong, scratch / "wrong.tanvo"); }
            catch (const std::runtime_error& e) { EXPECT_STREQ (e.what(), "Project media read/write failed"); throw; }
        }, std::runtime_error);
    }
}

TEST (ProjectArchive, ReaderReadsMembersByNameAndChecksWhatWasNotRead)
{
    ScratchFolder scratch;
    stageFiveMembers (scratch / "stage");
    writeProjectArchive (scratch / "stage", scratch / "a.tanvo");

    // Spoil one byte of "media/1.wav" ("one").
    auto bytes = readFile (scratch / "a.tanvo");
    const std::string name = "media/1.wav";
    const auto at = (size_t) (std::search (bytes.begin(), bytes.end(), name.begin(), name.end()) - bytes.begin());
    // Skipping the name and the 20-byte extra field reaches the first data byte, the 'o' of "one".
    // The headers stay intact, so opening the archive below succeeds and the damage shows only
    // when this member's data is read.
    bytes[at + name.size() + 20] ^= 0x01;
    writeFile (scratch / "a.tanvo", bytes);

    tanvo::project::ProjectArchiveReader reader (scratch / "a.tanvo");
    EXPECT_EQ (reader.memberNames(), (std::vector<juce::String> { "manifest.json", "project.xml", "media/0-raw.wav", "media/1.wav", "sources/a.wav" }));
    EXPECT_TRUE (reader.contains ("sources/a.wav"));
    // A folder is not a member, even though a member's name begins with it.
    EXPECT_FALSE (reader.contains ("sources"));
    EXPECT_EQ (reader.sizeOf ("media/0-raw.wav"), 8);
    EXPECT_EQ (reader.sizeOf ("media/2.wav"), -1);

    std::string text;
    // The data may come in several pieces. Each offset must equal the number of bytes received so
    // far, which means no gaps, no repeats and no change of order.
    reader.readMember ("project.xml", [&] (std::int64_t offset, const std::uint8_t* data, size_t size)
    {
        EXPECT_EQ (offset, (std::int64_t) text.size());
        text.append (reinterpret_cast<const char*> (data), size);
    });
    EXPECT_EQ (text, "<TANVO_PROJECT/>");

    reader.extractMember ("sources/a.wav", scratch / "out/sources/a.wav");
    EXPECT_EQ (readFile (scratch / "out/sources/a.wav"), toBytes ("source a"));

    auto error = [] (const std::function<void()>& f)
    {
        try { f(); }
        catch (const std::runtime_error& e) { return std::string (e.what()); }
        return std::string();
    };

    // An empty callback reads the member for its checksum alone. A name the archive does not hold
    // gives a message of its own.
    EXPECT_EQ (error ([&] { reader.readMember ("media/1.wav", {}); }), "Project checksum mismatch");
    EXPECT_EQ (error ([&] { reader.readMember ("media/2.wav", {}); }), "Missing project media");

    // The check of the members not read yet finds the spoiled one.
    tanvo::project::ProjectArchiveReader again (scratch / "a.tanvo");
    // A second reader is used since the first has already read the spoiled member. After this read
    // the manifest counts as read, and the spoiled member is among the four left to check.
    again.readMember ("manifest.json", {});
    EXPECT_EQ (error ([&] { again.verifyUnreadMembers(); }), "Project checksum mismatch");
}

TEST (ProjectArchive, AColdFileWithABrokenDirectoryReadsAsAnyOther)
{
    // The walk of the local headers alone decides what the archive holds, also where a file not
    // in memory is walked behind its read from the disk: a directory that lies or does not parse
    // changes nothing.
    ScratchFolder scratch;
    stageFiveMembers (scratch / "stage");
    // Large enough that reading its end does not bring the whole file into memory.
    writeFile (scratch / "stage/media/2.wav", Bytes ((size_t) 4 << 20, 0x5A));
    writeProjectArchive (scratch / "stage", scratch / "valid.tanvo");
    const auto valid = readFile (scratch / "valid.tanvo");

    const std::string signature ("PK\x01\x02", 4);
    // The first match is the real start of the directory, as none of the staged contents holds
    // these four bytes.
    const auto directory = (size_t) (std::search (valid.begin(), valid.end(), signature.begin(), signature.end()) - valid.begin());
    ASSERT_LT (directory, valid.size());
    // The directory after its first signature (where the walk stops), the ZIP64 end record and
    // its locator.
    const auto first = directory + 4;
    // The last 22 bytes, the end record, are left alone too, since damage there would be refused
    // as a missing commit record.
    const auto editable = valid.size() - 22 - first;

    std::mt19937 random (20261215);
    const auto archive = scratch / "cold.tanvo";

    for (int iteration = 0; iteration < 200; ++iteration)
    {
        SCOPED_TRACE (iteration);
        auto b = valid;

        // Iteration 0 makes no changes, so the untouched archive is read as well. The others get 1
        // to 8 changed bytes.
        for (int m = 0, count = 1 + (int) (random() % 8); m < count && iteration > 0; ++m)
        {
            const auto at = first + (size_t) (random() % editable);
            b[at] = (random() % 3 == 0) ? (std::uint8_t) 0xFF : (std::uint8_t) random();
        }

        writeFile (archive, b);
        dropFromCache (archive);

        // This is measured before the first read, which would itself bring the file into memory.
        // If more than half is still there after the drop, the disk path cannot be tested and the
        // test is skipped.
        if (iteration == 0)
        {
            const tanvo::platform::ScopedFileHandle handle (tanvo::platform::openFileForReading (archive));

            if (tanvo::platform::fractionInMemory (handle.get(), (std::int64_t) b.size()) > 0.5)
                GTEST_SKIP() << "the temporary folder keeps its files in memory";
        }

        EXPECT_EQ (readError (archive, {}, true), "");

        // The check above has read the whole file, so without another drop the reader would find
        // it in memory and readsFromDisk() would be false.
        dropFromCache (archive);
        tanvo::project::ProjectArchiveReader reader (archive);
        EXPECT_TRUE (reader.readsFromDisk());
        // The five staged members and the large one, found in spite of the damaged directory.
        EXPECT_EQ (reader.memberNames().size(), 6u);
    }
}
