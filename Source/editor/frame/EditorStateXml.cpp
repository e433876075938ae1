/*
 * Stores the editor's view, cell drafts and batch in an EDITOR element and reads them back. Each
 * group of fields has one function that lists its keys, and the direction given to ProjectFieldIO
 * makes the same list write or read, so the names agree on both sides. The reader then limits
 * slots, cells and notes to their ranges and brings an active batch back as paused.
 * removeUnchangingEditorState takes view attributes and drafts without edits out of such an
 * element, and hashStateText reduces an element to a short text.
 */
#include "editor/frame/EditorStateXml.h"

#include "project/ProjectFieldIO.h"

namespace tanvo::editor
{
namespace
{
/** The fifteen settings fields under a key prefix ("midi_"), in the element's order. */
void midiFields (ProjectFieldIO& io, tanvo::MidiSamplingSettings& midi)
{
    // These names are the stored form, so renaming one cuts off the values saved under it. The
    // prefix keeps them apart from the other attributes, as the list is written both on EDITOR and
    // on BATCH.
    io.intField ("midi_midiNote", midi.midiNote);
    io.intArray12Field ("midi_midiNotes", midi.midiNotes);
    io.intField ("midi_midiNoteCount", midi.midiNoteCount);
    io.intField ("midi_midiChannel", midi.midiChannel);
    io.intField ("midi_minimumVelocity", midi.minimumVelocity);
    io.intField ("midi_maximumVelocity", midi.maximumVelocity);
    io.intField ("midi_velocityLayers", midi.velocityLayers);
    io.boolField ("midi_customVelocityMap", midi.customVelocityMap);
    io.intArray12Field ("midi_velocityPoints", midi.velocityPoints);
    io.intField ("midi_repetitions", midi.repetitions);
    io.intField ("midi_noteLengthMs", midi.noteLengthMs);
    io.intField ("midi_triggerIntervalMs", midi.triggerIntervalMs);
    io.boolField ("midi_monitor", midi.monitor);
    io.boolField ("midi_autoPreRun", midi.autoPreRun);
    io.intField ("midi_renderMode", midi.renderMode);
}

// The one list for both directions: a field added here is written and read. A new key that should
// not count as a change also belongs in unchangingAttributes.
void viewFields (ProjectFieldIO& io, EditorViewState& v)
{
    io.intField ("selectedColumn", v.selectedColumn);
    io.intField ("selectedRow", v.selectedRow);
    io.intField ("selectedSlot", v.selectedSlot);
    io.intField ("slotBank", v.slotBank);
    io.boolField ("fromHere", v.fromHere);
    io.boolField ("expanded", v.expanded);
    io.boolField ("dynamicsTab", v.dynamicsTab);
    io.boolField ("overlay", v.overlay);
    io.intField ("view", v.view);
    io.doubleField ("viewStart", v.viewStart);
    io.doubleField ("viewEnd", v.viewEnd);
    io.intField ("playbackMode", v.playbackMode);
    io.stringField ("preset", v.preset);
    io.doubleField ("exportRate", v.exportSettings.exportRate);
    io.intField ("exportBits", v.exportSettings.exportBits);
    io.intField ("exportFormat", v.exportSettings.exportFormat);
    io.boolField ("exportSlots", v.exportSettings.exportSlots);
    io.boolField ("exportMix", v.exportSettings.exportMix);
    io.boolField ("punchPaused", v.punchPaused);
    io.intField ("punchColumn", v.punchColumn);
    io.intField ("punchRow", v.punchRow);
}

// Covers the plain attributes of BATCH. The plan and the notes are child elements and the MIDI
// settings have their own list, so the callers handle those. The paused flag is not stored; the
// reader derives it from active.
void batchFields (ProjectFieldIO& io, BatchState& batch)
{
    io.boolField ("active", batch.active);
    io.boolField ("reviewing", batch.reviewing);
    io.intField ("index", batch.index);
    io.intField ("saved", batch.saved);
    io.intField ("retry", batch.retry);
    io.stringField ("name", batch.name);
    stringArray128Field (io, "names", batch.request.names);
    intArray128Field (io, "floors", batch.request.velocityFloors);
    io.stringField ("destination", batch.request.destinationFolder);

    // Written since batches keep to one rate; a batch stored before that has none, and goes on at any.
    if (! io.isReading() || io.getAttributeValue ("sampleRate").isNotEmpty())
        io.doubleField ("sampleRate", batch.sampleRate);
}

// Makes a stored folder independent of later changes of the working directory, against which a
// relative path is resolved here. Empty stays empty; otherwise a batch without a folder would get
// the working directory itself.
juce::String absoluteFolderPath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    return juce::File::isAbsolutePath (path) ? juce::File (path).getFullPathName()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
}

// These must match the keys in viewFields letter for letter, since removing an unknown attribute
// does nothing and gives no notice. Keys left out, such as "preset" or "fromHere", stay in the
// element.
constexpr const char* unchangingAttributes[] { "selectedColumn", "selectedRow", "selectedSlot", "slotBank", "expanded",
                                               "overlay", "view", "viewStart", "viewEnd" };
} // namespace

