/*
 * Checks the project document's XML handling against JUCE's own parser and writer, which serve as
 * the reference throughout. Hand-written strings pin down which forms isPlainXmlText accepts or
 * refuses and where its limits on depth, elements and attributes lie. Random trees, written out by
 * JUCE and then often damaged byte by byte, look for texts on which the check and the parser
 * disagree. The later tests move on to reading a document from a file or from memory and to
 * writing it, and compare trees or bytes with what JUCE produces. The generators have fixed seeds,
 * so a failing round can be run again with the same build.
 */
#include <gtest/gtest.h>

#include "project/ProjectXmlText.h"

#include <cstring>
#include <random>
#include <stdexcept>

using namespace tanvo::project;

namespace
{
// Puts all opening tags before all closing ones, so depth is the exact number of levels: "<a>",
// "</a>" and 2 give "<a><a></a></a>".
juce::String nested (const juce::String& open, const juce::String& close, int depth)
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

// Recurses into the children and adds one level for the element itself. Text elements count as 0,
// so "<A>x</A>" has depth 1 and "<A><B/></A>" has depth 2.
int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;

    for (auto* child : element.getChildIterator())
        deepest = juce::jmax (deepest, depthOf (*child));

    return element.isTextElement() ? 0 : deepest + 1;
}

/** A random element tree of the given depth whose names and values hold what a document can:
    quotes, angle brackets, ampersands, line breaks, tabs, non-ASCII letters. */
std::unique_ptr<juce::XmlElement> randomTree (std::mt19937& random, int depth)
{
    // The last three code points take two, three and four bytes in UTF-8, so each length of
    // multi-byte character can turn up in a name's value or a text.
    static const juce::juce_wchar pieces[] = { 'a', 'Z', '0', ' ', '"', '\'', '<', '>', '&', ';', '#', '\n', '\r', '\t',
                                               '/', '=', '!', '?', '-', ']', 0xE9, 0x9F13, 0x1F941 };
    const auto text = [&random]
    {
        juce::String s;

        // Gives 0 to 11 characters, so empty texts and texts made only of blanks occur too.
        for (auto n = random() % 12; n > 0; --n)
            s += juce::String::charToString (pieces[random() % std::size (pieces)]);

        return s;
    };

    auto element = std::make_unique<juce::XmlElement> ("E" + juce::String ((int) (random() % 100)));

    // Setting a name that is already there replaces its value, so the element may end up with
    // fewer attributes than were drawn.
    for (auto n = random() % 4; n > 0; --n)
        element->setAttribute ("a" + juce::String ((int) (random() % 50)), text());

    if (depth > 1)
    {
        // One child in three cases out of four, otherwise two, which keeps deep trees from growing
        // too wide.
        for (auto n = random() % 4 == 0 ? 2 : 1; n > 0; --n)
        {
            // A text is followed directly by a child element, so two text elements never stand
            // side by side; written out, they would run together into one.
            if (random() % 3 == 0)
                element->addTextElement (text());

            // A child gets one or two levels less. From depth 2 that leaves 1 or 0, and both make
            // a childless element, so the tree never exceeds the depth asked for. The parent takes
            // ownership of the released child.
            element->addChildElement (randomTree (random, depth - 1 - (int) (random() % 2)).release());
        }
    }

    return element;
}
} // namespace

TEST (ProjectXmlText, DocumentsAsJuceWritesThemAreAccepted)
{
    std::mt19937 random (77);

    for (int round = 0; round < 200; ++round)
    {
        // Ranges from 1 to the limit inclusive. As randomTree never goes deeper than it is told,
        // every document here must pass the check.
        const auto depth = 1 + (int) (random() % (unsigned) maxProjectDocumentDepth);
        const auto tree = randomTree (random, depth);

        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().withoutHeader() })
        {
            const auto text = tree->toString (format);
            ASSERT_TRUE (isPlainXmlText (text, maxProjectDocumentDepth)) << text;
            const auto parsed = juce::parseXML (text);
            ASSERT_NE (parsed, nullptr);
            // Only the depth is compared, not the whole tree: the parser makes no element of a
            // text that holds only blanks, so the trees may rightly differ there.
            EXPECT_EQ (depthOf (*parsed), depthOf (*tree));
        }
    }
}

