/*
 * Checks ProjectFieldIO, which moves named values between variables and the attributes of one XML
 * element. The flag given at construction fixes the direction, false to write and true to read, so
 * one list of calls can serve both. Round trips show that values come back exactly, and the other
 * tests hand the reader prepared attributes. Integers are read leniently, while floating-point
 * text must be one complete, finite number or the read throws "Invalid project number". A missing
 * key gives zero, false or an empty text.
 */
#include <gtest/gtest.h>

#include "project/ProjectFieldIO.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Holds a value for each field method the round trip covers. The array lengths belong to the
// methods: 12 for the Array12 calls, 10 for the slot arrays and 512 for a row of points. The zero
// defaults help the comparison, since a field the reader skipped would stay zero and differ from
// what was written.
struct Record
{
    int i = 0;
    bool b = false;
    std::int64_t i64 = 0;
    float f = 0;
    double d = 0;
    juce::String s;
    std::array<int, 12> i12 {};
    std::array<float, 12> f12 {};
    std::array<bool, 12> b12 {};
    std::array<int, 10> i10 {};
    std::array<std::uint32_t, 10> u10 {};
    std::array<float, 10> f10 {};
    std::array<bool, 10> b10 {};
    std::array<juce::String, 10> s10 {};
    std::array<float, 512> points {};
    std::array<std::array<float, 512>, 10> waveform {};

    // The one key list shared by the writer and the reader.
    void serialize (ProjectFieldIO& io)
    {
        // Each variable is the source when io writes and the destination when it reads. The order
        // of the calls becomes the order of the attributes, which is why "count" is expected as
        // attribute 0.
        io.intField ("count", i);
        io.boolField ("flag", b);
        io.int64Field ("position", i64);
        io.floatField ("gain", f);
        io.doubleField ("rate", d);
        io.stringField ("name", s);
        io.intArray12Field ("columns", i12);
        io.floatArray12Field ("levels", f12);
        io.boolArray12Field ("locked", b12);
        io.intArrayField ("starts", i10);
        io.uintArrayField ("curves", u10);
        io.floatArrayField ("peaks", f10);
        io.boolArrayField ("manual", b10);
        io.stringArrayField ("slotNames", s10);
        io.sampleArrayField ("points", points);
        io.waveformArrayField ("wave", waveform);
    }
};

// Comparing with == would take -0.0f and 0.0f as equal; comparing the bytes also catches a lost
// sign.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

/** The double of a decimal text with a point or a comma. */
double parsedDouble (const juce::String& text)
{
    // std::from_chars ignores the locale and knows only the point, so a comma is replaced first:
    // "1,5e39" is parsed as 1.5e39. This gives the tests a value that does not depend on the
    // reader they check.
    const auto pointed = text.replaceCharacter (',', '.').toStdString();
    double value = 0.0;
    std::from_chars (pointed.data(), pointed.data() + pointed.size(), value);
    return value;
}

// Runs visit on a reading ProjectFieldIO and returns the text of the exception, or an empty string
// if none came. Variables captured by visit keep whatever was read before the throw, and
// exceptions other than std::runtime_error pass through to the test.
std::string readError (juce::XmlElement& e, const std::function<void (ProjectFieldIO&)>& visit)
{
    try
    {
        ProjectFieldIO io (e, true);
        visit (io);
    }
    catch (const std::runtime_error& ex)
    {
        return ex.what();
    }
    return "";
}
} // namespace

