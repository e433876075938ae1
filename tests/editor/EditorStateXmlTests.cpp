/*
 * Checks how the editor's state record travels through XML. Most tests hand XML text to readText,
 * which parses it, reads a record for a five by five matrix unless told otherwise, and lets the
 * test compare fields. The round trip fills a record, writes it, turns the element into text and
 * sends that down the same path. The last two tests work on the written side, trimming an element
 * for the signature and hashing its text.
 */
#include <gtest/gtest.h>

#include "editor/frame/EditorStateXml.h"

#include <stdexcept>

using namespace tanvo::editor;

namespace
{
// The text must be well formed XML, since the parsed element is dereferenced right after the
// check. Exceptions from the reader pass through, which the refusal test depends on.
EditorStateRecord readText (const juce::String& text, int columns = 5, int rows = 5)
{
    const auto element = juce::parseXML (text);
    EXPECT_NE (element, nullptr);
    return readEditorStateXml (*element, columns, rows, tanvo::normaliseMidiSamplingSettings ({}));
}
} // namespace

TEST (EditorStateXml, SelectionIsClampedToTheMatrixAndTheSlots)
{
    struct Case
    {
        const char* attributes;
        int column, row, slot, bank;
    };

    // Each row gives the attributes and then the expected column, row, slot and bank. Slots stop
    // at 0 and 9 and banks at 0 and 1, so slot 14 becomes 9 and bank 3 becomes 1. Columns and rows
    // stop at -1 and 4, so -3 stays a "none" value of -1 instead of turning into 0.
    const Case cases[] {
        { "", 0, 0, 0, 0 },
        { R"(selectedSlot="14" slotBank="3")", 0, 0, 9, 1 },
        { R"(selectedSlot="-2" slotBank="-1")", 0, 0, 0, 0 },
        { R"(selectedColumn="7" selectedRow="9")", 4, 4, 0, 0 },
        { R"(selectedColumn="-3" selectedRow="-1")", -1, -1, 0, 0 },
        { R"(selectedColumn="2" selectedRow="3" selectedSlot="6" slotBank="1")", 2, 3, 6, 1 },
    };

    for (const auto& c : cases)
    {
        const auto record = readText ("<EDITOR " + juce::String (c.attributes) + "/>");
        EXPECT_EQ (record.view.selectedColumn, c.column) << c.attributes;
        EXPECT_EQ (record.view.selectedRow, c.row) << c.attributes;
        EXPECT_EQ (record.view.selectedSlot, c.slot) << c.attributes;
        EXPECT_EQ (record.view.slotBank, c.bank) << c.attributes;
    }

    // An absent punch cell reads as -1, while an absent selection reads as 0, as the first case
    // shows.
    const auto missing = readText ("<EDITOR/>");
    EXPECT_EQ (missing.view.punchColumn, -1);
    EXPECT_EQ (missing.view.punchRow, -1);
}

TEST (EditorStateXml, NonFiniteNumbersRefuseTheElement)
{
    // Three attributes times three values. "1e999" is made of ordinary digits but exceeds the
    // range of a double, so a check for the words nan and inf would miss it.
    for (const auto* attribute : { "viewStart", "viewEnd", "exportRate" })
        for (const auto* value : { "nan", "inf", "1e999" })
            EXPECT_THROW (readText ("<EDITOR " + juce::String (attribute) + "=\"" + value + "\"/>"), std::runtime_error)
                << attribute << "=" << value;

    // Finite values in the same three attributes must pass, which ties the refusals above to the
    // values.
    EXPECT_NO_THROW (readText (R"(<EDITOR viewStart="0.25" viewEnd="1.5" exportRate="48000"/>)"));
}

