#include "project/ProjectFieldIO.h"

#include "platform/StoredNumbers.h"

#include <cmath>
#include <stdexcept>

namespace
{
std::string utf8Key (const juce::String& key)
{
    return key.toStdString();
}

[[noreturn]] void refuseNumber()
{
    throw std::runtime_error ("Invalid project number");
}
} // namespace

ProjectFieldIO::ProjectFieldIO (juce::XmlElement& e, bool readValues)
    : element (e), reading (readValues)
{
    if (! reading)
        return;

    const int count = element.getNumAttributes();
    index.reserve ((size_t) count);

    // getAttributeName (i) walks the attribute list from its head, so indexing a sample element with
    // thousands of waveform attributes that way would be quadratic. For large elements, drain a copy
    // from its head instead (removing the head attribute is constant time; counting them is not,
    // so they are counted once).
    if (count <= 256)
    {
        for (int i = 0; i < count; ++i)
            index.emplace (utf8Key (element.getAttributeName (i)), element.getAttributeValue (i));

        return;
    }

    juce::XmlElement copy (element);

    for (int left = count; left > 0; --left)
    {
        const juce::String name = copy.getAttributeName (0);
        index.emplace (utf8Key (name), copy.getAttributeValue (0));
        copy.removeAttribute (name); // removes the first attribute of that name, which is the head
    }
}

juce::String ProjectFieldIO::getAttributeValue (const juce::String& key) const
{
    const auto* value = findValue (key);
    return value != nullptr ? *value : juce::String();
}

const juce::String* ProjectFieldIO::findValue (const juce::String& key) const
{
    const auto found = index.find (utf8Key (key));
    return found != index.end() ? &found->second : nullptr;
}

juce::String ProjectFieldIO::indexedKey (const juce::String& key, int i)
{
    return key + "_" + juce::String (i);
}

std::int64_t ProjectFieldIO::readInteger (const juce::String& key) const
{
    return (std::int64_t) getAttributeValue (key).getLargeIntValue();
}

double ProjectFieldIO::readNumber (const juce::String& text)
{
    const auto value = tanvo::platform::parseStoredNumber (text);

    if (! value.has_value())
        refuseNumber();

    return *value;
}

float ProjectFieldIO::readFiniteFloat (const juce::String& text)
{
    // A double beyond a float's range becomes infinite as a float, which a save refuses to write.
    const auto value = (float) readNumber (text);

    if (! std::isfinite (value))
        refuseNumber();

    return value;
}

double ProjectFieldIO::readFiniteDouble (const juce::String& key) const
{
    // A missing key reads as 0; an empty text is no number.
    const auto* text = findValue (key);

    if (text == nullptr)
        return 0.0;

    const auto value = readNumber (*text);

    if (! std::isfinite (value))
        refuseNumber();

    return value;
}

void ProjectFieldIO::intField (const juce::String& key, int& value)
{
    if (reading)
        value = (int) (std::uint32_t) (std::uint64_t) readInteger (key); // low 32 bits
    else
        element.setAttribute (key, juce::String (value));
}

void ProjectFieldIO::boolField (const juce::String& key, bool& value)
{
    if (reading)
        value = readInteger (key) != 0;
    else
        element.setAttribute (key, value ? "1" : "0");
}

void ProjectFieldIO::int64Field (const juce::String& key, std::int64_t& value)
{
    if (reading)
        value = readInteger (key);
    else
        element.setAttribute (key, juce::String ((juce::int64) value));
}

void ProjectFieldIO::floatField (const juce::String& key, float& value)
{
    if (reading)
    {
        const auto* text = findValue (key);
        value = text != nullptr ? readFiniteFloat (*text) : 0.0f;
    }
    else
        element.setAttribute (key, (double) value);
}

void ProjectFieldIO::doubleField (const juce::String& key, double& value)
{
    if (reading)
    {
        value = readFiniteDouble (key);
        return;
    }

    // The shortest text that brings the double back bit for bit; JUCE's own text keeps 15 or 16 digits.
    element.setAttribute (key, tanvo::platform::formatStoredNumber (value));
}

void ProjectFieldIO::stringField (const juce::String& key, juce::String& value)
{
    if (reading)
        value = getAttributeValue (key);
    else
        element.setAttribute (key, value);
}

void ProjectFieldIO::intArray12Field (const juce::String& key, std::array<int, 12>& values)
{
    visitArray (key, values, [this] (const juce::String& k, int& v) { intField (k, v); });
}

void ProjectFieldIO::floatArray12Field (const juce::String& key, std::array<float, 12>& values)
{
    visitArray (key, values, [this] (const juce::String& k, float& v) { floatField (k, v); });
}

void ProjectFieldIO::boolArray12Field (const juce::String& key, std::array<bool, 12>& values)
{
    visitArray (key, values, [this] (const juce::String& k, bool& v) { boolField (k, v); });
}

void ProjectFieldIO::intArrayField (const juce::String& key, std::array<int, 10>& values)
{
    visitArray (key, values, [this] (const juce::String& k, int& v) { intField (k, v); });
}

void ProjectFieldIO::uintArrayField (const juce::String& key, std::array<std::uint32_t, 10>& values)
{
    // Stored as the signed decimal of the same 32 bits, so every value survives the round trip.
    visitArray (key, values, [this] (const juce::String& k, std::uint32_t& v)
    {
        int bits = (int) v;
        intField (k, bits);
        v = (std::uint32_t) bits;
    });
}

void ProjectFieldIO::floatArrayField (const juce::String& key, std::array<float, 10>& values)
{
    visitArray (key, values, [this] (const juce::String& k, float& v) { floatField (k, v); });
}

void ProjectFieldIO::boolArrayField (const juce::String& key, std::array<bool, 10>& values)
{
    visitArray (key, values, [this] (const juce::String& k, bool& v) { boolField (k, v); });
}

void ProjectFieldIO::stringArrayField (const juce::String& key, std::array<juce::String, 10>& values)
{
    visitArray (key, values, [this] (const juce::String& k, juce::String& v) { stringField (k, v); });
}

void ProjectFieldIO::sampleArrayField (const juce::String& key, std::array<float, 512>& values)
{
    visitArray (key, values, [this] (const juce::String& k, float& v) { floatField (k, v); });
}

void ProjectFieldIO::waveformArrayField (const juce::String& key, std::array<std::array<float, 512>, 10>& values)
{
    for (int slot = 0; slot < 10; ++slot)
        sampleArrayField (indexedKey (key, slot), values[(size_t) slot]);
}
