#pragma once

#include "TestProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

/** A private X display for window tests: Xvfb on a free display number with a window manager
    on it (matchbox-window-manager unless another is asked for), for the life of the object.

        TEST (WindowSomething, ...)
        {
            XvfbSession screen;
            TANVO_SKIP_WITHOUT_XVFB (screen);
            TestProcess app (appBinary(), {}, screen.environment(), outputFile);
            const auto window = screen.waitForWindow ("Tanvo", 20000);
            ASSERT_TRUE (window.has_value());
            screen.takeScreenshot ("main-window", window->requestedBounds());
        }

    Programs run on the display through environment(). Screenshots are PNG files in
    screenshotFolder() (build/screenshots/). Test suites whose names begin with "Window" carry
    the ctest label "window".

    matchbox gives every main window the whole screen: a window's own idea of its size is in
    WindowInfo::requestedSize (its size hints), and a screenshot can be cut to that area. The
    hints can come to say the whole screen as well (see WindowManager::none), so a test of the
    size itself runs without a window manager.

    openbox frames its windows and places them where they fit, as a desktop's window manager
    does; a test of what the user sees under more than one window manager switches the session's
    manager with useWindowManager() between its cases.

    A test may open windows of its own process instead, on forThisProcess(), as long as nothing
    in the process has looked for a display before (ctest runs every test in a process of its
    own):

        auto& screen = XvfbSession::forThisProcess();
        TANVO_SKIP_WITHOUT_XVFB (screen);
        auto window = std::make_unique<MyWindow>();
        window->setVisible (true);
        pumpMessagesUntil ([&] { return window->isShowing(); }, 5000); // support/MessagePump.h
*/
namespace tanvo::test
{
struct WindowInfo
{
    juce::String id;              // X window id, e.g. "0x400008"
    juce::String title;
    juce::Rectangle<int> bounds;  // as placed by the window manager
    juce::Point<int> requestedSize; // from WM_NORMAL_HINTS; 0, 0 when not given

    /** The window's top-left corner with the size it asked for (or its bounds when it gave none). */
    juce::Rectangle<int> requestedBounds() const;
};

class XvfbSession
{
public:
    enum class WindowManager
    {
        matchbox,
        /** Frames, places and focuses windows as a desktop's window manager does. */
        openbox,
        /** None: every window keeps the size its program gives it. JUCE re-announces a window's
            current size as its requested size when it first paints it, and matchbox may have made
            the window full-screen by then; a test of the size a program asks for needs this. */
        none,
    };

    explicit XvfbSession (juce::Point<int> screenSize = { 1280, 1024 }, WindowManager manager = WindowManager::matchbox);
    ~XvfbSession();

    bool isRunning() const noexcept { return running; }

    /** Ends the window manager running on the display and starts this one in its place, waiting
        until it manages the display; windows made from then on are its own. false (and the
        reason in getSkipReason()) when it did not start. */
    bool useWindowManager (WindowManager manager);

    WindowManager getWindowManager() const noexcept { return manager; }

    static juce::String nameOf (WindowManager manager);
    juce::String getSkipReason() const { return skipReason; }

    /** ":N" */
    juce::String getDisplayName() const { return displayName; }

    /** This process's environment with DISPLAY set to the session (and XAUTHORITY removed). */
    ProcessEnvironment environment() const;

    /** The session for windows of this process: started on first use, shown this process
        (showThisProcess), and kept until the process ends, since JUCE keeps its connection until
        then. The first call's window manager is the session's. */
    static XvfbSession& forThisProcess (WindowManager manager = WindowManager::matchbox);

    /** Names the session in this process's DISPLAY and opens JUCE's connection to it, the windows
        the program closes watched from then on (support/XErrorCheck.h). false when JUCE has no
        display in it: the process had looked for one before, and JUCE keeps the first. Message
        thread. */
    bool showThisProcess() const;

    /** Waits until a top-level window with exactly this title is on screen. */
    std::optional<WindowInfo> waitForWindow (const juce::String& title, int timeoutMilliseconds) const;

    /** Waits until that window asks for this size; a loaded machine can leave a provisional size
        standing for longer than the settling reads of waitForWindow. Returns the window as last
        seen when it never asks for it, so the caller's check shows what it got. */
    std::optional<WindowInfo> waitForWindowSize (const juce::String& title, juce::Point<int> size,
                                                 int timeoutMilliseconds) const;

    /** Waits until the window manager has handled everything asked of it so far (a window's
        activation or raise among them) and so has sent the programs what that made (a window's
        move, a focus change). false when it did not answer. */
    bool waitForWindowManager (int timeoutMilliseconds = 20000) const;

    /** The top-level windows with a title that are on screen (mapped), as xwininfo lists them. */
    std::vector<WindowInfo> listWindows() const;

    /** Clicks the window's close button, as far as the program can tell (WM_DELETE_WINDOW). */
    bool closeWindow (const WindowInfo& window) const;

    /** Writes <screenshotFolder>/<name>.png of the whole screen, or of the area when given;
        returns the file (invalid when the capture failed). */
    juce::File takeScreenshot (const juce::String& name, juce::Rectangle<int> area = {}) const;

    static juce::File screenshotFolder();

private:
    juce::String runOnDisplay (const juce::StringArray& command) const;
    bool startWindowManager (WindowManager wanted);

    bool running = false;
    WindowManager manager = WindowManager::matchbox;
    juce::String skipReason;
    juce::String displayName;
    juce::File workFolder;
    std::unique_ptr<TestProcess> server;
    std::unique_ptr<TestProcess> windowManager;
};
} // namespace tanvo::test

#define TANVO_SKIP_WITHOUT_XVFB(session) \
    if (! (session).isRunning()) GTEST_SKIP() << (session).getSkipReason()