TEST (ProjectXmlText, PlainFormsAreAccepted)
{
    // Between them these cover a comment and processing instructions before the root, both kinds
    // of quotes, blanks around "=" and before a closing ">", markup inside CDATA, and references
    // by name, decimal and hexadecimal number. The last one, 1114111, is 0x10FFFF, the highest
    // Unicode code point.
    const char* accepted[] = {
        "<A/>",
        "<A></A><B/> whatever follows the root is never parsed",
        "<?xml version=\"1.0\"?>\r\n<!-- made by hand -->\n<?other ?>\n<A b='1' c = \"2\"><B/>text<![CDATA[<x>&y;]]><!-- <z> --></A >",
        "<A t=\"&amp;&lt;&gt;&quot;&apos;&#38;&#x1F941;&#X41;\">&#1114111;</A>",
    };

    for (const auto* text : accepted)
        EXPECT_TRUE (isPlainXmlText (juce::String::fromUTF8 (text), maxProjectDocumentDepth)) << text;
}

TEST (ProjectXmlText, DeclarationsUnknownFormsAndDeepNestingAreRefused)
{
    const auto limit = maxProjectDocumentDepth;
    // Several entries sit just past an accepted form: &#x110000; is one above the highest code
    // point, and limit + 1 is the smallest nesting that is too deep. The 30000 levels show that
    // the check still returns an answer when the nesting is far beyond the limit.
    const juce::String refused[] = {
        "",
        "text only",
        "<!DOCTYPE A SYSTEM \"/dev/zero\"><A>&x;</A>",
        "<!-- first --><!doctype A><A/>",
        "<!DOCTYPE A [<!ENTITY x \"y\">]><A>&x;</A>",
        "<A><!ENTITY x \"y\"></A>",
        "<A><?pi?>text</A>",             // would stall JUCE's parser
        "<A>&unknown;</A>",
        "<A b=\"&unknown;\"/>",
        "<A>&#;</A>",
        "<A>&#x110000;</A>",
        "<A>&#0;</A>",
        "<A>&amp</A>",
        "< A/>",
        "<A>< /A>",
        "<A b=1/>",
        "<A b/>",
        "<A \"b\"/>",
        "<A><!-- unterminated </A>",
        "<A><![CDATA[ unterminated </A>",
        "<A b=\"unterminated/>",
        "<A>",
        "<A></>",
        nested ("<a>", "</a>", limit + 1),
        nested ("<a>", "</a>", 30000),
        // A value that holds "/>" does not end the tag: each of these elements opens a level.
        nested ("<a x=\"/>\">", "</a>", limit + 1),
        nested ("<a x='>'>", "</a>", limit + 1),
        // Nor does a stray quote hide the tags that follow it.
        "<A \"" + nested ("<a>", "</a>", limit + 1) + "\">",
    };

    // The message is cut to 80 characters because the 30000-level text alone is 210000 characters
    // long.
    for (const auto& text : refused)
        EXPECT_FALSE (isPlainXmlText (text, limit)) << text.substring (0, 80);

    // Nesting of exactly the limit still passes, so the refusals at limit + 1 above mark the true
    // edge.
    EXPECT_TRUE (isPlainXmlText (nested ("<a>", "</a>", limit), limit));
    // The first replacement puts <b/> inside the innermost <a>: with a limit of 2 the text becomes
    // "<a><a><b/></a></a>". The empty element lies one level below the limit and is accepted,
    // because it opens no level of its own.
    EXPECT_TRUE (isPlainXmlText (nested ("<a>", "</a>", limit) .replace ("</a></a>", "<b/></a></a>"), limit));
}

