/*
 * Brings sampling settings into a playable state, works out the velocity of each layer, and stores
 * and restores the settings as XML attributes. Normalisation is the centre: reading ends with it
 * and velocityForLayer runs it on a copy, whereas writing stores the values as they are given. Its
 * steps depend on their order, because later limits use fields that earlier steps have already
 * corrected.
 */
#include "MidiSamplingSettings.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tanvo
{
namespace
{
// Must equal the length of the arrays in MidiSamplingSettings, which are indexed up to it and
// assigned from local arrays of this size.
constexpr int maxEntries = 12;

/** Velocities are spread with ties to even, the IEEE default (1..127 in 5 layers: 32.5 gives 32). */
int evenSpreadVelocity (int minimum, int maximum, int layer, int layers) noexcept
{
    // The first layer gets the minimum and the last the maximum; a single layer gets the maximum.
    // For 1..127 in 5 layers the step is 31.5, which gives 1, 32, 64, 96, 127.
    const double fraction = layers > 1 ? (double) layer / (double) (layers - 1) : 1.0;
    const double x = (double) (maximum - minimum) * fraction + (double) minimum;
    return juce::jlimit (1, 127, (int) std::nearbyint (x));
}

void normaliseNotes (MidiSamplingSettings& s) noexcept
{
    s.midiNote = juce::jlimit (0, 127, s.midiNote);

    std::array<int, maxEntries> kept {};
    int count = 0;
    const int wanted = juce::jlimit (0, maxEntries, s.midiNoteCount);

    for (int i = 0; i < wanted; ++i)
    {
        // Clamping comes before the duplicate test, so 127 and 130 count as one note.
        const int note = juce::jlimit (0, 127, s.midiNotes[(size_t) i]);

        if (std::find (kept.begin(), kept.begin() + count, note) == kept.begin() + count)
            kept[(size_t) count++] = note;
    }

    // An empty list falls back to midiNote, so the count is at least 1 from here on.
    if (count == 0)
        kept[(size_t) count++] = s.midiNote;

    std::sort (kept.begin(), kept.begin() + count);
    // Unused entries are zeroed because operator== compares the whole array; leftovers there would
    // make equal settings differ. Notes 40, 36, 40 end as 36, 40 with a count of 2 and midiNote
    // 36.
    s.midiNotes.fill (0);
    std::copy (kept.begin(), kept.begin() + count, s.midiNotes.begin());
    s.midiNoteCount = count;
    s.midiNote = kept[0];
}

/** True when the hand-set points fit the range strictly ascending; they are then stored and the
    range is narrowed to them. */
bool applyCustomMap (MidiSamplingSettings& s) noexcept
{
    // Needs the velocity range and the layer count to be clamped already, since both are used here
    // as limits and indices.
    const int layers = s.velocityLayers;
    std::array<int, maxEntries> points {};

    for (int m = 0; m < layers; ++m)
        points[(size_t) m] = juce::jlimit (s.minimumVelocity, s.maximumVelocity, s.velocityPoints[(size_t) m]);

    std::sort (points.begin(), points.begin() + layers);

    // Pushes each point at least one above its predecessor: 60, 60, 61 becomes 60, 61, 62.
    for (int m = 1; m < layers; ++m)
        points[(size_t) m] = juce::jmax (points[(size_t) m], points[(size_t) m - 1] + 1);

    // The points ascend, so checking the last one covers them all. In a range up to 127, the
    // points 126, 127, 127 become 126, 127, 128 and are refused; the settings are then still
    // untouched, so the even spread uses the full range.
    if (points[(size_t) layers - 1] > s.maximumVelocity)
        return false;

    s.velocityPoints = points;
    s.minimumVelocity = points[0];
    s.maximumVelocity = points[(size_t) layers - 1];
    return true;
}
} // namespace

bool MidiSamplingSettings::operator== (const MidiSamplingSettings& o) const noexcept
{
    return midiNote == o.midiNote && midiNotes == o.midiNotes && midiNoteCount == o.midiNoteCount
        && midiChannel == o.midiChannel && minimumVelocity == o.minimumVelocity
        && maximumVelocity == o.maximumVelocity && velocityLayers == o.velocityLayers
        && customVelocityMap == o.customVelocityMap && velocityPoints == o.velocityPoints
        && repetitions == o.repetitions && noteLengthMs == o.noteLengthMs
        && triggerIntervalMs == o.triggerIntervalMs && monitor == o.monitor && autoPreRun == o.autoPreRun
        && renderMode == o.renderMode;
}

MidiSamplingSettings normaliseMidiSamplingSettings (MidiSamplingSettings s) noexcept
{
    // Runs first because the note count it settles is the lower limit for the repetitions below.
    normaliseNotes (s);

    s.midiChannel = juce::jlimit (1, 16, s.midiChannel);
    s.minimumVelocity = juce::jlimit (1, 127, s.minimumVelocity);
    // The minimum wins over a smaller maximum: 90 and 40 become 90 and 90.
    s.maximumVelocity = juce::jlimit (s.minimumVelocity, 127, s.maximumVelocity);
    s.velocityLayers = juce::jlimit (1, maxEntries, s.velocityLayers);

    if (s.customVelocityMap && ! applyCustomMap (s))
        s.customVelocityMap = false;

    if (! s.customVelocityMap)
    {
        s.velocityPoints.fill (0);

        // Unlike a custom map, the even spread may repeat a velocity when the range is narrow:
        // 1..3 in 5 layers gives 1, 2, 2, 2, 3.
        for (int m = 0; m < s.velocityLayers; ++m)
            s.velocityPoints[(size_t) m] = evenSpreadVelocity (s.minimumVelocity, s.maximumVelocity, m, s.velocityLayers);
    }

    s.repetitions = juce::jlimit (s.midiNoteCount, maxEntries, s.repetitions);
    s.noteLengthMs = juce::jlimit (10, 5000, s.noteLengthMs);
    // The lower limit is at most 5010, so it stays below 10000 and the limits remain in order. The
    // note length must be clamped before this line.
    s.triggerIntervalMs = juce::jlimit (s.noteLengthMs + 10, 10000, s.triggerIntervalMs);
    // Both flags are forced on, whatever the caller passed in.
    s.monitor = true;
    s.autoPreRun = true;

    if (s.renderMode < 0 || s.renderMode > 2)
        s.renderMode = 0;

    return s;
}

int velocityForLayer (const MidiSamplingSettings& settings, int layer) noexcept
{
    const auto s = normaliseMidiSamplingSettings (settings);
    const int layers = s.velocityLayers;
    const int index = juce::jlimit (0, layers - 1, layer);

    if (s.customVelocityMap)
        return s.velocityPoints[(size_t) index];

    if (layers <= 1)
        return s.maximumVelocity;

    return evenSpreadVelocity (s.minimumVelocity, s.maximumVelocity, index, layers);
}

void writeMidiSamplingAttributes (juce::XmlElement& element, const MidiSamplingSettings& s)
{
    element.setAttribute ("channel", s.midiChannel);
    element.setAttribute ("rr", s.repetitions);
    element.setAttribute ("min", s.minimumVelocity);
    element.setAttribute ("max", s.maximumVelocity);
    element.setAttribute ("count", s.velocityLayers);
    element.setAttribute ("custom", s.customVelocityMap ? 1 : 0);
    element.setAttribute ("length", s.noteLengthMs);
    element.setAttribute ("interval", s.triggerIntervalMs);
    element.setAttribute ("render", s.renderMode);

    // All twelve points are written, used or not; without a custom map, reading them back replaces
    // them with the even spread.
    for (int i = 0; i < maxEntries; ++i)
        element.setAttribute ("v" + juce::String (i), s.velocityPoints[(size_t) i]);
}

MidiSamplingSettings readMidiSamplingAttributes (const juce::XmlElement& element)
{
    MidiSamplingSettings s;
    s.midiChannel = element.getIntAttribute ("channel", 1);
    s.repetitions = element.getIntAttribute ("rr", 5);
    s.minimumVelocity = element.getIntAttribute ("min", 1);
    s.maximumVelocity = element.getIntAttribute ("max", 127);
    s.velocityLayers = element.getIntAttribute ("count", 5);
    s.customVelocityMap = element.getBoolAttribute ("custom", false);
    s.noteLengthMs = element.getIntAttribute ("length", 100);
    s.triggerIntervalMs = element.getIntAttribute ("interval", 1800);
    s.renderMode = element.getIntAttribute ("render", 0);

    for (int i = 0; i < maxEntries; ++i)
        s.velocityPoints[(size_t) i] = element.getIntAttribute ("v" + juce::String (i), 0);

    // Attributes can hold any number, so this call is what brings them into range. A custom map
    // whose points are all missing reads as zeros and, with 5 layers from velocity 1, becomes 1,
    // 2, 3, 4, 5.
    return normaliseMidiSamplingSettings (s);
}
} // namespace tanvo
