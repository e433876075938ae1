// What the program's main window shows where a menu or a chooser of its own was, once the user
// closes it: the window's own picture, on the screen before what the choice does starts and
// before the program waits for more input, without the pointer moving. At 100 % and 200 %,
// under matchbox (the window takes the whole screen) and openbox (the window framed and placed).

#include <gtest/gtest.h>

#include <optional>

#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "editor/EditorPictureSupport.h"
#include "editor/SetupScreenTestSupport.h"
#include "editor/WindowInputSupport.h"
#include "platform/SettingsFiles.h"
#include "platform/WindowSystemFlush.h"
#include "support/JuceDisplaySync.h"
#include "support/MessagePump.h"
#include "support/TestProcess.h"
#include "support/X11Pixels.h"
#include "support/XvfbSession.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
/** The program's main window with its editor at a UI scale, its poll running as in the program. */
struct MainWindow
{
    explicit MainWindow (int uiScalePreset)
        : settings (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("uncovered.settings"),
                    makeApplicationSettingsOptions())
    {
        auto ui = openUiSettingsFile();
        ui->setValue ("uiScalePreset", uiScalePreset);
        ui->saveIfNeeded();
        ui.reset();

        settings.setValue (appSettingsKeys::shouldMuteInput, false);
        window = std::make_unique<NativeStandaloneWindow> ("Tanvo", juce::Colours::black,
                                                           createPluginHolder (settings, useStudioInterfaceOnly).holder);
        window->setVisible (true);
    }

    ~MainWindow() { window = nullptr; }

    TanvoAudioProcessorEditor& editor() const { return *window->getProductEditor(); }

    SharedPropertiesFile settings;
    std::unique_ptr<NativeStandaloneWindow> window;
};

/** Counts the paints of the editor that reach its centre pixel, which nothing repaints while the
    session stands still: a paint of all of the editor, or of an area that a window uncovered there
    (a chooser is centred over it), but not the test's own pictures of the window. */
struct EditorPaints : juce::Component
{
    explicit EditorPaints (juce::Component& editor)
    {
        setInterceptsMouseClicks (false, false);
        setBounds (juce::Rectangle<int> (1, 1).withCentre (editor.getLocalBounds().getCentre()));
        editor.addAndMakeVisible (this);
    }

    void paint (juce::Graphics&) override
    {
        if (! takingSnapshot)
            ++count;
    }

    inline static bool takingSnapshot = false;
    int count = 0;
};

/** An area of a window (its own coordinates) as the X server shows it, against the window's own
    picture of it: how many pixels differ; -1 when it cannot be read. Reads the screen through a
    connection of its own, so that nothing on the program's connection changes. */
int pixelsUnlikeTheWindow (const XvfbSession& screen, juce::Component& window, juce::Rectangle<int> area)
{
    auto* peer = window.getPeer();

    if (peer == nullptr || area.isEmpty())
        return -1;

    const auto shown = readWindowPixels (screen.getDisplayName().toRawUTF8(), (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                         area.getX(), area.getY(), area.getWidth(), area.getHeight());
    EditorPaints::takingSnapshot = true;
    const auto own = window.createComponentSnapshot (area, true, 1.0f);
    EditorPaints::takingSnapshot = false;
    const juce::Image::BitmapData pixels (own, juce::Image::BitmapData::readOnly);

    if (shown.size() != (size_t) (area.getWidth() * area.getHeight()))
        return -1;

    int unlike = 0;

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto a = shown[(size_t) (y * area.getWidth() + x)];
            const auto b = pixels.getPixelColour (x, y).getARGB();

            for (const int shift : { 0, 8, 16 })
                if (std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu)) > 2)
                {
                    ++unlike;
                    break;
                }
        }

    return unlike;
}

/** Whether the window's own picture is on the screen, all of it. */
bool showsItsOwnPicture (const XvfbSession& screen, juce::Component& window)
{
    return pixelsUnlikeTheWindow (screen, window, window.getLocalBounds()) == 0;
}

/** A press and release of the left button at the component's centre, handed to its window as
    JUCE hands it those of the X server. The X pointer stays where it is. */