// Each entry is an attribute of its own, named from the key and its index, so the count of 128 is
// part of the stored form.
void stringArray128Field (ProjectFieldIO& io, const juce::String& key, std::array<juce::String, 128>& values)
{
    for (int i = 0; i < 128; ++i)
        io.stringField (ProjectFieldIO::indexedKey (key, i), values[(size_t) i]);
}

void intArray128Field (ProjectFieldIO& io, const juce::String& key, std::array<int, 128>& values)
{
    for (int i = 0; i < 128; ++i)
        io.intField (ProjectFieldIO::indexedKey (key, i), values[(size_t) i]);
}

// Handles one draft in either direction. Besides the processing values it holds the edits, where
// an update flag goes with the value of the same field, so both halves have to be stored for a
// draft to come back whole.
void draftFieldsXml (juce::XmlElement& element, InfoCellProcessingDraft& draft, bool reading)
{
    ProjectFieldIO io (element, reading);
    io.boolField ("valid", draft.valid);
    io.intField ("offset", draft.processing.startOffsetMs);

    for (int i = 0; i < tanvo::maxSlots; ++i)
    {
        auto& tail = draft.processing.slots[(size_t) i];
        // The index and the field name join without a separator: slot 2 gives "tail_2manual" and
        // "tail_2end".
        const auto prefix = "tail_" + juce::String (i);
        io.boolField (prefix + "manual", tail.manual);
        io.intField (prefix + "end", tail.endMs);
        io.intField (prefix + "fade", tail.fadeMs);
        io.intField (prefix + "curve", tail.curve);
    }

    auto& edits = draft.edits;
    io.boolField ("updateOffset", edits.updateOffset);
    io.intField ("editOffset", edits.editOffset);
    io.boolArrayField ("updateManual", edits.updateManual);
    io.boolArrayField ("editManual", edits.editManual);
    io.boolArrayField ("updateEnd", edits.updateEnd);
    io.intArrayField ("editEnd", edits.editEnd);
    io.boolArrayField ("updateFade", edits.updateFade);
    io.intArrayField ("editFade", edits.editFade);
    io.boolArrayField ("updateCurve", edits.updateCurve);

    // The curves pass through an unsigned copy because uintArrayField takes that type. A negative
    // value survives the trip: -1 is held as 4294967295 and turns back into -1. Only reading
    // copies the result into the draft.
    std::array<std::uint32_t, 10> curves {};

    for (size_t i = 0; i < curves.size(); ++i)
        curves[i] = (std::uint32_t) edits.editCurve[i];

    io.uintArrayField ("editCurve", curves);

    if (reading)
        for (size_t i = 0; i < curves.size(); ++i)
            edits.editCurve[i] = (int) curves[i];
}

std::unique_ptr<juce::XmlElement> writeEditorStateXml (const EditorStateRecord& record, const juce::XmlElement* audioSetup)
{
    // The field lists take their values by reference for both directions: write from a copy.
    auto copy = std::make_unique<EditorStateRecord> (record);
    auto element = std::make_unique<juce::XmlElement> ("EDITOR");
    {
        ProjectFieldIO io (*element, false);
        viewFields (io, copy->view);
        midiFields (io, copy->view.midi);
    }

    // The element takes ownership of its children, so it gets a copy and the caller keeps
    // audioSetup. Null adds no child.
    if (audioSetup != nullptr)
        element->addChildElement (new juce::XmlElement (*audioSetup));

    for (int cell = 0; cell < tanvo::cellCount; ++cell)
    {
        auto& draft = copy->drafts[(size_t) cell];

        // Cells without a valid draft are left out, so the position of a child says nothing about
        // its cell; the "cell" attribute does.
        if (! draft.valid)
            continue;

        auto* child = element->createNewChildElement ("DRAFT");
        child->setAttribute ("cell", cell);
        draftFieldsXml (*child, draft, false);
    }

    // Written for an inactive batch too, with its plan, fields and notes.
    auto* batch = element->createNewChildElement ("BATCH");
    batch->addChildElement (copy->batch.request.plan.createXml().release());
    {
        ProjectFieldIO io (*batch, false);
        batchFields (io, copy->batch);
    }

    // One child per key, in the order of the list, from which the reader rebuilds it.
    for (const auto key : copy->batch.request.keys)
        batch->createNewChildElement ("NOTE")->setAttribute ("value", key);

    // These are the batch's own MIDI settings, under the same names as the view's but on the BATCH
    // element.
    ProjectFieldIO io (*batch, false);
    midiFields (io, copy->batch.request.settings);
    return element;
}

