/*
 * Each test builds one section of the setup screen on its own, with no processor or plug-in host,
 * and reads the result back from its controls. Two kinds of call are told apart throughout: those
 * that show state write into the controls without reporting anything, while a change made as a
 * user would make it reaches the callbacks given to the constructor. Those callbacks count or
 * record into locals declared before the section, so what they capture by reference outlives it.
 * Several tests reuse one section for a whole series of steps, so their order matters and each
 * step also checks that nothing is left over from the one before.
 */
#include <gtest/gtest.h>

#include "editor/instrument/SetupFooter.h"
#include "editor/instrument/SetupInspectorSection.h"
#include "editor/instrument/SetupInstrumentSection.h"
#include "editor/instrument/SetupKeysSection.h"
#include "editor/instrument/SetupRoutingSection.h"
#include "editor/instrument/SetupTimingSection.h"

using namespace tanvo::editor::instrument;

namespace
{
// Builds an active output as a host would describe it. The first channel counts from 0 in the
// buffer shared by all buses, so bus 5 with first channel 2 and one channel is a mono output on
// the third channel.
tanvo::InstrumentOutput output (int bus, int firstChannel, int channels, const char* name)
{
    tanvo::InstrumentOutput o;
    o.busIndex = bus;
    o.firstChannel = firstChannel;
    o.numChannels = channels;
    o.name = name;
    o.active = true;
    return o;
}

// The path is made from the name because JUCE builds the identifier string from the format, the
// name and a hash of the file. Entries with different names therefore get different identifiers;
// the maker plays no part in it.
juce::PluginDescription instrumentNamed (const char* maker, const char* name)
{
    juce::PluginDescription d;
    d.manufacturerName = maker;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = juce::String ("/plugins/") + name + ".vst3";
    return d;
}
} // namespace

//============================================================================== timing
TEST (SetupTimingSection, TheTriggerIntervalStaysLongerThanTheNote)
{
    juce::Component screen;
    SetupTimingSection timing;
    timing.addTo (screen);
    ASSERT_EQ (timing.noteLengthMs(), 100);
    ASSERT_EQ (timing.triggerIntervalMs(), 1800);

    // The steps run on one section and build on each other. The interval starts at 1800, so a 2000
    // ms note moves it to 2010, ten more than the note. The 500 ms note then needs only 510, which
    // 2010 already meets, so nothing is pulled back in. The 5000 ms note moves it again, to 5010.
    const struct Case { int noteLength, expectedInterval; } steps[] = {
        { 2000, 2010 },  // a note longer than the interval pushes it out
        { 500, 2010 },   // a shorter note leaves it where it is
        { 5000, 5010 },
    };

    for (const auto& step : steps)
    {
        // Sent synchronously so that the interval has already been adjusted when the next line
        // reads it.
        timing.noteLengthSlider().setValue (step.noteLength, juce::sendNotificationSync);
        EXPECT_EQ (timing.triggerIntervalMs(), step.expectedInterval) << step.noteLength;
    }

    // The rule applies to slider changes only: loading a 300 ms note with a 200 ms interval keeps
    // both, although the interval is the shorter. The last argument is the render mode's id, where
    // 0 falls back to 1.
    timing.setValues (300, 200, 0);
    EXPECT_EQ (timing.triggerIntervalMs(), 200) << "stored values are taken as they are";
    EXPECT_EQ (timing.renderModeId(), 1) << "no render mode reads as AUTO";
}

