#include "ImageProbes.h"
#include "MatrixSessionSupport.h"
#include "SetupScreenTestSupport.h"
#include "instrument/InstrumentReloadMark.h"

using tanvo::test::finishRun;
using tanvo::test::SetupFixture;

namespace
{
/** Runs the processor's job poll and the screen's tick until key detection has ended. */
bool finishDetection (TanvoAudioProcessor& p, SetupScreenProbe& probe)
{
    return tanvo::test::pumpMessagesUntil ([&]
    {
        p.pollVirtualInstrumentJob();
        probe.tick();
        return ! p.getKeyMap().running && ! p.keyDetectionRunning.load();
    }, 120000);
}

/** How many rows of the image hold a pixel more opaque than half: the height of the text's ink. */
int inkHeight (const juce::Image& image)
{
    int top = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 127)
            {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }

    return top < 0 ? 0 : bottom - top + 1;
}

/** The ink height of an entry of the list box's menu, drawn by the box's look at the entry height
    that look gives the box's menu. */
int menuEntryInkHeight (juce::ComboBox& box, const juce::String& text)
{
    auto& look = box.getLookAndFeel();
    juce::Label* label = nullptr;

    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;

    if (label == nullptr)
        return 0;

    const auto height = look.getOptionsForComboBoxPopupMenu (box, *label).getStandardItemHeight();
    juce::Image entry (juce::Image::ARGB, 400, height, true);
    juce::Graphics g (entry);
    look.drawPopupMenuItem (g, entry.getBounds(), false, true, false, false, false, text, {}, nullptr, nullptr);
    return inkHeight (entry);
}

/** The key-map instrument with a state that sounds keys 36, 38 and 40. */
void programKeyMap (TanvoAudioProcessor& p)
{
    juce::XmlElement state ("TANVO_TEST_INSTRUMENT");
    state.setAttribute ("counter", 0);
    state.setAttribute ("level", 1.0);

    for (const auto& key : { std::array<int, 2> { 36, 1 }, { 38, 30 }, { 40, 60 } })
    {
        auto* element = state.createNewChildElement ("KEY");
        element->setAttribute ("note", key[0]);
        element->setAttribute ("floor", key[1]);
        element->setAttribute ("delayMs", 0);
    }

    juce::String error;
    EXPECT_TRUE (p.getInstrumentHost().setInstrumentState (tanvo::test::hostStateFor (state), error)) << error;
}
} // namespace

TEST (SetupScreen, ListsLoadsAndRoutesTheInstrument)
{
    SetupFixture f ({ "TanvoTestTwoBus" });
    auto probe = f.open();

    ASSERT_EQ (probe.instrumentBox().getNumItems(), 1);
    EXPECT_TRUE (probe.instrumentBox().getItemText (0).endsWith (" - Tanvo Test Two Bus"));
    EXPECT_EQ (probe.instrumentBox().getSelectedId(), 1) << "without a saved instrument the first entry is chosen";
    EXPECT_FALSE (f.processor().getInstrumentHost().isInstrumentLoaded()) << "and nothing is loaded by itself";

    ASSERT_TRUE (f.loadThroughScreen (probe, "Tanvo Test Two Bus"));
    EXPECT_EQ (probe.status().getText(), "TANVO TEST TWO BUS LOADED");

    // SL1 takes the first output; every box offers NONE and both outputs.
    EXPECT_EQ (f.processor().routeBus[0], 0);
    EXPECT_EQ (probe.routeBox (0).getNumItems(), 3);
    EXPECT_EQ (probe.routeBox (0).getItemText (1), "MAIN  /  STEREO");
    EXPECT_EQ (probe.routeBox (0).getItemText (2), "OUTPUT 2  /  MONO");
    EXPECT_EQ (probe.routeBox (0).getSelectedId(), 2);

    // Routing a mono and a stereo output to further slots.
    probe.choose (probe.routeBox (1), 3);
    probe.choose (probe.routeBox (2), 2);
    EXPECT_EQ (f.processor().routeBus[1], 1);
    EXPECT_EQ (f.processor().routeChannelCount[1], 1);
    EXPECT_EQ (f.processor().routeBus[2], 0);
    EXPECT_EQ (f.processor().routeChannelCount[2], 2);
    probe.choose (probe.routeBox (2), 1);
    EXPECT_EQ (f.processor().routeBus[2], -1) << "NONE clears the route";

    probe.tick();
    EXPECT_EQ (probe.status().getText(), "TANVO TEST TWO BUS LOADED") << "the load's message stays a moment";
    EXPECT_TRUE (probe.startButton().isEnabled());

    // CANCEL puts the routes back as they were when the screen opened (no route, no samples).
    f.processor().setMatrixSize (7, 3);
    probe.screen.cancelAndClose();
    EXPECT_EQ (f.processor().routeBus[0], -1);
    EXPECT_EQ (f.processor().routeBus[1], -1);
    EXPECT_EQ (f.processor().getColumnCount(), 5);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) == nullptr; }));
}

