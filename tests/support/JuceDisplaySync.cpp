// JUCE's own X connection, reached through its X11 declarations, which only this file includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "JuceDisplaySync.h"

namespace tanvo::test
{
void syncJuceDisplay()
{
    // Requests such as a window's blit wait in Xlib's buffer until flushed; the round trip makes
    // the server take them before another connection reads the window.
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        juce::X11Symbols::getInstance()->xSync (display, False);
}

int queuedJuceEvents()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);

    return -1;
}
} // namespace tanvo::test