void clickThroughWindow (juce::Component& target)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (mouse, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time);
    peer->handleMouseEvent (mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, time + 1);
}

/** A key handed to the window as JUCE hands it those of the X server, to whatever takes it (an
    open menu first); nothing else is run. */
void pressThroughWindow (juce::Component& window, int keyCode)
{
    if (auto* peer = window.getPeer())
        peer->handleKeyPress (juce::KeyPress (keyCode));
}

/** The top modal window (a menu or a chooser) once it shows its own picture on the screen;
    nothing when none did. */
juce::Component* waitForModalWindowOnScreen (const XvfbSession& screen)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    juce::Component* shown = nullptr;

    pumpMessagesUntil ([&]
    {
        auto* top = modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
        shown = top != nullptr && top->isShowing() ? top->getTopLevelComponent() : nullptr;
        return shown != nullptr && showsItsOwnPicture (screen, *shown);
    }, 20000);

    return shown;
}

/** The title of the menu's entry that the keys have lit; empty when none. */
juce::String litEntry (juce::Component& menu)
{
    for (auto* entry : menu.getChildren())
        if (auto* handler = entry->getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isFocused())
            return handler->getTitle();

    return {};
}

/** Lights the entry whose title starts with the text with the down key, one press at a time. */
void lightEntry (juce::Component& window, juce::Component& menu, const juce::String& title)
{
    for (int presses = 0; presses <= menu.getNumChildComponents() && ! litEntry (menu).startsWith (title); ++presses)
        pressThroughWindow (window, juce::KeyPress::downKey);

    ASSERT_TRUE (litEntry (menu).startsWith (title)) << "lit: " << litEntry (menu);
}

/** Where the closing window was, in the main window's coordinates. */
juce::Rectangle<int> areaOf (juce::Component& window, juce::Rectangle<int> onScreen)
{
    return window.getLocalArea (nullptr, onScreen).getIntersection (window.getLocalBounds());
}

/** After the input that closes a window, runs the program's messages until that window is gone
    and then until the area it covered (main window's coordinates) shows the main window's own
    picture. Fails when the program has nothing left to do before that: it would wait for more
    input with the closed window still drawn. */
void expectPaintedBeforeRest (const XvfbSession& screen, juce::Component& window, const juce::Component::SafePointer<juce::Component>& closing,
                              juce::Rectangle<int> area, const juce::String& what)
{
    ASSERT_FALSE (area.isEmpty()) << what << ": the closing window covered none of the main window";
    ASSERT_TRUE (pumpMessagesUntil ([&closing] { return closing == nullptr; }, 20000)) << what << ": the window did not close";

    for (;;)
    {
        const auto unlike = pixelsUnlikeTheWindow (screen, window, area);

        if (unlike == 0)
            return;

        ASSERT_TRUE (juce::dispatchNextMessageOnSystemQueue (true))
            << what << ": the program waits for input while " << unlike << " of " << area.getWidth() * area.getHeight()
            << " pixels still show the closed window";
    }
}

/** What the screen showed of the area a closed menu uncovered (main window's coordinates) when
    the choice's action started: the window's own picture, or how many pixels were not. Set from
    a wrapper of what the choice calls, before it runs. */
struct ActionStart
{
    explicit ActionStart (const XvfbSession& shownOn) : screen (shownOn) {}

    const XvfbSession& screen;
    juce::Component* window = nullptr;
    juce::Rectangle<int> area;
    bool started = false;
    int unlike = -1;

    void expectAt (juce::Rectangle<int> uncovered)
    {
        area = uncovered;
        started = false;
        unlike = -1;
    }

    void operator()()
    {
        if (! started && window != nullptr && ! area.isEmpty())
        {
            started = true;
            unlike = pixelsUnlikeTheWindow (screen, *window, area);
        }
    }
};

/** Waits, without any input, until the area (main window's coordinates) shows the main window's
    own picture again; for an area that a window manager uncovers in its own time. */
