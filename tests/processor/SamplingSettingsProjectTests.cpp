/*
 * Checks that MIDI sampling settings and the per-note sampling plan survive a project save and
 * load, and what a load makes of altered XML. One fixture saves a project holding deliberately
 * non-default values. The first test saves again, reopens into a second processor and compares
 * both. The second applies one XML edit per table entry to a copy of the saved project, loads it
 * into a new processor and checks the resulting settings and plan.
 */
#include <gtest/gtest.h>

#include "project/ProjectSessionSupport.h"

using namespace tanvo::test;

namespace
{
// The notes are out of order and midiNote is left unset, so a test can see what normalising does
// with them. The four velocity points match the four layers.
tanvo::MidiSamplingSettings unusualMidi()
{
    tanvo::MidiSamplingSettings midi;
    midi.midiNotes = { 45, 38, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    midi.midiNoteCount = 3;
    midi.midiChannel = 10;
    midi.velocityLayers = 4;
    midi.customVelocityMap = true;
    midi.velocityPoints = { 20, 60, 90, 126 };
    midi.repetitions = 6;
    midi.noteLengthMs = 250;
    midi.triggerIntervalMs = 1200;
    midi.renderMode = 2;
    return midi;
}

// Notes 38, 40 and 41 each carry a different kind of override: a forced include with its own
// repetition count, own velocity settings, and an exclude of -1.
SamplingPlan unusualPlan()
{
    SamplingPlan plan;
    plan.valid = true;
    plan.current = 38;
    plan.mode = SamplingPlan::batch;
    plan.start = 30;
    plan.end = 50;
    plan.selection.setBit (38);
    plan.selection.setBit (40);
    plan.settings = tanvo::normaliseMidiSamplingSettings (unusualMidi());
    plan.notes[38].include = 1;
    plan.notes[38].ownRR = 3;
    plan.notes[40].ownVelocity = true;
    plan.notes[40].settings.minimumVelocity = 50;
    plan.notes[41].include = -1;

    for (auto& note : plan.notes)
        note.settings = tanvo::normaliseMidiSamplingSettings (note.settings);

    return plan;
}

// Compares plans as XML text, so a difference in any field that createXml writes shows up.
juce::String planText (const Processor& p)
{
    return p.getSamplingPlan().createXml()->toString();
}

struct SavedSettings
{
    // Uses EXPECT because GoogleTest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    SavedSettings()
    {
        processor.setMidiSamplingSettings (unusualMidi());
        processor.setSamplingPlan (unusualPlan());
        juce::String error;
        EXPECT_TRUE (processor.saveProject (project, editorElement(), error)) << error;
    }

    Scratch scratch;
    Processor processor;
    // Must stay declared after scratch, since members are initialised in declaration order and
    // this path comes from it.
    juce::File project { scratch.file ("settings.tanvo") };
};

juce::XmlElement& planElement (juce::XmlElement& root)
{
    auto* plan = root.getChildByName ("TANVO_STATE")->getChildByName ("SAMPLING_PLAN");
    EXPECT_NE (plan, nullptr);
    return *plan;
}
} // namespace

TEST (SamplingSettingsProject, SavedAndReopened)
{
    SavedSettings saved;
    const auto stored = saved.processor.getMidiSamplingSettings();
    EXPECT_EQ (stored, tanvo::normaliseMidiSamplingSettings (unusualMidi())); // the setter normalises
    // 38 is the lowest of 45, 38 and 40, not the first one entered.
    EXPECT_EQ (stored.midiNote, 38);

    Processor reopened;
    saveAndReopen (saved.processor, reopened, saved.scratch.file ("again.tanvo"));
    EXPECT_EQ (reopened.getMidiSamplingSettings(), stored);
    EXPECT_EQ (planText (reopened), planText (saved.processor));
    // Equal texts would also result if both processors had lost a value, so two known values are
    // checked directly.
    EXPECT_TRUE (reopened.getSamplingPlan().valid);
    EXPECT_EQ (reopened.getSamplingPlan().notes[40].settings.minimumVelocity, 50);
}

TEST (SamplingSettingsProject, EditedDocuments)
{
    SavedSettings saved;
    using Midi = tanvo::MidiSamplingSettings;

    struct Case
    {
        const char* name;
        std::function<void (juce::XmlElement&)> edit;
        std::function<void (const Midi&, const SamplingPlan&)> check;
    };

    const std::vector<Case> cases = {
        { "MIDI without a note length: 0, raised to 10 ms",
          [] (juce::XmlElement& r) { r.getChildByName ("MIDI")->removeAttribute ("noteLengthMs"); },
          [] (const Midi& m, const SamplingPlan&)
          {
              // The saved length was 250, so 10 shows that a missing attribute does not fall back
              // to it.
              EXPECT_EQ (m.noteLengthMs, 10);
              EXPECT_EQ (m.triggerIntervalMs, 1200);
          } },
        { "MIDI values clamped",
          [] (juce::XmlElement& r)
          {
              auto* midi = r.getChildByName ("MIDI");
              midi->setAttribute ("midiChannel", 40);
              midi->setAttribute ("velocityLayers", "many");
              midi->setAttribute ("midiNoteCount", 0);
              midi->setAttribute ("midiNote", -3);
              midi->setAttribute ("renderMode", 5);
              midi->setAttribute ("monitor", 0);
          },
          [] (const Midi& m, const SamplingPlan&)
          {
              EXPECT_EQ (m.midiChannel, 16);
              // Text that is not a number reads as 0 in JUCE, which is then raised to 1.
              EXPECT_EQ (m.velocityLayers, 1);
              EXPECT_EQ (m.midiNoteCount, 1);
              EXPECT_EQ (m.midiNote, 0);
              // An out-of-range render mode falls back to 0 rather than to the nearest valid mode.
              EXPECT_EQ (m.renderMode, 0);
              EXPECT_TRUE (m.monitor);
          } },
        { "MIDI tag in lower case",
          [] (juce::XmlElement& r)
          {
              auto* midi = r.getChildByName ("MIDI");
              midi->setTagName ("midi");
              midi->setAttribute ("midiChannel", 7);
          },
          [] (const Midi& m, const SamplingPlan&) { EXPECT_EQ (m.midiChannel, 7); } },
        { "no MIDI element: the settings stay as they were",
          [] (juce::XmlElement& r) { r.removeChildElement (r.getChildByName ("MIDI"), true); },
          [] (const Midi& m, const SamplingPlan&) { EXPECT_EQ (m.midiChannel, 3); } },
        { "plan tags in lower case, odd children skipped, values clamped",
          [] (juce::XmlElement& r)
          {
              auto& plan = planElement (r);
              // The reference was fetched under the old tag, and stays valid because renaming
              // keeps the same element.
              plan.setTagName ("sampling_plan");
              plan.setAttribute ("mode", 9);
              plan.setAttribute ("end", 10);
              plan.removeAttribute ("valid");
              // Drops the saved notes, so note 38 must come back with include 0 instead of its
              // saved 1.
              plan.deleteAllChildElements();
              auto* high = plan.createNewChildElement ("NOTE");
              // One above the highest MIDI note, 127.
              high->setAttribute ("pitch", 128);
              high->setAttribute ("include", 1);
              auto* other = plan.createNewChildElement ("KEY");
              other->setAttribute ("pitch", 60);
              other->setAttribute ("include", 1);
              auto* lower = plan.createNewChildElement ("note");
              lower->setAttribute ("pitch", 61);
              lower->setAttribute ("include", 5);
          },
          [] (const Midi&, const SamplingPlan& p)
          {
              EXPECT_TRUE (p.valid);
              EXPECT_EQ (p.mode, 3);
              // The end of 10 lies below the saved start of 30, so it is raised to 30.
              EXPECT_EQ (p.end, 30);
              EXPECT_EQ (p.notes[38].include, 0);
              EXPECT_EQ (p.notes[60].include, 0);
              EXPECT_EQ (p.notes[61].include, 1);
          } },
        { "no plan: the default plan",
          [] (juce::XmlElement& r)
          {
              auto* state = r.getChildByName ("TANVO_STATE");
              state->removeChildElement (state->getChildByName ("SAMPLING_PLAN"), true);
          },
          [] (const Midi&, const SamplingPlan& p)
          {
              EXPECT_FALSE (p.valid);
              EXPECT_EQ (p.current, 36);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto edited = saved.scratch.file ("edited.tanvo");
        // Each edit starts again from the saved project, so edits do not add up across cases.
        rewriteProject (saved.project, edited, c.edit);

        Processor p;
        auto before = p.getMidiSamplingSettings();
        // Channel 3 differs from the saved 10 and the edited 7, so the result tells whether the
        // load changed the channel and from which value.
        before.midiChannel = 3;
        p.setMidiSamplingSettings (before);

        juce::String error;
        ASSERT_TRUE (p.loadProject (edited, error, {})) << error;
        c.check (p.getMidiSamplingSettings(), p.getSamplingPlan());
    }
}