TEST (EditorStateXml, WrittenStateReadsBackUnchanged)
{
    EditorStateRecord record;
    record.view.selectedColumn = 2;
    record.view.selectedRow = 1;
    record.view.selectedSlot = 7;
    record.view.slotBank = 1;
    record.view.fromHere = true;
    record.view.viewStart = 0.125;
    record.view.viewEnd = 0.75;
    record.view.playbackMode = 2;
    // The angle brackets, ampersand and quotes all need escaping inside an attribute, so this name
    // fails to return intact if either direction mishandles them.
    record.view.preset = "Snare <top> & \"room\"";
    record.view.exportSettings.exportRate = 44100.0;
    record.view.exportSettings.exportBits = 16;
    record.view.exportSettings.exportFormat = 3;
    record.view.exportSettings.exportMix = true;
    record.view.punchPaused = true;
    record.view.punchColumn = 3;
    record.view.punchRow = 0;

    // Cell 13 is column 1, row 1, because a row of drafts spans 12 cells even when the matrix
    // shown is five wide.
    auto& draft = record.drafts[13];
    draft.valid = true;
    draft.processing.startOffsetMs = -12;
    // Filled by position: the checks below expect true in manual and 640 in endMs, so reordering
    // the slot's members breaks this line.
    draft.processing.slots[4] = { true, 640, 90, 2 };
    // A pending edit is a flag plus a value. The pending end of 700 differs from the stored 640 so
    // that mixing up the two would show.
    draft.edits.updateEnd[4] = true;
    draft.edits.editEnd[4] = 700;
    draft.edits.updateCurve[9] = true;
    draft.edits.editCurve[9] = 1;

    record.batch.active = true;
    record.batch.index = 1;
    record.batch.saved = 1;
    record.batch.name = "Kick";
    record.batch.request.keys = { 36, 38, 42 };
    // Names and velocity floors are looked up by note number, not by position in keys.
    record.batch.request.names[38] = "Snare";
    record.batch.request.velocityFloors[42] = 17;
    record.batch.request.destinationFolder = "/tmp/batch out";
    record.batch.request.settings.repetitions = 3;
    record.batch.sampleRate = 44100.0;

    const juce::XmlElement audioSetup ("AUDIO_SETUP");
    const auto element = writeEditorStateXml (record, &audioSetup);
    // Stops the test here if the child is missing, because the next line dereferences the first
    // child. The audio setup has to come ahead of the drafts and the batch.
    ASSERT_NE (element->getChildByName ("AUDIO_SETUP"), nullptr);
    EXPECT_EQ (element->getChildElement (0)->getTagName(), "AUDIO_SETUP");

    // Through text, as the project keeps it.
    const auto back = readText (element->toString(), 5, 5);
    EXPECT_EQ (back.view.selectedColumn, 2);
    EXPECT_EQ (back.view.selectedSlot, 7);
    EXPECT_TRUE (back.view.fromHere);
    EXPECT_DOUBLE_EQ (back.view.viewEnd, 0.75);
    EXPECT_EQ (back.view.playbackMode, 2);
    EXPECT_EQ (back.view.preset, record.view.preset);
    EXPECT_EQ (back.view.exportSettings.exportFormat, 3);
    EXPECT_EQ (back.view.exportSettings.exportBits, 16);
    EXPECT_TRUE (back.view.exportSettings.exportMix);
    EXPECT_TRUE (back.view.punchPaused);
    EXPECT_EQ (back.view.punchColumn, 3);
    EXPECT_EQ (back.view.punchRow, 0);

    EXPECT_TRUE (back.drafts[13].valid);
    EXPECT_EQ (back.drafts[13].processing.startOffsetMs, -12);
    EXPECT_TRUE (back.drafts[13].processing.slots[4].manual);
    EXPECT_EQ (back.drafts[13].processing.slots[4].endMs, 640);
    EXPECT_EQ (back.drafts[13].edits.editEnd[4], 700);
    EXPECT_EQ (back.drafts[13].edits.editCurve[9], 1);
    // The neighbouring cell was never filled, so a draft restored one place off is caught.
    EXPECT_FALSE (back.drafts[12].valid);

    EXPECT_TRUE (back.batch.active);
    EXPECT_TRUE (back.batch.paused); // an active batch comes back paused
    EXPECT_EQ (back.batch.request.keys, (std::vector<int> { 36, 38, 42 }));
    EXPECT_EQ (back.batch.request.names[38], "Snare");
    EXPECT_EQ (back.batch.request.velocityFloors[42], 17);
    EXPECT_EQ (back.batch.request.destinationFolder, "/tmp/batch out");
    EXPECT_EQ (back.batch.request.settings.repetitions, 3);
    EXPECT_EQ (back.batch.name, "Kick");
    EXPECT_EQ (back.batch.sampleRate, 44100.0);
}

