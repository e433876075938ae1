#include "EditorPictureSupport.h"
#include "SetupScreenTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"
#include "editor/frame/PollTimerDuties.h"
#include "app/PluginHolderStart.h"
#include "platform/SettingsFiles.h"
#include "processor/SyntheticMatrix.h"
#include "support/ScratchFolder.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/X11Pixels.h"
#include "support/XvfbSession.h"

#include <atomic>
#include <thread>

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
/** Input through the X server, as a user gives it. */
void runXdotool (const tanvo::test::XvfbSession& screen, const juce::StringArray& arguments)
{
    tanvo::test::TestProcess xdotool (juce::File ("/usr/bin/xdotool"), arguments, screen.environment(),
                                      juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
    EXPECT_EQ (xdotool.waitForExit (tanvo::test::toolPatience).value_or (-1), 0) << xdotool.readOutput();
}

/** The left button pressed at a point of the screen, with the named keys held. */
void clickOnScreen (const tanvo::test::XvfbSession& screen, juce::Point<int> at, const juce::StringArray& held = {})
{
    juce::StringArray arguments { "mousemove", "--sync", juce::String (at.x), juce::String (at.y) };

    for (const auto& key : held)
        arguments.addArray ({ "keydown", key });

    arguments.addArray ({ "click", "1" });

    for (const auto& key : held)
        arguments.addArray ({ "keyup", key });

    runXdotool (screen, arguments);
}

/** A key pressed and released on the window that has the focus ("Escape", "x"). */
void pressKeyOnScreen (const tanvo::test::XvfbSession& screen, const juce::String& key)
{
    runXdotool (screen, { "key", key });
}

/** The list box's menu once it has opened, nothing when it did not open or closed again once the
    program had handled all that came before (a window manager's late move of the window takes a
    menu down). It is returned once it takes clicks: a menu ignores a release in its first 250 ms,
    which would be the end of the click that opened it. */
juce::Component* waitForOpenMenu (const tanvo::test::XvfbSession& screen)
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    if (! tanvo::test::pumpMessagesUntil ([&modal] { return modal.getNumModalComponents() > 0 && modal.getModalComponent (0)->isShowing(); }))
        return nullptr;

    const auto takesClicksAfter = juce::Time::getMillisecondCounter() + 250;
    EXPECT_TRUE (tanvo::test::settleWindows (screen)) << "the window manager did not answer";
    tanvo::test::pumpMessagesUntil ([takesClicksAfter] { return juce::Time::getMillisecondCounter() > takesClicksAfter; });
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}

/** The list box's menu, opened with a click on the box; nothing when it did not open. A menu
    closes when its window loses the focus, and on a busy machine the window manager can hand the
    focus on late (from a window hidden just before), taking the menu down as it opens: the box's
    window is then given the focus again and the click made anew, twice at most. */
juce::Component* openMenu (tanvo::test::XvfbSession& screen, juce::ComboBox& box)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (attempt > 0 && ! tanvo::test::focusWindowOf (screen, box))
            return nullptr;

        clickOnScreen (screen, box.getScreenBounds().getCentre());

        if (auto* menu = waitForOpenMenu (screen))
            return menu;
    }

    return nullptr;
}

/** A click on a point of the open menu, the menu closed and what the choice posted handled. */
void clickInMenu (const tanvo::test::XvfbSession& screen, juce::Point<int> at)
{
    clickOnScreen (screen, at);
    tanvo::test::pumpMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    EXPECT_TRUE (tanvo::test::settleWindows (screen)) << "the window manager did not answer";
}

/** A list box opened with a click on it, and the entry in the middle of its menu clicked. */
void chooseMiddleEntry (tanvo::test::XvfbSession& screen, juce::ComboBox& box)
{
    auto* menu = openMenu (screen, box);
    ASSERT_NE (menu, nullptr) << "the list's menu did not open";
    clickInMenu (screen, menu->getScreenBounds().getCentre());
}