// Rebuilds a record from stored XML. The columns and rows limit the selection, and currentMidi is
// the starting point for the batch's settings.
EditorStateRecord readEditorStateXml (const juce::XmlElement& stored, int columns, int rows,
                                      const tanvo::MidiSamplingSettings& currentMidi)
{
    // ProjectFieldIO needs an element it may change, also for the children, so the const original
    // is copied.
    juce::XmlElement element (stored);
    EditorStateRecord record;
    auto& v = record.view;
    {
        ProjectFieldIO io (element, true);
        viewFields (io, v);

        // 0 would name a real column, so a missing attribute is set to -1 explicitly; the row is
        // treated alike.
        if (io.getAttributeValue ("punchColumn").isEmpty())
            v.punchColumn = -1;

        if (io.getAttributeValue ("punchRow").isEmpty())
            v.punchRow = -1;
    }

    v.selectedSlot = tanvo::clampSlot (v.selectedSlot);
    v.slotBank = juce::jlimit (0, 1, v.slotBank);
    // With 8 columns the range is -1 to 7. The inner jmax keeps the upper limit from falling below
    // -1 for a negative count.
    v.selectedColumn = juce::jlimit (-1, juce::jmax (-1, columns - 1), v.selectedColumn);
    v.selectedRow = juce::jlimit (-1, juce::jmax (-1, rows - 1), v.selectedRow);

    for (auto* child : element.getChildWithTagNameIterator ("DRAFT"))
    {
        const auto cellText = child->getStringAttribute ("cell").trim();

        // Text that is no number would convert to 0 and put its draft into the first cell.
        if (! cellText.containsOnly ("-0123456789") || cellText.isEmpty())
            continue;

        // Read as 64 bits so that the range check sees the real size: 4294967296 cut to 32 bits
        // would be 0 and pass.
        const auto cell = cellText.getLargeIntValue();

        if (cell < 0 || cell >= tanvo::cellCount)
            continue;

        // A second DRAFT for the same cell is read over the first.
        draftFieldsXml (*child, record.drafts[(size_t) cell], true);
    }

    if (auto* batchElement = element.getChildByName ("BATCH"))
    {
        auto& batch = record.batch;
        batch.request.plan = SamplingPlan::fromXml (batchElement->getChildByName ("SAMPLING_PLAN"));
        // Set before midiFields reads the stored values into it; the other way round the current
        // settings would replace them.
        batch.request.settings = currentMidi;
        {
            ProjectFieldIO io (*batchElement, true);
            batchFields (io, batch);
            midiFields (io, batch.request.settings);
        }

        batch.request.destinationFolder = absoluteFolderPath (batch.request.destinationFolder);

        for (auto* note : batchElement->getChildWithTagNameIterator ("NOTE"))
        {
            // Notes after the first 128 are dropped. A missing value counts as 0, and others are
            // limited to the MIDI range.
            if (batch.request.keys.size() >= 128)
                break;

            batch.request.keys.push_back (juce::jlimit (0, 127, note->getIntAttribute ("value", 0)));
        }

        // Needs the keys loaded above. The count itself is allowed, one past the last key: with 3
        // keys, a stored 5 becomes 3.
        batch.index = juce::jlimit (0, (int) batch.request.keys.size(), batch.index);

        // A rate no sample of the program's can have binds the batch to nothing.
        if (! (batch.sampleRate >= 8000.0 && batch.sampleRate <= 768000.0))
            batch.sampleRate = 0.0;

        // A batch stored while active waits to be resumed instead of counting as running.
        batch.paused = batch.active;
        batch.pauseQueued = false;
    }

    return record;
}

// Changes the element in place, so a caller that still wants to store the full state has to pass a
// copy.
void removeUnchangingEditorState (juce::XmlElement& element)
{
    for (const auto* name : unchangingAttributes)
        element.removeAttribute (name);

    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        // Taken before the removal, which deletes the child and with it the link to the next one.
        auto* next = child->getNextElement();

        if (child->hasTagName ("DRAFT"))
        {
            // The draft is read back only to test its edits. Without any it is removed, even if it
            // is marked valid.
            InfoCellProcessingDraft draft;
            draftFieldsXml (*child, draft, true);

            if (! TanvoAudioProcessor::CellProcessingEdits::hasAnyEdit (draft.edits))
                element.removeChildElement (child, true);
        }

        child = next;
    }
}

// The hash covers the written text, so the order of attributes and children counts as well as
// their values.
juce::String hashStateText (const juce::XmlElement& element)
{
    return juce::String::toHexString (element.toString().hashCode64());
}
} // namespace tanvo::editor
