#pragma once

/** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW); false
    when the window is not on screen, where no close button reaches it. Kept apart from JUCE's headers, whose names Xlib's macros would clash with. */
namespace tanvo::test
{
bool sendCloseRequest (const char* displayName, unsigned long windowId);

/** Whether the window is mapped and all its ancestors are, so that it can be on screen. A program
    can make windows it never shows: JUCE makes a top-level window's first one before its style is
    known and replaces it, unshown, once it is. */
bool isWindowViewable (const char* displayName, unsigned long windowId);

/** Creates the window-manager atoms that JUCE uses only when they exist (a window manager
    creates them), so that its windows take close requests and set their hints on a display
    without one. The display must keep its atoms between clients (Xvfb -noreset). */
bool internWindowManagerAtoms (const char* displayName);

/** Sets a property on the window that no program reads, so that its program gets an event on
    its X connection. JUCE handles X events only when data arrives on the connection: events
    that Xlib read while JUCE waited for a reply stay queued, unseen, until something else comes. */
bool wakeWindow (const char* displayName, unsigned long windowId);

/** Asks the window's program to paint an area of it again, as the X server does when a window
    that covered the area goes (an Expose event). */
bool exposeWindowArea (const char* displayName, unsigned long windowId, int x, int y, int width, int height);

/** Waits until the display's window manager has handled everything asked of it before this call
    (a window's activation, a raise) and so has sent the windows' programs the events that made:
    asks it to reconfigure a window of this call's own, which a manager handles after what came
    before, and waits for the change. false when it did not come in the time. */
bool waitForWindowManager (const char* displayName, int timeoutMilliseconds);
}