/** A list box opened with a click on it, and its entry whose text ends with `text` clicked: the
    menu's entries are its children, in the list's order. */
void chooseEntry (tanvo::test::XvfbSession& screen, juce::ComboBox& box, const juce::String& text)
{
    int index = -1;

    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i).endsWith (text))
            index = i;

    ASSERT_GE (index, 0) << "no entry " << text;
    auto* menu = openMenu (screen, box);
    ASSERT_NE (menu, nullptr) << "the list's menu did not open";
    ASSERT_GT (menu->getNumChildComponents(), index);
    clickInMenu (screen, menu->getChildComponent (index)->getScreenBounds().getCentre());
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

// After a run in which another instrument was chosen, a project whose instrument is the sine is
// opened (as a start with that project opens it) and the setup screen shown: the list names the
// sine, which is loaded, not the last choice. A choice that does not load leaves the list naming
// the instrument still loaded.
TEST (WindowSetupScreen, TheListNamesTheLoadedInstrumentRatherThanTheLastChoice)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    const auto instruments = tanvo::test::describeTestInstruments ({ "TanvoTestNoMidi", "TanvoTestSine", "TanvoTestTwoBus" });
    const auto& sine = instruments[1];
    tanvo::test::SetupFixture f (instruments);
    tanvo::test::saveSelectedInstrument (instruments[2]);

    juce::XmlElement editorState ("EDITOR");
    auto* stored = editorState.createNewChildElement ("INSTRUMENT");
    stored->setAttribute ("identifier", sine.createIdentifierString());
    stored->setAttribute ("name", sine.name);
    const auto project = tanvo::test::makeScratchFolder ("loaded-instrument").getChildFile ("sine.tanvo");
    juce::String message;
    ASSERT_TRUE (tanvo::test::saveSmallMatrixProject (project, editorState, message)) << message;

    tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo setup loaded instrument");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());
    auto& host = f.processor().getInstrumentHost();
    f.editor->editor->openProject (project);
    ASSERT_TRUE (f.editor->runTimerUntil ([&] { return ! f.editor->editor->isOperationRunning() && host.isInstrumentLoaded(); }, 60000))
        << f.editor->editor->statusMessage.getText();
    ASSERT_EQ (host.getLoadedInstrumentName(), "Tanvo Test Sine");

    auto probe = f.open();
    // A menu closes when its window loses the focus: the window has it first.
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen));
    EXPECT_TRUE (probe.instrumentBox().getText().endsWith ("Tanvo Test Sine")) << probe.instrumentBox().getText();

    chooseEntry (screen, probe.instrumentBox(), "Tanvo Test No MIDI");
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText() == "THE SELECTED INSTRUMENT DOES NOT ACCEPT MIDI"; }))
        << probe.status().getText();
    EXPECT_EQ (host.getLoadedInstrumentName(), "Tanvo Test Sine");
    EXPECT_TRUE (probe.instrumentBox().getText().endsWith ("Tanvo Test Sine")) << probe.instrumentBox().getText();
    screen.takeScreenshot ("setup-loaded-instrument-named", shown->requestedBounds());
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

namespace
{
/** The pixels of the component as the X server shows them in its window now, without asking the
    program to paint anything. */
std::vector<std::uint32_t> shownPixels (const tanvo::test::XvfbSession& screen, juce::Component& component)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return {};