TEST (ProjectXmlText, WhatTheCheckAcceptsNeverParsesDeeperThanTheLimit)
{
    // Random damage to a written document: whatever passes the check must parse within the
    // limit, so that the check and JUCE's parser never see two different structures.
    std::mt19937 random (4242);
    const auto original = randomTree (random, 8)->toString().toStdString();

    // The tightest limit the document passes, so that one level more shows.
    int limit = 1;

    // Raises the limit one step at a time until the undamaged document passes. The assertion ends
    // the test if the limit gets as high as the maximum, so the loop cannot run forever.
    while (! isPlainXmlText (juce::String::fromUTF8 (original.data(), (int) original.size()), limit))
        ASSERT_LT (++limit, maxProjectDocumentDepth);

    // Mostly markup characters, so that a single changed byte is likely to alter the structure
    // rather than just a value.
    const std::string alphabet = "<>/=\"'&;#x!?-[] aA0\r\n";
    int accepted = 0;

    for (int round = 0; round < 3000; ++round)
    {
        auto text = original;

        // One to six edits. The loop stops once the text is empty, since the remainder by its size
        // would then divide by zero.
        for (auto m = 1 + random() % 6; m > 0 && ! text.empty(); --m)
        {
            const auto pos = random() % text.size();

            switch (random() % 4)
            {
                case 0: text[pos] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase (pos, 1 + random() % 8); break;
                // Copies up to 60 bytes from elsewhere in the text, which can duplicate whole tags
                // and so add levels that single-character edits rarely would.
                case 2: text.insert (pos, text.substr (random() % text.size(), 1 + random() % 60)); break;
                default: text.insert (pos, 1, alphabet[random() % alphabet.size()]); break;
            }
        }

        const auto string = juce::String::fromUTF8 (text.data(), (int) text.size());

        if (! isPlainXmlText (string, limit))
            continue;

        ++accepted;
        // The result may be null: passing the check does not promise that the parser can read the
        // text, only that what it does read stays within the limit.
        auto parsed = juce::parseXML (string);

        // The limit counts elements that hold content; an empty one may sit below the deepest.
        if (parsed != nullptr)
        {
            EXPECT_LE (depthOf (*parsed), limit + 1) << text;
        }
    }

    // Guards against the test passing without testing anything, as it would if the check refused
    // nearly every damaged text.
    EXPECT_GT (accepted, 100);
}

namespace
{
/** Every element JUCE's parser made, its text elements included. */
int countElements (const juce::XmlElement& element)
{
    int count = 1;

    for (auto* child : element.getChildIterator())
        count += countElements (*child);

    return count;
}

// Sets only the number of elements and leaves the other limits at their defaults.
XmlTextLimits elementLimit (int elements)
{
    XmlTextLimits limits;
    limits.elements = elements;
    return limits;
}
} // namespace

TEST (ProjectXmlText, TheElementLimitCountsTextElementsAsTheParserMakesThem)
{
    // The number is the root plus every element and text below it. In
    // "<A>x<![CDATA[y]]>z<B/>w</A>" these are A, x, y, z, B and w, which makes 6. In the last
    // entry C is not counted, as it comes after the root.
    const std::pair<const char*, int> cases[] = {
        { "<A/>", 1 },
        { "<A><B/><C></C></A>", 3 },
        { "<A> \r\n\t<B/> </A>", 2 }, // blanks make no text element
        { "<A>x</A>", 2 },
        { "<A> x <!-- c --> y </A>", 2 }, // a comment does not end the text
        { "<A>&amp;</A>", 2 },
        { "<A>\xc3\xa9</A>", 2 },
        { "<A><![CDATA[]]><![CDATA[x]]></A>", 3 }, // each section is one, empty or not
        { "<A>x<![CDATA[y]]>z<B/>w</A>", 6 },
        { "<A>x<B>y</B>z</A>what follows the root is never parsed<C/>", 5 },
    };

    for (const auto& [text, count] : cases)
    {
        const auto string = juce::String::fromUTF8 (text);
        const auto parsed = juce::parseXML (string);
        ASSERT_NE (parsed, nullptr) << text;
        // Holds the table's number against the parser first, so the two checks that follow measure
        // isPlainXmlText by what JUCE really makes.
        EXPECT_EQ (countElements (*parsed), count) << text;
        EXPECT_TRUE (isPlainXmlText (string, elementLimit (count))) << text;
        // One less must be refused, which shows that the count is exact and not just large enough.
        // For "<A/>" this makes the limit 0, and that has to mean no elements rather than no
        // limit.
        EXPECT_FALSE (isPlainXmlText (string, elementLimit (count - 1))) << text;
    }

    // Random damage to written documents: whatever passes the check, the parser never makes
    // more elements of it than the check counted.
    std::mt19937 random (1717);
    // The letters C, D, A and T are included so that edits can damage CDATA markers or help to
    // form them.
    const std::string alphabet = "<>/=\"'&;#x!?-[] aA0\r\nCDAT";
    int checked = 0;

    for (int round = 0; round < 3000; ++round)
    {
        auto text = randomTree (random, 6)->toString().toStdString();

        // Zero edits are possible here, so some documents are compared just as they were written.
        for (auto m = random() % 6; m > 0 && ! text.empty(); --m)
        {
            const auto pos = random() % text.size();

            switch (random() % 4)
            {
                case 0: text[pos] = alphabet[random() % alphabet.size()]; break;
                case 1: text.erase (pos, 1 + random() % 8); break;
                case 2: text.insert (pos, text.substr (random() % text.size(), 1 + random() % 60)); break;
                // Inserts the two constructs that affect how text is split: a CDATA section makes
                // a text element of its own, while a comment leaves the text around it in one
                // piece.
                default: text.insert (pos, random() % 2 == 0 ? "<![CDATA[x]]>" : " x <!---->y "); break;
            }
        }

        const auto string = juce::String::fromUTF8 (text.data(), (int) text.size());

        if (! isPlainXmlText (string, maxProjectDocumentDepth))
            continue;

        if (const auto parsed = juce::parseXML (string))
        {
            ++checked;
            // If the parser made n elements, a limit of n - 1 must refuse the text, so the check
            // counted at least n. It may count more than the parser makes, but never fewer.
            EXPECT_FALSE (isPlainXmlText (string, elementLimit (countElements (*parsed) - 1))) << text;
        }
    }

    // Makes sure that enough damaged texts got through both the check and the parser for the
    // comparison to mean something.
    EXPECT_GT (checked, 500);
}