TEST (SetupScreen, AtRestAfterKeyDetectionTheScreenAsksForNoRepaint)
{
    // Every part of the screen that asks for a repaint reaches the screen's own cached image:
    // with the detection done and nothing sounding, its ticks must ask for none.
    struct RepaintRequests final : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return areas.add (juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20)), true; }
        bool invalidate (const juce::Rectangle<int>& area) override { return areas.add (area), true; }
        void releaseResources() override {}
        juce::Array<juce::Rectangle<int>> areas;
    };

    SetupFixture f ({ "TanvoTestKeyMap" });
    ASSERT_TRUE (tanvo::test::loadAndWait (f.processor().getInstrumentHost(), tanvo::test::describeTestInstrument ("TanvoTestKeyMap")).ok);
    programKeyMap (f.processor());
    f.processor().routeInstrumentOutputToSlot (0, 0);
    auto probe = f.open();
    probe.press (probe.detectButton());
    ASSERT_TRUE (finishDetection (f.processor(), probe));

    for (int i = 0; i < 3; ++i)
        probe.tick();

    auto* requests = new RepaintRequests();
    probe.screen.setCachedComponentImage (requests);
    requests->areas.clear(); // the whole screen, for the image just set

    for (int i = 0; i < 12; ++i)
        probe.tick();

    juce::StringArray asked;

    for (const auto& area : requests->areas)
        asked.add (area.toString());

    EXPECT_TRUE (asked.isEmpty()) << asked.joinIntoString (" | ");
    probe.screen.setCachedComponentImage (nullptr);
}

TEST (SetupScreen, KeyDetectionMarksTheProgrammedKeysAndARefusalStaysReadable)
{
    SetupFixture f ({ "TanvoTestKeyMap" });
    ASSERT_TRUE (tanvo::test::loadAndWait (f.processor().getInstrumentHost(), tanvo::test::describeTestInstrument ("TanvoTestKeyMap")).ok);
    programKeyMap (f.processor());
    f.processor().routeInstrumentOutputToSlot (0, 0);
    auto probe = f.open();

    // Before any detection a clicked key gets no verdict on its audio; a click on empty screen
    // space goes back to the global view.
    probe.click (37);
    EXPECT_EQ (probe.summary (0).getText(), "NOT INCLUDED  /  GLOBAL VV / RR");
    EXPECT_EQ (probe.summary (1).getText(), "KEY MAP NOT ANALYSED");
    probe.screen.mouseDown (tanvo::test::mouseEventAt (probe.screen, { 3.0f, 3.0f }));
    ASSERT_FALSE (probe.editSelectedNotes());

    probe.press (probe.detectButton());
    EXPECT_EQ (probe.detectButton().getButtonText(), "STOP");
    ASSERT_TRUE (finishDetection (f.processor(), probe));
    probe.tick();

    EXPECT_EQ (probe.detectButton().getButtonText(), "DETECT KEYS");
    EXPECT_EQ (probe.status().getText(), "KEY DETECTION COMPLETE  /  3 NOTES PRODUCE AUDIO  /  VELOCITY FLOORS READY");
    EXPECT_EQ (probe.summary (0).getText(), "3 INCLUDED  /  3 DETECTED  /  0 MANUAL  /  0 EXCLUDED");

    for (int key = 30; key < 45; ++key)
        EXPECT_EQ (probe.keyboard().isKeyIncludedForDisplay (key), key == 36 || key == 38 || key == 40) << key;

    probe.click (37);
    EXPECT_EQ (probe.summary (0).getText(), "EXCLUDED BY DETECT  /  GLOBAL VV / RR");
    EXPECT_EQ (probe.summary (1).getText(), "NO AUDIO DETECTED");

    // A refusal the user causes now is not wiped by the completed map's text on the next tick.
    probe.choose (probe.modeBox(), 2);
    probe.click (38);
    probe.press (probe.startButton());
    EXPECT_EQ (probe.status().getText(), "ALTERNATE: SELECT 2 TO 12 NOTES");
    probe.tick();
    probe.tick();
    EXPECT_EQ (probe.status().getText(), "ALTERNATE: SELECT 2 TO 12 NOTES");
}