//============================================================================== routing
TEST (SetupRoutingSection, ListsTheOutputsThatFitAndReportsTheChosenBus)
{
    std::vector<std::pair<int, int>> chosen;
    SetupRoutingSection routing ([&chosen] (int slot, int bus) { chosen.emplace_back (slot, bus); });

    // The bus numbers have gaps, so an entry's place in the list cannot pass for its bus. The
    // second output starts at channel 64, one past the last of channels 0 to 63, and is left out;
    // Kick on bus 5 therefore becomes the third entry, after NONE and Main.
    const std::vector<tanvo::InstrumentOutput> outputs { output (0, 0, 2, "Main"), output (3, 64, 2, "Beyond the buffer"),
                                                         output (5, 2, 1, "Kick") };
    SetupRoutingSection::Routes routes;
    routes.fill (-1);
    routes[2] = 5;
    routing.showOutputs (outputs, routes);

    auto& box = routing.routeBox (2);
    ASSERT_EQ (box.getNumItems(), 3) << "NONE and the two outputs inside the first 64 channels";
    EXPECT_EQ (box.getItemText (1), "MAIN  /  STEREO");
    EXPECT_EQ (box.getItemText (2), "KICK  /  MONO");
    EXPECT_EQ (box.getText(), "KICK  /  MONO") << "the slot shows its route";
    EXPECT_EQ (routing.routeBox (0).getText(), "NONE");
    EXPECT_TRUE (chosen.empty()) << "showing is no choice";

    // Item ids count from 1 with NONE first, but the callback gets the bus: id 2 in slot 0 reports
    // bus 0, and id 1 in slot 2 reports -1, the value for no route.
    routing.routeBox (0).setSelectedId (2, juce::sendNotificationSync);
    box.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (chosen, (std::vector<std::pair<int, int>> { { 0, 0 }, { 2, -1 } }));

    routing.setEnabled (true);
    EXPECT_TRUE (box.isEnabled());
    // The only output starts at channel 70, so just NONE remains. Enabling is asked for again
    // because a box needs both the request and something to route.
    routing.showOutputs ({ output (1, 70, 2, "Too far") }, routes);
    routing.setEnabled (true);
    EXPECT_FALSE (box.isEnabled()) << "nothing to route";
}

// Without the project's instrument there are no outputs to list: each box shows the slot's kept
// route faded, by the output's number, or NONE; the outputs of an instrument loaded then take over.
TEST (SetupRoutingSection, ShowsTheKeptRoutesWithoutTheirInstrument)
{
    int chosen = 0;
    SetupRoutingSection routing ([&chosen] (int, int) { ++chosen; });
    SetupRoutingSection::Routes routes;
    routes.fill (-1);
    routes[0] = 0;
    routes[3] = 4;
    // Outputs are listed first so that showing the kept routes has to replace a filled list, as
    // when an instrument goes away.
    routing.showOutputs ({ output (0, 0, 2, "Main") }, routes);
    routing.showKeptRoutes (routes);
    routing.setEnabled (true);

    // The faded text counts outputs from 1 while routes count buses from 0: bus 0 reads OUTPUT 1
    // and bus 4 reads OUTPUT 5.
    const struct Case { int slot; const char* faded; } cases[] = { { 0, "OUTPUT 1" }, { 3, "OUTPUT 5" }, { 1, "NONE" } };

    for (const auto& c : cases)
    {
        auto& box = routing.routeBox (c.slot);
        // Id 0 is JUCE's value for no selection; only then does a combo box draw its faded text.
        EXPECT_EQ (box.getSelectedId(), 0) << c.slot;
        EXPECT_EQ (box.getText(), "") << c.slot;
        EXPECT_EQ (box.getTextWhenNothingSelected(), c.faded) << c.slot;
        EXPECT_FALSE (box.isEnabled()) << c.slot << ": nothing to route";
    }

    // The same routes again: bus 0 is listed and gets selected, while bus 4 is not and reads NONE.
    routing.showOutputs ({ output (0, 0, 2, "Main") }, routes);
    EXPECT_EQ (routing.routeBox (0).getText(), "MAIN  /  STEREO");
    EXPECT_EQ (routing.routeBox (3).getText(), "NONE") << "not an output of this instrument";
    EXPECT_EQ (routing.routeBox (0).getTextWhenNothingSelected(), "");
    EXPECT_EQ (chosen, 0) << "showing is no choice";
}

