/*
 * Pins down how a file-name pattern moves between its forms: template text is split into parts,
 * parts are joined back into text or saved as an XML layout, and the text yields a sample file
 * name. Case tables drive these checks, with parts flattened to one string so that a mismatch can
 * be read at a glance. A saved layout counts for as long as its parts spell the current template;
 * otherwise the template is split again. The last test runs a real export and compares the written
 * file with the preview, which ties the editor's example values to the processor.
 */
#include <gtest/gtest.h>

#include "editor/settings/FileNameTokenModel.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/ScratchFolder.h"

#include <cmath>
#include <cstring>

using namespace tanvo::editor;
using tanvo::editor::settings::createNamingLayoutXml;
using tanvo::editor::settings::createTokenPalette;
using tanvo::editor::settings::findGroupConflict;
using tanvo::editor::settings::getAvailableChips;
using tanvo::editor::settings::getDefaultNamingTemplate;
using tanvo::editor::settings::getPreviewFileName;
using tanvo::editor::settings::getTokenColour;
using tanvo::editor::settings::getTokenGroup;
using tanvo::editor::settings::getTokenHelpText;
using tanvo::editor::settings::joinNamingTemplate;
using tanvo::editor::settings::makePatternPart;
using tanvo::editor::settings::NamingPart;
using tanvo::editor::settings::NamingParts;
using tanvo::editor::settings::needsUniquenessWarning;
using tanvo::editor::settings::parseNamingLayout;
using tanvo::editor::settings::parseNamingTemplate;

namespace
{
/** Parts written as "raw|label|t" (token) or "raw|label|-", joined by blanks. */
juce::String describe (const NamingParts& parts)
{
    juce::StringArray items;

    for (const auto& part : parts)
        items.add (part.raw + "|" + part.label + "|" + (part.isToken ? "t" : "-"));

    return items.joinIntoString (" ");
}

juce::Time fixedDay()
{
    // juce::Time counts months from 0, so the 2 stands for March, and the preview test expects
    // 2026-03-09.
    return juce::Time (2026, 2, 9, 15, 30); // 9 March 2026, local time
}
} // namespace

TEST (FileNameTokenModel, TemplatesSplitIntoTokensSeparatorsAndCustomText)
{
    // Separators are parts of their own, even when doubled, with no empty part between them. A
    // brace pair makes a token even around an unknown name such as {foo} or nothing at all, while
    // a brace without its partner stays custom text: "a}b{c" gives "a}b" and "{c". An opening
    // brace starts a new part without needing a separator before it.
    const struct
    {
        const char* templateText;
        const char* parts;
    } cases[] {
        { "{instrument}_{slot_name}_{velocity:02}_{rr:02}",
          "{instrument}|INSTRUMENT|t _|_|- {slot_name}|SLOT NAME|t _|_|- {velocity:02}|V01|t _|_|- {rr:02}|RR01|t" },
        { "Kit-{rr}x", "Kit|Kit|- -|-|- {rr}|RR1|t x|x|-" },
        { "", "" },
        { "{rr}{velocity}", "{rr}|RR1|t {velocity}|V1|t" },
        { "top__snare", "top|top|- _|_|- _|_|- snare|snare|-" },
        { "x{rr", "x|x|- {rr|{rr|-" },
        { "a}b{c", "a}b|a}b|- {c|{c|-" },
        { "{foo}-{my_tok}", "{foo}|FOO|t -|-|- {my_tok}|MY TOK|t" },
        { "{slot}{mode}{}", "{slot}|SLOT|t {mode}|MODE|t {}|{}|t" },
        { "{index:03} kit", "{index:03}|INDEX 03|t  kit| kit|-" },
    };

    for (const auto& c : cases)
    {
        const auto parts = parseNamingTemplate (c.templateText);
        EXPECT_EQ (describe (parts), c.parts) << c.templateText;
        // Joining has to give back the exact source text, with one exception: an empty list of
        // parts joins to the default template, although the empty template itself splits into
        // nothing.
        EXPECT_EQ (joinNamingTemplate (parts), juce::String (c.templateText).isEmpty() ? getDefaultNamingTemplate() : c.templateText);
    }
}