TEST (SetupScreen, StartFillsTheMatrixInSingleAndAlternateModes)
{
    SetupFixture f ({ "TanvoTestSine" });
    ASSERT_TRUE (tanvo::test::loadAndWait (f.processor().getInstrumentHost(), tanvo::test::describeTestInstrument ("TanvoTestSine")).ok);
    f.processor().routeInstrumentOutputToSlot (0, 0);

    {
        auto probe = f.open();
        probe.click (60);
        probe.choose (probe.renderBox(), 2);             // OFFLINE
        probe.screen.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &probe.screen, &probe.screen, juce::Time(), {}, juce::Time(), 1, false });
        EXPECT_FALSE (probe.editSelectedNotes()) << "a click on the screen goes back to GLOBAL";
        probe.click (60);

        for (int i = 0; i < 3; ++i)                      // 5 layers and 5 round robins down to 2 x 2
        {
            probe.press (probe.velocityMinus());
            probe.press (probe.roundRobinMinus());
        }

        probe.noteLength().setValue (100, juce::dontSendNotification);
        probe.triggerInterval().setValue (400, juce::dontSendNotification);
        EXPECT_EQ (f.processor().getColumnCount(), 2) << "the matrix follows the plan";
        EXPECT_EQ (f.processor().rows.load(), 2);
        probe.press (probe.startButton());
    }

    ASSERT_TRUE (finishRun (f.processor()));
    EXPECT_EQ (TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor), nullptr) << "a started run closes the screen";
    EXPECT_EQ (f.processor().getCaptureStatus().filledCells, 4);
    EXPECT_EQ (f.processor().getMidiSamplingSettings().midiNote, 60);

    // CANCEL after samples were recorded leaves the matrix size alone.
    {
        auto probe = f.open();
        probe.click (61);
        probe.press (probe.roundRobinPlus());
        probe.screen.cancelAndClose();
        EXPECT_EQ (f.processor().rows.load(), 2);
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) == nullptr; }));
    }

    // ALTERNATE over three keys uses the global settings with at least one round robin per key.
    // The matrix now holds samples, so START asks first; REPLACE starts the run.
    {
        auto probe = f.open();
        probe.choose (probe.modeBox(), 2);
        probe.click (60);
        probe.click (62, juce::ModifierKeys::ctrlModifier);
        probe.click (64, juce::ModifierKeys::ctrlModifier);
        EXPECT_FALSE (probe.editSelectedNotes()) << "ALTERNATE keeps the inspector on GLOBAL";

        for (int i = 0; i < 4; ++i)
        {
            probe.press (probe.velocityMinus());
            probe.press (probe.roundRobinMinus());
        }

        EXPECT_EQ (probe.plan().settings.velocityLayers, 2);
        EXPECT_EQ (probe.plan().settings.repetitions, 3);
        EXPECT_EQ (f.processor().getColumnCount(), 2) << "recorded samples keep the matrix size";
        probe.press (probe.startButton());
    }

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getMatrixReplaceDialog (*f.editor->editor) != nullptr; }));
    EXPECT_EQ (f.processor().countFilledCells(), 4) << "nothing replaced before the answer";
    TanvoEditorTestAccess::getMatrixReplaceDialog (*f.editor->editor)->getPrimaryButton().triggerClick();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return f.processor().offlineJobActive.load(); }));
    ASSERT_TRUE (tanvo::test::finishJob (f.processor()));

    const auto settings = f.processor().getMidiSamplingSettings();
    EXPECT_EQ (settings.midiNoteCount, 3);
    EXPECT_EQ (settings.repetitions, 3);
    EXPECT_EQ (f.processor().getCaptureStatus().filledCells, 2 * 3);
}