    const auto area = peer->getComponent().getLocalArea (&component, component.getLocalBounds());
    return tanvo::test::readWindowPixels (screen.getDisplayName().toRawUTF8(), (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                          area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

/** How many pixels show the status line's normal text (cyan) and its error text (orange). */
struct StatusInks
{
    int normal = 0, error = 0;
};

StatusInks countStatusInks (const std::vector<std::uint32_t>& pixels)
{
    StatusInks inks;

    for (const auto rgb : pixels)
    {
        const int r = (int) ((rgb >> 16) & 0xff), b = (int) (rgb & 0xff);
        inks.normal += b > r + 60 ? 1 : 0;
        inks.error += r > 120 && r > b + 60 ? 1 : 0;
    }

    return inks;
}

/** Normal text, and no error, on the line: LOADING in place of the error. */
bool showsLoadingInPlaceOfTheError (const StatusInks& inks)
{
    return inks.normal > 20 && inks.error == 0;
}

/** The setup screen in a window, offering the instrument without MIDI and the slow one (loading it
    waits for the gates the environment names), with the error of a load of the first on its
    status line. */
struct SlowInstrumentScreen
{
    explicit SlowInstrumentScreen (tanvo::test::XvfbSession& s)
        : screen (s),
          fixture ({ tanvo::test::describeTestInstrument ("TanvoTestNoMidi"), tanvo::test::describeSlowTestInstrument() }),
          window (*fixture.editor->editor, "Tanvo setup slow instrument"),
          shown (window.waitUntilShown (screen))
    {
    }

    /** The error of the failed load on the screen, false when it did not get there. */
    bool showFailedLoad()
    {
        // A menu closes when its window loses the focus: the window has it first.
        if (! tanvo::test::focusWindowOf (screen, probe.screen))
            return false;

        chooseEntry (screen, probe.instrumentBox(), "Tanvo Test No MIDI");
        return tanvo::test::pumpMessagesUntil ([this] { return probe.status().getText() == "THE SELECTED INSTRUMENT DOES NOT ACCEPT MIDI"; })
               && tanvo::test::pumpMessagesUntil ([this] { return countStatusInks (shownPixels (screen, probe.status())).error > 20; });
    }

    tanvo::VirtualInstrumentHost& host() { return fixture.processor().getInstrumentHost(); }

    tanvo::test::XvfbSession& screen;
    tanvo::test::SetupFixture fixture;
    tanvo::test::EditorWindow window;
    std::optional<tanvo::test::WindowInfo> shown;
    SetupScreenProbe probe { fixture.open() };
};

juce::File newGateFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {});
}
} // namespace

// An instrument without an editor of its own, chosen from the list (which asks for its window),
// at 100 % and 200 %: the line says it is loaded in its normal colour, and PLUGIN UI stays dimmed.
TEST (WindowSetupScreen, AnInstrumentWithoutAnEditorReadsAsLoaded)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    for (const int uiScale : { 0, 2 })
    {
        SCOPED_TRACE (uiScale);
        tanvo::test::SetupFixture f ({ "TanvoTestTwoBus" }, uiScale);
        tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo setup no editor " + juce::String (uiScale));
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        auto probe = f.open();
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen));
        chooseMiddleEntry (screen, probe.instrumentBox());
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return f.processor().getInstrumentHost().isInstrumentLoaded()
                                                                  && ! probe.status().getText().startsWith ("LOADING"); }));
        EXPECT_EQ (probe.status().getText(), "TANVO TEST TWO BUS LOADED");
        // LOADING has the same ink as LOADED: the line on the screen must be the one the editor
        // now paints before its ink says anything.
        auto& editor = *f.editor->editor;
        const auto statusArea = editor.getLocalArea (&probe.status(), probe.status().getLocalBounds());
        std::vector<std::uint32_t> onScreen;
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] {
            onScreen = shownPixels (screen, probe.status());
            return onScreen == tanvo::test::rgbOf (editor.createComponentSnapshot (statusArea, true, 1.0f));
        })) << "the status line on the screen is not the one the editor paints";
        const auto inks = countStatusInks (onScreen);
        EXPECT_TRUE (inks.normal > 20 && inks.error == 0) << inks.normal << " normal and " << inks.error << " error pixels";
        EXPECT_FALSE (probe.pluginUiButton().isEnabled());
        screen.takeScreenshot ("setup-no-editor-loaded-" + juce::String (uiScale), shown->requestedBounds());
    }
}

