#pragma once

// Pictures of the editor for looking at: PNG files of offscreen renders, and screenshots of the
// editor in a real window on a private X display.

#include "PluginEditor.h"
#include "editor/UiScaleChoice.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

namespace tanvo::test
{
inline juce::File renderFolder()
{
   #ifdef TANVO_RENDER_DIR
    return juce::File (TANVO_RENDER_DIR);
   #else
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("renders");
   #endif
}

/** Writes the image as name.png into the render folder; false when it cannot. */
inline bool writeRenderPng (const juce::Image& image, const juce::String& name)
{
    const auto file = renderFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Shows the editor in a window titled title, waits until the window has the editor's size at
    its UI scale and takes a screenshot named name; gives the editor back afterwards. matchbox
    gives a main window the whole screen, so a holder keeps the editor at its own size and the
    screenshot shows the layout the user gets at that scale. */
inline juce::File screenshotEditorWindow (XvfbSession& screen, TanvoAudioProcessorEditor& editor, const juce::String& title,
                                          const juce::String& name)
{
    juce::Component holder;
    holder.setSize (editor.getWidth(), editor.getHeight());
    holder.addAndMakeVisible (editor);
    juce::DocumentWindow window (title, juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&holder, true);
    window.setVisible (true);
    juce::File shot;

    if (pumpMessagesUntil ([&] { return window.isShowing(); }, 5000))
    {
        const auto size = tanvo::editor::scaledEditorSize (editor.getUiScalePreset());
        const auto info = screen.waitForWindowSize (title, size, 20000);
        EXPECT_TRUE (info.has_value()) << title;

        if (info.has_value())
        {
            EXPECT_EQ (info->requestedSize, size);
            EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> ({}, size));
            editor.repaint();
            pumpMessages (500);
            shot = screen.takeScreenshot (name, info->requestedBounds());
        }
    }

    window.clearContentComponent();
    holder.removeChildComponent (&editor);
    return shot;
}
} // namespace tanvo::test