void expectPaintedWithoutInput (const XvfbSession& screen, juce::Component& window, juce::Rectangle<int> area, const juce::String& what)
{
    ASSERT_FALSE (area.isEmpty()) << what << ": the closed window covered none of the main window";
    int unlike = -1;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return (unlike = pixelsUnlikeTheWindow (screen, window, area)) == 0; }, 20000))
        << what << ": " << unlike << " of " << area.getWidth() * area.getHeight() << " pixels still show the closed window";
}

juce::Button* findButton (juce::Component& within, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::Button*> (&within); button != nullptr && button->getButtonText() == text)
        return button;

    for (auto* child : within.getChildren())
        if (auto* found = findButton (*child, text))
            return found;

    return nullptr;
}

/** How a case closes its menu or chooser. */
enum class Closing
{
    escape,        // the project menu, with Escape
    saveAs,        // the project menu, by SAVE AS…: a chooser opens
    openProject,   // the project menu, by OPEN PROJECT…: a chooser opens
    chooserCancel, // the chooser SAVE AS… opened, with its Cancel button
    renderMode,    // the setup screen's RENDER MODE menu, by an entry
};

struct Case
{
    const char* name;
    Closing closing;
    const char* entry; // the menu's entry chosen, where one is
};

const Case cases[] {
    { "the project menu closed with Escape", Closing::escape, nullptr },
    { "the project menu closed by SAVE AS…", Closing::saveAs, "SAVE AS" },
    { "the chooser closed with Cancel", Closing::chooserCancel, nullptr },
    { "the project menu closed by OPEN PROJECT…", Closing::openProject, "OPEN PROJECT" },
    { "the RENDER MODE menu closed by REALTIME", Closing::renderMode, "REALTIME" },
    { "the RENDER MODE menu closed by OFFLINE", Closing::renderMode, "OFFLINE" },
    // The entry already chosen: nothing else in the window changes.
    { "the RENDER MODE menu closed by OFFLINE again", Closing::renderMode, "OFFLINE" },
};

/** Settles with the main window focused. A late move or raise of the window would close the
    next menu as a drag of its title bar does, and a late focus change would take the keys from it. */
bool settleWithWindowFocused (const XvfbSession& screen, juce::Component& window)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return false;

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        if (! settleWindows (screen))
            return false;

        if (peer->isFocused() && juce::Process::isForegroundProcess())
            return true;

        window.toFront (true);
    }

    return false;
}

