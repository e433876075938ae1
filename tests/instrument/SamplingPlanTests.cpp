/*
 * Checks that a sampling plan written as XML comes back unchanged, and that reading brings
 * missing, odd or out-of-range values into range. Plans go out through createXml and in through
 * fromXml, by way of readBack for a built plan and readText for XML written by hand. The notes are
 * compared key by key with expectSameNote. The last test leaves XML aside and checks that copied
 * and moved plans hold their own selection and notes.
 */
#include <gtest/gtest.h>

#include "instrument/SamplingPlan.h"

namespace
{
SamplingPlan readBack (const SamplingPlan& plan)
{
    const auto xml = plan.createXml();
    // Through text, as it is stored.
    const auto parsed = juce::parseXML (xml->toString());
    return SamplingPlan::fromXml (parsed.get());
}

// Text that does not parse gives a null pointer, which goes on to fromXml as it is; fromXml takes
// null and answers with a plan that is not valid.
SamplingPlan readText (const juce::String& text)
{
    const auto parsed = juce::parseXML (text);
    return SamplingPlan::fromXml (parsed.get());
}

// Uses EXPECT rather than ASSERT, so one run reports the differing fields of a note together, and
// the key is printed because the callers compare 128 notes in a loop.
void expectSameNote (const SamplingPlan::Note& a, const SamplingPlan::Note& b, int key)
{
    EXPECT_EQ (a.include, b.include) << key;
    EXPECT_EQ (a.ownVelocity, b.ownVelocity) << key;
    EXPECT_EQ (a.ownChannel, b.ownChannel) << key;
    EXPECT_EQ (a.ownRR, b.ownRR) << key;
    EXPECT_EQ (a.settings, b.settings) << key;
}
} // namespace

TEST (SamplingPlan, DefaultPlanRoundTrip)
{
    const SamplingPlan plan;
    const auto xml = plan.createXml();
    EXPECT_EQ (xml->getTagName(), "SAMPLING_PLAN");
    EXPECT_EQ (xml->getStringAttribute ("selection"), "0");
    // Notes at their defaults are left out of the XML, so an untouched plan has no child elements.
    EXPECT_EQ (xml->getNumChildElements(), 0);
    // The position of the attributes is pinned as well as their names: the plan's own stand at 0
    // to 5 and the settings begin with channel at 6.
    EXPECT_EQ (xml->getAttributeName (0), "valid");
    EXPECT_EQ (xml->getAttributeName (5), "end");
    EXPECT_EQ (xml->getAttributeName (6), "channel");

    const auto read = readBack (plan);
    // The false has to be written out, because a plan element without the flag reads as valid.
    EXPECT_FALSE (read.valid);
    EXPECT_EQ (read.current, 36);
    EXPECT_EQ (read.mode, 1);
    EXPECT_EQ (read.start, 0);
    EXPECT_EQ (read.end, 127);
    // The empty set is written as 0, and reading gives it the current key.
    EXPECT_EQ (read.selection.toString (16), juce::BigInteger().setBit (36).toString (16));
    // Holds against both the normalised defaults and the plan's own settings, so default settings
    // must already be in normalised form.
    EXPECT_EQ (read.settings, tanvo::normaliseMidiSamplingSettings ({}));
    EXPECT_EQ (read.settings, plan.settings);

    for (int key = 0; key < 128; ++key)
        expectSameNote (read.notes[(size_t) key], plan.notes[(size_t) key], key);

    // No element and an element with another tag both give the default plan: the current="50" of
    // the wrong tag is ignored and the key stays 36.
    EXPECT_FALSE (SamplingPlan::fromXml (nullptr).valid);
    EXPECT_FALSE (readText ("<OTHER valid=\"1\" current=\"50\"/>").valid);
    EXPECT_EQ (readText ("<OTHER valid=\"1\" current=\"50\"/>").current, 36);
}