TEST (FileNameTokenModel, TextThatIsNotUtf8KeepsEveryByteAfterAStrayLeadByte)
{
    // A template from a hand-edited settings file may hold Latin-1 bytes; a stray lead byte must
    // not swallow the letters after it, nor step past the text's end when it is the last byte.
    const auto fromBytes = [] (const char* text) { return juce::String::fromUTF8 (text, (int) std::strlen (text)); };

    // In UTF-8 the byte 0xe9 announces a three-byte character, so a decoder that trusted it would
    // take the blank and the S along with it.
    const auto parts = parseNamingTemplate (fromBytes ("Caf\xe9 Snare_{rr}"));
    ASSERT_EQ (parts.size(), 3u);
    EXPECT_TRUE (parts[0].raw.endsWith (" Snare")) << parts[0].raw;
    EXPECT_EQ (parts[2].raw, "{rr}");

    // 0xf0 announces four bytes, so trusting it here would mean reading three bytes beyond the
    // text. The three parts expected are "Kit", "_" and the rest with its lead byte.
    for (const char* endsOnALeadByte : { "Kit_\xf0", "Kit_a\xf0", "Kit_ab\xf0", "Kit_abc\xf0" })
        EXPECT_EQ (parseNamingTemplate (fromBytes (endsOnALeadByte)).size(), 3u) << endsOnALeadByte;
}

TEST (FileNameTokenModel, PaletteLabelsGroupsColoursAndHelp)
{
    const auto palette = createTokenPalette();
    ASSERT_EQ (palette.size(), 14u);
    EXPECT_EQ (palette.front().raw, "{instrument}");
    EXPECT_EQ (palette[12].raw, "_");
    EXPECT_EQ (palette[12].label, "UNDERSCORE");
    EXPECT_FALSE (palette[13].isToken);

    // Group and colour are separate questions. {velocity} and {velocity:02} share the group
    // velocity_layer, whereas {velocity:03} forms a group named by its own raw text and still
    // takes the velocity colour. A part with isToken false gets the grey of the separators even
    // when its raw text spells a token.
    const struct
    {
        NamingPart part;
        const char* group;
        juce::uint32 colour;
    } cases[] {
        { { "{instrument}", "INSTRUMENT", true }, "{instrument}", 0xffa83902 },
        { { "{velocity}", "V1", true }, "velocity_layer", 0xffa2a802 },
        { { "{velocity:02}", "V01", true }, "velocity_layer", 0xffa2a802 },
        { { "{velocity:03}", "VELOCITY:03", true }, "{velocity:03}", 0xffa2a802 },
        { { "{rr:02}", "RR01", true }, "round_robin", 0xff00c179 },
        { { "{rr_x}", "RR X", true }, "{rr_x}", 0xff00c179 },
        { { "{midi_velocity}", "MIDI VELOCITY", true }, "{midi_velocity}", 0xff7f9f02 },
        { { "{mode}", "MODE", true }, "{mode}", 0xffd9c186 },
        { { "_", "_", false }, "_", 0xff9a9383 },
        { { "{rr}", "{rr}", false }, "round_robin", 0xff9a9383 }, // grouped by its raw, but never in conflict
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getTokenGroup (c.part), c.group) << c.part.raw;
        EXPECT_EQ (getTokenColour (c.part).getARGB(), c.colour) << c.part.raw;
    }

    EXPECT_EQ (getTokenHelpText ("{peak}"), "Add the sample peak level to the filename.");
    EXPECT_EQ (getTokenHelpText ("-"), "Separate filename parts with a hyphen.");
    EXPECT_EQ (getTokenHelpText ("{mode}"), "Custom filename text. Double-click to edit it.");
    EXPECT_EQ (getTokenHelpText ("Kit"), "Custom filename text. Double-click to edit it.");
}

TEST (FileNameTokenModel, AvailableChipsConflictsAndPatternParts)
{
    // The parts sit at 0 {instrument}, 1 "_", 2 {velocity:02}, 3 "_" and 4 {rr}; the conflict
    // numbers further down refer to these positions.
    const auto pattern = parseNamingTemplate ("{instrument}_{velocity:02}_{rr}");
    const auto chips = getAvailableChips (pattern);

    juce::StringArray raws;

    for (const auto& chip : chips)
        raws.add (chip.raw);

    // Only the exact raws in use are hidden; separators always stay.
    EXPECT_EQ (raws.joinIntoString (" "), "{slot_name} {velocity} {midi_velocity} {rr:02} {index:03} {sample_rate} {peak} {date} "
                                          "{channel_format} _ -");

    // A conflict is the position of a placed token of the same group with a different raw text, or
    // -1. {velocity} meets {velocity:02} at 2 and {rr:02} meets {rr} at 4, while {index:03} finds
    // no part of its group.
    const struct
    {
        NamingPart candidate;
        int conflict;
    } cases[] {
        { { "{velocity}", "V1", true }, 2 },
        { { "{velocity:02}", "V01", true }, -1 },   // the same raw is no conflict
        { { "{rr:02}", "RR01", true }, 4 },
        { { "{index:03}", "INDEX 03", true }, -1 },
        { { "{velocity}", "{velocity}", false }, -1 }, // custom text never conflicts
    };

    for (const auto& c : cases)
        EXPECT_EQ (findGroupConflict (pattern, c.candidate), c.conflict) << c.candidate.raw;

    // The underscore's chip label gives way to the plain "_" once the chip is placed, whereas a
    // token keeps its label.
    EXPECT_EQ (makePatternPart ({ "_", "UNDERSCORE", false }), (NamingPart { "_", "_", false }));
    EXPECT_EQ (makePatternPart ({ "{rr}", "RR1", true }), (NamingPart { "{rr}", "RR1", true }));
}