TEST (ProjectFieldIO, WriteThenReadRestoresEveryKind)
{
    Record written;
    written.i = -123456789;
    written.b = true;
    // This is -(2^53 + 1), which a double cannot hold, so the check fails if the value ever passes
    // through one.
    written.i64 = -9007199254740993LL;
    written.f = 0.1f;
    written.d = 1.0 / 3.0;
    // The accent tests the encoding, and the quotes and angle brackets must be escaped in the XML
    // and restored from it.
    written.s = juce::String::fromUTF8 ("Snare \xc3\xa9 \"top\" <1>");
    for (int k = 0; k < 12; ++k)
    {
        written.i12[(size_t) k] = k * 1000 - 5000;
        written.f12[(size_t) k] = -60.0f + (float) k * 0.37f;
        written.b12[(size_t) k] = k % 3 == 0;
    }
    for (int k = 0; k < 10; ++k)
    {
        written.i10[(size_t) k] = k - 1;
        // The values lie on both sides of 2^31: slot 0 is 0xFFFFFFFF, slot 7 is 0x8FFFFFF8 and
        // slot 8 is 0x7FFFFFF7. The first two are negative when taken as signed, the third is not.
        written.u10[(size_t) k] = 0xFFFFFFFFu - (std::uint32_t) k * 0x10000001u;
        // These are the smallest subnormal floats, which are lost if the text has too few digits
        // or the reader flushes them to zero.
        written.f10[(size_t) k] = std::numeric_limits<float>::denorm_min() * (float) (k + 1);
        written.b10[(size_t) k] = k % 2 == 1;
        written.s10[(size_t) k] = "Mic " + juce::String (k);
    }
    for (int p = 0; p < 512; ++p)
        written.points[(size_t) p] = std::sin ((float) p * 0.1f) * 1.0e-3f;
    // Each cell gets its own value, from -800 at the start to 5119 / 3 - 800, about 906.3, at the
    // end, so swapped indices would show.
    for (int s = 0; s < 10; ++s)
        for (int p = 0; p < 512; ++p)
            written.waveform[(size_t) s][(size_t) p] = (float) (s * 512 + p) / 3.0f - 800.0f;
    written.f10[9] = std::numeric_limits<float>::max();
    written.f12[0] = -0.0f;

    juce::XmlElement element ("SAMPLE");
    {
        ProjectFieldIO io (element, false);
        written.serialize (io);
    }

    // The stored form is fixed here: a bool is 1, an unsigned value is written as the signed
    // number with the same bits, and array keys end in a zero-based index, two of them for the
    // waveform.
    EXPECT_EQ (element.getStringAttribute ("flag"), "1");
    EXPECT_EQ (element.getStringAttribute ("curves_0"), "-1");
    EXPECT_TRUE (element.hasAttribute ("columns_11"));
    EXPECT_TRUE (element.hasAttribute ("wave_9_511"));
    EXPECT_FALSE (element.hasAttribute ("starts_10"));
    EXPECT_EQ (element.getAttributeName (0), "count");

    // Through the document text, as a project file is.
    auto parsed = juce::parseXML (element.toString());
    ASSERT_NE (parsed, nullptr);

    Record read;
    read.s = "stale";
    {
        ProjectFieldIO io (*parsed, true);
        read.serialize (io);
    }

    EXPECT_EQ (read.i, written.i);
    EXPECT_EQ (read.b, written.b);
    EXPECT_EQ (read.i64, written.i64);
    EXPECT_TRUE (sameBits (read.f, written.f));
    EXPECT_EQ (read.d, written.d);
    EXPECT_EQ (read.s, written.s);
    EXPECT_EQ (read.i12, written.i12);
    EXPECT_EQ (read.b12, written.b12);
    EXPECT_EQ (read.i10, written.i10);
    EXPECT_EQ (read.u10, written.u10);
    EXPECT_EQ (read.b10, written.b10);
    EXPECT_EQ (read.s10, written.s10);
    for (size_t k = 0; k < 12; ++k) EXPECT_TRUE (sameBits (read.f12[k], written.f12[k])) << k;
    for (size_t k = 0; k < 10; ++k) EXPECT_TRUE (sameBits (read.f10[k], written.f10[k])) << k;
    // ASSERT stops at the first difference, so a broken array does not report hundreds of lines.
    for (size_t p = 0; p < 512; ++p) ASSERT_TRUE (sameBits (read.points[p], written.points[p])) << p;
    for (size_t s = 0; s < 10; ++s)
        for (size_t p = 0; p < 512; ++p)
            ASSERT_TRUE (sameBits (read.waveform[s][p], written.waveform[s][p])) << s << " " << p;
}

