#include "project/ProjectXmlText.h"

#include "analysis/ParallelTasks.h"
#include "platform/PagedAudioBuffer.h"
#include "platform/XmlTextCursor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>
#include <stdexcept>

namespace tanvo::project
{
namespace
{
/** An element whose whole content is one long run of plain text that JUCE's parser keeps as it
    is (printable ASCII, blanks and line feeds, not only blanks): its place among the elements in
    document order, and the run's bytes. */
struct LongTextContent
{
    size_t element;
    const char* start;
    const char* end;
};

/** A scan that follows the text exactly as JUCE's parser would where the text has the plain
    form, and gives up wherever it has not. It never recurses. On the way it notes the elements
    whose whole content is a long run of plain text (see isPlainRun). */
class PlainXmlScan : private platform::XmlTextCursor
{
public:
    PlainXmlScan (juce::CharPointer_UTF8 text, const XmlTextLimits& scanLimits) : XmlTextCursor (text), limits (scanLimits) {}

    bool run()
    {
        if (! skipProlog())
            return false;

        int depth = 0;

        for (;;)
        {
            bool empty = false;

            if (! startTag (empty) || ! countElement())
                return false;

            if (! empty && ++depth > limits.depth)
                return false;

            if (depth == 0)
                return true; // an empty root element; what follows it is never parsed

            for (bool first = ! empty;; first = false)
            {
                const auto* contentStart = p.getAddress();
                bool closing = false;
                plainRun = true;
                runHasNonBlank = false;

                if (! contentUpToTag (closing))
                    return false;

                if (first && closing && plainRun && runHasNonBlank && closingTagStart - contentStart >= minimumLongText)
                    longTexts.push_back ({ elements - 1 - textElements, contentStart, closingTagStart });

                if (! closing)
                    break;

                if (--depth == 0)
                    return true;
            }
        }
    }

    /** After a successful run, in document order. */
    std::vector<LongTextContent> longTexts;

    /** After a successful run: the bytes of the value of the first INSTRUMENT element's state
        attribute, as they stand in the text. */
    size_t instrumentStateBytes = 0;

private:
    /** One more element (a text element too); false once there are more than the limit. */
    bool countElement() noexcept
    {
        return ++elements <= (size_t) juce::jmax (0, limits.elements);
    }

    /** One more attribute of this name (its bytes in the text); false once there are more
        attributes or different names than the limits. */
    bool countAttribute (std::string_view attributeName)
    {
        if (++attributes > (size_t) juce::jmax (0, limits.attributes))
            return false;

        attributeNames.insert (attributeName);
        return attributeNames.size() <= (size_t) juce::jmax (0, limits.attributeNames);
    }

    /** The text element JUCE's parser makes of the text since the last tag or CDATA section,
        when that text holds more than blanks. */
    bool countPendingText() noexcept
    {
        if (! textPending)
            return true;

        textPending = false;
        ++textElements;
        return countElement();
    }

    /** Blanks, comments and processing instructions before the element; a DOCTYPE or any other
        declaration is refused. */
    bool skipProlog()
    {
        return skipBlanksCommentsAndInstructions() && *p == '<' && isNameCharacter (p[1]);
    }

    /** At a '<': the tag name and its attributes, up to and including "/>" or ">". */
    bool startTag (bool& empty)
    {
        ++p;
        const auto* tagStart = p.getAddress();

        if (! name())
            return false;

        const auto isInstrument = ! instrumentStateSeen && isInstrumentTag ({ tagStart, (size_t) (p.getAddress() - tagStart) });

        for (;;)
        {
            skipBlanks();

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                empty = true;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                empty = false;
                return true;
            }

            std::string_view attributeName, value;

            if (! attribute (attributeName, value) || ! countAttribute (attributeName))
                return false;

            if (isInstrument && attributeName == "state")
            {
                instrumentStateBytes = value.size();
                instrumentStateSeen = true;
            }
        }
    }