TEST (SetupScreen, ThePlanSurvivesOkAndReopening)
{
    SetupFixture f ({ "TanvoTestSine" });

    {
        auto probe = f.open();
        probe.click (50);
        probe.click (52, juce::ModifierKeys::ctrlModifier);
        probe.press (probe.includeButton());
        probe.press (probe.roundRobinPlus());
        EXPECT_EQ (probe.plan().notes[52].ownRR, 6);
        probe.choose (probe.modeBox(), 3);
        probe.press (probe.okButton());
    }

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) == nullptr; }));
    const auto stored = f.processor().getSamplingPlan();
    EXPECT_TRUE (stored.valid);
    EXPECT_EQ (stored.notes[50].include, 1);
    EXPECT_EQ (stored.notes[52].ownRR, 6);

    // Through the project's XML, as a saved session keeps it.
    const auto reread = SamplingPlan::fromXml (juce::parseXML (stored.createXml()->toString()).get());
    f.processor().setSamplingPlan (reread);

    auto probe = f.open();
    EXPECT_EQ (probe.plan().notes[52].ownRR, 6);
    EXPECT_EQ (probe.plan().notes[50].include, 1);
    EXPECT_EQ (probe.modeBox().getSelectedId(), 1) << "the mode list opens on SINGLE";
    EXPECT_FALSE (probe.editSelectedNotes());
    probe.click (52);
    EXPECT_TRUE (probe.summary (0).getText().startsWith ("MANUALLY INCLUDED  /  CUSTOM VV / RR"));
    EXPECT_TRUE (probe.selection().getText().startsWith ("E3 / 52"));

    // The keyboard's copy gesture gives the target the source's VV/RR, not its inclusion.
    probe.copyKey (52, 55);
    EXPECT_EQ (probe.status().getText(), "COPIED VV / RR TO G3");
    EXPECT_EQ (probe.plan().notes[55].ownRR, 6);
    EXPECT_EQ (probe.plan().notes[55].include, 0);
}

TEST (SetupScreen, OpeningWithoutKnownInstrumentsStartsAScan)
{
    SetupFixture f ({});
    auto probe = f.open();
    EXPECT_TRUE (f.processor().getInstrumentHost().isScanning()) << "the editor's or the screen's own";
    EXPECT_FALSE (probe.instrumentBox().isEnabled()) << "the list is locked while the scan runs";

    // The scan's worker here is /bin/false; once it ends the list is rebuilt and the line says so.
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { probe.tick(); return ! f.processor().getInstrumentHost().isScanning(); }, 60000));
    probe.tick();
    EXPECT_FALSE (probe.status().getText().startsWith ("SCANNING"));
    EXPECT_EQ (probe.instrumentBox().getNumItems(), 0);
}

TEST (SetupScreen, ASavedInstrumentIsLoadedOnceWithoutItsWindow)
{
    SetupFixture f ({ "TanvoTestKeyMap", "TanvoTestSine" });
    tanvo::test::saveSelectedInstrument (tanvo::test::describeTestInstrument ("TanvoTestSine"));

    auto probe = f.open();
    ASSERT_EQ (probe.instrumentBox().getNumItems(), 2);
    EXPECT_TRUE (probe.instrumentBox().getText().endsWith ("Tanvo Test Sine")) << "the saved entry is chosen, not the first";

    // Without a display an instrument window could not open: the reload asks for none.
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return f.processor().getInstrumentHost().isInstrumentLoaded(); }));
    EXPECT_EQ (f.processor().getInstrumentHost().getLoadedInstrumentName(), "Tanvo Test Sine");
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText() == "TANVO TEST SINE LOADED"; }));
}

// An instrument without an editor of its own loads as any other, also when chosen from the list,
// which asks for its window: the line says it is loaded, in the normal colour, and PLUGIN UI is lit
// only for an instrument that has an editor to show.
TEST (SetupScreen, AnInstrumentWithoutAnEditorReadsAsLoaded)
{
    const struct
    {
        const char* bundle;
        const char* loaded;
        bool hasEditor;
    } cases[] = {
        { "TanvoTestTwoBus", "TANVO TEST TWO BUS LOADED", false },
        { "TanvoTestSine", "TANVO TEST SINE LOADED", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        SetupFixture f ({ c.bundle });
        auto probe = f.open();

        // Without a display the sine's editor could not open: it is loaded without asking for it.
        if (c.hasEditor)
            probe.load();
        else
            probe.loadAndShowWindow();

        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return f.processor().getInstrumentHost().isInstrumentLoaded()
                                                                  && ! probe.status().getText().startsWith ("LOADING"); }));
        EXPECT_EQ (probe.status().getText(), c.loaded);
        EXPECT_FALSE (probe.statusIsError());
        probe.tick();
        EXPECT_EQ (probe.pluginUiButton().isEnabled(), c.hasEditor);
    }
}

