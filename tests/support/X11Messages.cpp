/*
 * Acts on windows of an X display through a connection that each function opens for itself and
 * closes before it returns, so nothing is shared between calls. Display and window are named by
 * the caller, and a display that can't be opened gives false. Errors about a window that has gone
 * arrive at the process's X error handler, not in the return value. Requests are followed by an
 * XSync before the connection closes, so the server has dealt with them when the caller goes on;
 * the wait for a window manager instead watches for the event its own request brings about.
 */
#include "X11Messages.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <initializer_list>
#include <poll.h>

namespace tanvo::test
{
bool sendCloseRequest (const char* displayName, unsigned long windowId)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    // A window that went in the meantime is told by a BadWindow, which the process's handler lets pass.
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, windowId, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        XCloseDisplay (display);
        return false;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // With no propagation and an empty event mask, the server hands the event to the client that
    // created the window, whatever events it selected. The result only says that Xlib could encode
    // the event, so true doesn't mean that the program has closed the window.
    const auto sent = XSendEvent (display, windowId, False, NoEventMask, &event) != 0;
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}

bool isWindowViewable (const char* displayName, unsigned long windowId)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    XWindowAttributes attributes {};
    // The state is read only after the call succeeded: a window that has gone gives false.
    const auto viewable = XGetWindowAttributes (display, windowId, &attributes) != 0 && attributes.map_state == IsViewable;
    XCloseDisplay (display);
    return viewable;
}

bool internWindowManagerAtoms (const char* displayName)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    bool created = true;

    // The call stands left of && so that the remaining names are still interned after one has
    // failed.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE",
                              "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE", "_MOTIF_WM_HINTS" })
        created = XInternAtom (display, name, False) != None && created;

    XSync (display, False);
    XCloseDisplay (display);
    return created;
}

bool wakeWindow (const char* displayName, unsigned long windowId)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    const auto property = XInternAtom (display, "TANVO_TEST_WAKE", False);
    const long value = 0; // format 32 data is passed as longs
    // Replacing the property brings a PropertyNotify even when the value is the same as before, so
    // repeated calls each wake the program and the property stays one item long.
    XChangeProperty (display, windowId, property, XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&value), 1);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

bool exposeWindowArea (const char* displayName, unsigned long windowId, int x, int y, int width, int height)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    // The last argument asks for the Expose events. A width or height of 0 reaches to the window's
    // right or bottom edge.
    XClearArea (display, windowId, x, y, (unsigned int) width, (unsigned int) height, True);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

bool waitForWindowManager (const char* displayName, int timeoutMilliseconds)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    // Never mapped, so no manager takes it as one of its windows: a request to reconfigure it, a
    // child of the root that a manager redirects to itself, is passed straight on once handled.
    XSetWindowAttributes attributes {};
    const auto probe = XCreateWindow (display, DefaultRootWindow (display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                      nullptr /* the parent's visual */, 0, &attributes);
    // Selected before the change is requested, or its ConfigureNotify would not be sent to this
    // connection.
    XSelectInput (display, probe, StructureNotifyMask);
    XSync (display, False);

    XWindowChanges changes {};
    // The probe was made 1 wide, so a width of 2 is a real change and its event can be told from
    // others. With no manager to redirect the request the server makes the change itself, and the
    // answer is true as well.
    changes.width = 2;
    XConfigureWindow (display, probe, CWWidth, &changes);
    XFlush (display);

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    bool handled = false;

    while (! handled && std::chrono::steady_clock::now() < end)
    {
        // Xlib's queue is emptied before polling: poll sees only the socket and would sleep past
        // an event that Xlib has already read.
        while (! handled && XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            handled = event.type == ConfigureNotify && event.xconfigure.window == probe && event.xconfigure.width == 2;
        }

        if (! handled)
        {
            pollfd connection { ConnectionNumber (display), POLLIN, 0 };
            // Sleeps at most 50 ms at a time, so that the time limit is checked even when nothing
            // arrives.
            poll (&connection, 1, 50);
        }
    }

    XDestroyWindow (display, probe);
    XCloseDisplay (display);
    return handled;
}
} // namespace tanvo::test