TEST (SamplingPlan, FullPlanRoundTrip)
{
    SamplingPlan plan;
    plan.valid = true;
    plan.current = 60;
    plan.mode = SamplingPlan::batch;
    plan.start = 24;
    plan.end = 96;
    plan.selection.setBit (0);
    plan.selection.setBit (60);
    plan.selection.setBit (127);

    tanvo::MidiSamplingSettings global;
    global.midiChannel = 10;
    global.velocityLayers = 7;
    global.repetitions = 3;
    global.renderMode = 2;
    plan.settings = tanvo::normaliseMidiSamplingSettings (global);

    auto& kick = plan.notes[36];
    kick.include = 1;
    kick.ownVelocity = true;
    kick.settings.customVelocityMap = true;
    kick.settings.velocityLayers = 3;
    kick.settings.velocityPoints = { 30, 80, 120 };
    // Reading hands back normalised settings, so the source is normalised too, or the comparison
    // after the round trip could differ.
    kick.settings = tanvo::normaliseMidiSamplingSettings (kick.settings);

    // These three keys differ from the default in one field apiece, which shows that include,
    // ownChannel or ownRR alone is enough to have a key stored. The values 16 and 12 are the upper
    // limits that reading allows.
    plan.notes[0].include = -1;
    plan.notes[127].ownChannel = 16;
    plan.notes[64].ownRR = 12;

    // Changed settings alone do not make a key worth storing.
    plan.notes[70].settings.midiChannel = 5;

    const auto xml = plan.createXml();
    juce::StringArray pitches;
    // The children come in rising key order however they were set, and key 70 is missing among
    // them.
    for (auto* note : xml->getChildIterator())
        pitches.add (note->getStringAttribute ("pitch"));
    EXPECT_EQ (pitches.joinIntoString (","), "0,36,64,127");
    // One hex digit holds four keys, the lowest keys on the right: bit 127 is the leading 8 of 32
    // digits, bit 60 is the 1 with fifteen digits after it, and bit 0 is the last 1.
    EXPECT_EQ (xml->getStringAttribute ("selection"), "80000000000000001000000000000001");
    // Child 1 is key 36, by the order checked above; its own fields follow the first 21
    // attributes.
    EXPECT_EQ (xml->getChildElement (1)->getAttributeName (21), "pitch");
    EXPECT_EQ (xml->getChildElement (1)->getAttributeName (25), "ownRR");

    const auto read = readBack (plan);
    EXPECT_TRUE (read.valid);
    EXPECT_EQ (read.current, 60);
    EXPECT_EQ (read.mode, 3);
    EXPECT_EQ (read.start, 24);
    EXPECT_EQ (read.end, 96);
    EXPECT_EQ (read.selection, plan.selection);
    EXPECT_EQ (read.settings, plan.settings);

    // Key 70 was not stored, so its channel 5 is lost and it must read back as a default note.
    plan.notes[70] = SamplingPlan::Note();
    for (int key = 0; key < 128; ++key)
    {
        auto expected = plan.notes[(size_t) key];
        expected.settings = tanvo::normaliseMidiSamplingSettings (expected.settings);
        expectSameNote (read.notes[(size_t) key], expected, key);
    }
}

