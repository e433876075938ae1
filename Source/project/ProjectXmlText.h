#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>

#include "session/SessionLimits.h"

/* Reading project.xml without trusting it. JUCE's XML parser recurses once per nesting level
   (tens of thousands of levels overflow the stack), resolves a DOCTYPE's entities, reading any
   file a system identifier names when it parses a file, spends some hundred bytes on every
   element and attribute it makes, and keeps every attribute name in a sorted global pool that
   takes each new name in time growing with the names it holds. So the document is read with a
   bounded size into text, checked by a flat scan that refuses every DOCTYPE and declaration and
   any nesting deeper, or count of elements, attributes or attribute names larger, than the
   document format has, and only then parsed from that text. */
namespace tanvo::project
{
/** The document format nests four levels; the editor's element brings its own few. */
constexpr int maxProjectDocumentDepth = 32;

/** What the largest document the format allows holds: every cell filled, every slot used,
    every MIDI key set by hand in the sampling plans, and every draft, device channel and batch
    key in the editor's element. */
namespace documentformat
{
constexpr int midiKeys = 128;

// Elements, text elements counted.
// SAMPLING_PLAN and a NOTE per key.
constexpr int samplingPlan = 1 + midiKeys;
// TANVO_STATE: its sampling plan, SLOTS and a SLOT per slot.
constexpr int processorState = 1 + samplingPlan + 1 + tanvo::maxSlots;
// EDITOR: AUDIO_SETUP with two channel lists of a CHANNEL per device channel, a DRAFT per cell,
// BATCH with its sampling plan and a NOTE per key, INSTRUMENT with its description.
constexpr int editorState = 1 + (3 + 2 * tanvo::maxDeviceInputs) + tanvo::cellCount + (1 + samplingPlan + midiKeys) + 2;
// A SAMPLE per cell with WAVEFORMS and its text.
constexpr int samples = 3 * tanvo::cellCount;
// IMPORT: a HIT per cell (an analysis keeps no more hits than the matrix has cells) and a SOURCE per slot.
constexpr int import = 1 + tanvo::cellCount + tanvo::maxSlots;
// TANVO_PROJECT, PUNCH, DYNAMICS with APPLIED, MATRIX, MIDI.
constexpr int others = 6;
constexpr int largest = processorState + editorState + samples + import + others;

// Attributes. Each element has fewer than fieldsPerElement fields of its own, beside the lists
// that grow with the format's limits: a SAMPLE may keep its waveforms as attributes (a form the
// reader takes), two per point of every slot; BATCH has two per MIDI key; MATRIX one per cell.
constexpr int fieldsPerElement = 256;
constexpr int waveformAttributes = 2 * tanvo::maxSlots * tanvo::waveformPoints;
constexpr int largestAttributes = largest * fieldsPerElement + tanvo::cellCount * waveformAttributes + 2 * midiKeys + tanvo::cellCount;

// Attribute names: those of the lists above, and the fields of each kind of element (the 25
// kinds the counts above go through).
constexpr int elementKinds = 25;
constexpr int largestAttributeNames = elementKinds * fieldsPerElement + waveformAttributes + 2 * midiKeys + tanvo::cellCount;

// Bytes, as JUCE writes them. A number attribute is a blank, its name (under 40 characters),
// '="', the widest value (a double's 24 characters), '"', and the line break with the indentation
// JUCE may put before it.
constexpr juce::int64 numberBytes = 96;
// An element's tags, with their line breaks and indentation.
constexpr juce::int64 tagBytes = 64;
// A text is written a character at a time, at most 10 bytes each ("&#1114111;"). A name is at
// most a file name long: the names the program makes come from file, device and instrument
// names. Paths, and the export naming template and layout, are at most a path long.
constexpr juce::int64 characterBytes = 10;
constexpr juce::int64 nameBytes = numberBytes + 255 * characterBytes;
constexpr juce::int64 pathBytes = numberBytes + 4096 * characterBytes;
// Names: a slot's in the processor state and in every sample; a name and a member path per stem;
// in the editor's element the preset's and the batch's names, a name per batch key, two device
// names and the instrument's identifier and name with its description's six. Paths: the batch's
// folder, the instrument's file, the naming template and layout.
constexpr int names = tanvo::maxSlots * (1 + tanvo::cellCount) + 2 * tanvo::maxSlots + 2 + midiKeys + 2 + 8;
constexpr int paths = 4;
// A sample's waveforms: a block of 10 x 512 minima and maxima as floats, in JUCE's base64 text
// (its byte count, a full stop, a character per 6 bits).
constexpr juce::int64 waveformBlock = 2 * tanvo::maxSlots * tanvo::waveformPoints * 4;
constexpr juce::int64 waveformText = 6 + (waveformBlock * 8 + 5) / 6;
// Every element within its field allowance, the lists, the texts and the waveforms: all but the
// instrument's state. No margin beyond the field allowance, of which the program's documents use
// a small part.
constexpr juce::int64 largestBytes = largest * (tagBytes + fieldsPerElement * numberBytes)
                                     + (2 * midiKeys + tanvo::cellCount) * numberBytes + names * nameBytes
                                     + paths * pathBytes + tanvo::cellCount * waveformText;

// The hosted instrument's state: the instrument's own block, kept whole as JUCE's base64 text
// (its byte count, 9 digits here, a full stop, a character per 6 bits). A project keeps one of at
// least 128 MiB: far above what instruments keep (their settings, or the samples of one that holds
// them inside its state); a larger one fits as long as the whole document does. A save whose
// document would be larger fails, as every save that would not open again does.
constexpr juce::int64 largestInstrumentState = 128 * 1024 * 1024;
constexpr juce::int64 largestInstrumentStateText = 9 + 1 + (largestInstrumentState * 8 + 5) / 6;
static_assert (largestInstrumentState >= 100000000 && largestInstrumentState < 1000000000);
} // namespace documentformat

/** What a document holds beside the instrument's state: refused above this once read. */
constexpr juce::int64 maxProjectDocumentBytesBesideInstrumentState = documentformat::largestBytes;

/** The largest document: refused above this before it is read. Never below the 256 MiB that
    earlier versions read, so that every project they opened still opens (an instrument state
    larger than the program now keeps included); the largest project with the largest state the
    program keeps lies within it. */
constexpr juce::int64 earlierMaxProjectDocumentBytes = (juce::int64) 256 * 1024 * 1024;
constexpr juce::int64 maxProjectDocumentBytes = std::max (earlierMaxProjectDocumentBytes,
                                                          maxProjectDocumentBytesBesideInstrumentState
                                                              + documentformat::largestInstrumentStateText);

/** Four times the largest document: room for what a later version of the editor adds to its
    element, and still no more than a few megabytes once parsed. */
constexpr int maxProjectDocumentElements = 4 * documentformat::largest;

/** No margin beyond the field allowance of every element, of which the program's documents
    use a small part. This many take JUCE's parser about 150 MB beside the document's text. */
constexpr int maxProjectDocumentAttributes = documentformat::largestAttributes;

/** Twice the largest document's: with that many, JUCE's name pool still takes a new name in
    microseconds. */
constexpr int maxProjectDocumentAttributeNames = 2 * documentformat::largestAttributeNames;

/** The most a document may hold, for the flat check. */
struct XmlTextLimits
{
    int depth = maxProjectDocumentDepth;
    int elements = maxProjectDocumentElements; // text elements counted
    int attributes = maxProjectDocumentAttributes;
    int attributeNames = maxProjectDocumentAttributeNames; // different names
};

/** True when the text is one element (after blanks, comments and processing instructions) made
    of start and end tags, quoted attributes, text, comments and CDATA, with only the five named
    entities and numeric character references, and within the limits: no element nested deeper,
    no more elements (counting every text element JUCE's parser would make, never fewer than it
    makes), attributes or different attribute names. The scan stops as soon as a limit is
    passed. Everything else is refused: DOCTYPE and other declarations, processing instructions
    inside the element, and any form the check cannot follow exactly as JUCE's parser does. */
bool isPlainXmlText (const juce::String& text, const XmlTextLimits& limits);

/** The same with the project document's limits but for the depth. */
bool isPlainXmlText (const juce::String& text, int maxDepth);

/** Reads project.xml as an open does: at most maxProjectDocumentBytes of UTF-8 (a byte-order
    mark is skipped), of which at most maxProjectDocumentBytesBesideInstrumentState outside the
    value of the first INSTRUMENT element's state attribute, checked by isPlainXmlText with the
    project document's limits, parsed from the text.
    A missing, oversized, refused or unparsable document throws std::runtime_error
    "Unsupported project format or version". */
std::unique_ptr<juce::XmlElement> readProjectDocumentXml (const juce::File& file);

/** The same checks and parse on the document's bytes, already read. */
std::unique_ptr<juce::XmlElement> parseProjectDocumentXml (const void* bytes, size_t byteCount);

/** The bytes root.writeTo (stream) writes with the default format, made faster for a root that
    holds many elements; root is left as it was. */
juce::MemoryBlock writeProjectDocumentText (juce::XmlElement& root);

/** The same on bytes followed by a zero (text[byteCount] == 0), read in place. */
std::unique_ptr<juce::XmlElement> parseProjectDocumentText (const char* text, size_t byteCount);

/** parseProjectDocumentText in two steps: constructing checks the bytes (refusing what that
    function refuses), parse() then parses them. The bytes must outlive it. */
class CheckedProjectDocument
{
public:
    CheckedProjectDocument (const char* text, size_t byteCount);
    ~CheckedProjectDocument();

    std::unique_ptr<juce::XmlElement> parse() const;

private:
    struct Scan;
    std::unique_ptr<Scan> scan;
};
} // namespace tanvo::project
