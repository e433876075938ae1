#pragma once

#include "StandaloneHolder.h"

#include <memory>

class TanvoAudioProcessorEditor;

namespace tanvo
{
/** The program's one top-level window: the editor under the system's own title bar, sized to
    the editor (plus the muted-input bar while the holder mutes the inputs). It owns the
    plug-in holder it is given, keeps keyboard focus on the editor, hands it every key press
    and turns its close button into the application's quit request. Its position is stored in
    the holder's settings when it is destroyed, and restored when it is built. */
class NativeStandaloneWindow : public juce::DocumentWindow
{
public:
    NativeStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                            std::unique_ptr<juce::StandalonePluginHolder> holder);

    /** Stores the position, stops playback, deletes the editor and then the holder (which
        stores the device setup). */
    ~NativeStandaloneWindow() override;

    /** What the destructor does up to deleting the holder, which the caller gets instead. */
    std::unique_ptr<juce::StandalonePluginHolder> releasePluginHolder();

    juce::StandalonePluginHolder* getPluginHolder() const noexcept { return pluginHolder.get(); }

    /** The holder's processor's active editor when it is the program's editor. */
    TanvoAudioProcessorEditor* getProductEditor() const;

    /** Whether the muted-input bar is shown above the editor. */
    bool isMutedInputBarVisible() const;

    /** The bar's "Settings..." button, which opens the program's settings window. */
    juce::Button* getMutedInputBarSettingsButton() const;

    bool keyPressed (const juce::KeyPress& key) override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    /** Gives the editor keyboard focus unless it or a component inside it has it. */
    void focusEditor();

private:
    class Content;

    Content* getContent() const;
    void postFocusEditor (bool onlyWhileActive);

    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativeStandaloneWindow)
};
} // namespace tanvo