TEST (ProjectFieldIO, LenientIntegerAndMissingKeyReads)
{
    auto e = juce::parseXML ("<E a=\"12abc\" b=\"\" c=\"  -7\" big=\"4294967296\" low=\"4294967297\" t=\"2\" z=\"0\"/>");
    ASSERT_NE (e, nullptr);
    ProjectFieldIO io (*e, true);

    // Most variables start at a value the read must replace. Parsing skips leading blanks and
    // stops at the first character that is no digit, so "12abc" gives 12 and an empty text 0.
    // Large numbers keep their low 32 bits: 4294967296 is 2^32 and gives 0, one more gives 1.
    int a = 99, b = 99, c = 0, big = 99, low = 0, missing = 99;
    io.intField ("a", a);
    io.intField ("b", b);
    io.intField ("c", c);
    io.intField ("big", big);
    io.intField ("low", low);
    io.intField ("missing", missing);
    EXPECT_EQ (a, 12);
    EXPECT_EQ (b, 0);
    EXPECT_EQ (c, -7);
    EXPECT_EQ (big, 0);
    EXPECT_EQ (low, 1);
    EXPECT_EQ (missing, 0);

    // A number other than 0 counts as true, here 2, and a missing key is false even if the
    // variable was true before.
    bool t = false, z = true, none = true;
    io.boolField ("t", t);
    io.boolField ("z", z);
    io.boolField ("none", none);
    EXPECT_TRUE (t);
    EXPECT_FALSE (z);
    EXPECT_FALSE (none);

    float f = 5;
    double d = 5;
    juce::String s = "keep?";
    io.floatField ("nothing", f);
    io.doubleField ("nothing", d);
    io.stringField ("nothing", s);
    EXPECT_EQ (f, 0.0f);
    EXPECT_EQ (d, 0.0);
    EXPECT_TRUE (s.isEmpty());
}

TEST (ProjectFieldIO, UnsignedSlotValuesKeepAll32Bits)
{
    juce::XmlElement e ("S");
    std::array<std::uint32_t, 10> values {};
    // As signed 32-bit numbers these two are -1 and -2147483648. Reading adds 2^32 back to a
    // negative number, so -1 becomes 4294967295 again.
    values[0] = 4294967295u;
    values[1] = 2147483648u;
    {
        ProjectFieldIO io (e, false);
        io.uintArrayField ("curve", values);
    }
    EXPECT_EQ (e.getStringAttribute ("curve_0"), "-1");
    EXPECT_EQ (e.getStringAttribute ("curve_1"), "-2147483648");

    std::array<std::uint32_t, 10> back {};
    ProjectFieldIO io (e, true);
    io.uintArrayField ("curve", back);
    EXPECT_EQ (back, values);
}

TEST (ProjectFieldIO, DuplicateAttributesAndRepeatedWrites)
{
    // First occurrence wins, for small elements and for large ones indexed another way.
    for (int padding : { 0, 400 })
    {
        // One repeated key stands at the front and one at the end, with the padding between them,
        // so both the small and the large element are checked at either end.
        juce::String text = "<E gain=\"1.5\" gain=\"2.5\"";
        for (int k = 0; k < padding; ++k)
            text << " p" << k << "=\"" << k << "\"";
        text << " tail=\"x\" tail=\"y\"/>";

        auto e = juce::parseXML (text);
        ASSERT_NE (e, nullptr);
        ProjectFieldIO io (*e, true);
        float gain = 0;
        io.floatField ("gain", gain);
        EXPECT_EQ (gain, 1.5f) << padding;
        EXPECT_EQ (io.getAttributeValue ("tail"), "x") << padding;
        if (padding > 0)
        {
            EXPECT_EQ (io.getAttributeValue ("p399"), "399");
        }
        // The parser keeps both copies of a repeated key, so the count is the padding plus two
        // gains and two tails: 4 or 404.
        EXPECT_EQ (e->getNumAttributes(), padding + 4) << "reading leaves the element as it was";
    }

    juce::XmlElement e ("E");
    ProjectFieldIO io (e, false);
    int first = 1, other = 2, second = 3;
    io.intField ("a", first);
    io.intField ("b", other);
    // Writing a key again replaces its value in place: "a" stays at index 0, now with 3, and no
    // second attribute appears.
    io.intField ("a", second);
    ASSERT_EQ (e.getNumAttributes(), 2);
    EXPECT_EQ (e.getAttributeName (0), "a");
    EXPECT_EQ (e.getAttributeValue (0), "3");
}

