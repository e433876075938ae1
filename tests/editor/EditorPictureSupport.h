#pragma once

// Pictures of the editor for looking at: PNG files of offscreen renders, and screenshots of the
// editor in a real window on a private X display.

#include "EditorTestSupport.h"
#include "PluginEditor.h"
#include "editor/frame/UiScaleChoice.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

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

/** Renders each state (a name and a prepare function taking an EditorFixture&) on a fresh standalone
    editor at 100 % and 200 %, as name-100.png and name-200.png. */
template <typename States>
void renderEachStateAt100And200 (const States& states)
{
    for (const auto& state : states)
    {
        for (const auto preset : { 0, 2 })
        {
            EditorFixture f (true, preset);
            f.runTimer (16.0);
            state.prepare (f);
            f.editor->refreshControlStates();
            const auto name = juce::String (state.name) + (preset == 0 ? "-100" : "-200");
            EXPECT_TRUE (writeRenderPng (f.snapshot(), name)) << name;
        }
    }
}

/** A private screen large enough for the editor at 200 %, for windows of this process, shown
    this process once it runs (XvfbSession::showThisProcess). Kept for the whole process: JUCE keeps its connection to
    the display until the process ends. */
inline XvfbSession& largeScreenForThisProcess()
{
    static XvfbSession screen ({ 1600, 1300 });

    if (screen.isRunning())
        screen.showThisProcess();

    return screen;
}

/** A window titled title showing the editor at its own size, for as long as it lives; gives the
    editor back afterwards. matchbox gives a main window the whole screen, so a holder keeps the
    editor at its own size and a screenshot shows the layout the user gets at that scale. */
class EditorWindow
{
public:
    EditorWindow (TanvoAudioProcessorEditor& shown, const juce::String& windowTitle)
        : editor (shown), title (windowTitle), window (windowTitle, juce::Colours::black, 0)
    {
        holder.setSize (editor.getWidth(), editor.getHeight());
        holder.addAndMakeVisible (editor);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (&holder, true);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        window.clearContentComponent();
        holder.removeChildComponent (&editor);
    }

    /** Waits until the window shows the editor at its UI scale's size; the window as seen then. */
    std::optional<WindowInfo> waitUntilShown (XvfbSession& screen)
    {
        if (! pumpMessagesUntil ([&] { return window.isShowing(); }, 5000))
            return std::nullopt;

        const auto size = tanvo::editor::scaledEditorSize (TanvoEditorTestAccess::getUiScalePreset (editor));
        const auto info = screen.waitForWindowSize (title, size, 20000);
        EXPECT_TRUE (info.has_value()) << title;

        if (! info.has_value())
            return std::nullopt;

        EXPECT_EQ (info->requestedSize, size);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> ({}, size));
        return info;
    }

private:
    TanvoAudioProcessorEditor& editor;
    juce::String title;
    juce::Component holder;
    juce::DocumentWindow window;
};

/** Shows the editor in a window titled title and takes a screenshot named name of it. */
inline juce::File screenshotEditorWindow (XvfbSession& screen, TanvoAudioProcessorEditor& editor, const juce::String& title,
                                          const juce::String& name)
{
    EditorWindow window (editor, title);
    const auto info = window.waitUntilShown (screen);

    if (! info.has_value())
        return {};

    editor.repaint();
    pumpMessages (500);
    return screen.takeScreenshot (name, info->requestedBounds());
}
} // namespace tanvo::test
