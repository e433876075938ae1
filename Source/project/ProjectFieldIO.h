#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

/** Reads or writes the attributes of one XML element through a single list of calls, so that the
    writer and the reader of an element share one key list and cannot drift apart.

    Construct it on the element with the direction, then make the same field calls in the same order
    for both directions. When reading, a missing key reads as 0, false or an empty string; a
    floating-point text that is no number, a number that is not finite and, for a float, one
    beyond a float's range throw std::runtime_error ("Invalid project number"), so that whatever
    opens can be written again. Integers read as their leading digits (0 without any).
    Numbers are written and read without the locale (platform/StoredNumbers.h).
    The element must outlive the serializer; it is used on one thread only. */
class ProjectFieldIO
{
public:
    ProjectFieldIO (juce::XmlElement& element, bool reading);

    ProjectFieldIO (const ProjectFieldIO&) = delete;
    ProjectFieldIO& operator= (const ProjectFieldIO&) = delete;

    bool isReading() const noexcept { return reading; }

    /** The value of the attribute from the index built at construction (first occurrence wins),
        or an empty string. Only meaningful when reading. */
    juce::String getAttributeValue (const juce::String& key) const;

    void intField (const juce::String& key, int& value);
    void boolField (const juce::String& key, bool& value);
    void int64Field (const juce::String& key, std::int64_t& value);
    void floatField (const juce::String& key, float& value);
    void doubleField (const juce::String& key, double& value);
    void stringField (const juce::String& key, juce::String& value);

    void intArray12Field (const juce::String& key, std::array<int, 12>& values);
    void floatArray12Field (const juce::String& key, std::array<float, 12>& values);
    void boolArray12Field (const juce::String& key, std::array<bool, 12>& values);

    // One entry per slot.
    void intArrayField (const juce::String& key, std::array<int, 10>& values);
    void uintArrayField (const juce::String& key, std::array<std::uint32_t, 10>& values);
    void floatArrayField (const juce::String& key, std::array<float, 10>& values);
    void boolArrayField (const juce::String& key, std::array<bool, 10>& values);
    void stringArrayField (const juce::String& key, std::array<juce::String, 10>& values);

    // Waveform overview points: key_p for one slot, key_s_p for all ten slots (slot-major).
    void sampleArrayField (const juce::String& key, std::array<float, 512>& values);
    void waveformArrayField (const juce::String& key, std::array<std::array<float, 512>, 10>& values);

    static juce::String indexedKey (const juce::String& key, int index);

    /** A floating-point attribute's text read as the fields read it, for the elements read
        without a serializer: its value, infinite or NaN included; a text that is no number
        throws "Invalid project number". */
    static double readNumber (const juce::String& text);

    /** The same as a float field keeps it: a value that is not finite, or beyond a float's
        range, throws "Invalid project number" as well. */
    static float readFiniteFloat (const juce::String& text);

private:
    /** The value of the attribute in the index, or nullptr when it has none. */
    const juce::String* findValue (const juce::String& key) const;
    double readFiniteDouble (const juce::String& key) const;
    std::int64_t readInteger (const juce::String& key) const;

    template <typename T, size_t N, typename Visit>
    void visitArray (const juce::String& key, std::array<T, N>& values, Visit&& visit)
    {
        for (size_t i = 0; i < N; ++i)
            visit (indexedKey (key, (int) i), values[i]);
    }

    juce::XmlElement& element;
    const bool reading;
    std::unordered_map<std::string, juce::String> index;
};