// A New project made after the user chose an instrument (or after the screen posted its automatic
// reload) but before the load started, while LOADING is being painted, unloads that load too: it
// never lands in the new session, routed or not.
TEST (SetupScreen, ANewProjectBeforeTheLoadStartsUndoesIt)
{
    const auto sine = tanvo::test::describeTestInstrument ("TanvoTestSine");

    const struct
    {
        const char* name;
        bool automatic;
    } cases[] = { { "chosen by the user", false }, { "reloaded by itself", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SetupFixture f ({ "TanvoTestSine" });

        if (c.automatic)
            tanvo::test::saveSelectedInstrument (sine);

        auto probe = f.open();

        if (! c.automatic)
        {
            ASSERT_TRUE (probe.instrumentBox().getText().endsWith ("Tanvo Test Sine"));
            probe.load();
        }

        ASSERT_FALSE (f.editor->editor->hasUnsavedChanges()) << "the New project would ask first";
        f.editor->editor->newProject();

        auto& host = f.processor().getInstrumentHost();
        EXPECT_FALSE (tanvo::test::pumpMessagesUntil ([&] { return host.isInstrumentLoaded() || f.processor().routeBus[0] != -1; }, 3000))
            << host.getLoadedInstrumentName();
        EXPECT_TRUE (tanvo::readInstrumentReloadMarks().isEmpty());
    }
}

// Opened and left again with nothing changed (Esc, CANCEL, OK), over a project without takes,
// whose matrix size the screen puts back as it was, and over a 12 x 12 matrix of stems, whose
// stored plan (none yet) differs from the 12 x 12 plan the screen shows: the screen leaves the
// project unchanged, no unsaved mark.
TEST (SetupScreen, OpeningAndLeavingItLeavesTheProjectUnchanged)
{
    for (const auto filled : { false, true })
    {
        SCOPED_TRACE (filled ? "12 x 12 stems" : "no takes");
        SetupFixture f ({ "TanvoTestSine" });
        auto& editor = *f.editor->editor;

        if (filled)
        {
            tanvo::test::fillDrumMatrix (f.processor(), 12, 12, 2);
            editor.syncAfterSettingsApplied();
        }

        f.processor().setSourceMode (2);
        f.editor->runTimer (40.0); // the header follows the source

        // As a save leaves it.
        f.processor().storedStateSignature = editor.computeStateSignature();

        for (const juce::String leave : { "Esc", "CANCEL", "OK" })
        {
            SCOPED_TRACE (leave);
            editor.runSourceAction(); // the virtual instrument's action opens the screen
            auto* screen = TanvoEditorTestAccess::getVirtualInstrumentSetup (editor);
            ASSERT_NE (screen, nullptr);
            SetupScreenProbe probe { *screen };
            probe.tick();

            if (leave == "Esc")
                EXPECT_TRUE (screen->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            else
                (leave == "OK" ? probe.okButton() : probe.cancelButton()).triggerClick();

            ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (editor) == nullptr; }));
            EXPECT_FALSE (editor.hasUnsavedChanges());
        }

        // A change made on the screen is the project's, and OK keeps it.
        editor.runSourceAction();
        SetupScreenProbe probe { *TanvoEditorTestAccess::getVirtualInstrumentSetup (editor) };
        probe.tick();
        probe.click (50);
        probe.press (probe.includeButton());
        EXPECT_TRUE (probe.okButton().isEnabled());
        probe.press (probe.okButton());
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (editor) == nullptr; }));
        EXPECT_TRUE (editor.hasUnsavedChanges());
    }
}

// The menus of the low RENDER MODE and MODE lists draw their entries at the menus' full font size,
// as the routing lists' menus do, at 100 % and 200 %.
TEST (SetupScreen, ListMenusDrawTheirEntriesAtTheFullFontSize)
{
    for (const auto preset : { 0, 2 })
    {
        SCOPED_TRACE (preset == 0 ? "100 %" : "200 %");
        SetupFixture f ({ "TanvoTestSine" }, preset);
        auto probe = f.open();
        auto& look = probe.renderBox().getLookAndFeel();

        juce::Image roomy (juce::Image::ARGB, 400, 100, true);
        {
            juce::Graphics g (roomy);
            g.setColour (juce::Colours::white);
            g.setFont (look.getPopupMenuFont());
            g.drawText ("REALTIME", roomy.getBounds(), juce::Justification::centredLeft);
        }

        const auto fullSize = inkHeight (roomy);
        ASSERT_GT (fullSize, 6);
        EXPECT_EQ (menuEntryInkHeight (probe.renderBox(), "REALTIME"), fullSize) << "RENDER MODE";
        EXPECT_EQ (menuEntryInkHeight (probe.modeBox(), "REALTIME"), fullSize) << "MODE";
        EXPECT_EQ (menuEntryInkHeight (probe.routeBox (0), "REALTIME"), fullSize) << "routing";
    }
}
