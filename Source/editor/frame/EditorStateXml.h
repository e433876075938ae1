#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <memory>

#include "editor/frame/InfoCellProcessingDraft.h"
#include "processor/TanvoAudioProcessor.h"
#include "editor/frame/VirtualInstrumentBatchRequest.h"

class ProjectFieldIO;

/* The editor's part of a project file: the EDITOR element with its DRAFT and BATCH children, and
   the change signature built from it. Plain data in, plain data out: the editor copies its members
   into an EditorStateRecord before writing and out of one after reading. */
namespace tanvo::editor
{
/** What the EDITOR element holds of the editor, beside the drafts and the batch. */
struct EditorViewState
{
    int selectedColumn = -1;
    int selectedRow = -1;
    int selectedSlot = 0;
    int slotBank = 0;
    bool fromHere = false;
    bool expanded = false;
    bool dynamicsTab = false;
    bool overlay = false;
    int view = 0;               // WAVEFORM range: 0 FIT, 1 A, 2 T
    double viewStart = 0.0;     // seconds
    double viewEnd = 0.0;
    int playbackMode = 0;       // 0 RAND, 1 VV, 2 RR
    juce::String preset;
    TanvoAudioProcessor::ExportSettings exportSettings;
    bool punchPaused = false;
    int punchColumn = -1;
    int punchRow = -1;
    tanvo::MidiSamplingSettings midi;   // written for the record; never read back from EDITOR
};

struct EditorStateRecord
{
    EditorViewState view;
    std::array<InfoCellProcessingDraft, tanvo::cellCount> drafts {};
    BatchState batch;
};

/** The two-way fields of one DRAFT element (without its "cell"). */
void draftFieldsXml (juce::XmlElement& element, InfoCellProcessingDraft& draft, bool reading);

/** Key + "_0" .. key + "_127". Reading: the text, or for ints its leading decimal number (0 when none). */
void stringArray128Field (ProjectFieldIO& io, const juce::String& key, std::array<juce::String, 128>& values);
void intArray128Field (ProjectFieldIO& io, const juce::String& key, std::array<int, 128>& values);

/** Builds the EDITOR element: attributes, then AUDIO_SETUP (a copy, when given), the valid drafts,
    BATCH. The instrument element is the caller's to append. */
std::unique_ptr<juce::XmlElement> writeEditorStateXml (const EditorStateRecord& record, const juce::XmlElement* audioSetup);

/** Reads an EDITOR element. Selection values are clamped to the matrix (columns x rows) and the ten
    slots; drafts and the other values come back as stored; the batch comes back paused when it was
    active, its settings read over currentMidi. Throws std::runtime_error ("Invalid project number")
    for a number that is not finite. */
EditorStateRecord readEditorStateXml (const juce::XmlElement& element, int columns, int rows,
                                      const tanvo::MidiSamplingSettings& currentMidi);

/** Strips what does not make a project changed from a written EDITOR element: the selection and
    view attributes and the drafts without a pending edit. */
void removeUnchangingEditorState (juce::XmlElement& element);

/** juce::String::hashCode64 of the element's default text form, in lower-case hexadecimal. */
juce::String hashStateText (const juce::XmlElement& element);
} // namespace tanvo::editor