    /** JUCE finds elements by name without regard to letter case. */
    static bool isInstrumentTag (std::string_view tag) noexcept
    {
        constexpr std::string_view instrument { "INSTRUMENT" };
        return tag.size() == instrument.size()
               && std::equal (tag.begin(), tag.end(), instrument.begin(),
                              [] (char a, char b) { return juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) a) == (juce::juce_wchar) b; });
    }

    /** Text, comments and CDATA up to the next tag. An end tag is consumed (closing set); at a
        start tag the scan stops on its '<'. */
    bool contentUpToTag (bool& closing)
    {
        for (;;)
        {
            skipPlainAscii();
            const auto c = *p;

            if (c == 0)
                return false;

            if (c == '&')
            {
                plainRun = false;
                textPending = true;

                if (! reference())
                    return false;

                continue;
            }

            if (c != '<')
            {
                plainRun = plainRun && isPlainTextByte (c);
                runHasNonBlank = runHasNonBlank || ! isBlank (c);
                textPending = textPending || ! isBlank (c);
                ++p;
                continue;
            }

            if (startsWith ("<!--"))
            {
                plainRun = false;
                p += 4;

                if (! skipPast ("-->"))
                    return false;

                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                plainRun = false;
                p += 9;

                // Each section is a text element of its own, after the text before it.
                if (! skipPast ("]]>") || ! countPendingText())
                    return false;

                ++textElements;

                if (! countElement())
                    return false;

                continue;
            }

            if (! countPendingText())
                return false;

            if (p[1] == '/')
            {
                closingTagStart = p.getAddress();
                p += 2;

                if (! name())
                    return false;

                skipBlanks();

                if (*p != '>')
                    return false;

                ++p;
                closing = true;
                return true;
            }

            // A processing instruction inside an element can stall JUCE's parser; declarations
            // have no place there either.
            if (! isNameCharacter (p[1]))
                return false;

            closing = false;
            return true;
        }
    }

    /** Steps over printable ASCII other than '<' and '&', spaces, tabs and line feeds a byte at
        a time, as the loop in contentUpToTag would one character at a time: long texts, most of
        a document, are made of nothing else. */
    void skipPlainAscii() noexcept
    {
        const auto* b = p.getAddress();
        const auto* const start = b;
        bool nonBlank = false;

        for (;; ++b)
        {
            const auto c = (unsigned char) *b;

            if (c > 0x20 && c < 0x7f && c != '<' && c != '&')
                nonBlank = true;
            else if (c != ' ' && c != '\t' && c != '\n')
                break;
        }

        if (b != start)
        {
            runHasNonBlank = runHasNonBlank || nonBlank;
            textPending = textPending || nonBlank;
            p = juce::CharPointer_UTF8 (b);
        }
    }

    /** Characters JUCE's parser copies into a text element unchanged: printable ASCII, blanks
        and line feeds (a carriage return is changed, '&' expanded, '<' ends the text). */
    static bool isPlainTextByte (juce::juce_wchar c) noexcept
    {
        return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\n';
    }

    /** Shorter runs are left to JUCE's parser: taking them out gains nothing. */
    static constexpr std::ptrdiff_t minimumLongText = 1024;

    const XmlTextLimits limits;
    // Elements so far, text elements included, and of them the text elements.
    size_t elements = 0, textElements = 0;
    size_t attributes = 0;
    // The different attribute names so far, as they stand in the text.
    std::unordered_set<std::string_view> attributeNames;
    // Text other than blanks since the last tag or CDATA section.
    bool textPending = false;
    bool plainRun = true, runHasNonBlank = false;
    const char* closingTagStart = nullptr;
    bool instrumentStateSeen = false;
};

/** Every element of the tree in document order (JUCE's text elements left out). */
void collectElements (juce::XmlElement& element, std::vector<juce::XmlElement*>& elements)
{
    elements.push_back (&element);

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            collectElements (*child, elements);
}

[[noreturn]] void refuse()
{
    throw std::runtime_error ("Unsupported project format or version");
}

/** The scanned document parsed by JUCE's parser with the long plain texts taken out, which are
    then put back as the text elements the parser would have made of them: each is the run's
    bytes unchanged, as the only content of its element. JUCE's parser copies text one character
    at a time, and these texts (the samples' waveforms) are most of a project's document. */
std::unique_ptr<juce::XmlElement> parseWithoutLongTexts (const char* text, size_t size, const std::vector<LongTextContent>& longTexts)
{
    auto kept = size;

    for (const auto& run : longTexts)
        kept -= (size_t) (run.end - run.start);

    std::string shortened;
    shortened.reserve (kept);
    const auto* copied = text;

    for (const auto& run : longTexts)
    {
        shortened.append (copied, run.start);
        copied = run.end;
    }

    shortened.append (copied, text + size);
    auto root = juce::parseXML (juce::String::fromUTF8 (shortened.data(), (int) shortened.size()));

    if (root == nullptr)
        refuse();

    std::vector<juce::XmlElement*> elements;
    collectElements (*root, elements);

    for (const auto& run : longTexts)
        if (run.element >= elements.size() || elements[run.element]->getNumChildElements() != 0)
            refuse(); // cannot happen with the scan's structure; refused rather than misplaced

    // The texts are made side by side: copying them is what is left of the parse's time.
    std::vector<std::unique_ptr<juce::XmlElement>> texts (longTexts.size());
    runParallelTasks ((int) texts.size(), [&] (int i)
    {
        const auto& run = longTexts[(size_t) i];
        texts[(size_t) i].reset (juce::XmlElement::createTextElement (juce::String (juce::CharPointer_UTF8 (run.start),
                                                                                    juce::CharPointer_UTF8 (run.end))));
    }, {});

    for (size_t i = 0; i < texts.size(); ++i)
        elements[longTexts[i].element]->addChildElement (texts[i].release());

    return root;
}
} // namespace

bool isPlainXmlText (const juce::String& text, const XmlTextLimits& limits)
{
    return PlainXmlScan (text.toUTF8(), limits).run();
}

bool isPlainXmlText (const juce::String& text, int maxDepth)
{
    XmlTextLimits limits;
    limits.depth = maxDepth;
    return isPlainXmlText (text, limits);
}