TEST (EditorStateXml, DraftAndBatchChildrenAreReadWithinTheirRanges)
{
    // Only cell 12 is usable. 144 is one past the last cell, -1 lies before the first, and JUCE
    // reads "x" as the integer 0, which would put that draft in cell 0 if the text were not
    // checked.
    const auto record = readText (R"(<EDITOR>
        <DRAFT cell="12" valid="1" offset="-9" updateOffset="1" editOffset="-20"/>
        <DRAFT cell="144" valid="1" offset="3"/>
        <DRAFT cell="-1" valid="1" offset="4"/>
        <DRAFT cell="x" valid="1" offset="5"/>
        <BATCH active="1" index="9">
          <NOTE value="200"/><NOTE value="-5"/><NOTE value="60"/>
        </BATCH>
      </EDITOR>)");

    EXPECT_TRUE (record.drafts[12].valid); // column 0, row 1
    EXPECT_EQ (record.drafts[12].processing.startOffsetMs, -9);
    EXPECT_TRUE (record.drafts[12].edits.updateOffset);
    EXPECT_EQ (record.drafts[12].edits.editOffset, -20);

    for (size_t i = 0; i < record.drafts.size(); ++i)
    {
        if (i != 12)
        {
            EXPECT_FALSE (record.drafts[i].valid) << i;
        }
    }

    // Notes outside 0 to 127 are clamped and keep their place, unlike drafts outside the matrix,
    // which are dropped.
    EXPECT_EQ (record.batch.request.keys, (std::vector<int> { 127, 0, 60 }));
    // The stored index of 9 is limited to 3, the number of keys, which is one past the last note.
    EXPECT_EQ (record.batch.index, 3);
    EXPECT_TRUE (record.batch.paused);
    EXPECT_EQ (record.batch.sampleRate, 0.0) << "a batch stored without its rate keeps to none";

    // The batch's rate is a claim of the file: one no sample can have binds the batch to nothing.
    for (const auto* rate : { "0", "-48000", "1e300", "7999" })
        EXPECT_EQ (readText (juce::String ("<EDITOR><BATCH active=\"1\" sampleRate=\"") + rate + "\"/></EDITOR>").batch.sampleRate, 0.0) << rate;

    EXPECT_EQ (readText ("<EDITOR><BATCH active=\"1\" sampleRate=\"96000\"/></EDITOR>").batch.sampleRate, 96000.0);
}

TEST (EditorStateXml, BatchKeysStopAt128AndRelativeFoldersBecomeAbsolute)
{
    juce::String text ("<EDITOR><BATCH destination=\"kits/out\">");

    // Writes 140 notes: i % 128 runs from 0 to 127 and then from 0 to 11 again, so each value is a
    // valid note and only their number goes over the limit.
    for (int i = 0; i < 140; ++i)
        text << "<NOTE value=\"" << (i % 128) << "\"/>";

    const auto record = readText (text + "</BATCH></EDITOR>");
    EXPECT_EQ (record.batch.request.keys.size(), 128u);
    EXPECT_TRUE (juce::File::isAbsolutePath (record.batch.request.destinationFolder));
    EXPECT_TRUE (record.batch.request.destinationFolder.endsWith ("kits/out"));
    // Without an active attribute the batch is not paused; the pause belongs to batches stored as
    // active.
    EXPECT_FALSE (record.batch.paused);
}

TEST (EditorStateXml, UnchangingStateIsStrippedForTheSignature)
{
    EditorStateRecord record;
    record.view.selectedColumn = 1;
    record.view.preset = "KIT";
    record.drafts[0].valid = true;                 // no pending edit
    record.drafts[0].processing.startOffsetMs = -30;
    record.drafts[5].valid = true;
    record.drafts[5].edits.updateFade[2] = true;   // a pending edit

    auto element = writeEditorStateXml (record, nullptr);
    ASSERT_EQ (element->getNumChildElements(), 3); // two drafts and the batch
    // Edits the element in place, so the count of three has to be taken before this call.
    removeUnchangingEditorState (*element);

    for (const auto* name : { "selectedColumn", "selectedRow", "selectedSlot", "slotBank", "expanded", "overlay", "view",
                              "viewStart", "viewEnd" })
        EXPECT_FALSE (element->hasAttribute (name)) << name;

    // Apart from preset, none of these were set on the record, so the writer must put out default
    // values too.
    for (const auto* name : { "fromHere", "dynamicsTab", "playbackMode", "preset", "exportFormat", "punchPaused", "midi_midiNote" })
        EXPECT_TRUE (element->hasAttribute (name)) << name;

    // Draft 0 goes although it is valid and holds an offset of -30, since only a pending edit
    // keeps a draft in.
    ASSERT_EQ (element->getNumChildElements(), 2);
    EXPECT_EQ (element->getChildByName ("DRAFT")->getIntAttribute ("cell"), 5);
}

TEST (EditorStateXml, HashIsJucesHashOfTheText)
{
    // Pins the algorithm, which multiplies by 101 and adds the next character: 97, then 97 * 101 +
    // 98 = 9895, then 9895 * 101 + 99 = 999494, which is f4046 in hex.
    EXPECT_EQ (juce::String::toHexString (juce::String ("abc").hashCode64()), "f4046");

    const juce::XmlElement element ("EDITOR");
    EXPECT_EQ (hashStateText (element), juce::String::toHexString (element.toString().hashCode64()));
    // The hashed text includes JUCE's CR LF line ends, so normalising them before hashing would
    // give another value.
    EXPECT_TRUE (element.toString().contains ("\r\n"));
}