TEST (ProjectXmlText, AttributesAndTheirDifferentNamesAreCountedUpToTheirLimits)
{
    struct Case
    {
        const char* text;
        int attributes, names;
    };

    // Attributes are summed over the whole document, names only once each. The third entry has a,
    // a, b and a, so 4 attributes with 2 names. The last one has names that differ only in their
    // final letter and still count as two.
    const Case cases[] = {
        { "<A/>", 0, 0 },
        { "<A a='1' b=\"2\"/>", 2, 2 },
        { "<A a='1'><B a='2' b = ''/>text<C a='&amp;'/></A>", 4, 2 },
        { "<A a='1' a='1' a='1'/>", 3, 1 }, // repeated names are kept by JUCE's parser, each one
        { "<A a-b.c:d='1' a-b.c:e='1'/>", 2, 2 },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        XmlTextLimits limits;
        limits.attributes = c.attributes;
        limits.attributeNames = c.names;
        EXPECT_TRUE (isPlainXmlText (text, limits)) << c.text;

        if (c.attributes > 0)
        {
            auto fewer = limits;
            // Only one limit is lowered at a time, with the other restored in between, so each
            // must cause a refusal by itself.
            --fewer.attributes;
            EXPECT_FALSE (isPlainXmlText (text, fewer)) << c.text;
            fewer = limits;
            --fewer.attributeNames;
            EXPECT_FALSE (isPlainXmlText (text, fewer)) << c.text;
        }
    }

    // The project document's own limits refuse what the format can never hold.
    juce::String many = "<A";

    // The loop includes its upper bound, so it writes one more distinct name than is allowed.
    for (int i = 0; i <= maxProjectDocumentAttributeNames; ++i)
        many << " n" << i << "=''";

    EXPECT_FALSE (isPlainXmlText (many + "/>", maxProjectDocumentDepth));
    // Cutting at the last blank removes the final attribute and leaves exactly the allowed number
    // of names. With a maximum of 2, "<A n0='' n1='' n2=''" becomes "<A n0='' n1=''".
    EXPECT_TRUE (isPlainXmlText (many.upToLastOccurrenceOf (" ", false, false) + "/>", maxProjectDocumentDepth));
    // Repeating a single name keeps the count of names at 1, so only the total number of
    // attributes can cause the refusal.
    EXPECT_FALSE (isPlainXmlText ("<A" + juce::String::repeatedString (" a=''", maxProjectDocumentAttributes + 1) + "/>",
                                  maxProjectDocumentDepth));
    EXPECT_TRUE (isPlainXmlText ("<A" + juce::String::repeatedString (" a=''", maxProjectDocumentAttributes) + "/>",
                                 maxProjectDocumentDepth));
}