TEST (ProjectFieldIO, NonFiniteNumbersFailTheRead)
{
    // Besides the words for infinity and NaN, numbers too large for a double count as non-finite,
    // also with a decimal comma.
    const char* texts[] = { "inf", "-inf", "nan", "NaN", "INF", "1e999", "-1e999", "1,5e999" };
    const std::vector<std::pair<const char*, std::function<void (ProjectFieldIO&)>>> calls {
        { "float", [] (ProjectFieldIO& io) { float v = 0; io.floatField ("k", v); } },
        { "double", [] (ProjectFieldIO& io) { double v = 0; io.doubleField ("k", v); } },
        { "float12", [] (ProjectFieldIO& io) { std::array<float, 12> v {}; io.floatArray12Field ("k", v); } },
        { "float10", [] (ProjectFieldIO& io) { std::array<float, 10> v {}; io.floatArrayField ("k", v); } },
        { "samples", [] (ProjectFieldIO& io) { std::array<float, 512> v {}; io.sampleArrayField ("k", v); } },
        { "waveform", [] (ProjectFieldIO& io) { std::array<std::array<float, 512>, 10> v {}; io.waveformArrayField ("k", v); } },
    };

    for (const char* text : texts)
    {
        for (const auto& [label, call] : calls)
        {
            SCOPED_TRACE (std::string (label) + " " + text);
            juce::XmlElement e ("E");
            // The same text at every key an array call might read.
            e.setAttribute ("k", text);
            // Scalar calls read "k", the arrays "k_0" onwards and the waveform "k_0_0". Setting
            // all of them lets one element serve every call in the table.
            for (int i = 0; i < 512; ++i)
                e.setAttribute ("k_" + juce::String (i), text);
            e.setAttribute ("k_0_0", text);
            EXPECT_EQ (readError (e, call), "Invalid project number");
        }
    }

    // Integers never fail; a value finite as a double but not as a float is a double's.
    juce::XmlElement e ("E");
    e.setAttribute ("k", "inf");
    e.setAttribute ("huge", "1e300");
    EXPECT_EQ (readError (e, [] (ProjectFieldIO& io) { int v = 0; io.intField ("k", v); std::int64_t w = 0; io.int64Field ("k", w); }), "");
    EXPECT_EQ (readError (e, [] (ProjectFieldIO& io) { double v = 0; io.doubleField ("huge", v); EXPECT_EQ (v, 1e300); }), "");
}

