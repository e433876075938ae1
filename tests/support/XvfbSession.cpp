/*
 * Runs an X server of the tests' own, with or without a window manager, and lets tests find, close
 * and photograph windows on it. The constructor brings up the server and then the manager; later
 * calls depend on both having succeeded, and a failure leaves its reason for the test to report.
 * Window facts come from the text that xwininfo and xprop print, each run as a child process with
 * this display in its environment, while close requests and checks of visibility go over short X
 * connections. The test process itself can also be pointed at the display, which has to happen
 * before JUCE opens its connection.
 */
#include "XvfbSession.h"
#include "X11Messages.h"
#include "XErrorCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#ifndef TANVO_SCREENSHOT_DIR
 #define TANVO_SCREENSHOT_DIR "screenshots"
#endif

namespace tanvo::test
{
namespace
{
// Gives the first match in the order of PATH, or an empty File, which existsAsFile() reports as
// missing. Relative entries are passed over, since juce::File wants absolute paths.
juce::File findProgram (const juce::String& name)
{
    const char* path = std::getenv ("PATH");

    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (name) : juce::File();

        if (candidate.existsAsFile())
            return candidate;
    }

    return {};
}

// Makes one word for the shell. A quote inside closes the quoted part, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
juce::String singleQuoted (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

// Allows 3 seconds after SIGTERM before SIGKILL, then empties the pointer, so it can be called for
// a process that was never started or is already stopped.
void stopGently (std::unique_ptr<TestProcess>& process)
{
    if (process == nullptr)
        return;

    process->sendSignal (SIGTERM);

    if (! process->waitForExit (3000).has_value())
        process->kill();

    process.reset();
}

/** "700x603+0+0" */
juce::Rectangle<int> parseGeometry (const juce::String& text)
{
    // Cuts at the first sign of either kind, so "700x603+0+0" and "700x603-5+0" both leave
    // "700x603". The corner is dropped because the caller takes it from the next column.
    const auto size = text.upToFirstOccurrenceOf ("+", false, false).upToFirstOccurrenceOf ("-", false, false);
    const auto width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const auto height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    return { 0, 0, width, height };
}

/** "+12+34" */
juce::Point<int> parseCorner (const juce::String& text)
{
    // Each minus gets a plus before it, so splitting at plus keeps the sign with its number:
    // "+-12+34" becomes "++-12+34" and gives -12 and 34. Fewer than two numbers give the origin.
    auto tokens = juce::StringArray::fromTokens (text.replace ("-", "+-"), "+", {});
    tokens.removeEmptyStrings();
    return tokens.size() >= 2 ? juce::Point<int> (tokens[0].getIntValue(), tokens[1].getIntValue()) : juce::Point<int>();
}
} // namespace

juce::Rectangle<int> WindowInfo::requestedBounds() const
{
    // The size from the window's hints counts only when both sides are positive; otherwise the
    // measured size stands. The position is the measured one either way.
    if (requestedSize.x > 0 && requestedSize.y > 0)
        return { bounds.getX(), bounds.getY(), requestedSize.x, requestedSize.y };

    return bounds;
}

//==============================================================================
XvfbSession::XvfbSession (juce::Point<int> screenSize, WindowManager wanted)
{
    const auto xvfb = findProgram ("Xvfb");

    if (! xvfb.existsAsFile() || ! findProgram ("xwininfo").existsAsFile() || ! findProgram ("xprop").existsAsFile())
    {
        skipReason = "Xvfb, xwininfo or xprop is not installed (scripts/setup.sh installs them)";
        return;
    }

    workFolder = juce::File::createTempFile ("xvfb");
    workFolder.createDirectory();

    // A process without a usable DISPLAY may fall back to ":0" (JUCE does), so the server keeps
    // well above the low numbers. -displayfd writes the number once the server listens; a number
    // that is taken makes the server end without writing it, and the next one is tried.
    const auto displayFile = workFolder.getChildFile ("display");

    for (int attempt = 0; attempt < 40 && displayName.isEmpty(); ++attempt)
    {
        // Clears away the attempt before: its server, and its file, whose content could otherwise
        // be taken for the new server's answer.
        stopGently (server);
        displayFile.deleteFile();

        // Stays within 100 to 899. The process id spreads test processes that run at once, and 37
        // shares no factor with 800, so the 40 attempts try 40 different numbers: process 1234
        // begins with 534, then 571.
        const auto number = 100 + (getpid() + attempt * 37) % 800;
        // exec puts Xvfb in the shell's place, so the signals sent to the child reach the server
        // itself. The shell opens descriptor 3 on the display file for -displayfd. -noreset keeps
        // the atoms made for a session without a manager after the connection that made them
        // closes.
        const auto command = "exec " + singleQuoted (xvfb.getFullPathName()) + " :" + juce::String (number)
                             + " -displayfd 3 -nolisten tcp -noreset -screen 0 "
                             + juce::String (screenSize.x) + "x" + juce::String (screenSize.y) + "x24 3>"
                             + singleQuoted (displayFile.getFullPathName());

        server = std::make_unique<TestProcess> (juce::File ("/bin/sh"), juce::StringArray { "-c", command },
                                                ProcessEnvironment(), workFolder.getChildFile ("xvfb.log"));

        for (int waited = 0; waited < 10000; waited += 20)
        {
            const auto text = displayFile.loadFileAsString();

            // The number is complete only with its line end; without this check a read in the
            // middle of the write could take "53" for "534".
            if (text.endsWithChar ('\n'))
            {
                displayName = ":" + text.trim();
                break;
            }

            // A server that has ended won't write any more, so the next number is tried without
            // waiting out the 10 seconds.
            if (! server->isRunning())
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    if (displayName.isEmpty())
    {
        skipReason = "Xvfb did not start: " + workFolder.getChildFile ("xvfb.log").loadFileAsString();
        stopGently (server);
        return;
    }

    running = startWindowManager (wanted);

    // The display name stays set after this, so whether the session can be used is told by
    // running, not by the name.
    if (! running)
        stopGently (server);
}

juce::String XvfbSession::nameOf (WindowManager manager)
{
    switch (manager)
    {
        case WindowManager::matchbox: return "matchbox";
        case WindowManager::openbox: return "openbox";
        case WindowManager::none: break;
    }

    return "no window manager";
}

bool XvfbSession::useWindowManager (WindowManager wanted)
{
    if (! running)
        return false;

    // The old manager goes first, because X lets only one client at a time manage the root window.
    // If the new one fails, running turns false and later calls do nothing, while the server lives
    // on until the destructor.
    stopGently (windowManager);
    running = startWindowManager (wanted);
    return running;
}

bool XvfbSession::startWindowManager (WindowManager wanted)
{
    manager = wanted;

    if (wanted == WindowManager::none)
    {
        // There is no process to wait for here: the session is ready once the atoms a manager
        // would have created exist.
        if (internWindowManagerAtoms (displayName.toRawUTF8()))
            return true;

        skipReason = "could not create the window-manager atoms on " + displayName;
        return false;
    }

    const auto program = findProgram (wanted == WindowManager::matchbox ? "matchbox-window-manager" : "openbox");

    if (! program.existsAsFile())
    {
        skipReason = nameOf (wanted) + " is not installed (scripts/setup.sh installs it)";
        return false;
    }

    // A manager announces itself through this property of the root window; one that ran before
    // may have left it behind.
    runOnDisplay ({ "xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK" });

    auto env = environment();
    juce::StringArray arguments { "-use_titlebar", "no" };

    if (wanted == WindowManager::openbox)
    {
        // Its stock configuration, whatever the user running the tests has set up.
        env.set ("XDG_CONFIG_HOME", workFolder.getChildFile ("config").getFullPathName().toStdString());
        arguments = { "--sm-disable" };
    }

    const auto log = workFolder.getChildFile (nameOf (wanted) + ".log");
    windowManager = std::make_unique<TestProcess> (program, arguments, env, log);

    for (int waited = 0; waited < 10000; waited += 50)
    {
        // xprop prints "window id" only when the property is set. It was removed before the start,
        // so finding it means that the new manager has announced itself.
        if (runOnDisplay ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"))
            return true;

        if (! windowManager->isRunning())
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    skipReason = nameOf (wanted) + " did not start: " + log.loadFileAsString();
    stopGently (windowManager);
    return false;
}

XvfbSession::~XvfbSession()
{
    // The manager is stopped while its server still answers, and the folder goes last, since both
    // processes write their logs there.
    stopGently (windowManager);
    stopGently (server);

    if (workFolder.isDirectory())
        workFolder.deleteRecursively();
}

ProcessEnvironment XvfbSession::environment() const
{
    ProcessEnvironment env;
    env.set ("DISPLAY", displayName.toStdString());
    // The server is started without an authority file, so one that belongs to the user's own
    // display is not passed on.
    env.unset ("XAUTHORITY");
    return env;
}

XvfbSession& XvfbSession::forThisProcess (WindowManager manager)
{
    // Made at the first call and kept until the process ends. The manager asked for counts only in
    // that call; a later one gets the same session whatever it passes and has to use
    // useWindowManager for another. The session is returned even when it failed to start, so
    // callers check isRunning().
    static XvfbSession session ({ 1280, 1024 }, manager);
    static const bool shown = session.isRunning() && session.showThisProcess();
    juce::ignoreUnused (shown);
    return session;
}

bool XvfbSession::showThisProcess() const
{
    if (! running)
        return false;

    // Set before watchProgramWindows(), which opens JUCE's connection from DISPLAY. A connection
    // that is already open stays on its old display.
    setenv ("DISPLAY", displayName.toRawUTF8(), 1);
    unsetenv ("XAUTHORITY");
    return watchProgramWindows() && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

juce::String XvfbSession::runOnDisplay (const juce::StringArray& command) const
{
    const auto program = findProgram (command[0]);

    if (! program.existsAsFile())
        return {};

    juce::StringArray arguments (command);
    arguments.remove (0);

    // A fresh name for each run, so that commands running at the same time don't write into one
    // file.
    const auto outputFile = workFolder.getNonexistentChildFile ("command", ".txt");
    TestProcess process (program, arguments, environment(), outputFile);
    // The exit isn't looked at: a tool that failed or ran out of time still gives what it printed,
    // errors included, and one still running is killed when process goes out of scope. Callers
    // look for the text they expect.
    process.waitForExit (10000);
    const auto text = process.readOutput();
    outputFile.deleteFile();
    return text;
}

std::vector<WindowInfo> XvfbSession::listWindows() const
{
    std::vector<WindowInfo> windows;

    // Lines look like:  0x400008 "Tanvo": ("Tanvo" "Tanvo")  700x603+0+0  +0+0
    for (const auto& line : juce::StringArray::fromLines (runOnDisplay ({ "xwininfo", "-root", "-tree" })))
    {
        const auto trimmed = line.trim();

        // Lines without a quoted name, such as headings and nameless windows, are left out.
        if (! trimmed.startsWith ("0x") || ! trimmed.contains ("\""))
            continue;

        WindowInfo info;
        info.id = trimmed.upToFirstOccurrenceOf (" ", false, false);

        // A window its program never showed (or has hidden) is no window the user has: a
        // program's start may still be replacing it, and a close request sent to it goes nowhere.
        if (! isWindowViewable (displayName.toRawUTF8(), (unsigned long) info.id.getHexValue64()))
            continue;

        info.title = trimmed.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);

        // Starts after the last bracket, so spaces in the title or class can't disturb the
        // columns. The example line leaves "700x603+0+0" and "+0+0".
        auto tokens = juce::StringArray::fromTokens (trimmed.fromLastOccurrenceOf (")", false, false), " ", {});
        tokens.removeEmptyStrings();

        if (tokens.size() < 2)
            continue;

        // The corner in the first column is relative to the parent, which may be a manager's
        // frame; the second column holds the position on the screen.
        info.bounds = parseGeometry (tokens[0]).withPosition (parseCorner (tokens[1]));

        for (const auto& hint : juce::StringArray::fromLines (runOnDisplay ({ "xprop", "-id", info.id, "WM_NORMAL_HINTS" })))
            if (hint.contains ("specified size:"))
            {
                // "program specified size: 700 by 603" gives 700 and 603. Lines for the minimum or
                // maximum size don't match, as another word stands between "specified" and
                // "size:".
                const auto size = hint.fromFirstOccurrenceOf ("size:", false, false);
                info.requestedSize = { size.upToFirstOccurrenceOf ("by", false, false).trim().getIntValue(),
                                       size.fromFirstOccurrenceOf ("by", false, false).trim().getIntValue() };
            }

        windows.push_back (info);
    }

    return windows;
}

std::optional<WindowInfo> XvfbSession::waitForWindow (const juce::String& title, int timeoutMilliseconds) const
{
    // A window's size hints change while the program is still busy placing it after showing it
    // (JUCE rewrites them when it applies size constraints and again when it answers the window
    // manager), so a window counts once it reports the same requested size on two reads in a row.
    // One that never settles is taken as it is at the end.
    std::optional<WindowInfo> previous;

    // Only the sleeps are counted, so the time the tools take comes on top. A limit of 0 still
    // reads once, and then returns what it found unsettled.
    for (int waited = 0; running && waited <= timeoutMilliseconds; waited += 200)
    {
        std::optional<WindowInfo> current;

        for (const auto& window : listWindows())
            if (window.title == title && ! window.bounds.isEmpty())
                current = window;

        // The ids are compared too, because a program may replace its window by another with the
        // same title and size.
        if (current.has_value() && previous.has_value() && current->id == previous->id
            && current->requestedSize == previous->requestedSize)
            return current;

        // A read that misses the window keeps the earlier one, so the result at the end may
        // describe a window that has since gone.
        if (current.has_value())
            previous = current;

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    return previous;
}

std::optional<WindowInfo> XvfbSession::waitForWindowSize (const juce::String& title, juce::Point<int> size,
                                                        int timeoutMilliseconds) const
{
    std::optional<WindowInfo> last;

    for (int waited = 0; running && waited <= timeoutMilliseconds; waited += 200)
    {
        for (const auto& window : listWindows())
            if (window.title == title && ! window.bounds.isEmpty())
                last = window;

        // Compares the size in the hints, not the measured one. When time runs out the window is
        // returned with whatever size it last had, so the caller must check it; nothing comes back
        // only if no such window was seen.
        if (last.has_value() && last->requestedSize == size)
            return last;

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    return last;
}

bool XvfbSession::waitForWindowManager (int timeoutMilliseconds) const
{
    // The full name is needed: inside the class the plain one would find this method and not the
    // function in X11Messages.
    return running && tanvo::test::waitForWindowManager (displayName.toRawUTF8(), timeoutMilliseconds);
}

bool XvfbSession::closeWindow (const WindowInfo& window) const
{
    // True means that the request was sent; the program may still take its time or refuse to
    // close.
    return running && sendCloseRequest (displayName.toRawUTF8(), (unsigned long) window.id.getHexValue64());
}

juce::File XvfbSession::screenshotFolder()
{
    return juce::File (TANVO_SCREENSHOT_DIR);
}

juce::File XvfbSession::takeScreenshot (const juce::String& name, juce::Rectangle<int> area) const
{
    auto convert = juce::File ("/usr/bin/convert");

    if (! convert.existsAsFile())
        convert = findProgram ("convert");

    const auto xwd = findProgram ("xwd");

    if (! running || ! convert.existsAsFile() || ! xwd.existsAsFile())
        return {};

    const auto target = screenshotFolder().getChildFile (juce::File::createLegalFileName (name) + ".png");
    target.getParentDirectory().createDirectory();
    // With the old picture gone, a file found at the end must come from this capture.
    target.deleteFile();

    // The area is in screen coordinates, as the whole root window is captured: 300 by 200 at (10,
    // 20) gives "-crop 300x200+10+20". +repage then drops the offset that the crop leaves in the
    // image.
    const auto crop = area.isEmpty() ? juce::String()
                                     : " -crop " + juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                                           + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()) + " +repage";

    // The shell reports the exit of the last command in the pipe, so a failure of xwd shows only
    // through what convert makes of its input.
    const auto command = singleQuoted (xwd.getFullPathName()) + " -root -silent | " + singleQuoted (convert.getFullPathName())
                         + " xwd:-" + crop + " png:" + singleQuoted (target.getFullPathName());

    TestProcess capture (juce::File ("/bin/sh"), juce::StringArray { "-c", command }, environment(),
                         workFolder.getNonexistentChildFile ("capture", ".log"));
    const auto status = capture.waitForExit (20000);

    // A capture that ran out of time has no status, which doesn't equal 0, so it gives an empty
    // File just as a failed one does.
    return status == 0 && target.existsAsFile() ? target : juce::File();
}
} // namespace tanvo::test
