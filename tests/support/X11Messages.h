#pragma once

/** Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
    Kept apart from JUCE's headers, whose names Xlib's macros would clash with. */
namespace tanvo::test
{
bool sendCloseRequest (const char* displayName, unsigned long windowId);
}
