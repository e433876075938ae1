// Before Xlib's macros, which clash with its names.
#include <gtest/gtest.h>

// JUCE's own X connection and windows, reached through its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xproto.h>

#include "XErrorCheck.h"

#include <cstdio>
#include <mutex>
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

/** Whether the id names none of the program's windows. Known only on the message thread, where
    JUCE makes and removes them; elsewhere the answer is no, and the error counts. */
bool namesNoWindowOfTheProgram (XID id)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return false;

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if ((XID) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (i)->getNativeHandle() == id)
            return false;

    return true;
}

bool mayPass (bool onProgramConnection, const XErrorEvent& error)
{
    const auto aboutAGoneWindow = error.error_code == BadWindow || error.error_code == BadDrawable;

    if (onProgramConnection)
        return aboutAGoneWindow && namesNoWindowOfTheProgram (error.resourceid);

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

std::vector<std::string> takeCountedXErrors()
{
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
