#include "EditorPictureSupport.h"
#include "SetupScreenTestSupport.h"
#include "WindowInputSupport.h"
#include "support/XvfbSession.h"

// The setup screen in a real window on the private display, opened from the editor, with the
// instrument loaded through the list so that its own window opens beside it.
TEST (WindowSetupScreen, OpensOverTheEditorInAWindow)
{
    auto& screen = tanvo::test::XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the window system of this process started without a display";

    tanvo::test::SetupFixture f ({ "TanvoTestSine" });
    juce::DocumentWindow window ("Tanvo", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (f.editor->editor.get(), true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));

    auto probe = f.open();
    ASSERT_TRUE (probe.screen.hasKeyboardFocus (true) || probe.screen.isShowing());
    probe.loadAndShowWindow();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return f.processor().getInstrumentHost().isInstrumentLoaded(); }));
    tanvo::test::pumpMessagesFor (1500);
    probe.tick();
    f.editor->editor->toFront (true);
    window.toFront (true);
    tanvo::test::pumpMessagesFor (800);

    const auto shot = screen.takeScreenshot ("setup-screen");
    EXPECT_TRUE (shot.existsAsFile());

    f.processor().getInstrumentHost().hideInstrumentEditor();
    window.clearContentComponent();
}

namespace
{
/** The left button pressed at a point of the screen through the X server, as a user clicks it,
    with the named keys held. */
void clickOnScreen (const tanvo::test::XvfbSession& screen, juce::Point<int> at, const juce::StringArray& held = {})
{
    juce::StringArray arguments { "mousemove", "--sync", juce::String (at.x), juce::String (at.y) };

    for (const auto& key : held)
        arguments.addArray ({ "keydown", key });

    arguments.addArray ({ "click", "1" });

    for (const auto& key : held)
        arguments.addArray ({ "keyup", key });

    tanvo::test::TestProcess xdotool (juce::File ("/usr/bin/xdotool"), arguments, screen.environment(),
                                      juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
    EXPECT_EQ (xdotool.waitForExit (5000).value_or (-1), 0) << xdotool.readOutput();
}

/** The list box's menu once it has opened, else nothing. */
juce::Component* waitForOpenMenu()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    tanvo::test::pumpMessagesUntil ([&modal] { return modal.getNumModalComponents() > 0 && modal.getModalComponent (0)->isShowing(); }, 5000);
    tanvo::test::pumpMessagesFor (200);
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}

/** The list box's menu, opened with a click on the box; nothing when it did not open. */
juce::Component* openMenu (const tanvo::test::XvfbSession& screen, juce::ComboBox& box)
{
    clickOnScreen (screen, box.getScreenBounds().getCentre());
    return waitForOpenMenu();
}

/** A click on a point of the open menu, and the menu closed. */
void clickInMenu (const tanvo::test::XvfbSession& screen, juce::Point<int> at)
{
    clickOnScreen (screen, at);
    tanvo::test::pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000);
    tanvo::test::pumpMessagesFor (200);
}

/** A list box opened with a click on it, and the entry in the middle of its menu clicked. */
void chooseMiddleEntry (const tanvo::test::XvfbSession& screen, juce::ComboBox& box)
{
    auto* menu = openMenu (screen, box);
    ASSERT_NE (menu, nullptr) << "the list's menu did not open";
    clickInMenu (screen, menu->getScreenBounds().getCentre());
}

bool canClickOnScreen()
{
    return juce::File ("/usr/bin/xdotool").existsAsFile() && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}
} // namespace