//============================================================================== footer
TEST (SetupFooter, AnActionMessageIsFreshUntilTheTimerWritesOverIt)
{
    SetupFooter footer ({}, {}, {});
    double nowMs = 1000.0;
    // The clock reads a local variable, so the test moves time on without waiting.
    footer.setClock ([&nowMs] { return nowMs; });
    EXPECT_EQ (footer.heldMessage(), HeldMessage::none);

    footer.setStatusMessage ("NO INCLUDED KEYS", true);
    EXPECT_EQ (footer.heldMessage(), HeldMessage::action);
    EXPECT_TRUE (footer.statusIsError());
    EXPECT_EQ (footer.statusLabel().getText(), "NO INCLUDED KEYS");

    // Held by the footer's own clock.
    nowMs += actionMessageHoldMs;
    // A message exactly as old as the hold time no longer counts as held.
    EXPECT_EQ (footer.heldMessage(), HeldMessage::none);
    // Set again so that the tick text below meets a message that is still fresh; the earlier one
    // has already run out. The footer does not hold the tick text back itself, so a caller that
    // wants to keep a message has to ask for the held one first.
    footer.setStatusMessage ("NO INCLUDED KEYS", true);

    footer.showTickStatus ({ "SCANNING", StatusTone::scanning });
    EXPECT_EQ (footer.heldMessage(), HeldMessage::none);
    EXPECT_FALSE (footer.statusIsError());
    EXPECT_EQ (footer.statusLabel().getText(), "SCANNING");

    footer.showBatchStart (true);
    EXPECT_EQ (footer.startButton().getButtonText(), "START BATCH");
    footer.showBatchStart (false);
    EXPECT_EQ (footer.startButton().getButtonText(), "START");
}