std::unique_ptr<juce::XmlElement> readProjectDocumentXml (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! file.existsAsFile() || ! in.openedOk() || in.getTotalLength() > maxProjectDocumentBytes)
        refuse();

    // Read with the bound as well: the length told before reading is not trusted to stay.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxProjectDocumentBytes + 1);

    return parseProjectDocumentXml (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> parseProjectDocumentXml (const void* bytes, size_t byteCount)
{
    if ((juce::int64) byteCount > maxProjectDocumentBytes)
        refuse();

    tanvo::LargeAllocation text;

    if (! text.allocate (byteCount + 1))
        refuse();

    std::memcpy (text.data(), bytes, byteCount);
    return parseProjectDocumentText (static_cast<char*> (text.data()), byteCount);
}

std::unique_ptr<juce::XmlElement> parseProjectDocumentText (const char* text, size_t byteCount)
{
    return CheckedProjectDocument (text, byteCount).parse();
}

struct CheckedProjectDocument::Scan
{
    const char* data = nullptr;
    size_t size = 0;
    std::vector<LongTextContent> longTexts;
};

CheckedProjectDocument::CheckedProjectDocument (const char* text, size_t byteCount) : scan (std::make_unique<Scan>())
{
    if ((juce::int64) byteCount > maxProjectDocumentBytes || text[byteCount] != 0)
        refuse();

    auto* data = text;
    auto size = byteCount;

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    if (size == 0 || std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        refuse();

    PlainXmlScan plain (juce::CharPointer_UTF8 (data), XmlTextLimits {});

    if (! plain.run() || (juce::int64) (size - plain.instrumentStateBytes) > maxProjectDocumentBytesBesideInstrumentState)
        refuse();

    scan->data = data;
    scan->size = size;
    scan->longTexts = std::move (plain.longTexts);
}

CheckedProjectDocument::~CheckedProjectDocument() = default;

std::unique_ptr<juce::XmlElement> CheckedProjectDocument::parse() const
{
    return parseWithoutLongTexts (scan->data, scan->size, scan->longTexts);
}

juce::MemoryBlock writeProjectDocumentText (juce::XmlElement& root)
{
    const juce::XmlElement::TextFormat format;
    const juce::String newLine (format.newLineChars);
    // Written in place: the stream's own block would be copied out. The stream goes before the
    // block is returned (it trims the block when it goes).
    juce::MemoryBlock document;
    std::optional<juce::MemoryOutputStream> stream;
    auto& out = stream.emplace (document, false);
    int elementCount = 0;
    bool holdsText = false;

    for (auto* child : root.getChildIterator())
    {
        holdsText = holdsText || child->isTextElement();
        ++elementCount;
    }

    // A root that holds text, or few elements, is written by JUCE in one go.
    if (holdsText || elementCount < 16)
    {
        root.writeTo (out, format);
        stream.reset();
        return document;
    }

    // JUCE writes an element inside the root exactly as it writes the only element inside any
    // other element at the top level; so each is written inside a wrapper of its own, side by
    // side, and taken out of the wrapper's text.
    std::vector<std::unique_ptr<juce::XmlElement>> wrappers;
    wrappers.reserve ((size_t) elementCount);

    while (auto* child = root.getFirstChildElement())
    {
        root.removeChildElement (child, false);
        wrappers.push_back (std::make_unique<juce::XmlElement> ("W"));
        wrappers.back()->addChildElement (child);
    }

    // The root alone ends in "/>" where the whole ends its start tag with ">".
    juce::MemoryOutputStream head;
    root.writeTo (head, format);

    std::vector<juce::MemoryOutputStream> texts (wrappers.size());
    std::exception_ptr failure;

    try
    {
        runParallelTasks ((int) wrappers.size(), [&] (int i)
        {
            wrappers[(size_t) i]->writeTo (texts[(size_t) i], format.withoutHeader());
        }, {});
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    for (auto& wrapper : wrappers)
    {
        auto* child = wrapper->getFirstChildElement();
        wrapper->removeChildElement (child, false);
        root.addChildElement (child);
    }

    if (failure != nullptr)
        std::rethrow_exception (failure);

    const auto emptyEnd = ("/>" + newLine).getNumBytesAsUTF8();
    const auto wrapperStart = ("<W>" + newLine).getNumBytesAsUTF8();
    const auto wrapperEnd = (newLine + "</W>" + newLine).getNumBytesAsUTF8();
    auto total = head.getDataSize();

    for (auto& text : texts)
        total += text.getDataSize();

    out.preallocate (total);
    out.write (head.getData(), head.getDataSize() - emptyEnd);
    out.writeByte ('>');

    for (auto& text : texts)
    {
        out << newLine;
        out.write (static_cast<const char*> (text.getData()) + wrapperStart, text.getDataSize() - wrapperStart - wrapperEnd);
    }

    out << newLine << "</" << root.getTagName() << ">" << newLine;
    stream.reset();
    return document;
}
} // namespace tanvo::project