// The saved instrument, reloaded by the screen itself, comes with its route. CANCEL or Esc after
// the reload has landed undo only what the user changed on the screen since: the instrument stays
// with its route, and the screen opened again shows it routed and ready to START.
TEST (WindowSetupScreen, LeavingAfterTheAutomaticReloadKeepsTheInstrumentWithItsRoute)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    const struct
    {
        const char* name;
        std::function<void (const tanvo::test::XvfbSession&, SetupScreenProbe&)> leave;
    } leavings[] = {
        { "Esc", [] (const tanvo::test::XvfbSession& s, SetupScreenProbe&) { pressKeyOnScreen (s, "Escape"); } },
        { "CANCEL", [] (const tanvo::test::XvfbSession& s, SetupScreenProbe& probe) { clickOnScreen (s, probe.cancelButton().getScreenBounds().getCentre()); } },
    };

    for (const auto& leaving : leavings)
    {
        SCOPED_TRACE (leaving.name);
        tanvo::test::SetupFixture f ({ "TanvoTestTwoBus" });
        tanvo::test::saveSelectedInstrument (tanvo::test::describeTestInstrument ("TanvoTestTwoBus"));
        tanvo::test::EditorWindow window (*f.editor->editor, juce::String ("Tanvo setup reload routes ") + leaving.name);
        ASSERT_TRUE (window.waitUntilShown (screen).has_value());
        auto& p = f.processor();

        {
            auto probe = f.open();
            ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&probe] { return probe.status().getText() == "TANVO TEST TWO BUS LOADED"; }))
                << probe.status().getText();
            ASSERT_EQ (p.routeBus[0], 0) << "SL1 takes the first output";

            // The user's own change on the screen, which leaving undoes.
            probe.choose (probe.routeBox (1), 3);
            ASSERT_EQ (p.routeBus[1], 1);

            ASSERT_TRUE (tanvo::test::focusWindowOf (screen, probe.screen));
            leaving.leave (screen, probe);
            ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*f.editor->editor) == nullptr; }))
                << "the screen stayed";
        }

        EXPECT_TRUE (p.getInstrumentHost().isInstrumentLoaded());
        EXPECT_EQ (p.routeBus[0], 0) << "the reloaded instrument lost its route";
        EXPECT_EQ (p.routeBus[1], -1) << "the user's change stayed";

        auto again = f.open();
        again.tick();
        EXPECT_EQ (again.status().getText(), "TANVO TEST TWO BUS  /  1 OUTPUTS ROUTED");
        EXPECT_EQ (again.routeBox (0).getSelectedId(), 2) << again.routeBox (0).getText();
        EXPECT_TRUE (again.startButton().isEnabled());
        again.screen.cancelAndClose();
    }
}

// An instrument whose binary takes long to load: chosen from the list, it puts LOADING on the
// screen in place of the last load's error while it still loads, and the window answers meanwhile.
TEST (WindowSetupScreen, ASlowlyLoadingBinaryShowsLoadingAndTheWindowAnswers)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    const auto gate = newGateFile ("slow-binary-gate");
    const tanvo::test::ScopedEnvironmentVariable gated ("TANVO_TEST_INSTRUMENT_LOAD_GATE", gate.getFullPathName().toStdString());
    SlowInstrumentScreen s (screen);
    ASSERT_TRUE (s.shown.has_value());
    ASSERT_TRUE (s.showFailedLoad()) << s.probe.status().getText();

    chooseEntry (screen, s.probe.instrumentBox(), "Tanvo Test Slow");
    StatusInks inks;
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&]
    {
        inks = countStatusInks (shownPixels (screen, s.probe.status()));
        return showsLoadingInPlaceOfTheError (inks);
    })) << "LOADING never replaced the error on the screen: " << inks.normal << " normal and " << inks.error << " error pixels";
    EXPECT_EQ (s.probe.status().getText(), "LOADING TANVO TEST SLOW");
    ASSERT_FALSE (s.host().isInstrumentLoaded()) << "loaded through a closed gate";
    screen.takeScreenshot ("setup-slow-instrument-loading", s.shown->requestedBounds());

    // The message thread keeps delivering while the binary loads.
    bool answered = false;
    juce::MessageManager::callAsync ([&answered] { answered = true; });
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&answered] { return answered; }));
    EXPECT_FALSE (s.host().isInstrumentLoaded());

    ASSERT_TRUE (gate.create());
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&s] { return s.host().isInstrumentLoaded(); }, 60000));
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&s] { return s.probe.status().getText() == "TANVO TEST SLOW LOADED"; }))
        << s.probe.status().getText();
    s.host().hideInstrumentEditor();
    gate.deleteFile();
}

