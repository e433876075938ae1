/*
 * Pins down how a cell's description becomes a file name and then a free path.
 * expandFileNamePattern fills the pattern's tokens and shortens the result, limitUtf8Bytes and
 * nameWithSuffix fit text to a byte limit, and assembleExportPath numbers a name until neither the
 * export's used keys nor the disk has it. The key list lives in an ExportPathContext and grows
 * with each placement, so the order of calls decides the numbers. Tests of pure text use plain
 * tables, while those that need a disk run on the ExportFolder fixture.
 */
#include <gtest/gtest.h>

#include "export/FileNameTokens.h"

using namespace tanvo::exportfiles;

namespace
{
// One row of the table below. It is filled by position, so a field added or moved here has to move
// in every row as well.
struct ExpansionCase
{
    const char* pattern;
    int layers;
    int column;
    int row;
    bool lead;
    float peakDb;
    int index;
    double sampleRate;
    const char* instrument;
    const char* expected;
};

// The date and mode are fixed text, which keeps the expected names independent of the clock and of
// how the program runs.
FileNamingContext makeContext (const char* pattern, int layers, const char* instrument)
{
    FileNamingContext context;
    context.velocityLayers = layers;
    context.pattern = pattern;
    context.instrumentName = instrument;
    context.dateText = "2025-01-31";
    context.modeText = "LIVE";
    return context;
}

// Gives each test a new, empty temporary folder, because placement looks at what is on disk and a
// file left by another test would change the numbers.
class ExportFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tokens", "");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing runs against a
        // folder that was not made.
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST (FileNameTokens, ExpandsPatterns)
{
    // Columns and rows count from 0 and names from 1, so row 1 gives RR02. The MIDI velocity is
    // 127 * (column + 1) / layers, rounded: with 5 layers, column 0 gives 25.4 and so 25, column 1
    // gives 50.8 and so 51. Column 9 of 5 layers is held at 127. A peak that rounds to zero
    // carries no sign, whichever side it came from.
    const ExpansionCase cases[] = {
        // pattern, layers, col, row, lead, peak, index, rate, instrument, expected
        { defaultFileNamePattern, 5, 0, 1, false, -3.0f, 1, 48000.0, "Snare", "Snare_Top_V01_RR02" },
        { "{velocity}-{rr}-{velocity:02}-{rr:02}", 12, 11, 9, false, 0.0f, 1, 48000.0, "S", "V12-RR10-V12-RR10" },
        { "{slot}: {peak}", 1, 0, 0, false, -0.3f, 1, 48000.0, "Snare", "SL1 -0.3dB" },
        { "{peak}", 1, 0, 0, false, 1.2f, 1, 48000.0, "Snare", "+1.2dB" },
        { "{peak}", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "0.0dB" },
        { "{peak}", 1, 0, 0, false, -100.0f, 1, 48000.0, "Snare", "-100.0dB" },
        { "{peak}", 1, 0, 0, false, 0.04f, 1, 48000.0, "Snare", "0.0dB" },
        { "{peak}", 1, 0, 0, false, -0.04f, 1, 48000.0, "Snare", "0.0dB" },
        { "{sample_rate}", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "48kHz" },
        { "{sample_rate}", 1, 0, 0, false, 0.0f, 1, 44100.0, "Snare", "44.1kHz" },
        { "{sample_rate}", 1, 0, 0, false, 0.0f, 1, 88200.0, "Snare", "88.2kHz" },
        { "{sample_rate}", 1, 0, 0, false, 0.0f, 1, 96000.00001, "Snare", "96kHz" },
        { "{midi_velocity}", 5, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "25" },
        { "{midi_velocity}", 5, 1, 0, false, 0.0f, 1, 48000.0, "Snare", "51" },
        { "{midi_velocity}", 5, 2, 0, false, 0.0f, 1, 48000.0, "Snare", "76" },
        { "{midi_velocity}", 5, 3, 0, false, 0.0f, 1, 48000.0, "Snare", "102" },
        { "{midi_velocity}", 5, 4, 0, false, 0.0f, 1, 48000.0, "Snare", "127" },
        { "{midi_velocity}", 5, 9, 0, false, 0.0f, 1, 48000.0, "Snare", "127" },
        { "{midi_velocity}", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "127" },
        { "{midi_velocity}", 12, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "11" },
        { "{index}_{index:03}", 1, 0, 0, false, 0.0f, 7, 48000.0, "Snare", "7_007" },
        { "{date}_{mode}_{channel_format}", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "2025-01-31_LIVE_STEREO" },
        { "{slot_name}_{lead}_{rr}", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "Top__RR1" },
        { "{slot_name}_{lead}_{rr}", 1, 0, 0, true, 0.0f, 1, 48000.0, "Snare", "Top_LEAD_RR1" },
        // Not tokens: wrong case, unknown words.
        { "{VELOCITY}_{take}", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "{VELOCITY}_{take}" },
        // A value holding a later token is expanded too.
        { "{instrument}", 1, 0, 0, false, 0.0f, 1, 48000.0, "{rr}", "RR1" },
        // Illegal characters go; blanks around the result go.
        { "  a/b\\c?*<{slot}>  ", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "abcSL1" },
        { ": {slot} :", 1, 0, 0, false, 0.0f, 1, 48000.0, "Snare", "SL1" },
        // Nothing left: instrument and index.
        { ":?*", 1, 0, 0, false, 0.0f, 7, 48000.0, "Snare", "Snare_007" },
        { "{lead}", 1, 0, 0, false, 0.0f, 1234, 48000.0, "Snare", "Snare_1234" },
    };

    for (const auto& c : cases)
    {
        const auto context = makeContext (c.pattern, c.layers, c.instrument);
        // The cell's values go in by position: column, row, slot name, slot label, lead, channel
        // format, peak, index and rate. The label SL1 answers {slot}, the name Top answers
        // {slot_name}.
        const auto name = expandFileNamePattern (context, { c.column, c.row, "Top", "SL1", c.lead, "STEREO", c.peakDb, c.index, c.sampleRate });
        EXPECT_EQ (name, juce::String (c.expected)) << "pattern " << c.pattern;
    }
}

TEST (FileNameTokens, LongNamesAreShortenedTo128Characters)
{
    // The pointer comes from a temporary string, which lives until the end of this statement and
    // so outlasts the call that reads it.
    const auto context = makeContext ("{instrument}", 1, juce::String::repeatedString ("x", 300).toRawUTF8());
    EXPECT_EQ (expandFileNamePattern (context, { 0, 0, "Top", "SL1", false, "MONO", 0.0f, 1, 48000.0 }).length(), 128);
}

TEST (FileNameTokens, ALongNameIsCutInItsFreeTextAndKeepsItsCellTokens)
{
    // A name over 128 characters, or over the bytes given, loses the end of the instrument's or
    // the slot's name, the longer first, and keeps what tells the cell's files apart. Only text
    // of the pattern's own is cut from the end.
    const auto x = [] (const char* text, int n) { return juce::String::repeatedString (juce::String::fromUTF8 (text), n); };
    const auto cjk = "\xe9\xbc\x93"; // three bytes

    struct Case
    {
        const char* label;
        juce::String pattern, instrument, slotName;
        // The limit in UTF-8 bytes, which applies together with the 128 characters; whichever is
        // reached first decides.
        int maxBytes;
        juce::String expected;
    };

    // First row: "Snare_" takes 6 characters and "_V02_RR03" 9, which leaves 128 - 15 = 113 for
    // the slot name. With both names long, 128 - 5 = 123 characters are shared as 61 and 61, and
    // one stays unused. For the CJK names, 251 - 10 = 241 bytes hold 80 characters of three bytes,
    // 40 for each name.
    const Case cases[] = {
        { "a slot name of 200 characters", "{instrument}_{slot_name}_{velocity:02}_{rr:02}", "Snare", x ("a", 200), 251,
          "Snare_" + x ("a", 113) + "_V02_RR03" },
        { "an instrument name of 200", "{instrument}_{slot_name}_{velocity:02}_{rr:02}", x ("i", 200), "Top", 251,
          x ("i", 115) + "_Top_V02_RR03" },
        { "both long, the longer cut first", "{instrument}_{slot_name}_{rr}", x ("i", 70), x ("s", 100), 251,
          x ("i", 61) + "_" + x ("s", 61) + "_RR3" },
        { "the longer cut to the other's length", "{instrument}_{slot_name}_{rr}", x ("i", 50), x ("s", 100), 251,
          x ("i", 50) + "_" + x ("s", 73) + "_RR3" },
        { "the slot name twice", "{slot_name}-{rr}-{slot_name}", "Snare", x ("s", 100), 251, x ("s", 61) + "-RR3-" + x ("s", 61) },
        { "a cut that ends in a blank", "{slot_name}_{rr:02}", "Snare", x ("ab ", 50), 251, x ("ab ", 40) + "ab_RR03" },
        { "bytes: CJK names", "{instrument}_{slot_name}_{velocity:02}_{rr:02}", x (cjk, 40), x (cjk, 60), 251,
          x (cjk, 40) + "_" + x (cjk, 40) + "_V02_RR03" },
        { "bytes, less room", "{slot_name}_{velocity:02}_{rr:02}", "Snare", x (cjk, 100), 247, x (cjk, 79) + "_V02_RR03" },
        { "the pattern's own text", x ("p", 140) + "_{rr}", "Snare", "Top", 251, x ("p", 128) },
        { "no free text in the name", "{index:03}_" + x ("p", 140), x ("i", 200), "Top", 251, "007_" + x ("p", 124) },
        { "short names are whole", "{instrument}_{slot_name}_{velocity:02}_{rr:02}", "Snare", "Top", 251, "Snare_Top_V02_RR03" },
    };

    for (const auto& c : cases)
    {
        // The pattern and instrument are set afterwards because these cases hold them as strings,
        // while makeContext takes plain character pointers. Column 1 and row 2 below give the V02
        // and RR03 of the expected names.
        auto context = makeContext ("", 5, "");
        context.pattern = c.pattern;
        context.instrumentName = c.instrument;
        const auto name = expandFileNamePattern (context, { 1, 2, c.slotName, "SL1", false, "MONO", 0.0f, 7, 48000.0 }, c.maxBytes);
        EXPECT_EQ (name, c.expected) << c.label;
        EXPECT_LE (name.length(), 128) << c.label;
        EXPECT_LE ((int) name.getNumBytesAsUTF8(), c.maxBytes) << c.label;
    }
}

TEST (FileNameTokens, NamesAreCutToBytesBetweenCharacters)
{
    // Takes a code point, so the cases can choose characters by the number of bytes they need in
    // UTF-8.
    const auto repeated = [] (juce::juce_wchar c, int n) { return juce::String::repeatedString (juce::String::charToString (c), n); };

    struct Case
    {
        juce::String text;
        int maxBytes;
        juce::String expected;
    };

    // A character that does not fit whole is dropped whole: three of two bytes in a limit of 5
    // leave two, since the third would end at byte 6.
    const Case cases[] = {
        { "Snare", 255, "Snare" },
        { "Snare", 3, "Sna" },
        { "Snare", 0, "" },
        { repeated (0xE9, 3), 5, repeated (0xE9, 2) },        // two bytes each
        { repeated (0x9F13, 3), 8, repeated (0x9F13, 2) },    // three bytes each
        { repeated (0x1F941, 2), 7, repeated (0x1F941, 1) },  // four bytes each
        { "a" + repeated (0x9F13, 2), 4, "a" + repeated (0x9F13, 1) },
    };

    for (const auto& test : cases)
        EXPECT_EQ (limitUtf8Bytes (test.text, test.maxBytes), test.expected) << test.text << " " << test.maxBytes;

    // The suffix is kept whole and the base gives way.
    const auto name = nameWithSuffix (repeated (0x9F13, 100), "_02.wav");
    // 82 characters are 246 bytes and the suffix adds 7, making 253. One more character would make
    // 256, over the limit of 255.
    EXPECT_EQ (name, repeated (0x9F13, 82) + "_02.wav");
    EXPECT_LE ((int) name.getNumBytesAsUTF8(), maxFileNameBytes);
    EXPECT_EQ (nameWithSuffix ("Snare", ".wav"), "Snare.wav");
}

TEST (FileNameTokens, DateTextIsIsoDate)
{
    // juce::Time counts months from 0, so this is the 31st of January.
    EXPECT_EQ (makeExportDateText (juce::Time (2025, 0, 31, 12, 0)), "2025-01-31");
}

TEST_F (ExportFolder, PlacementNeverReusesANameOfTheExportOrOnDisk)
{
    // One context for all the calls below: its used keys are the memory that makes the same
    // request give a different path each time. Nothing is created on disk in this part, so the
    // keys alone cause the numbers.
    ExportPathContext context;
    context.extension = ".wav";

    EXPECT_EQ (assembleExportPath (context, folder, "Top", "Snare"), folder.getChildFile ("Snare.wav"));
    EXPECT_EQ (assembleExportPath (context, folder, "Top", "Snare"), folder.getChildFile ("Snare_02.wav"));
    // Keys compare without regard to case.
    EXPECT_EQ (assembleExportPath (context, folder, "TOP", "snare"), folder.getChildFile ("snare_03.wav"));
    // Another folder name is another key space.
    EXPECT_EQ (assembleExportPath (context, folder, "Bottom", "Snare"), folder.getChildFile ("Snare.wav"));

    // Files and folders left on disk are never taken.
    ExportPathContext fresh;
    fresh.extension = ".aiff";
    ASSERT_TRUE (folder.getChildFile ("Kick.aiff").replaceWithText ("earlier export"));
    // A folder blocks a name as a file does, so the count goes on to 03.
    ASSERT_TRUE (folder.getChildFile ("Kick_02.aiff").createDirectory());
    EXPECT_EQ (assembleExportPath (fresh, folder, "Top", "Kick"), folder.getChildFile ("Kick_03.aiff"));
    EXPECT_EQ (folder.getChildFile ("Kick.aiff").loadFileAsString(), "earlier export");
    // Only the name finally chosen is recorded; the two found taken on disk leave no key behind.
    EXPECT_EQ (fresh.usedKeys, juce::StringArray ("Top/Kick_03.aiff"));
}

TEST_F (ExportFolder, NumbersGrowToThreeDigitsFrom100)
{
    // Marks the plain name and the numbers 02 to 99 as used without making 99 files, so the next
    // number is the first with three digits.
    ExportPathContext context;
    context.extension = ".wav";
    context.usedKeys.add ("Top/Snare.wav");

    for (int n = 2; n < 100; ++n)
        context.usedKeys.add ("Top/Snare_" + juce::String (n).paddedLeft ('0', 2) + ".wav");

    EXPECT_EQ (assembleExportPath (context, folder, "Top", "Snare"), folder.getChildFile ("Snare_100.wav"));

    // Keys added between two placements count as well.
    context.usedKeys.add ("TOP/snare_101.WAV");
    // The key just added differs from the wanted name in case only and still blocks 101.
    EXPECT_EQ (assembleExportPath (context, folder, "Top", "Snare"), folder.getChildFile ("Snare_102.wav"));
}

TEST_F (ExportFolder, LongMultiByteNamesFitTheFileSystemWithTheirNumbers)
{
    // 100 CJK characters are 300 bytes: over the 255 a name may have.
    const auto base = juce::String::repeatedString (juce::String::charToString (0x9F13), 100);
    ExportPathContext context;
    context.extension = ".wav";

    for (int i = 0; i < 3; ++i)
    {
        // Each target is created further down, so from the second round on the name is taken both
        // by its key and on disk.
        const auto target = assembleExportPath (context, folder, "Top", base);
        const auto name = target.getFileName();
        EXPECT_LE ((int) name.getNumBytesAsUTF8(), maxFileNameBytes) << name;
        // Strips the number and the extension in either order of appearance: a name without "_"
        // passes the first step whole, a numbered one has lost its extension by the second. What
        // remains has to be the start of the base, which a character cut in half would not be.
        EXPECT_TRUE (base.startsWith (name.upToFirstOccurrenceOf ("_", false, false).upToLastOccurrenceOf (".", false, false))) << name;
        ASSERT_TRUE (target.create().wasOk()) << name; // the file system takes it
    }

    EXPECT_EQ (context.usedKeys.size(), 3);
    EXPECT_TRUE (context.usedKeys[1].endsWith ("_02.wav"));
    EXPECT_TRUE (context.usedKeys[2].endsWith ("_03.wav"));
}

TEST_F (ExportFolder, NamesStayInsideTheFolder)
{
    ExportPathContext context;
    context.extension = ".wav";
    // JUCE reads a path that begins with a tilde as a home folder, so the name must be placed as
    // plain text to stay in this folder.
    const auto home = assembleExportPath (context, folder, "Top", "~");
    EXPECT_EQ (home.getParentDirectory(), folder);
    EXPECT_EQ (home.getFileName(), "~.wav");

    ExportPathContext bare; // no extension: "." and ".." must not name the folder or its parent
    for (const auto* name : { "..", ".", "../x", "a/../../b" })
        EXPECT_EQ (assembleExportPath (bare, folder, "Top", name).getParentDirectory(), folder) << name;
}

TEST (FileNameTokens, PeakIsNeededExactlyWhenTheNameChangesWithIt)
{
    // Each row gives the texts and whether a complete {peak} arises once the names are filled in.
    // "{instrument}ak}" with the instrument "Snare{pe" becomes "Snare{peak}" and counts.
    // "{pe{rr}ak}" becomes "{peRR2ak}" and does not.
    struct Case
    {
        const char* pattern;
        const char* instrument;
        const char* slotName;
        bool usesPeak;
    };

    // A {peak} may come from the pattern, the instrument or slot name, or be completed by them.
    const Case cases[] = {
        { "{instrument}_{slot_name}_{velocity:02}_{rr:02}", "Snare", "Top", false },
        { "{instrument}_{peak}", "Snare", "Top", true },
        { "{instrument}", "Snare{peak}", "Top", true },
        { "{slot_name}", "Snare", "{peak}", true },
        { "{instrument}ak}", "Snare{pe", "Top", true },
        { "{pe{slot_name}", "Snare", "ak}", true },
        { "{pe{rr}ak}", "Snare", "Top", false },
        { "{PEAK}_{peak:02}", "Snare", "Top", false },
        { "{lead}", "Snare", "Top", false },
    };

    for (const auto& c : cases)
    {
        const auto context = makeContext (c.pattern, 3, c.instrument);
        // Only the peak varies between calls, so a difference between two names can come from
        // nothing else.
        const auto name = [&] (float peakDb) { return expandFileNamePattern (context, { 1, 1, c.slotName, "SL1", true, "MONO", peakDb, 4, 48000.0 }); };

        // The prediction and the real effect are held to the same answer. A prediction of false
        // for a name that does use the peak would let a caller leave out a value the name needs.
        EXPECT_EQ (namesUsePeak (context, c.slotName, "SL1"), c.usesPeak) << c.pattern;
        EXPECT_EQ (name (-3.0f) != name (-12.5f), c.usesPeak) << c.pattern;
    }
}