// A first setup with one known instrument: the list shows it, nothing is loaded, and choosing
// that shown entry from the list's menu loads it.
TEST (WindowSetupScreen, TheOnlyListedInstrumentLoadsWhenChosen)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    tanvo::test::SetupFixture f ({ "TanvoTestSine" });
    tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo setup one instrument");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());

    auto probe = f.open();
    // A menu closes when its window loses the focus: the window has it first.
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen));
    ASSERT_EQ (probe.instrumentBox().getNumItems(), 1);
    EXPECT_TRUE (probe.instrumentBox().getText().endsWith ("Tanvo Test Sine")) << "shown before anything is loaded";
    ASSERT_FALSE (f.processor().getInstrumentHost().isInstrumentLoaded());
    EXPECT_FALSE (probe.startButton().isEnabled());

    chooseMiddleEntry (screen, probe.instrumentBox());
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return f.processor().getInstrumentHost().isInstrumentLoaded(); }));
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return ! probe.status().getText().startsWith ("LOADING"); }));
    EXPECT_EQ (f.processor().getInstrumentHost().getLoadedInstrumentName(), "Tanvo Test Sine");
    EXPECT_EQ (probe.status().getText(), "TANVO TEST SINE LOADED");
    EXPECT_TRUE (probe.pluginUiButton().isEnabled());
    f.processor().getInstrumentHost().hideInstrumentEditor();
    f.editor->editor->toFront (true);
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen)) << "the instrument's window kept the focus";
    screen.takeScreenshot ("setup-one-instrument-loaded", shown->requestedBounds());

    // Choosing it again once it is loaded loads nothing more.
    chooseMiddleEntry (screen, probe.instrumentBox());
    EXPECT_FALSE (probe.status().getText().startsWith ("LOADING"));
    f.processor().getInstrumentHost().hideInstrumentEditor();
}

// Keys chosen on the keyboard stay chosen when a list box is clicked: the click arrives from the
// list box's inner text, and START runs the keys the label names.
TEST (WindowSetupScreen, AListBoxClickKeepsTheChosenKeys)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    tanvo::test::SetupFixture f ({ "TanvoTestSine" });
    ASSERT_TRUE (tanvo::test::loadAndWait (f.processor().getInstrumentHost(), tanvo::test::describeTestInstrument ("TanvoTestSine")).ok);
    f.processor().routeInstrumentOutputToSlot (0, 0);
    tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo setup keys");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());

    auto probe = f.open();
    // A menu closes when its window loses the focus: the window has it first.
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen));
    auto& keyboard = probe.keyboard();

    for (const auto key : { 60, 62, 64 })
    {
        const auto r = keyboard.getRectangleForKey (key);
        clickOnScreen (screen, keyboard.localPointToGlobal (juce::Point<float> (r.getCentreX(), r.getBottom() - 6.0f)).roundToInt(), { "ctrl" });
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe, key] { return probe.selectedNotes()[key]; })) << key;
    }

    ASSERT_EQ (probe.selectedNotes().countNumberOfSetBits(), 3);
    ASSERT_TRUE (probe.selection().getText().contains ("3 SELECTED")) << probe.selection().getText();

    chooseMiddleEntry (screen, probe.modeBox());
    ASSERT_EQ (probe.modeBox().getSelectedId(), 2) << "ALTERNATE";
    EXPECT_EQ (probe.selectedNotes().countNumberOfSetBits(), 3);
    EXPECT_TRUE (probe.selection().getText().contains ("3 SELECTED")) << probe.selection().getText();
    screen.takeScreenshot ("setup-keys-alternate", shown->requestedBounds());

    // Small plan for a quick run: two layers and two round robins.
    for (int i = 0; i < 3; ++i)
    {
        probe.press (probe.velocityMinus());
        probe.press (probe.roundRobinMinus());
    }

    probe.noteLength().setValue (100, juce::dontSendNotification);
    probe.triggerInterval().setValue (400, juce::dontSendNotification);
    // START is refused with a message on the screen's line, or the run starts and the screen closes.
    const juce::Component::SafePointer<juce::Component> open (&probe.screen);
    auto& status = probe.status();
    const auto statusBefore = status.getText();
    clickOnScreen (screen, probe.startButton().getScreenBounds().getCentre());
    // The click reaches the window through the X server: on a busy machine that takes a while.
    tanvo::test::pumpMessagesUntil ([&] { return open == nullptr || status.getText() != statusBefore; }, 10000);

    if (open != nullptr)
        FAIL() << status.getText();

    ASSERT_TRUE (tanvo::test::finishRun (f.processor()));
    EXPECT_EQ (f.processor().getMidiSamplingSettings().midiNoteCount, 3);
}