// An instrument whose instance takes long to make, which the host does on the message thread:
// LOADING is on the screen, in place of the last load's error, before the message thread is held.
// A watcher thread reads the window from the X server and opens the gate once it sees LOADING
// (or gives up and opens it anyway).
TEST (WindowSetupScreen, ASlowlyMadeInstanceShowsLoadingBeforeItHoldsTheWindow)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    const auto gate = newGateFile ("slow-instance-gate");
    const tanvo::test::ScopedEnvironmentVariable gated ("TANVO_TEST_INSTRUMENT_CREATE_GATE", gate.getFullPathName().toStdString());
    SlowInstrumentScreen s (screen);
    ASSERT_TRUE (s.shown.has_value());
    ASSERT_TRUE (s.showFailedLoad()) << s.probe.status().getText();

    auto* peer = s.probe.status().getPeer();
    ASSERT_NE (peer, nullptr);
    const auto windowId = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto line = peer->getComponent().getLocalArea (&s.probe.status(), s.probe.status().getLocalBounds());
    const auto display = screen.getDisplayName().toStdString();
    std::atomic<bool> sawLoading { false };

    std::thread watcher ([&]
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;

        while (juce::Time::getMillisecondCounter() < giveUp)
        {
            const auto pixels = tanvo::test::readWindowPixels (display.c_str(), windowId, line.getX(), line.getY(), line.getWidth(), line.getHeight());

            if (showsLoadingInPlaceOfTheError (countStatusInks (pixels)))
            {
                sawLoading = true;
                break;
            }

            juce::Thread::sleep (5);
        }

        gate.create();
    });

    chooseEntry (screen, s.probe.instrumentBox(), "Tanvo Test Slow");
    const auto loaded = tanvo::test::pumpMessagesUntil ([&s] { return s.host().isInstrumentLoaded(); }, 90000);
    watcher.join();
    ASSERT_TRUE (loaded);
    EXPECT_TRUE (sawLoading) << "the window was held before LOADING reached the screen";
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&s] { return s.probe.status().getText() == "TANVO TEST SLOW LOADED"; }))
        << s.probe.status().getText();
    s.host().hideInstrumentEditor();
    gate.deleteFile();
}


