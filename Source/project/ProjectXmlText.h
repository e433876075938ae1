#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/* Reading project.xml without trusting it. JUCE's XML parser recurses once per nesting level
   (tens of thousands of levels overflow the stack) and resolves a DOCTYPE's entities, reading
   any file a system identifier names when it parses a file. So the document is read with a
   bounded size into text, checked by a flat scan that refuses every DOCTYPE and declaration and
   any nesting deeper than the document format has, and only then parsed from that text. */
namespace tanvo::project
{
/** Far above any document the program writes: 144 samples with their waveforms, the import
    analysis and the editor's element with an instrument state come to a few megabytes. */
constexpr juce::int64 maxProjectDocumentBytes = 256 * 1024 * 1024;

/** The document format nests four levels; the editor's element brings its own few. */
constexpr int maxProjectDocumentDepth = 32;

/** True when the text is one element (after blanks, comments and processing instructions) made
    of start and end tags, quoted attributes, text, comments and CDATA, with only the five named
    entities and numeric character references, and with no element nested deeper than maxDepth.
    Everything else is refused: DOCTYPE and other declarations, processing instructions inside
    the element, and any form the check cannot follow exactly as JUCE's parser does. */
bool isPlainXmlText (const juce::String& text, int maxDepth);

/** Reads project.xml as an open does: at most maxProjectDocumentBytes of UTF-8 (a byte-order
    mark is skipped), checked by isPlainXmlText with maxProjectDocumentDepth, parsed from the text.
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
