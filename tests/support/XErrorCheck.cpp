// Before Xlib's macros, which clash with its names.
#include <gtest/gtest.h>

// JUCE's own X connection and windows, reached through its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xproto.h>

#include "XErrorCheck.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace tanvo::test
{
namespace
{
std::mutex countedLock;
std::vector<std::string> counted;

::Display* programDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

/** The ids of the windows the program has closed, noted as JUCE asks the server to destroy them,
    and forgotten when the server hands an id out again for a new window. */
std::mutex closedLock;
std::unordered_set<XID> closedWindows;
juce::X11Symbols::XDestroyWindow destroyWindow = nullptr;
juce::X11Symbols::XCreateWindow createWindow = nullptr;

void noteAndDestroyWindow (::Display* display, ::Window window)
{
    {
        const std::lock_guard<std::mutex> hold (closedLock);
        closedWindows.insert (window);
    }

    destroyWindow (display, window);
}

::Window createAndNoteWindow (::Display* display, ::Window parent, int x, int y, unsigned int width, unsigned int height,
                              unsigned int border, int depth, unsigned int windowClass, Visual* visual, unsigned long mask,
                              XSetWindowAttributes* attributes)
{
    const auto window = createWindow (display, parent, x, y, width, height, border, depth, windowClass, visual, mask, attributes);
    const std::lock_guard<std::mutex> hold (closedLock);
    closedWindows.erase (window);
    return window;
}

/** Puts the noting functions in the table JUCE calls X through, once it has filled the table. */
void noteClosedWindowsOnceConnected()
{
    if (programDisplay() == nullptr)
        return;

    static std::once_flag once;
    std::call_once (once, []
    {
        auto* symbols = juce::X11Symbols::getInstance();
        destroyWindow = std::exchange (symbols->xDestroyWindow, noteAndDestroyWindow);
        createWindow = std::exchange (symbols->xCreateWindow, createAndNoteWindow);
    });
}

bool wasClosedByTheProgram (XID id)
{
    const std::lock_guard<std::mutex> hold (closedLock);
    return closedWindows.count (id) != 0;
}

bool mayPass (bool onProgramConnection, const XErrorEvent& error)
{
    const auto aboutAGoneWindow = error.error_code == BadWindow || error.error_code == BadDrawable;

    if (onProgramConnection)
        return aboutAGoneWindow && wasClosedByTheProgram (error.resourceid);

    return aboutAGoneWindow || (error.error_code == BadMatch && error.request_code == X_GetImage);
}

/** Looks in Xlib's own tables only: an error handler may send nothing on the connection. */
std::string describe (::Display* display, bool onProgramConnection, const XErrorEvent& error)
{
    char errorText[128] = {};
    char requestText[128] = {};
    XGetErrorText (display, error.error_code, errorText, (int) sizeof (errorText));
    XGetErrorDatabaseText (display, "XRequest", std::to_string (error.request_code).c_str(), "an extension's request", requestText,
                           (int) sizeof (requestText));

    char line[512] = {};
    std::snprintf (line, sizeof (line), "%s in %s (request %d.%d) about 0x%lx on %s", errorText, requestText, error.request_code, error.minor_code,
                   error.resourceid, onProgramConnection ? "the program's connection" : "a test's own connection");
    return line;
}

int checkXError (::Display* display, XErrorEvent* error)
{
    const auto onProgramConnection = display == programDisplay();

    if (! mayPass (onProgramConnection, *error))
    {
        auto text = describe (display, onProgramConnection, *error);
        const std::lock_guard<std::mutex> hold (countedLock);
        counted.push_back (std::move (text));
    }

    return 0;
}
} // namespace

void watchXErrors()
{
    XSetErrorHandler (checkXError);
}

bool watchProgramWindows()
{
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return false;

    noteClosedWindowsOnceConnected();
    return true;
}

std::vector<std::string> takeCountedXErrors()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        noteClosedWindowsOnceConnected();

    // The answers to what the program asked so far, errors among them, come in before this returns.
    if (auto* display = programDisplay(); display != nullptr && juce::MessageManager::existsAndIsCurrentThread())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }

    const std::lock_guard<std::mutex> hold (countedLock);
    return std::exchange (counted, {});
}

void failOnCountedXErrors()
{
    for (const auto& error : takeCountedXErrors())
        ADD_FAILURE() << "X error: " << error;
}
} // namespace tanvo::test