// A float field keeps what it reads as a float: a number a float cannot hold would be infinite,
// and a save would refuse to write it, so the open refuses it. The largest float still reads.
TEST (ProjectFieldIO, NumbersBeyondAFloatFailAFloatFieldButNotADoubleField)
{
    // 3.4028236e38 lies just far enough above the largest float to round to infinity. The 300
    // nines come to about 1e300, which a double holds, and show that a long number without an
    // exponent is judged by its value too.
    const juce::String texts[] = { "1e39", "-1e39", "3.4028236e38", "1e308", "1,5e39", juce::String::repeatedString ("9", 300) };
    const std::vector<std::pair<const char*, std::function<void (ProjectFieldIO&)>>> floatCalls {
        { "float", [] (ProjectFieldIO& io) { float v = 0; io.floatField ("k", v); } },
        { "float12", [] (ProjectFieldIO& io) { std::array<float, 12> v {}; io.floatArray12Field ("k", v); } },
        { "float10", [] (ProjectFieldIO& io) { std::array<float, 10> v {}; io.floatArrayField ("k", v); } },
    };

    for (const auto& text : texts)
    {
        juce::XmlElement e ("E");
        e.setAttribute ("k", text);
        // The array calls need only index 0, because the first bad value already ends the read.
        e.setAttribute ("k_0", text);

        for (const auto& [label, call] : floatCalls)
            EXPECT_EQ (readError (e, call), "Invalid project number") << label << " " << text;

        double d = 0.0;
        EXPECT_EQ (readError (e, [&d] (ProjectFieldIO& io) { io.doubleField ("k", d); }), "") << text;
        EXPECT_EQ (d, parsedDouble (text)) << text;
    }

    juce::XmlElement e ("E");
    // Both texts lie slightly beyond the largest float, about 3.40282346638528860e38, but round to
    // it. The limit therefore applies to the value after rounding to float; comparing the double
    // with the largest float would refuse them.
    e.setAttribute ("largest", "3.4028235e38");
    e.setAttribute ("lowest", "-3.40282346638529e+38"); // as JUCE writes the lowest float
    float largest = 0.0f, lowest = 0.0f;
    EXPECT_EQ (readError (e, [&] (ProjectFieldIO& io) { io.floatField ("largest", largest); io.floatField ("lowest", lowest); }), "");
    EXPECT_EQ (largest, std::numeric_limits<float>::max());
    EXPECT_EQ (lowest, std::numeric_limits<float>::lowest());
}

// What an earlier version never wrote and is no number is refused, never read as its leading
// digits or as 0; an empty text too, while a missing key still reads as 0.
TEST (ProjectFieldIO, TextThatIsNoNumberFailsTheRead)
{
    // Each text breaks the form of a number in its own way: no digits, an unfinished exponent, two
    // signs, two separators, a comma without digits on one side, hexadecimal, or something left
    // over after the number. Blanks are refused inside a number, including the no-break space, and
    // so are digits outside ASCII.
    const char* texts[] = { "", " ", "abc", "4 8000", "48000x", "57,5x", "0x1p3", "1e", "1e+", "--3", "+-3", "-", ".",
                            "1,2,3", "12,", ",5", "4,5 ms", "1.5.2", "5\u00a00",
                            "\u0664\u0668\u0660\u0660\u0660",   // Arabic-Indic digits
                            "\uff14\uff18\uff10\uff10\uff10" }; // fullwidth digits
    const std::vector<std::pair<const char*, std::function<void (ProjectFieldIO&)>>> calls {
        { "float", [] (ProjectFieldIO& io) { float v = 0; io.floatField ("k", v); } },
        { "double", [] (ProjectFieldIO& io) { double v = 0; io.doubleField ("k", v); } },
        { "float12", [] (ProjectFieldIO& io) { std::array<float, 12> v {}; io.floatArray12Field ("k", v); } },
    };

    for (const char* text : texts)
    {
        juce::XmlElement e ("E");
        e.setAttribute ("k", juce::String::fromUTF8 (text));
        e.setAttribute ("k_0", juce::String::fromUTF8 (text));

        for (const auto& [label, call] : calls)
            EXPECT_EQ (readError (e, call), "Invalid project number") << label << " [" << text << "]";
    }

    // Integers of any length: a double's range ends the number, however many digits follow.
    for (const int digits : { 310, 1000, 2000, 5000 })
    {
        juce::XmlElement e ("E");
        // 310 ones are about 1.1e309, beyond the largest double of about 1.8e308, while 309 ones
        // would still fit.
        e.setAttribute ("k", juce::String::repeatedString ("1", digits));
        EXPECT_EQ (readError (e, [] (ProjectFieldIO& io) { double v = 0; io.doubleField ("k", v); }), "Invalid project number")
            << digits;
    }

    juce::XmlElement e ("E");
    double d = 5.0;
    float f = 5.0f;
    EXPECT_EQ (readError (e, [&] (ProjectFieldIO& io) { io.doubleField ("missing", d); io.floatField ("missing", f); }), "");
    EXPECT_EQ (d, 0.0);
    EXPECT_EQ (f, 0.0f);
}

