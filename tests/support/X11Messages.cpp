#include "X11Messages.h"

#include <X11/Xlib.h>

namespace tanvo::test
{
bool sendCloseRequest (const char* displayName, unsigned long windowId)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const auto sent = XSendEvent (display, windowId, False, NoEventMask, &event) != 0;
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}
} // namespace tanvo::test