TEST (ProjectXmlText, TheDocumentFileIsBoundedCheckedAndParsedFromItsText)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("xmltext", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("project.xml");

    // Each cause of failure must give the same message, whether the file is missing, damaged or
    // too large. The failure is recorded only if the read returns without throwing.
    const auto expectRefused = [&file] (const char* label)
    {
        try
        {
            readProjectDocumentXml (file);
            ADD_FAILURE() << label << ": read";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), "Unsupported project format or version") << label;
        }
    };

    expectRefused ("missing");

    const char withByteOrderMark[] = "\xEF\xBB\xBF<TANVO_PROJECT version=\"3\"><A/></TANVO_PROJECT>";
    // The size leaves out the string's terminating zero, which would otherwise be written to the
    // file as an embedded zero byte.
    ASSERT_TRUE (file.replaceWithData (withByteOrderMark, sizeof (withByteOrderMark) - 1));
    auto root = readProjectDocumentXml (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "TANVO_PROJECT");
    EXPECT_EQ (root->getIntAttribute ("version"), 3);

    // The sizes are given by hand because the first entry holds a zero byte, where a string
    // function would stop: 3 + 1 + 4 makes 8. In the second, 0xC3 announces a two-byte character
    // but 0x28 cannot continue it.
    const std::pair<const char*, juce::MemoryBlock> bad[] = {
        { "embedded zero byte", juce::MemoryBlock ("<A>\0</A>", 8) },
        { "invalid UTF-8", juce::MemoryBlock ("<A>\xC3\x28</A>", 9) },
        { "unparsable", juce::MemoryBlock ("<A></B", 6) },
    };

    for (const auto& [label, bytes] : bad)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        expectRefused (label);
    }

    // Larger than the bound: refused by its length, before anything is read (the file is sparse).
    {
        // An output stream on an existing file starts at its end, so the previous content has to
        // go first.
        file.deleteFile();
        // The stream is closed at the end of this block, so everything is on file before the size
        // is read below.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write ("<A>", 3);
        // Moving to the bound and writing one byte there makes the file exactly one byte longer
        // than allowed.
        ASSERT_TRUE (out.setPosition (maxProjectDocumentBytes));
        out.write (">", 1);
    }

    ASSERT_GT (file.getSize(), maxProjectDocumentBytes);
    expectRefused ("oversized");

    folder.deleteRecursively();
}

