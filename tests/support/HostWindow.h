#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::test
{
/** A window holding a component at the component's own size, as the program's window holds the
    editor: the window is fitted around it, and a window manager that makes the window larger
    gets background beside it. The component stays its owner's. */
class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow (juce::Component& content, const juce::String& title)
        : juce::DocumentWindow (title, juce::Colours::black, 0)
    {
        holder.setSize (content.getWidth(), content.getHeight());
        holder.addAndMakeVisible (content);
        setUsingNativeTitleBar (true);
        setContentNonOwned (&holder, true);
        setVisible (true);
    }

    ~HostWindow() override
    {
        holder.removeAllChildren();
        clearContentComponent();
    }

    void closeButtonPressed() override {}

private:
    juce::Component holder;
};
} // namespace tanvo::test
