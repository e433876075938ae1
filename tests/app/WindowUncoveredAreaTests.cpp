// What the program's main window shows where a menu or a dialog of its own was, once that closes:
// its own picture again, without the user moving the pointer or pressing anything more.

#include <gtest/gtest.h>

#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "editor/EditorPictureSupport.h"
#include "editor/SetupScreenTestSupport.h"
#include "editor/WindowInputSupport.h"
#include "platform/SettingsFiles.h"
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

void runXdotool (const XvfbSession& screen, const juce::StringArray& arguments)
{
    TestProcess xdotool (juce::File ("/usr/bin/xdotool"), arguments, screen.environment(),
                         juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
    EXPECT_EQ (xdotool.waitForExit (5000).value_or (-1), 0) << xdotool.readOutput();
}

/** The pointer moved to a point of the screen through the X server, as the user moves it. */
void movePointerTo (const XvfbSession& screen, juce::Point<int> at)
{
    runXdotool (screen, { "mousemove", "--sync", juce::String (at.x), juce::String (at.y) });
}

/** The menu that a click on the component opens, once it shows; nothing when none opened. */
juce::Component* clickOpensMenu (const XvfbSession& screen, juce::Component& opener)
{
    const auto at = opener.getScreenBounds().getCentre();
    runXdotool (screen, { "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" });
    auto& modal = *juce::ModalComponentManager::getInstance();
    const auto shown = pumpMessagesUntil ([&modal] { return modal.getNumModalComponents() > 0 && modal.getModalComponent (0)->isShowing(); },
                                          10000);
    return shown ? modal.getModalComponent (0) : nullptr;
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

/** The title of the menu's entry that the keyboard or the pointer has lit; empty when none. */
juce::String litEntry (juce::Component& menu)
{
    for (auto* entry : menu.getChildren())
        if (auto* handler = entry->getAccessibilityHandler(); handler != nullptr && handler->getCurrentState().isFocused())
            return handler->getTitle();

    return {};
}

/** The entry whose title starts with the text lit with the arrow keys and taken with Return, the
    keys handed to the window as JUCE hands it those of the X server. */
void chooseWithKeys (juce::Component& window, juce::Component& menu, const juce::String& title)
{
    for (int presses = 0; presses < menu.getNumChildComponents() && ! litEntry (menu).startsWith (title); ++presses)
        pressKey (window, juce::KeyPress (juce::KeyPress::downKey));

    ASSERT_TRUE (litEntry (menu).startsWith (title)) << "lit: " << litEntry (menu);
    pressKey (window, juce::KeyPress (juce::KeyPress::returnKey));
}

/** An area of the window (window coordinates) as the X server shows it, against the window's own
    picture of it: how many pixels differ. Reads the screen through a connection of its own, so
    that nothing on the program's connection changes. */
int pixelsUnlikeTheWindow (const XvfbSession& screen, juce::Component& window, juce::Rectangle<int> area)
{
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return -1;

    const auto shown = readWindowPixels (screen.getDisplayName().toRawUTF8(), (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                         area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const auto own = window.createComponentSnapshot (area, true, 1.0f);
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

/** Waits, with a generous deadline and without any input, until the part of the window that the
    closed window covered (screen coordinates) shows the window's own picture again. */
void expectPaintedOver (const XvfbSession& screen, juce::Component& window, juce::Rectangle<int> covered, const juce::String& what)
{
    const auto area = window.getLocalArea (nullptr, covered).getIntersection (window.getLocalBounds());
    ASSERT_FALSE (area.isEmpty()) << what << ": the closed window covered none of the main window";

    int unlike = -1;
    const auto painted = pumpMessagesUntil ([&] { return (unlike = pixelsUnlikeTheWindow (screen, window, area)) == 0; }, 10000);

    EXPECT_TRUE (painted) << what << ": " << unlike << " of " << area.getWidth() * area.getHeight()
                          << " pixels still show the closed window; X events unseen in Xlib's queue: " << queuedJuceEvents();
}
} // namespace

// The project menu closed with Escape with the pointer over it, and closed by choosing SAVE AS…
// (the file chooser opens; then it is closed with its Cancel button); the setup screen's RENDER MODE menu
// closed by choosing REALTIME, then OFFLINE, then OFFLINE again. Keys reach the menu as the window hands them on.
TEST (WindowUncoveredArea, WhatAClosedMenuOrChooserUncoveredIsPaintedWithoutFurtherInput)
{
    auto& screen = largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! juce::File ("/usr/bin/xdotool").existsAsFile() || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no xdotool, or this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        MainWindow main (preset);
        auto& window = *main.window;
        auto& editor = main.editor();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));
        ASSERT_TRUE (screen.waitForWindow ("Tanvo", 20000).has_value());
        // A menu closes when its window loses the focus: the window has it first.
        ASSERT_TRUE (focusWindowOf (screen, editor));
        ASSERT_EQ (editor.getWidth(), tanvo::editor::scaledEditorSize (preset).x);

        auto& projectButton = TanvoEditorTestAccess::getProjectButton (editor);

        {
            auto* menu = clickOpensMenu (screen, projectButton);
            ASSERT_NE (menu, nullptr) << "the project menu did not open";
            const juce::Component::SafePointer<juce::Component> open (menu);
            const auto covered = menu->getScreenBounds();
            movePointerTo (screen, covered.getCentre());
            ASSERT_TRUE (pumpMessagesUntil ([menu] { return litEntry (*menu).isNotEmpty(); }, 10000)) << "the menu saw the pointer";
            screen.takeScreenshot ("uncovered-project-menu-" + percent);

            pressKey (window, juce::KeyPress (juce::KeyPress::escapeKey));
            ASSERT_TRUE (pumpMessagesUntil ([&open] { return open == nullptr; }, 5000));
            expectPaintedOver (screen, window, covered, "the project menu closed with Escape");
            screen.takeScreenshot ("uncovered-project-menu-escaped-" + percent);
        }

        {
            auto* menu = clickOpensMenu (screen, projectButton);
            ASSERT_NE (menu, nullptr) << "the project menu did not open";
            const juce::Component::SafePointer<juce::Component> open (menu);
            const auto covered = menu->getScreenBounds();
            chooseWithKeys (window, *menu, "SAVE AS");
            ASSERT_TRUE (pumpMessagesUntil ([&open] { return open == nullptr; }, 5000));

            // The chooser opens beside (or over) the window: what it leaves of the menu's area shows
            // the window again.
            auto& modal = *juce::ModalComponentManager::getInstance();
            ASSERT_TRUE (pumpMessagesUntil ([&modal] { return modal.getNumModalComponents() > 0 && modal.getModalComponent (0)->isShowing(); }, 10000))
                << "no file chooser opened";
            auto* chooser = modal.getModalComponent (0)->getTopLevelComponent();
            const juce::Component::SafePointer<juce::Component> chooserOpen (chooser);

            // Its own picture on the screen: placed where it stays, and painted.
            int unlikeChooser = -1;
            EXPECT_TRUE (pumpMessagesUntil ([&] { return (unlikeChooser = pixelsUnlikeTheWindow (screen, *chooser, chooser->getLocalBounds())) == 0; },
                                            10000))
                << unlikeChooser << " pixels of the chooser are not its own";
            screen.takeScreenshot ("uncovered-save-as-chooser-" + percent);

            juce::RectangleList<int> besideTheChooser (covered);
            besideTheChooser.subtract (chooser->getScreenBounds());

            for (const auto& part : besideTheChooser)
                expectPaintedOver (screen, window, part, "the project menu closed by SAVE AS…");

            auto* cancel = findButton (*chooser, "Cancel");
            ASSERT_NE (cancel, nullptr);
            const auto chooserArea = chooser->getScreenBounds();
            cancel->triggerClick();
            ASSERT_TRUE (pumpMessagesUntil ([&chooserOpen] { return chooserOpen == nullptr; }, 5000)) << "Cancel closed the chooser";
            expectPaintedOver (screen, window, chooserArea, "the file chooser closed with Cancel");
        }

        editor.openVirtualInstrumentSetup();
        auto* setup = TanvoEditorTestAccess::getVirtualInstrumentSetup (editor);
        ASSERT_NE (setup, nullptr);
        SetupScreenProbe probe { *setup };
        ASSERT_TRUE (pumpMessagesUntil ([&probe] { return probe.renderBox().isShowing(); }, 5000));
        ASSERT_TRUE (focusWindowOf (screen, probe.screen));

        // Last, the entry already chosen: nothing else in the window changes then.
        for (const auto& [entry, id] : { std::pair<const char*, int> { "REALTIME", 3 }, { "OFFLINE", 2 }, { "OFFLINE", 2 } })
        {
            auto* menu = clickOpensMenu (screen, probe.renderBox());
            ASSERT_NE (menu, nullptr) << "the RENDER MODE menu did not open";
            const juce::Component::SafePointer<juce::Component> open (menu);
            const auto covered = menu->getScreenBounds();
            chooseWithKeys (window, *menu, entry);
            ASSERT_TRUE (pumpMessagesUntil ([&open] { return open == nullptr; }, 5000));
            EXPECT_EQ (probe.renderBox().getSelectedId(), id);
            expectPaintedOver (screen, window, covered, juce::String ("the RENDER MODE menu closed by ") + entry);
            screen.takeScreenshot ("uncovered-render-mode-" + juce::String (entry).toLowerCase() + "-" + percent);
        }
    }
}
