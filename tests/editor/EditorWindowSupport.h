#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "support/XvfbSession.h"

namespace tanvo::test
{
/** A private screen large enough for the editor at 200 %, for windows of this process, named by
    the process's DISPLAY once it runs. Kept for the whole process: JUCE keeps its connection to
    the display until the process ends. */
inline XvfbSession& largeScreenForThisProcess()
{
    static XvfbSession screen ({ 1600, 1300 });

    if (screen.isRunning())
        setenv ("DISPLAY", screen.getDisplayName().toRawUTF8(), 1);

    return screen;
}

/** A top-level window showing a component at the component's own size. matchbox gives a main
    window the whole screen; a holder keeps the component at its size, so a screenshot shows the
    layout the user gets at that scale. */
class OwnSizeWindow
{
public:
    OwnSizeWindow (juce::Component& shown, const juce::String& title) : content (shown), window (title, juce::Colours::black, 0)
    {
        holder.setSize (content.getWidth(), content.getHeight());
        holder.addAndMakeVisible (content);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&holder, true);
        window.setVisible (true);
    }

    ~OwnSizeWindow()
    {
        window.clearContentComponent();
        holder.removeChildComponent (&content);
    }

    juce::DocumentWindow& getWindow() noexcept { return window; }

private:
    juce::Component& content;
    juce::Component holder;
    juce::DocumentWindow window;
};
} // namespace tanvo::test