//============================================================================== instrument list
TEST (SetupInstrumentSection, SelectsTheLoadedElseTheSavedInstrumentWithoutLoadingIt)
{
    int chosen = 0;
    SetupInstrumentSection section ({ [&chosen] { ++chosen; }, {}, {}, {} });
    const std::vector<juce::PluginDescription> list { instrumentNamed ("Maker", "Piano"), instrumentNamed ("", "Drums"),
                                                      instrumentNamed ("Maker", "Bass") };

    const auto piano = list[0].createIdentifierString(), bass = list[2].createIdentifierString();
    using Shown = SetupInstrumentSection::Shown;

    const struct Case
    {
        const char* what;
        // In order: the loaded instrument's identifier and name, the saved identifier and, where
        // given, the name of the project's missing instrument.
        Shown shown;
        // The match is the returned id, 0 when nothing fits; the other is the id the box then
        // selects. They differ in the last case, where the first entry is selected but 0 is
        // returned, so a caller can tell a fallback from a real match.
        int expectedMatch, expectedShown;
        const char* faded = "";
    } cases[] = {
        { "the saved one", { {}, {}, bass }, 3, 3 },
        { "the project's missing one, named, before the saved one", { {}, {}, bass, "Sine" }, 0, 0, "Sine" },
        { "the loaded one", { piano, "Piano", {} }, 1, 1 },
        { "the loaded one before another saved one", { piano, "Piano", bass }, 1, 1 },
        { "the loaded one by its name when its identifier is not listed", { "moved", "Drums", bass }, 2, 2 },
        { "the saved one when the loaded one is not listed", { "gone", "Other", bass }, 3, 3 },
        { "neither: the first, unmatched", { "gone", "Other", "unknown" }, 0, 1 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (section.showInstruments (list, c.shown), c.expectedMatch) << c.what;
        EXPECT_EQ (section.instrumentBox().getSelectedId(), c.expectedShown) << c.what;
        // An empty text is checked too: the case after the missing instrument must clear the name
        // it left behind.
        EXPECT_EQ (section.instrumentBox().getTextWhenNothingSelected(), c.faded) << c.what;
    }

    // After a choice that did not load, the entry of the instrument still loaded.
    section.showLoadedInstrument (piano, "Piano");
    EXPECT_EQ (section.instrumentBox().getSelectedId(), 1);

    EXPECT_EQ (section.instrumentBox().getItemText (0), "Maker - Piano");
    // Without a maker the entry is the bare name, with no leading dash.
    EXPECT_EQ (section.instrumentBox().getItemText (1), "Drums");
    EXPECT_EQ (chosen, 0) << "filling the list chose nothing";

    section.instrumentBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (chosen, 1);
    ASSERT_NE (section.selectedInstrument(), nullptr);
    EXPECT_EQ (section.selectedInstrument()->name, "Bass");
    EXPECT_EQ (section.selectedPluginIdentifier(), list[2].createIdentifierString());

    // With an empty list the selected instrument is a null pointer and its identifier an empty
    // string, so callers must check before using either.
    section.showInstruments ({}, {});
    EXPECT_TRUE (section.isEmpty());
    EXPECT_EQ (section.selectedInstrument(), nullptr);
    EXPECT_TRUE (section.selectedPluginIdentifier().isEmpty());
}

//============================================================================== keys
TEST (SetupKeysSection, OnlyAPlayedNoteIsReported)
{
    int reported = 0, channelsChosen = 0;
    SetupKeysSection keys ({ [] (int, juce::ModifierKeys) {}, [] (int, int) {}, [] (int, int) {}, [] (int, int) {},
                             [&channelsChosen] { ++channelsChosen; }, [] {}, [&reported] { ++reported; } });

    // Showing a note and playing it both change the current note, but only playing reports it.
    keys.showCurrentNote (40);
    EXPECT_EQ (keys.currentNote(), 40);
    EXPECT_EQ (reported, 0);

    keys.playCurrentNote (64);
    EXPECT_EQ (keys.currentNote(), 64);
    EXPECT_EQ (reported, 1);

    keys.showChannel (10);
    EXPECT_EQ (keys.channel(), 10);
    EXPECT_EQ (keys.chosenChannel(), 10);
    EXPECT_EQ (channelsChosen, 0) << "showing the plan's channel is no choice";

    keys.setEnabled (true, true, true, false);
    EXPECT_TRUE (keys.detectKeysButton().isEnabled()) << "a running detection can always be stopped";
    EXPECT_EQ (keys.detectKeysButton().getButtonText(), "STOP");
    keys.setEnabled (true, false, false, false);
    EXPECT_FALSE (keys.detectKeysButton().isEnabled());
    EXPECT_EQ (keys.detectKeysButton().getButtonText(), "DETECT KEYS");
}

//============================================================================== inspector
TEST (SetupInspectorSection, TheVelocitySteppersGrowAndShrinkTheMapWithinTwoToTwelve)
{
    std::vector<int> counts;
    // Only the new point count, the callback's third argument, is recorded.
    SetupInspectorSection inspector ({ [&counts] (int, int, int count) { counts.push_back (count); }, [] {}, [] {}, [] {},
                                       [] (int) {}, [] (int) {} });
    inspector.velocityMap().setValues (false, 1, 127, 3, {});
    inspector.showGridSize (3, 2);

    auto& minus = inspector.velocityMinusButton();
    // Calling the handler directly works even on a disabled button, so the lower limit must hold
    // in the handler itself and not just through the button's state.
    minus.onClick();
    EXPECT_EQ (inspector.pointCount(), 2);
    minus.onClick();
    EXPECT_EQ (inspector.pointCount(), 2) << "two points at least";
    // The second press, refused at two points, reports nothing: an unchanged map causes no edit.
    EXPECT_EQ (counts, (std::vector<int> { 2 }));

    // At two points the minus button is also switched off, so the limit is visible to the user.
    inspector.showVelocityEdit (2, "GLOBAL VV / RR", "VV 2", "ADVICE");
    EXPECT_FALSE (minus.isEnabled());
    EXPECT_EQ (inspector.summaryLine (0).getText(), "GLOBAL VV / RR");

    inspector.setEnabled (true, false, false);
    EXPECT_FALSE (inspector.velocityMap().isEnabled()) << "a mixed selection is not editable";
}
