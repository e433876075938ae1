// The X errors of the program's windows fail the test that caused them; only what can happen to
// a window that has just gone passes, about a window the program had (support/XErrorCheck.h).

// Before Xlib's macros, which clash with its names.
#include <gtest/gtest.h>

// JUCE's own X connection, reached through its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>

#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "support/MessagePump.h"
#include "support/ScratchFolder.h"
#include "support/TestProcess.h"
#include "support/XErrorCheck.h"
#include "support/XvfbSession.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
/** The program's main window with its editor, as the program opens it. */
struct MainWindow
{
    MainWindow()
        : settings (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xerrors.settings"),
                    makeApplicationSettingsOptions()),
          window ("Tanvo", juce::Colours::black, createPluginHolder (settings, useStudioInterfaceOnly).holder)
    {
        window.setVisible (true);
    }

    ::Window editorWindow() const { return (::Window) (juce::pointer_sized_uint) window.getProductEditor()->getPeer()->getNativeHandle(); }

    SharedPropertiesFile settings;
    NativeStandaloneWindow window;
};

::Display* programDisplay()
{
    return juce::XWindowSystem::getInstance()->getDisplay();
}

/** Copies from the window into a pixmap of another depth: the server refuses it (BadMatch). */
void copyIntoAPixmapOfAnotherDepth (::Display* display, ::Window window)
{
    const auto pixmap = XCreatePixmap (display, window, 8, 8, 1);
    auto* context = XCreateGC (display, window, 0, nullptr);
    XCopyArea (display, window, pixmap, context, 0, 0, 8, 8, 0, 0);
    XFreeGC (display, context);
    XFreePixmap (display, pixmap);
    XSync (display, False);
}

/** Fills a corner of a pixmap the program has freed: the server refuses it (BadDrawable). */
void drawIntoAFreedPixmap (::Display* display, ::Window window)
{
    const auto pixmap = XCreatePixmap (display, window, 8, 8, (unsigned int) DefaultDepth (display, DefaultScreen (display)));
    XFreePixmap (display, pixmap);
    auto* context = XCreateGC (display, window, 0, nullptr);
    XFillRectangle (display, pixmap, context, 0, 0, 4, 4);
    XFreeGC (display, context);
    XSync (display, False);
}

/** The id of a window the program had and has taken away. */
::Window aWindowThatHasGone()
{
    juce::Component gone;
    gone.setBounds (10, 10, 50, 50);
    gone.addToDesktop (0);
    const auto id = (::Window) (juce::pointer_sized_uint) gone.getPeer()->getNativeHandle();
    gone.removeFromDesktop();
    XSync (programDisplay(), False);
    return id;
}
} // namespace

// Run as the child of the test below: the bad requests should fail it.
TEST (WindowXErrors, DISABLED_ABadRequestOnTheEditorsWindow)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);
    MainWindow main;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.window.isShowing(); }, 5000));

    // What a late request about a window that has gone gets passes.
    const auto gone = aWindowThatHasGone();
    XMapWindow (programDisplay(), gone);
    copyIntoAPixmapOfAnotherDepth (programDisplay(), main.editorWindow());
    drawIntoAFreedPixmap (programDisplay(), main.editorWindow());
}

TEST (WindowXErrors, AnErrorOnTheProgramsWindowFailsTheTestThatCausedIt)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto log = makeScratchFolder ("xerrors-child").getChildFile ("child.log");
    TestProcess child (self, { "--gtest_also_run_disabled_tests", "--gtest_filter=WindowXErrors.DISABLED_ABadRequestOnTheEditorsWindow" },
                       ProcessEnvironment(), log);
    ASSERT_TRUE (child.isStarted());
    const auto exit = child.waitForExit (120000);
    const auto output = child.readOutput();

    if (output.contains ("[  SKIPPED ]"))
        GTEST_SKIP() << output;

    EXPECT_EQ (exit, std::optional<int> (1)) << output;
    EXPECT_TRUE (output.contains ("[  FAILED  ] WindowXErrors.DISABLED_ABadRequestOnTheEditorsWindow")) << output;
    EXPECT_TRUE (output.contains ("X error: BadMatch")) << output;
    EXPECT_TRUE (output.contains ("X_CopyArea")) << output;
    EXPECT_TRUE (output.contains ("X error: BadDrawable")) << output;
    EXPECT_TRUE (output.contains ("X_PolyFillRectangle")) << output;
    EXPECT_FALSE (output.contains ("BadWindow")) << output;
}

TEST (WindowXErrors, OnlyWhatAGoneWindowGetsPasses)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);
    MainWindow main;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return main.window.isShowing(); }, 5000));
    ASSERT_TRUE (takeCountedXErrors().empty());

    auto* own = XOpenDisplay (screen.getDisplayName().toRawUTF8());
    ASSERT_NE (own, nullptr);

    struct Case
    {
        const char* what;
        std::function<void()> request;
        const char* counted; // what the one error counted names; nullptr where it passes
    };

    const Case cases[] {
        { "the program maps a window it has taken away", [] { XMapWindow (programDisplay(), aWindowThatHasGone()); }, nullptr },
        { "the program draws into a window it has taken away",
          [] {
              const auto gone = aWindowThatHasGone();
              auto* context = XCreateGC (programDisplay(), DefaultRootWindow (programDisplay()), 0, nullptr);
              XFillRectangle (programDisplay(), gone, context, 0, 0, 4, 4);
              XFreeGC (programDisplay(), context);
          },
          nullptr },
        { "the program draws into a pixmap it has freed", [&main] { drawIntoAFreedPixmap (programDisplay(), main.editorWindow()); },
          "BadDrawable" },
        { "the program maps an id it never had", [] { XMapWindow (programDisplay(), (::Window) XAllocID (programDisplay())); },
          "BadWindow" },
        { "the program copies its editor's window into a pixmap of another depth",
          [&main] { copyIntoAPixmapOfAnotherDepth (programDisplay(), main.editorWindow()); }, "BadMatch" },
        { "the program names an atom that does not exist on its editor's window",
          [&main] {
              const unsigned char value = 0;
              XChangeProperty (programDisplay(), main.editorWindow(), (Atom) 0x7fffff0, XA_STRING, 8, PropModeReplace, &value, 1);
          },
          "BadAtom" },
        { "a test reads a part of the editor's window that is not on the screen",
          [&] {
              if (auto* image = XGetImage (own, main.editorWindow(), -20, -20, 10, 10, AllPlanes, ZPixmap))
                  XDestroyImage (image);
          },
          nullptr },
        { "a test names an atom that does not exist",
          [&] {
              const unsigned char value = 0;
              XChangeProperty (own, main.editorWindow(), (Atom) 0x7fffff0, XA_STRING, 8, PropModeReplace, &value, 1);
          },
          "BadAtom" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.request();
        XSync (own, False);
        const auto errors = takeCountedXErrors();

        if (c.counted == nullptr)
        {
            EXPECT_TRUE (errors.empty()) << errors.front();
        }
        else
        {
            ASSERT_EQ (errors.size(), 1u);
            EXPECT_EQ (errors.front().rfind (c.counted, 0), 0u) << errors.front();
        }
    }

    XCloseDisplay (own);
}