// While an instrument's binary loads (its start-up code holding the dynamic loader's lock), the
// program's check for new MIDI inputs, which loads ALSA's libraries, waits: the window takes a
// key at once, and CANCEL or Esc close the screen before the binary has loaded. The instrument
// never arrives: nothing is loaded or routed once the binary is back, and the binary goes again.
TEST (WindowSetupScreen, TheWindowAnswersWhileABinaryLoadsAndALoadLeftBehindNeverArrives)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    // An ALSA whose MIDI sequencer is a library of its own, as on a desktop, and the program's
    // holder, which looks for new MIDI inputs every half second.
    const auto alsaConfig = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("alsa", ".conf");
    ASSERT_TRUE (alsaConfig.replaceWithText ("pcm.tanvo_null { type null }\nseq.default { type hw }\n"));
    const tanvo::test::ScopedEnvironmentVariable alsa ("ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toStdString());
    tanvo::SharedPropertiesFile settings (tanvo::getApplicationSettingsFile(), tanvo::makeApplicationSettingsOptions());
    const auto holder = tanvo::createPluginHolderWithoutDevice (settings);
    auto* programHolder = dynamic_cast<tanvo::ProgramPluginHolder*> (holder.get());
    ASSERT_NE (programHolder, nullptr);

    const struct
    {
        const char* name;
        std::function<void (const tanvo::test::XvfbSession&, SetupScreenProbe&)> leave;
    } leavings[] = {
        { "Esc", [] (const tanvo::test::XvfbSession& s, SetupScreenProbe&) { pressKeyOnScreen (s, "Escape"); } },
        { "CANCEL", [] (const tanvo::test::XvfbSession& s, SetupScreenProbe& probe)
          { clickOnScreen (s, probe.cancelButton().getScreenBounds().getCentre()); } },
    };

    for (const auto& leaving : leavings)
    {
        SCOPED_TRACE (leaving.name);
        const tanvo::test::SlowBinaryGate gate;
        SlowInstrumentScreen s (screen);
        ASSERT_TRUE (s.shown.has_value());
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, s.probe.screen));

        chooseEntry (screen, s.probe.instrumentBox(), "Tanvo Test Slow");
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&s] { return s.probe.status().getText() == "LOADING TANVO TEST SLOW"; }));
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([] { return tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }));

        // A check for MIDI inputs came while the binary loads, and did not hold the window.
        const auto deferred = programHolder->getDeferredMidiChecks();
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return programHolder->getDeferredMidiChecks() > deferred; }));
        ASSERT_TRUE (tanvo::test::focusWindowOf (screen, s.probe.screen));

        const auto octave = s.probe.keyboard().getComputerKeyboardOctave();
        pressKeyOnScreen (screen, octave < 9 ? "x" : "z");
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return s.probe.keyboard().getComputerKeyboardOctave() != octave; }))
            << "the key was not taken";

        leaving.leave (screen, s.probe);
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&s] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (*s.fixture.editor->editor) == nullptr; }))
            << "the screen stayed";
        ASSERT_TRUE (tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow")) << "the binary ended its loading before the screen closed";

        gate.open();
        EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([] { return ! tanvo::test::isInstrumentBinaryMapped ("TanvoTestSlow"); }, 60000))
            << "the binary stayed loaded";
        tanvo::test::pumpMessagesUntil ([] { return ! tanvo::VirtualInstrumentHost::isBinaryLoaderBusy(); });
        EXPECT_FALSE (s.host().isInstrumentLoaded()) << s.host().getLoadedInstrumentName();
        EXPECT_EQ (s.fixture.processor().routeBus[0], -1);
    }
}

namespace
{
/** The setup screen in a shown window that has the focus, with the bundle's instrument loaded and
    the hold of the status line's messages on the test's clock. */
struct LoadedSetupWindow
{
    LoadedSetupWindow (tanvo::test::XvfbSession& s, const char* bundle, const char* title)
        : screen (s),
          fixture ({ bundle }),
          loaded (tanvo::test::loadAndWait (host(), tanvo::test::describeTestInstrument (bundle)).ok),
          window (*fixture.editor->editor, title),
          shown (window.waitUntilShown (screen)),
          probe (fixture.open()),
          focused (tanvo::test::focusWindowOf (screen, probe.screen))
    {
        probe.setStatusClock ([this] { return nowMs; });
    }

    ~LoadedSetupWindow() { host().hideInstrumentEditor(); }

    bool ready() const { return loaded && shown.has_value() && focused; }
    tanvo::VirtualInstrumentHost& host() { return fixture.processor().getInstrumentHost(); }

    /** A new bundle for the next scans, whose worker waits for the returned gate file and then
        fails, as a broken bundle would; nothing when it could not be made. */
    juce::File gateScansOfANewBundle (const char* name)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto gate = newGateFile ("scan-gate");
        const auto worker = home.getChildFile ("gated-worker.sh");

        if (! home.getChildFile (".vst3").getChildFile (name).createDirectory()
            || ! worker.replaceWithText ("#!/bin/sh\nwhile [ ! -e '" + gate.getFullPathName() + "' ]; do sleep 0.05; done\nexit 1\n",
                                         false, false, "\n")
            || ! worker.setExecutePermission (true))
            return {};