TEST (SamplingPlan, ReadingClampsAndSkips)
{
    struct Case
    {
        const char* xml;
        std::function<void (const SamplingPlan&)> check;
    };

    const std::vector<Case> cases = {
        { "<SAMPLING_PLAN/>", [] (const SamplingPlan& p)
          {
              EXPECT_TRUE (p.valid); // a written plan without the flag counts as valid
              EXPECT_EQ (p.current, 36);
              EXPECT_EQ (p.selection.toString (16), juce::BigInteger().setBit (36).toString (16));
          } },
        { "<SAMPLING_PLAN mode=\"0\" current=\"200\" start=\"-5\"/>", [] (const SamplingPlan& p)
          {
              // Modes run from 1 to 3: 0 is raised to 1 here, and 9 is lowered to 3 in the next
              // case.
              EXPECT_EQ (p.mode, 1);
              EXPECT_EQ (p.current, 127);
              EXPECT_EQ (p.start, 0);
              // The missing selection falls back to the current key after clamping, so 200 selects
              // key 127 and not bit 200.
              EXPECT_EQ (p.selection.getHighestBit(), 127);
          } },
        { "<SAMPLING_PLAN mode=\"9\" start=\"20\" end=\"10\"/>", [] (const SamplingPlan& p)
          {
              EXPECT_EQ (p.mode, 3);
              EXPECT_EQ (p.start, 20);
              // An end below the start is raised to it, so the range 20 to 10 becomes the single
              // key 20.
              EXPECT_EQ (p.end, 20);
          } },
        { "<sampling_plan valid=\"0\" current=\"40\"><note pitch=\"40\" include=\"1\"/></sampling_plan>", [] (const SamplingPlan& p)
          {
              // Tags match whatever their case, for the plan as well as for its notes.
              EXPECT_FALSE (p.valid);
              EXPECT_EQ (p.current, 40);
              EXPECT_EQ (p.notes[40].include, 1);
          } },
        // 40 digits: only the first 32 count, so the set stays inside keys 0..127.
        { "<SAMPLING_PLAN selection=\"8000000000000000000000000000000000000001\"/>", [] (const SamplingPlan& p)
          {
              // Read whole, 40 digits would put the 8 at bit 159. Cut to 32 it lands on bit 127,
              // and the final 1 falls away with the cut.
              EXPECT_EQ (p.selection.getHighestBit(), 127);
              EXPECT_EQ (p.selection.countNumberOfSetBits(), 1);
          } },
        { "<SAMPLING_PLAN selection=\"-5\"/>", [] (const SamplingPlan& p)
          {
              // The minus sign is dropped and the digit kept: 5 is binary 101, so keys 0 and 2 are
              // selected.
              EXPECT_FALSE (p.selection.isNegative());
              EXPECT_EQ (p.selection.toString (16), "5");
          } },
        { "<SAMPLING_PLAN selection=\"zz\" current=\"12\"/>", [] (const SamplingPlan& p)
          { EXPECT_EQ (p.selection.toString (16), juce::BigInteger().setBit (12).toString (16)); } },
        { "<SAMPLING_PLAN channel=\"0\" count=\"40\" length=\"1\"/>", [] (const SamplingPlan& p)
          {
              // The XML names differ from the fields: channel, count and length fill midiChannel,
              // velocityLayers and noteLengthMs, clamped here from 0 to 1, 40 to 12 and 1 to 10.
              EXPECT_EQ (p.settings.midiChannel, 1);
              EXPECT_EQ (p.settings.velocityLayers, 12);
              EXPECT_EQ (p.settings.noteLengthMs, 10);
          } },
        { "<SAMPLING_PLAN>"
          "<NOTE pitch=\"128\" include=\"1\"/><NOTE pitch=\"-1\" include=\"1\"/><NOTE include=\"1\"/>"
          "<KEY pitch=\"5\" include=\"1\"/>"
          "<NOTE pitch=\"10\" include=\"5\" ownChannel=\"17\" ownRR=\"13\" ownVelocity=\"1\" channel=\"3\"/>"
          "<NOTE pitch=\"11\" include=\"-7\" ownChannel=\"-2\" ownRR=\"-1\"/>"
          "<NOTE pitch=\"12\" include=\"1\"/><NOTE pitch=\"12\" include=\"-1\"/>"
          "</SAMPLING_PLAN>",
          [] (const SamplingPlan& p)
          {
              // Pitches 128 and -1, a note without a pitch and an element with another tag must
              // leave no trace; in particular a missing pitch must not count as key 0.
              for (int key = 0; key < 128; ++key)
              {
                  if (key < 10 || key > 12)
                  {
                      EXPECT_EQ (p.notes[(size_t) key].include, 0) << key;
                  }
              }

              // Values past a limit are pulled to it and the note is kept: include 5 becomes 1 and
              // -7 becomes -1, channel 17 becomes 16, and negative overrides become 0.
              EXPECT_EQ (p.notes[10].include, 1);
              EXPECT_EQ (p.notes[10].ownChannel, 16);
              EXPECT_EQ (p.notes[10].ownRR, 12);
              EXPECT_TRUE (p.notes[10].ownVelocity);
              EXPECT_EQ (p.notes[10].settings.midiChannel, 3);
              EXPECT_EQ (p.notes[10].settings.midiNote, 36); // the key is the index, not the settings' note
              EXPECT_EQ (p.notes[11].include, -1);
              EXPECT_EQ (p.notes[11].ownChannel, 0);
              EXPECT_EQ (p.notes[11].ownRR, 0);
              EXPECT_EQ (p.notes[12].include, -1); // a later entry for the same key wins
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        const auto parsed = juce::parseXML (juce::String (c.xml));
        // Stops on a case whose text is not XML, which would otherwise show up as a puzzling
        // default plan.
        ASSERT_NE (parsed, nullptr);
        c.check (SamplingPlan::fromXml (parsed.get()));
    }
}

TEST (SamplingPlan, CopiesAreIndependent)
{
    SamplingPlan a;
    a.selection.setBit (5);
    a.notes[5].include = 1;

    SamplingPlan b (a);
    b.selection.setBit (100);
    b.notes[5].include = -1;
    EXPECT_FALSE (a.selection[100]);
    EXPECT_EQ (a.notes[5].include, 1);

    SamplingPlan c;
    // Assigns to an existing plan, so this covers copy assignment where b covered the copy
    // constructor; clearing a afterwards must not reach c.
    c = a;
    a.selection.clear();
    EXPECT_TRUE (c.selection[5]);

    SamplingPlan d;
    d = std::move (c);
    EXPECT_TRUE (d.selection[5]);
}