/** Runs the case on the window; the chooser SAVE AS… leaves open is handed on to the next case. */
void runCase (const XvfbSession& screen, MainWindow& main, const Case& c, ActionStart& actionStart,
              juce::Component::SafePointer<juce::Component>& chooser, EditorPaints& editorPaints)
{
    auto& window = *main.window;
    auto& editor = main.editor();
    const juce::String what (juce::CharPointer_UTF8 (c.name));
    const auto shotName = "uncovered-" + juce::String (screen.getWindowManager() == XvfbSession::WindowManager::openbox ? "openbox-" : "matchbox-")
                          + juce::String (TanvoEditorTestAccess::getUiScalePreset (editor) == 0 ? "100-" : "200-")
                          + what.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz ").trim().replaceCharacter (' ', '-').toLowerCase();

    if (c.closing == Closing::chooserCancel)
    {
        ASSERT_NE (chooser.getComponent(), nullptr) << "no chooser was left open";
        auto* cancel = findButton (*chooser, "Cancel");
        ASSERT_NE (cancel, nullptr);

        // The editor painted once more behind the chooser: from here on the program holds its
        // whole picture, whether it took it while the chooser was open or takes it now.
        editorPaints.count = 0;
        editorPaints.repaint();
        ASSERT_TRUE (pumpMessagesUntil ([&editorPaints] { return editorPaints.count > 0; }, 20000)) << "the editor never painted";
        editorPaints.count = 0;

        // Where the chooser was, and its frame: the window manager takes the frame away in its
        // own time after the program has removed the chooser's window.
        const auto covered = areaOf (window, chooser->getScreenBounds().expanded (40));
        clickThroughWindow (*cancel);
        ASSERT_TRUE (pumpMessagesUntil ([&chooser] { return chooser == nullptr; }, 20000)) << "Cancel closed the chooser";
        expectPaintedWithoutInput (screen, window, covered, what);

        // What the chooser uncovered was put back from the picture the program kept while it was
        // open: a whole editor painted afresh takes long enough at 200 % on a busy machine for
        // the window system's empty background to show there.
        EXPECT_EQ (editorPaints.count, 0) << what << ": the editor was painted afresh to show what the chooser uncovered";
        return;
    }

    std::optional<SetupScreenProbe> setup;

    if (c.closing == Closing::renderMode)
    {
        if (TanvoEditorTestAccess::getVirtualInstrumentSetup (editor) == nullptr)
        {
            editor.openVirtualInstrumentSetup();
            auto* opened = TanvoEditorTestAccess::getVirtualInstrumentSetup (editor);
            ASSERT_NE (opened, nullptr);
            // The mode's change, seen before the screen acts on it.
            auto& box = SetupScreenProbe { *opened }.renderBox();
            box.onChange = [original = box.onChange, &actionStart]
            {
                actionStart();
                original();
            };
        }

        setup.emplace (SetupScreenProbe { *TanvoEditorTestAccess::getVirtualInstrumentSetup (editor) });
        // The scan for instruments that the screen starts names each file it reads in the status line.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return setup->renderBox().isShowing() && ! setup->status().getText().startsWith ("SCANNING"); },
                                        60000))
            << "the scan for instruments did not end";
    }

    // All of the editor painted afresh and on the screen: what differs later is the menu's doing.
    editor.repaint();
    const auto editorArea = window.getLocalArea (&editor, editor.getLocalBounds());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return pixelsUnlikeTheWindow (screen, window, editorArea) == 0; }, 20000))
        << what << ": the editor never showed its own picture";

    ASSERT_TRUE (settleWithWindowFocused (screen, window)) << "the window manager did not answer, or left the window without the focus";
    clickThroughWindow (setup.has_value() ? static_cast<juce::Component&> (setup->renderBox())
                                          : TanvoEditorTestAccess::getProjectButton (editor));

    auto* menu = waitForModalWindowOnScreen (screen);
    ASSERT_NE (menu, nullptr) << "the menu did not open";
    const juce::Component::SafePointer<juce::Component> open (menu);
    const auto covered = areaOf (window, menu->getScreenBounds());

    if (c.closing == Closing::escape || c.closing == Closing::renderMode)
        screen.takeScreenshot (shotName + "-open");

    const auto changes = c.closing != Closing::escape
                         && ! (c.closing == Closing::renderMode && setup->renderBox().getText().startsWith (c.entry));
    actionStart.expectAt (changes ? covered : juce::Rectangle<int>());

    if (c.closing == Closing::escape)
    {
        pressThroughWindow (window, juce::KeyPress::escapeKey);
    }
    else
    {
        lightEntry (window, *menu, juce::CharPointer_UTF8 (c.entry));
        pressThroughWindow (window, juce::KeyPress::returnKey);
    }

    if (c.closing == Closing::escape || (c.closing == Closing::renderMode && changes))
    {
        expectPaintedBeforeRest (screen, window, open, covered, what);
    }
    else
    {
        ASSERT_TRUE (pumpMessagesUntil ([&open] { return open == nullptr; }, 20000)) << what << ": the menu did not close";

        // The box does nothing when its shown entry is picked again: its window paints the area
        // on its own.
        if (c.closing == Closing::renderMode)
            expectPaintedWithoutInput (screen, window, covered, what);
    }

    if (changes)
    {
        ASSERT_TRUE (pumpMessagesUntil ([&actionStart] { return actionStart.started; }, 20000)) << what << ": the choice did not act";
        EXPECT_EQ (actionStart.unlike, 0) << what << ": " << actionStart.unlike << " of " << covered.getWidth() * covered.getHeight()
                                          << " pixels still showed the menu when the choice began to act";
    }

    if (c.closing == Closing::renderMode)
    {
        const auto wanted = juce::String (c.entry) == "REALTIME" ? 3 : 2;
        EXPECT_EQ (setup->renderBox().getSelectedId(), wanted) << what;
        EXPECT_EQ (setup->plan().settings.renderMode, wanted - 1) << what;
    }

    if (c.closing == Closing::saveAs || c.closing == Closing::openProject)
    {
        auto* opened = waitForModalWindowOnScreen (screen);
        ASSERT_NE (opened, nullptr) << what << ": no chooser opened";
        ASSERT_NE (opened, &window);
        chooser = opened;

        // What the chooser and its frame leave of the menu's area, where the window manager put
        // the chooser, still shows the window.
        ASSERT_TRUE (settleWindows (screen)) << "the window manager did not answer";
        juce::RectangleList<int> beside (covered);
        beside.subtract (areaOf (window, opened->getScreenBounds().expanded (40)));

        for (const auto& part : beside)
            expectPaintedWithoutInput (screen, window, part, what + " beside the chooser");

        if (c.closing == Closing::saveAs)
            screen.takeScreenshot (shotName);

        if (c.closing == Closing::openProject)
        {
            // Closed as the Cancel case closes its own.
            auto* cancel = findButton (*opened, "Cancel");
            ASSERT_NE (cancel, nullptr);
            clickThroughWindow (*cancel);
            ASSERT_TRUE (pumpMessagesUntil ([&chooser] { return chooser == nullptr; }, 20000));
        }
    }
}