TEST (ProjectXmlText, BesideTheInstrumentsStateADocumentHoldsNoMoreThanTheLargestProjectDoes)
{
    const auto bound = (size_t) maxProjectDocumentBytesBesideInstrumentState;
    // The whole bound holds the largest project with the largest state counted, and is never
    // below the 256 MiB that earlier versions opened.
    ASSERT_GE (maxProjectDocumentBytes, maxProjectDocumentBytesBesideInstrumentState + documentformat::largestInstrumentStateText);
    ASSERT_GE (maxProjectDocumentBytes, (juce::int64) 256 * 1024 * 1024);

    // The document around its parts: the editor's instrument with its state, and filler (in a
    // comment, a text or another attribute) that brings its bytes beside the state to a total.
    struct Parts
    {
        // The extra part is pasted right behind the state's closing quote, so it can add an
        // attribute or even end the element and open another.
        std::string instrumentTag, state, extra;
        bool fillerInComment;
    };

    // besideState is the wanted number of bytes of the whole document without the state. It must
    // be at least the size of the fixed parts, because the subtraction for the filler is unsigned
    // and would wrap round.
    const auto document = [] (const Parts& parts, size_t besideState)
    {
        std::string text = "<TANVO_PROJECT version=\"3\"><EDITOR><" + parts.instrumentTag + " name=\"Drums\" state=\""
                           + parts.state + "\"" + parts.extra + "/></EDITOR>";
        const std::string close = parts.fillerInComment ? "<!---->" : "<MIDI></MIDI>";
        // With INSTRUMENT, no extra part and the filler in a comment, the fixed parts take 102
        // bytes: 79 up to </EDITOR>, 7 for the comment's marks and 16 for the root's closing tag.
        // A total of 4096 therefore gets 3994 bytes of filler.
        const auto withoutFiller = text.size() - parts.state.size() + close.size() + std::strlen ("</TANVO_PROJECT>");
        const auto filler = besideState - withoutFiller;
        text += parts.fillerInComment ? "<!--" + std::string (filler, 'c') + "-->"
                                      : "<MIDI>" + std::string (filler, 't') + "</MIDI>";
        return text + "</TANVO_PROJECT>";
    };

    // Turns a refusal into false, but only the expected message counts as one; a different message
    // also fails the test.
    const auto parses = [] (const std::string& text)
    {
        try
        {
            return parseProjectDocumentXml (text.data(), text.size()) != nullptr;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), "Unsupported project format or version");
            return false;
        }
    };

    // A state larger than everything else may be, as the largest instrument's is.
    const std::string smallState = "8.AAAAAAAAAAB", largeState = "9." + std::string (bound + 1024, 'A');

    struct Case
    {
        const char* label;
        Parts parts;
        size_t besideState;
        bool accepted;
    };

    // The first three entries lie on either side of the bound. largeState alone is longer than the
    // bound, so it passes only where it is counted apart, as the state of the first instrument. In
    // another attribute or on a second instrument the same bytes count in full, 5122 over the
    // bound.
    const Case cases[] = {
        { "a comment filling the bound", { "INSTRUMENT", smallState, "", true }, bound, true },
        { "a comment one byte over it", { "INSTRUMENT", smallState, "", true }, bound + 1, false },
        { "a text one byte over it", { "INSTRUMENT", smallState, "", false }, bound + 1, false },
        { "a large state", { "INSTRUMENT", largeState, "", true }, 4096, true },
        { "a large state, the element named in lower case", { "instrument", largeState, "", true }, 4096, true },
        { "as large a value in another attribute", { "INSTRUMENT", smallState, " preset=\"" + largeState + "\"", true },
          4096 + largeState.size(), false },
        { "as large a state on a second instrument",
          { "INSTRUMENT", smallState, "/><INSTRUMENT state=\"" + largeState + "\"", true }, 4096 + largeState.size(), false },
    };

    for (const auto& c : cases)
    {
        const auto text = document (c.parts, c.besideState);
        EXPECT_EQ (parses (text), c.accepted) << c.label;
    }
}