        host().setScanOptions ({ worker });
        return gate;
    }

    tanvo::test::XvfbSession& screen;
    tanvo::test::SetupFixture fixture;
    const bool loaded;
    tanvo::test::EditorWindow window;
    const std::optional<tanvo::test::WindowInfo> shown;
    SetupScreenProbe probe;
    const bool focused;
    double nowMs = 0.0;
};
} // namespace

// RESCAN pressed after a key detection: the scan's own text stays on the line while it runs (the
// detection's completion, a resting text, does not take it back), and its result stays after it
// until the user does something else on the screen.
TEST (WindowSetupScreen, RescanShowsTheScanWhileItRunsAndItsResultUntilTheUserActs)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    LoadedSetupWindow s (screen, "TanvoTestKeyMap", "Tanvo setup rescan");
    ASSERT_TRUE (s.ready());
    auto& f = s.fixture;
    auto& host = s.host();
    auto& probe = s.probe;
    f.processor().routeInstrumentOutputToSlot (0, 0);

    probe.press (probe.detectButton());
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&f] {
        f.processor().pollVirtualInstrumentJob();
        return ! f.processor().getKeyMap().running && ! f.processor().keyDetectionRunning.load();
    },
                                                 120000));
    const juce::String detected ("KEY DETECTION COMPLETE");
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return probe.status().getText().startsWith (detected); }))
        << probe.status().getText();

    const auto gate = s.gateScansOfANewBundle ("New Kit.vst3");
    ASSERT_NE (gate, juce::File());

    clickOnScreen (screen, probe.rescanButton().getScreenBounds().getCentre());
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&host] { return host.isScanning(); }));

    // Tick after tick while it scans, the line names the scan, on the screen too: none of the
    // detection's normal ink.
    for (int tick = 0; tick < 3; ++tick)
    {
        probe.tick();
        EXPECT_TRUE (probe.status().getText().startsWith ("SCANNING")) << probe.status().getText();
    }

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return countStatusInks (shownPixels (screen, probe.status())).normal == 0; }))
        << "the detection's text is still on the screen";
    EXPECT_TRUE (probe.status().getText().startsWith ("SCANNING")) << probe.status().getText();
    EXPECT_FALSE (probe.okButton().isEnabled());
    screen.takeScreenshot ("setup-rescan-scanning", s.shown->requestedBounds());

    ASSERT_TRUE (gate.create());
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&host] { return ! host.isScanning(); }, 30000));
    gate.deleteFile();
    const juce::String found ("FOUND 1 VST3 INSTRUMENTS");
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return probe.status().getText().startsWith (found); }))
        << probe.status().getText();

    // It outlasts the few seconds an action's message has, the screen's own timer ticking.
    s.nowMs += tanvo::editor::instrument::actionMessageHoldMs + 500.0;
    probe.tick();
    EXPECT_TRUE (probe.status().getText().startsWith (found)) << probe.status().getText();
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return countStatusInks (shownPixels (screen, probe.status())).normal > 20; }))
        << "the result is not on the screen";
    screen.takeScreenshot ("setup-rescan-result", s.shown->requestedBounds());

    // A click on the screen's title: the user has moved on, and the line rests again.
    clickOnScreen (screen, probe.screen.getScreenBounds().getTopLeft() + juce::Point<int> (40, 22));
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] {
        probe.tick();
        return probe.status().getText().startsWith (detected);
    })) << probe.status().getText();
}

