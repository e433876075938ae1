/*
 * Checks how sampling settings are brought into range, how a layer's velocity is derived from
 * them, and how they pass through XML attributes. Each table case edits a default object,
 * normalises it and checks the result, then normalises again to show that nothing moves. The layer
 * lookup is given raw settings and must agree with the points that normalising stores. Attributes
 * are read back in normalised form, so the round trip compares equal only because the settings are
 * normalised before the write.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include "instrument/MidiSamplingSettings.h"

#include <functional>

using tanvo::MidiSamplingSettings;

namespace
{
using Points = std::array<int, 12>;
using Settings = MidiSamplingSettings;

// count is passed on its own so that a case can claim fewer or more notes than it lists. The list
// may hold at most twelve, as the copy has no bounds check.
void setNotes (Settings& s, std::initializer_list<int> notes, int count)
{
    s.midiNotes.fill (0);
    std::copy (notes.begin(), notes.end(), s.midiNotes.begin());
    s.midiNoteCount = count;
}

void setCustomMap (Settings& s, int minimum, int maximum, Points points, int layers)
{
    s.minimumVelocity = minimum;
    s.maximumVelocity = maximum;
    s.velocityLayers = layers;
    s.customVelocityMap = true;
    s.velocityPoints = points;
}

Settings customMap (int minimum, int maximum, Points points, int layers)
{
    Settings s;
    setCustomMap (s, minimum, maximum, points, layers);
    return s;
}
} // namespace

TEST (MidiSamplingSettings, NormaliserCases)
{
    struct Case
    {
        const char* name;
        std::function<void (Settings&)> edit; // applied to the defaults
        std::function<void (const Settings&)> check;
    };

    const std::vector<Case> cases = {
        { "defaults get the even spread", [] (Settings&) {},
          [] (const Settings& s)
          {
              // Five layers over 1..127 lie 31.5 apart: 1, 32.5, 64, 95.5, 127. Halves go to the
              // even neighbour, which gives 32 and 96.
              EXPECT_EQ (s.velocityPoints, (Points { 1, 32, 64, 96, 127, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.midiNotes, (Points { 36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.midiNote, 36);
              EXPECT_EQ (s.repetitions, 5);
              EXPECT_EQ (s.triggerIntervalMs, 1800);
          } },
        { "notes deduplicated, clamped and sorted", [] (Settings& s) { setNotes (s, { 64, 60, 64, 200 }, 4); },
          [] (const Settings& s)
          {
              // 200 is clamped to 127 and the second 64 dropped, so four entries become three.
              // midiNote follows the lowest one.
              EXPECT_EQ (s.midiNotes, (Points { 60, 64, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.midiNoteCount, 3);
              EXPECT_EQ (s.midiNote, 60);
          } },
        { "entries past the count are ignored and zeroed", [] (Settings& s) { setNotes (s, { 50, -4, 70, 80 }, 2); },
          [] (const Settings& s)
          {
              // -4 is clamped to 0, which is a real note, so the first 0 counts and the later ones
              // are padding. Only midiNoteCount tells them apart.
              EXPECT_EQ (s.midiNotes, (Points { 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.midiNote, 0);
          } },
        { "no notes: the clamped midiNote alone", [] (Settings& s) { setNotes (s, { 40, 41 }, 0); s.midiNote = 300; },
          [] (const Settings& s)
          {
              EXPECT_EQ (s.midiNotes, (Points { 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.midiNoteCount, 1);
              EXPECT_EQ (s.midiNote, 127);
          } },
        { "a count above 12 takes twelve", [] (Settings& s) { setNotes (s, { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }, 30); },
          [] (const Settings& s)
          {
              EXPECT_EQ (s.midiNotes, (Points { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
              EXPECT_EQ (s.midiNoteCount, 12);
              // The default of 5 is raised to 12 so that each of the twelve notes gets a turn. The
              // note limit equals the repetition limit, so the two rules cannot clash.
              EXPECT_EQ (s.repetitions, 12);
          } },
        { "every alternate note at least once per layer", [] (Settings& s) { setNotes (s, { 40, 42, 44 }, 3); s.repetitions = 1; },
          [] (const Settings& s) { EXPECT_EQ (s.repetitions, 3); } },
        { "repetitions at most 12", [] (Settings& s) { s.repetitions = 40; },
          [] (const Settings& s) { EXPECT_EQ (s.repetitions, 12); } },
        { "channel and layer counts clamped", [] (Settings& s) { s.midiChannel = 17; s.velocityLayers = 0; },
          [] (const Settings& s)
          {
              EXPECT_EQ (s.midiChannel, 16);
              EXPECT_EQ (s.velocityLayers, 1);
              EXPECT_EQ (s.velocityPoints, (Points { 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 })); // one layer plays the maximum
          } },
        { "inverted range collapses to the minimum", [] (Settings& s) { s.minimumVelocity = 127; s.maximumVelocity = 1; },
          [] (const Settings& s)
          {
              // The maximum gives way to the minimum and the two are not swapped: 127..1 becomes
              // 127..127, and all five layers share one velocity.
              EXPECT_EQ (s.minimumVelocity, 127);
              EXPECT_EQ (s.maximumVelocity, 127);
              EXPECT_EQ (s.velocityPoints, (Points { 127, 127, 127, 127, 127, 0, 0, 0, 0, 0, 0, 0 }));
          } },
        { "narrow even spread repeats, ties to even", [] (Settings& s) { s.minimumVelocity = 1; s.maximumVelocity = 3; },
          [] (const Settings& s) { EXPECT_EQ (s.velocityPoints, (Points { 1, 2, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0 })); } },
        { "custom map sorted and made strictly ascending", [] (Settings& s) { setCustomMap (s, 1, 127, { 50, 50, 40 }, 3); },
          [] (const Settings& s)
          {
              EXPECT_TRUE (s.customVelocityMap);
              // Sorting gives 40, 50, 50, and the second 50 is then pushed up to 51. The range
              // shrinks to the outer points, so 1..127 becomes 40..51.
              EXPECT_EQ (s.velocityPoints, (Points { 40, 50, 51, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.minimumVelocity, 40);
              EXPECT_EQ (s.maximumVelocity, 51);
          } },
        { "custom points clamped into the range, later entries zeroed",
          [] (Settings& s) { setCustomMap (s, 10, 100, { 0, 200, 64, 99, 99 }, 3); },
          [] (const Settings& s)
          {
              EXPECT_TRUE (s.customVelocityMap);
              // Only the first three points count: 0, 200 and 64 become 10, 100 and 64 and are
              // then sorted. Both 99s lie past the layer count.
              EXPECT_EQ (s.velocityPoints, (Points { 10, 64, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
          } },
        { "custom map that cannot ascend falls back to the even spread",
          [] (Settings& s) { setCustomMap (s, 125, 127, { 127, 127, 127 }, 3); },
          [] (const Settings& s)
          {
              // Points are only pushed upwards, and 127, 128, 129 would leave the range, so the
              // map is given up. The even spread over 125..127 ascends as well, so the cleared
              // flag is what shows the fallback.
              EXPECT_FALSE (s.customVelocityMap);
              EXPECT_EQ (s.velocityPoints, (Points { 125, 126, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
              EXPECT_EQ (s.minimumVelocity, 125);
              EXPECT_EQ (s.maximumVelocity, 127);
          } },
        { "long note pushes the interval", [] (Settings& s) { s.noteLengthMs = 5000; s.triggerIntervalMs = 100; },
          [] (const Settings& s)
          {
              EXPECT_EQ (s.noteLengthMs, 5000);
              EXPECT_EQ (s.triggerIntervalMs, 5010);
          } },
        { "short note and interval raised", [] (Settings& s) { s.noteLengthMs = 3; s.triggerIntervalMs = 12; },
          [] (const Settings& s)
          {
              EXPECT_EQ (s.noteLengthMs, 10);
              // The length is raised first and the interval is measured against it: 10 + 10 = 20.
              // With the raw length of 3 the limit would be 13.
              EXPECT_EQ (s.triggerIntervalMs, 20);
          } },
        { "timing upper bounds", [] (Settings& s) { s.noteLengthMs = 9000; s.triggerIntervalMs = 20000; },
          [] (const Settings& s)
          {
              EXPECT_EQ (s.noteLengthMs, 5000);
              EXPECT_EQ (s.triggerIntervalMs, 10000);
          } },
        { "render mode 7 and flags off", [] (Settings& s) { s.renderMode = 7; s.monitor = false; s.autoPreRun = false; },
          [] (const Settings& s)
          {
              // An unknown mode becomes 0 rather than the nearest valid one. monitor and
              // autoPreRun are forced on, whatever was passed in.
              EXPECT_EQ (s.renderMode, 0);
              EXPECT_TRUE (s.monitor);
              EXPECT_TRUE (s.autoPreRun);
          } },
        { "render mode -1", [] (Settings& s) { s.renderMode = -1; }, [] (const Settings& s) { EXPECT_EQ (s.renderMode, 0); } },
        { "render mode 2 kept", [] (Settings& s) { s.renderMode = 2; }, [] (const Settings& s) { EXPECT_EQ (s.renderMode, 2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings input;
        c.edit (input);
        const auto once = tanvo::normaliseMidiSamplingSettings (input);
        c.check (once);
        // Normalising must be stable, since settings already in normal form go through it again
        // when read back. A rule that undid another would show up here.
        EXPECT_EQ (tanvo::normaliseMidiSamplingSettings (once), once);
    }
}

TEST (MidiSamplingSettings, VelocityOfALayer)
{
    // Any value is accepted: the default's zero points are never read.
    MidiSamplingSettings even;
    const int expectedEven[] = { 1, 32, 64, 96, 127 };

    for (int layer = 0; layer < 5; ++layer)
        EXPECT_EQ (tanvo::velocityForLayer (even, layer), expectedEven[layer]) << layer;

    EXPECT_EQ (tanvo::velocityForLayer (even, -3), 1);
    EXPECT_EQ (tanvo::velocityForLayer (even, 40), 127);

    // The points stay raw here, so the lookup itself has to sort and spread 50, 50, 40. Reading
    // them directly would give 50 for layer 0.
    const auto custom = customMap (1, 127, { 50, 50, 40 }, 3);
    EXPECT_EQ (tanvo::velocityForLayer (custom, -3), 40);
    EXPECT_EQ (tanvo::velocityForLayer (custom, 1), 50);
    EXPECT_EQ (tanvo::velocityForLayer (custom, 40), 51);

    MidiSamplingSettings oneLayer;
    oneLayer.velocityLayers = 1;
    oneLayer.minimumVelocity = 20;
    oneLayer.maximumVelocity = 90;
    EXPECT_EQ (tanvo::velocityForLayer (oneLayer, 0), 90);

    // The computed velocity is the stored point of every layer, whatever the range.
    for (int layers = 1; layers <= 12; ++layers)
        for (const auto& [minimum, maximum] : { std::pair { 1, 127 }, { 1, 3 }, { 17, 88 }, { 60, 61 } })
        {
            MidiSamplingSettings s;
            s.velocityLayers = layers;
            s.minimumVelocity = minimum;
            s.maximumVelocity = maximum;
            // s stays raw while n holds the stored points. Ranges such as 60..61 have fewer values
            // than most layer counts tried, so repeats and rounding have to agree in both paths.
            const auto n = tanvo::normaliseMidiSamplingSettings (s);

            for (int layer = 0; layer < layers; ++layer)
                ASSERT_EQ (tanvo::velocityForLayer (s, layer), n.velocityPoints[(size_t) layer])
                    << layers << " layers " << minimum << ".." << maximum << " layer " << layer;
        }
}

TEST (MidiSamplingSettings, CompactAttributeSet)
{
    // An element without attributes gives the defaults, normalised.
    const auto bare = tanvo::readMidiSamplingAttributes (juce::XmlElement ("NOTE"));
    // The element's name plays no part: NOTE is read here, SAMPLING_PLAN below.
    EXPECT_EQ (bare, tanvo::normaliseMidiSamplingSettings (MidiSamplingSettings()));
    EXPECT_EQ (bare.midiChannel, 1);
    EXPECT_EQ (bare.repetitions, 5);
    EXPECT_EQ (bare.velocityPoints, (Points { 1, 32, 64, 96, 127, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (bare.noteLengthMs, 100);
    EXPECT_EQ (bare.triggerIntervalMs, 1800);
    EXPECT_EQ (bare.midiNote, 36);

    // Written in its order, and the notes and flags are not part of it.
    auto settings = customMap (20, 110, { 20, 70, 110 }, 3);
    settings.midiChannel = 10;
    settings.repetitions = 7;
    settings.noteLengthMs = 250;
    settings.triggerIntervalMs = 900;
    settings.renderMode = 2;
    settings.midiNotes = { 40, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    settings.midiNoteCount = 2;
    settings = tanvo::normaliseMidiSamplingSettings (settings);

    juce::XmlElement element ("SAMPLING_PLAN");
    tanvo::writeMidiSamplingAttributes (element, settings);

    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    // Compared as one string, so a changed order fails as well as a missing name. All twelve
    // points are written although three are in use.
    EXPECT_EQ (names.joinIntoString (","), "channel,rr,min,max,count,custom,length,interval,render,v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11");
    EXPECT_EQ (element.getStringAttribute ("custom"), "1");

    auto read = tanvo::readMidiSamplingAttributes (element);
    EXPECT_EQ (read.midiNote, 36);
    EXPECT_EQ (read.midiNoteCount, 1);
    // Copied by hand so that the comparison covers the remaining fields.
    read.midiNotes = settings.midiNotes;
    read.midiNoteCount = settings.midiNoteCount;
    read.midiNote = settings.midiNote;
    EXPECT_EQ (read, settings);

    // Values are clamped on read; a text that is no number reads as 0.
    juce::XmlElement odd ("NOTE");
    odd.setAttribute ("channel", "abc");
    odd.setAttribute ("count", 30);
    odd.setAttribute ("custom", "yes");
    // The other eleven points are absent and end at the minimum, 1. Sorted and pushed apart they
    // become 1 to 11 with 127 last, so the map can ascend and the custom flag stays.
    odd.setAttribute ("v0", 127);
    odd.setAttribute ("length", -4);
    const auto clamped = tanvo::readMidiSamplingAttributes (odd);
    EXPECT_EQ (clamped.midiChannel, 1);
    EXPECT_EQ (clamped.velocityLayers, 12);
    EXPECT_TRUE (clamped.customVelocityMap);
    EXPECT_EQ (clamped.velocityPoints, (Points { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 127 }));
    EXPECT_EQ (clamped.noteLengthMs, 10);
}