namespace
{
/** A long one-line text such as a sample's waveforms are written as. */
juce::String longPlainText (std::mt19937& random, int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/.";
    std::string text ((size_t) length, 'A');

    for (auto& c : text)
        c = alphabet[random() % (sizeof (alphabet) - 1)];

    return juce::String (text);
}

/** A root holding many elements, most with a long text: the plain form the program writes, and
    the forms around it that JUCE's parser changes or drops (references, carriage returns, blanks
    only, text beside elements, non-ASCII letters, nested random trees). */
std::unique_ptr<juce::XmlElement> documentWithLongTexts (std::mt19937& random)
{
    auto root = std::make_unique<juce::XmlElement> ("TANVO_PROJECT");
    root->setAttribute ("version", 3);
    root->setAttribute ("quoted", "a \"b\" <c> & d\r\ne");

    // The 48 samples go through the nine forms below in turn, so each form occurs at least five
    // times in a document.
    for (int i = 0; i < 48; ++i)
    {
        auto* sample = root->createNewChildElement ("SAMPLE");
        sample->setAttribute ("index", i);
        sample->setAttribute ("name", "take <" + juce::String (i) + "> & \"more\"");
        auto* waveforms = sample->createNewChildElement ("WAVEFORMS");
        waveforms->setAttribute ("encoding", "float32le-v1");
        const auto text = longPlainText (random, 1000 + (int) (random() % 3000));

        switch (i % 9)
        {
            case 0:  waveforms->addTextElement (text); break;
            // The text already looks escaped, so its ampersand has to be escaped again and must
            // come back as these same characters, not as a bare "&".
            case 1:  waveforms->addTextElement (text + " &amp; <x>"); break;
            case 2:  waveforms->addTextElement (text + "\r\n" + text + "\r"); break;
            // 2100 blanks: long like the other texts, yet the parser makes no text element of
            // them.
            case 3:  waveforms->addTextElement (juce::String::repeatedString (" \n\t", 700)); break;
            case 4:  waveforms->addTextElement (text); waveforms->createNewChildElement ("AFTER"); break;
            case 5:  waveforms->createNewChildElement ("BEFORE"); waveforms->addTextElement (text); break;
            // Adds a two-byte and a three-byte character to the end of a text that is otherwise
            // plain ASCII.
            case 6:  waveforms->addTextElement (text + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x80\xa8"))); break;
            case 7:  waveforms->addChildElement (randomTree (random, 5).release()); break;
            default: waveforms->addTextElement ("  \n" + text + " \n "); break;
        }
    }

    return root;
}

juce::MemoryBlock writtenByJuce (const juce::XmlElement& root)
{
    juce::MemoryOutputStream out;
    root.writeTo (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (ProjectXmlText, DocumentsParseAsJuceParsesTheirWholeText)
{
    std::mt19937 random (913);

    for (int round = 0; round < 6; ++round)
    {
        const auto document = documentWithLongTexts (random);
        const auto bytes = writtenByJuce (*document);
        // The reference is JUCE's parse of the same bytes, not the tree they were written from,
        // since writing and parsing may drop blank texts.
        const auto expected = juce::parseXML (bytes.toString());
        ASSERT_NE (expected, nullptr);

        const auto parsed = parseProjectDocumentXml (bytes.getData(), bytes.getSize());
        ASSERT_NE (parsed, nullptr);
        // With false as the second argument the order of the attributes has to match too.
        EXPECT_TRUE (parsed->isEquivalentTo (expected.get(), false)) << "round " << round;
    }

    // Damaged documents: what the check accepts parses to JUCE's tree, and what JUCE cannot parse
    // is refused.
    const auto original = writtenByJuce (*documentWithLongTexts (random)).toString().toStdString();
    const std::string alphabet = "<>/=\"'&;#x!?-[] aA0\r\n";
    int compared = 0;

    for (int round = 0; round < 400; ++round)
    {
        auto text = original;

        // There is no test for an empty text here: four edits remove at most 32 bytes from a
        // document of many thousands.
        for (auto m = 1 + random() % 4; m > 0; --m)
        {
            const auto pos = random() % text.size();

            switch (random() % 3)
            {
                case 0:  text[pos] = alphabet[random() % alphabet.size()]; break;
                case 1:  text.erase (pos, 1 + random() % 8); break;
                default: text.insert (pos, 1, alphabet[random() % alphabet.size()]); break;
            }
        }

        // The comparison needs a text that both sides read alike, so bytes that are not valid
        // UTF-8 are left out.
        if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
            continue;

        const auto string = juce::String::fromUTF8 (text.data(), (int) text.size());
        // Null stands for both a refusal by the check and a failure of the parser;
        // parseProjectDocumentXml must throw in either case, which leaves parsed null below.
        const auto expected = isPlainXmlText (string, maxProjectDocumentDepth) ? juce::parseXML (string) : nullptr;
        std::unique_ptr<juce::XmlElement> parsed;

        try
        {
            parsed = parseProjectDocumentXml (text.data(), text.size());
        }
        catch (const std::runtime_error&)
        {
        }

        // Both have to succeed or both fail, so a document wrongly refused is caught as well as
        // one wrongly read.
        ASSERT_EQ (parsed == nullptr, expected == nullptr) << "round " << round;

        if (parsed != nullptr)
        {
            EXPECT_TRUE (parsed->isEquivalentTo (expected.get(), false)) << "round " << round;
            ++compared;
        }
    }

    EXPECT_GT (compared, 50);
}

TEST (ProjectXmlText, DocumentTextIsWhatJuceWrites)
{
    std::mt19937 random (5150);
    std::vector<std::unique_ptr<juce::XmlElement>> documents;
    documents.push_back (documentWithLongTexts (random));
    documents.push_back (randomTree (random, 6));

    // A root that holds text beside its many elements is written by JUCE in one go.
    documents.push_back (documentWithLongTexts (random));
    documents.back()->addTextElement ("between");
    documents.back()->addChildElement (randomTree (random, 3).release());

    for (auto& document : documents)
    {
        // Taken before writeProjectDocumentText is given the root, so that writing the root once
        // more afterwards would show any change made to it.
        const auto expected = writtenByJuce (*document);
        const auto written = writeProjectDocumentText (*document);
        // Compares whole blocks byte for byte but reports only their sizes, as the documents are
        // too long to print.
        EXPECT_TRUE (written == expected) << written.getSize() << " bytes against " << expected.getSize();
        EXPECT_TRUE (writtenByJuce (*document) == expected); // the root is left as it was
    }
}