// A scan started by the program (as at its start) runs while the user plays a key the audio
// device refuses: the refusal stays on the line for its few seconds, over the scan's text, and
// the scan's text comes back after them while it still runs.
TEST (WindowSetupScreen, AMessageOfTheUsersActionKeepsItsFewSecondsWhileAScanRuns)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    LoadedSetupWindow s (screen, "TanvoTestSine", "Tanvo setup message during a scan");
    ASSERT_TRUE (s.ready());
    auto& host = s.host();
    auto& probe = s.probe;

    // The device has gone: an audition is refused.
    s.fixture.processor().releaseResources();

    const auto gate = s.gateScansOfANewBundle ("Other Kit.vst3");
    ASSERT_NE (gate, juce::File());
    host.startScan ({});
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return probe.status().getText().startsWith ("SCANNING"); }))
        << probe.status().getText();

    // A key of the computer's keyboard plays a note.
    pressKeyOnScreen (screen, "a");
    const juce::String refusal ("AUDIO DEVICE IS UNAVAILABLE");
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return probe.status().getText() == refusal; })) << probe.status().getText();

    s.nowMs += tanvo::editor::instrument::actionMessageHoldMs - 1.0;
    probe.tick();
    EXPECT_EQ (probe.status().getText(), refusal);
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return countStatusInks (shownPixels (screen, probe.status())).error > 20; }))
        << "the refusal is not on the screen";
    EXPECT_EQ (probe.status().getText(), refusal) << "the screen's own timer took it";
    ASSERT_TRUE (host.isScanning());

    s.nowMs += 1.0;
    probe.tick();
    EXPECT_TRUE (probe.status().getText().startsWith ("SCANNING")) << probe.status().getText();

    ASSERT_TRUE (gate.create());
    EXPECT_TRUE (tanvo::test::pumpMessagesUntil ([&host] { return ! host.isScanning(); }, 30000));
    gate.deleteFile();
}

// A saved 12 x 12 project of stems on INSTR: the setup screen opened and left with OK, nothing
// changed on it, keeps the project saved (no "*" on the caption, nothing for a quit to ask).
TEST (WindowSetupScreen, OkWithNothingChangedKeepsASavedProjectSaved)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! canClickOnScreen())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    const auto project = tanvo::test::makeScratchFolder ("setup-ok").getChildFile ("kit.tanvo");
    tanvo::test::SetupFixture f ({ "TanvoTestSine" });
    auto& e = *f.editor->editor;
    tanvo::test::fillDrumMatrix (f.processor(), 12, 12, 2);
    e.syncAfterSettingsApplied();
    e.cycleSource (1); // the carousel to INSTR
    ASSERT_EQ (f.processor().sourceMode.load(), 2);
    TanvoEditorTestAccess::setFileChooserLauncher (e, [project] (const TanvoAudioProcessorEditor::FileChooserRequest&,
                                                                 std::function<void (juce::String)> callback) {
        juce::MessageManager::callAsync ([callback, project] { callback (project.getFullPathName()); });
    });

    tanvo::test::EditorWindow window (e, "Tanvo setup OK");
    ASSERT_TRUE (window.waitUntilShown (screen).has_value());
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, e));

    // The caption as the poll writes it, at its check of every 240th slow pass.
    const auto caption = [&] {
        f.editor->runTimer (4.0 * tanvo::editor::ticksPerSlowPass * 240);
        return TanvoEditorTestAccess::getProjectButton (e).getButtonText();
    };

    tanvo::test::pressKey (e, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_TRUE (f.editor->runTimerUntil ([&] { return e.statusMessage.getText() == "PROJECT SAVED"; }));
    ASSERT_FALSE (caption().contains ("*"));

    e.runSourceAction(); // INSTR's action opens the screen
    auto* setup = TanvoEditorTestAccess::getVirtualInstrumentSetup (e);
    ASSERT_NE (setup, nullptr);
    SetupScreenProbe probe { *setup };
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return probe.okButton().isShowing(); }));
    clickOnScreen (screen, probe.okButton().getScreenBounds().getCentre());
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getVirtualInstrumentSetup (e) == nullptr; }, 10000));

    const auto after = caption();
    EXPECT_FALSE (after.contains ("*")) << after;
    EXPECT_FALSE (e.hasUnsavedChanges());
}