TEST (ProjectFieldIO, ArrayStopsAtTheFailingIndex)
{
    juce::XmlElement e ("E");
    for (int i = 0; i < 10; ++i)
        e.setAttribute ("peaks_" + juce::String (i), i == 4 ? juce::String ("nan") : juce::String (i + 0.5));

    // The fill value marks slots the read never touched. Keys 0 to 3 hold 0.5 to 3.5 and are
    // stored before key 4 throws, so a failed read leaves the array partly changed and a caller
    // cannot count on its old contents.
    std::array<float, 10> peaks;
    peaks.fill (-1.0f);
    EXPECT_EQ (readError (e, [&] (ProjectFieldIO& io) { io.floatArrayField ("peaks", peaks); }), "Invalid project number");

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (peaks[(size_t) i], i < 4 ? (float) i + 0.5f : -1.0f) << i;
}

// A double written while the process ran in a decimal-comma locale reads whole, not up to the
// comma; so do a number with blanks around it or a plus sign, and one too small for a double
// reads as zero.
TEST (ProjectFieldIO, ANumberWrittenWithTheLocalesDecimalSeparatorReadsWhole)
{
    struct Case
    {
        const char* text;
        double value;
    };

    // Too small and too large are treated differently: 1e-400 becomes zero, while 1e999 fails the
    // read. EXPECT_EQ takes -0.0 and 0.0 as equal, so the two underflow cases assert zero but not
    // its sign.
    const Case cases[] {
        { "57,50002083333333", 57.50002083333333 },
        { "-0,5", -0.5 },
        { "1,0000000000000001e-05", 1.0000000000000001e-05 },
        { "2,5E+3", 2500.0 },
        { "57\u066b25", 57.25 }, // the Arabic decimal separator of some locales
        { "57.50002083333333", 57.50002083333333 },
        { "-1,5E-7", -1.5e-7 },
        { " 48000 ", 48000.0 },
        { "+2.5", 2.5 },
        { "+0,25", 0.25 },
        { "1e-400", 0.0 },
        { "-1e-400", -0.0 },
        { "4.9406564584124654e-324", 4.9406564584124654e-324 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::XmlElement e ("E");
        e.setAttribute ("k", juce::String::fromUTF8 (c.text));
        ProjectFieldIO io (e, true);
        double d = -1.0;
        float f = -1.0f;
        io.doubleField ("k", d);
        io.floatField ("k", f);
        EXPECT_EQ (d, c.value);
        // The float has to equal the double rounded once. For the smallest double, 4.9e-324, that
        // is 0, and the read still succeeds.
        EXPECT_EQ (f, (float) c.value);
    }
}

// Every finite double comes back bit for bit, those with zeros after the point among them (JUCE's
// own reader keeps too few of their digits) and the smallest ones.
TEST (ProjectFieldIO, DoublesComeBackBitForBit)
{
    // The list includes the smallest subnormal, the smallest normal and the largest double, where
    // a writer with too few digits or a reader with a narrow range would go wrong first.
    const double values[] { 57.50002083333333, 0.00010015679552143319, -0.0050000000000000001, 1.0 / 3.0, 1e300, -0.0,
                            5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 48000.0 };

    for (const auto value : values)
    {
        juce::XmlElement e ("E");
        // doubleField takes a variable it could also read into, so the constant is copied before
        // it is passed.
        auto written = value;
        ProjectFieldIO (e, false).doubleField ("k", written);
        auto parsed = juce::parseXML (e.toString());
        ASSERT_NE (parsed, nullptr);
        double read = 1.0;
        ProjectFieldIO (*parsed, true).doubleField ("k", read);
        // The bytes are compared because == would accept 0.0 for -0.0.
        EXPECT_EQ (std::memcmp (&read, &value, sizeof value), 0) << e.getStringAttribute ("k") << " read as " << read;
    }
}