/** Every case at 100 % and 200 % under the window manager, on this process's screen. */
void runEveryCase (XvfbSession::WindowManager manager)
{
    auto& screen = largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! juce::File ("/usr/bin/xdotool").existsAsFile() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    // The pointer rests in a corner that no window, menu or chooser of the test reaches, for the
    // whole test: an open menu would light the entry under it, and nothing moves it after this.
    TestProcess park (juce::File ("/usr/bin/xdotool"), { "mousemove", "--sync", "1599", "1299" }, screen.environment(),
                      juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
    ASSERT_EQ (park.waitForExit (20000).value_or (-1), 0) << park.readOutput();

    // The tests after this one in the process get the window manager they started with.
    struct RestoreWindowManager
    {
        XvfbSession& screen;
        const XvfbSession::WindowManager manager = screen.getWindowManager();
        ~RestoreWindowManager() { screen.useWindowManager (manager); }
    } restore { screen };

    ASSERT_TRUE (screen.useWindowManager (manager)) << screen.getSkipReason();

    for (const auto preset : { 0, 2 })
    {
        SCOPED_TRACE (preset == 0 ? "100 %" : "200 %");
        // Outlives the window, whose hooks call it.
        ActionStart actionStart (screen);
        MainWindow main (preset);
        auto& window = *main.window;
        auto& editor = main.editor();
        EditorPaints editorPaints (editor);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));
        ASSERT_TRUE (screen.waitForWindow ("Tanvo", 20000).has_value());
        ASSERT_EQ (editor.getWidth(), tanvo::editor::scaledEditorSize (preset).x);

        // What the project menu's choices call, seen before they act.
        actionStart.window = &window;
        auto& hooks = TanvoEditorTestAccess::getProjectHooks (editor);
        hooks.saveProject = [original = hooks.saveProject, &actionStart] (bool saveAs)
        {
            actionStart();
            original (saveAs);
        };
        hooks.openProject = [original = hooks.openProject, &actionStart] (const juce::String& path)
        {
            actionStart();
            original (path);
        };

        juce::Component::SafePointer<juce::Component> chooser;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            runCase (screen, main, c, actionStart, chooser, editorPaints);

            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}
} // namespace

TEST (WindowUncoveredArea, WhatAClosedMenuOrChooserUncoveredIsPaintedBeforeTheChoiceActsUnderMatchbox)
{
    runEveryCase (XvfbSession::WindowManager::matchbox);
}

TEST (WindowUncoveredArea, WhatAClosedMenuOrChooserUncoveredIsPaintedBeforeTheChoiceActsUnderOpenbox)
{
    runEveryCase (XvfbSession::WindowManager::openbox);
}
