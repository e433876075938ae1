#pragma once

#include "EditorTestSupport.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

#include <optional>

namespace tanvo::test
{
/** The editor in a real window on the test's X display. matchbox gives a main window the whole
    screen; a holder keeps the editor at its own size, so a screenshot shows the layout the user
    gets at that scale. The editor stays the caller's. */
struct EditorInWindow
{
    EditorInWindow (juce::Component& editorToShow, const juce::String& titleToUse)
        : editor (editorToShow), title (titleToUse), window (title, juce::Colours::black, 0)
    {
        holder.setSize (editor.getWidth(), editor.getHeight());
        holder.addAndMakeVisible (editor);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&holder, true);
    }

    ~EditorInWindow()
    {
        window.clearContentComponent();
        holder.removeChildComponent (&editor);
    }

    /** Shows the window and waits until it asks the screen for the editor's size. */
    std::optional<WindowInfo> show (const XvfbSession& screen)
    {
        window.setVisible (true);

        if (! pumpMessagesUntil ([this] { return window.isShowing(); }, 5000))
            return std::nullopt;

        return screen.waitForWindowSize (title, { editor.getWidth(), editor.getHeight() }, 20000);
    }

    juce::Component& editor;
    juce::String title;
    juce::Component holder;
    juce::DocumentWindow window;
};
} // namespace tanvo::test