// Opened while the start-up scan runs, the screen follows the scan and then shows how it ended.
TEST (WindowSetupScreen, OpenedDuringTheStartUpScanItShowsTheScansResult)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        tanvo::test::SetupFixture f ({ "TanvoTestSine" }, preset);

        // A bundle in the user's folder whose scan fails, as a broken one would, once the test lets
        // it: its worker waits for the gate file, so the scan runs until the screen has shown it.
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        ASSERT_TRUE (home.getChildFile (".vst3/Slow Kit " + percent + ".vst3").createDirectory());
        const auto gate = home.getChildFile ("scan-gate-" + percent);
        const auto worker = home.getChildFile ("slow-worker.sh");
        ASSERT_TRUE (worker.replaceWithText ("#!/bin/sh\nwhile [ ! -e '" + gate.getFullPathName() + "' ]; do sleep 0.05; done\nexit 1\n",
                                             false, false, "\n"));
        ASSERT_TRUE (worker.setExecutePermission (true));
        auto& host = f.processor().getInstrumentHost();
        host.setScanOptions ({ worker });
        host.startScan ({});   // the editor's start-up scan reports to no one
        ASSERT_TRUE (host.isScanning());

        tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo setup scan " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());
        auto probe = f.open();
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText().startsWith ("SCANNING"); }));

        ASSERT_TRUE (gate.create());
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&host] { return ! host.isScanning(); }, 30000));
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return ! probe.status().getText().startsWith ("SCANNING"); }))
            << probe.status().getText();
        EXPECT_TRUE (probe.status().getText().startsWith ("FOUND 1 VST3 INSTRUMENTS")) << probe.status().getText();
        EXPECT_EQ (probe.instrumentBox().getNumItems(), 1);

        // The result stays; later ticks do not put the scan's text back.
        probe.tick();
        probe.tick();
        EXPECT_TRUE (probe.status().getText().startsWith ("FOUND 1 VST3 INSTRUMENTS")) << probe.status().getText();
        screen.takeScreenshot ("setup-scan-result-" + percent, shown->requestedBounds());
    }
}

// The RENDER MODE and MODE lists, low as they are, open menus whose entries are tall enough for the
// menu's font at 100 % and 200 %; REALTIME chosen from the render menu shows in the sampling
// summary at once.
TEST (WindowSetupScreen, TheRenderAndModeMenusAreReadableAndTheSummaryNamesTheRenderMode)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        tanvo::test::SetupFixture f ({ "TanvoTestSine" }, preset);
        tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo setup menus " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        auto probe = f.open();
        // A menu closes when its window loses the focus: the window has it first.
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen));
        ASSERT_TRUE (probe.summary (2).getText().endsWith ("  /  AUTO OFFLINE")) << probe.summary (2).getText();
        const auto fontHeight = probe.renderBox().getLookAndFeel().getPopupMenuFont().getHeight();

        const struct
        {
            juce::ComboBox& box;
            const char* name;
            int entry; // clicked to close the menu
        } lists[] = { { probe.renderBox(), "render", 2 }, { probe.modeBox(), "mode", 0 } };

        for (const auto& list : lists)
        {
            auto* menu = openMenu (screen, list.box);
            ASSERT_NE (menu, nullptr) << list.name;
            ASSERT_EQ (menu->getNumChildComponents(), 3) << list.name;

            // JUCE fits an entry's text into its height less two pixels, divided by 1.3.
            for (auto* entry : menu->getChildren())
                EXPECT_GE ((float) (entry->getHeight() - 2) / 1.3f, fontHeight) << list.name << " entry height " << entry->getHeight();

            screen.takeScreenshot ("setup-" + juce::String (list.name) + "-menu-" + percent,
                                   shown->requestedBounds().getUnion (menu->getScreenBounds()));
            clickInMenu (screen, menu->getChildComponent (list.entry)->getScreenBounds().getCentre());
        }

        ASSERT_EQ (probe.renderBox().getSelectedId(), 3) << "REALTIME";
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.summary (2).getText().endsWith ("  /  REALTIME"); }))
            << probe.summary (2).getText();
        EXPECT_EQ (probe.modeBox().getSelectedId(), 1) << "SINGLE";
    }
}