TEST (FileNameTokenModel, LayoutTextKeepsTheUsersSplitWhileItSpellsTheTemplate)
{
    const auto defaults = parseNamingTemplate (getDefaultNamingTemplate());
    // The stored text holds the raw text and the token flag of a part. Labels are left out and
    // worked out again on reading.
    EXPECT_EQ (createNamingLayoutXml (defaults),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <NAMING_LAYOUT version=\"1\">"
               "<ITEM raw=\"{instrument}\" token=\"1\"/><ITEM raw=\"_\" token=\"0\"/><ITEM raw=\"{slot_name}\" token=\"1\"/>"
               "<ITEM raw=\"_\" token=\"0\"/><ITEM raw=\"{velocity:02}\" token=\"1\"/><ITEM raw=\"_\" token=\"0\"/>"
               "<ITEM raw=\"{rr:02}\" token=\"1\"/></NAMING_LAYOUT>");

    // A custom text holding separators and markup characters comes back as one part.
    const NamingParts own { { "my_kit & \"co\" <1>", "my_kit & \"co\" <1>", false }, { "-", "-", false }, { "{rr}", "RR1", true } };
    // Splitting this template anew would cut the first part at its "_", so getting the same three
    // parts back proves that they came from the layout.
    const auto ownTemplate = joinNamingTemplate (own);
    EXPECT_EQ (parseNamingLayout (createNamingLayoutXml (own), ownTemplate), own);
    EXPECT_EQ (parseNamingLayout ("\n  " + createNamingLayoutXml (own) + "  \n", ownTemplate), own);

    // The arguments go into the markup unescaped, so raw texts passed to this helper must be free
    // of quotes, ampersands and angle brackets.
    const auto item = [] (const char* raw, const char* token) { return juce::String ("<ITEM raw=\"") + raw + "\" token=\"" + token + "\"/>"; };
    const auto layout = [] (const juce::String& items, const char* root = "NAMING_LAYOUT", const char* version = "1")
    { return juce::String ("<") + root + " version=\"" + version + "\">" + items + "</" + root + ">"; };

    // The joined raws must equal the template exactly, case included, and the version must be 1.
    // The token flag reads as true for "yes" and " True" and as false when missing. Foreign
    // elements and items with an empty raw are skipped, so "a_b" and "{rr}" still spell "a_b{rr}".
    // Element names match in lower case too.
    const struct
    {
        juce::String layoutText;
        const char* templateText;
        const char* parts;
    } cases[] {
        { layout (item ("{rr}", "0")), "{rr}", "{rr}|{rr}|-" },
        { layout (item ("{rr}", "yes")), "{rr}", "{rr}|RR1|t" },
        { layout (item ("{rr}", " True")), "{rr}", "{rr}|RR1|t" },
        { layout ("<ITEM raw=\"{rr}\"/>"), "{rr}", "{rr}|{rr}|-" },
        { layout (item ("a_b", "0") + "<OTHER raw=\"x\"/>" + item ("", "1") + "<item raw=\"{rr}\" token=\"1\"/>"), "a_b{rr}",
          "a_b|a_b|- {rr}|RR1|t" },
        { layout (item ("a_b", "0"), "naming_layout"), "a_b", "a_b|a_b|-" },
        // Each of these is ignored and the template is split instead.
        { layout (item ("a", "0") + item ("-", "0") + item ("b", "0")), "a_b", "a|a|- _|_|- b|b|-" },
        { layout (item ("a_b", "0"), "NAMING_LAYOUT", "2"), "a_b", "a|a|- _|_|- b|b|-" },
        { layout (item ("a_b", "0"), "NAMING_LAYOUT", "one"), "a_b", "a|a|- _|_|- b|b|-" },
        { layout (item ("a_b", "0"), "LAYOUT"), "a_b", "a|a|- _|_|- b|b|-" },
        { layout (item ("A_b", "0")), "a_b", "a|a|- _|_|- b|b|-" },
        { layout ({}), "a_b", "a|a|- _|_|- b|b|-" },
        { "<NAMING_LAYOUT version=\"1\"><ITEM raw=\"a_b\"", "a_b", "a|a|- _|_|- b|b|-" },
        { "   ", "a_b", "a|a|- _|_|- b|b|-" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (parseNamingLayout (c.layoutText, c.templateText)), c.parts) << c.layoutText;

    // An emptied pattern stores no ITEM, so the next start shows the default pattern.
    EXPECT_EQ (describe (parseNamingLayout (createNamingLayoutXml ({}), joinNamingTemplate ({}))), describe (defaults));
}

TEST (FileNameTokenModel, PreviewNamesAndTheUniquenessWarning)
{
    // The warning stays off when a template has an index, or a velocity token together with a
    // round-robin one; {midi_velocity} counts as velocity. {instrument}_{rr} lacks the velocity
    // and warns. Characters such as ":" and "/" are dropped without a substitute, while an unknown
    // token, or {Instrument} with its capital, stays as written.
    const struct
    {
        const char* templateText;
        const char* preview;
        bool warning;
    } cases[] {
        { "{instrument}_{slot_name}_{velocity:02}_{rr:02}", "Snare_Top_V03_RR02.wav", false },
        { "{instrument}:{peak}", "Snare-4.2dB.wav", true },
        { "{slot}_{velocity}_{midi_velocity}_{rr}", "SL1_V3_76_RR2.wav", false },
        { "{index}-{index:03}", "7-007.wav", false },
        { "{index:03}", "007.wav", false },
        { "{sample_rate} {date} {channel_format} {mode} {lead}", "48kHz 2026-03-09 STEREO LIVE LEAD.wav", true },
        { "{velocity}_{rr}", "V3_RR2.wav", false },
        { "{midi_velocity}{rr:02}", "76RR02.wav", false },
        { "{instrument}_{rr}", "Snare_RR2.wav", true },
        { "{Instrument}_{unknown}", "{Instrument}_{unknown}.wav", true },
        { "a\"#@,;<>*^|?\\/b", "ab.wav", true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (getPreviewFileName (c.templateText, fixedDay), c.preview) << c.templateText;
        EXPECT_EQ (needsUniquenessWarning (c.templateText), c.warning) << c.templateText;
    }

    // The editor previews the joined pattern, so an empty pattern shows the default name.
    EXPECT_EQ (getPreviewFileName (joinNamingTemplate ({}), fixedDay), "Snare_Top_V03_RR02.wav");
}

TEST (FileNameTokenModel, PreviewIsTheNameTheExportWritesForTheSameCell)
{
    const auto scratch = tanvo::test::makeScratchFolder ("preview-export");
    const auto destination = scratch.getChildFile ("Snare");

    // V3 RR2 of a five-layer matrix: slot "Top" (the lead) in stereo at 48 kHz, peaking at -4.2 dB.
    TanvoAudioProcessor processor;

    for (auto& slot : processor.slots)
        slot.name = {};

    processor.slots[0].name = "Top";
    processor.columns = 5;
    processor.rows = 2;

    TanvoAudioProcessor::SampleRecord sample;
    sample.audio.setSize (2, 2000);
    // -4.2 dB is a factor of about 0.617. Sample 10 holds it exactly and the decaying sine around
    // it stays within half of that, so {peak} has one clear source.
    const auto peak = std::pow (10.0f, -4.2f / 20.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 2000; ++i)
            sample.audio.setSample (ch, i, i == 10 ? peak : 0.5f * peak * std::sin ((float) i * 0.05f) * std::exp (-(float) i / 600.0f));

    sample.slotChannelStarts[0] = 0;
    sample.slotChannelCounts[0] = 2;
    sample.sampleRate = 48000.0;
    // Column 2 and row 1 count from 0, which gives V3 and RR2. The cell stores an index into
    // samples, so the 0 is right as long as the record pushed next is the first one.
    processor.cellTable[tanvo::cellIndex (2, 1)] = 0;
    processor.samples.push_back (std::move (sample));

    const juce::String pattern ("{instrument}_{slot_name}_{slot}_{velocity}_{velocity:02}_{midi_velocity}_{rr}_{rr:02}_"
                                "{sample_rate}_{peak}_{date}_{channel_format}_{mode}_{lead}");

    juce::String message;
    TanvoAudioProcessor::ExportSummary summary;
    TanvoAudioProcessor::ExportSettings settings;
    ASSERT_TRUE (processor.exportLibrary (destination, "Snare", settings, message, &summary, pattern, {})) << message;

    const auto written = destination.findChildFiles (juce::File::findFiles, true, "*");
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ (written[0].getParentDirectory().getFileName(), "Top");
    // No clock is passed here, so the preview's {date} has to match the day on which the export
    // runs.
    EXPECT_EQ (written[0].getFileName(), getPreviewFileName (pattern));
    scratch.deleteRecursively();
}
