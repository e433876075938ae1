#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

#include "editor/instrument/SetupBatchRange.h"
#include "editor/instrument/SetupLayout.h"
#include "editor/instrument/SetupSamplingKeyboard.h"

namespace tanvo::editor::instrument
{
/** The keys half of the setup screen's MIDI panel: the sampling keyboard with its batch range
    strip, the selection line, the MIDI channel and DETECT KEYS. It also keeps the current note,
    the key a run samples in SINGLE, which has no control of its own on the screen. */
class SetupKeysSection
{
public:
    struct Hooks
    {
        std::function<void (int key, juce::ModifierKeys)> onKeyClicked;
        std::function<void (int sourceKey, int targetKey)> onCopyNoteSettings;
        std::function<void (int key, int velocity)> onAuditionNote;
        std::function<void (int start, int end)> onBatchRangeChanged;
        std::function<void()> onChannelChosen;
        std::function<void()> onDetectKeys;
        /** The current note was changed by a played note, not by the screen itself. */
        std::function<void()> onCurrentNoteChanged;
    };

    explicit SetupKeysSection (Hooks hooks);

    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);
    /** unlocked: no load, scan or detection runs. */
    void setEnabled (bool unlocked, bool loaded, bool detecting, bool detectionAllowed);

    int currentNote() const;
    /** Sets the current note without reporting it. */
    void showCurrentNote (int key);
    /** Sets the current note as a played note does: reported unless the screen is setting it. */
    void playCurrentNote (int key);

    int channel() const;
    /** The channel picked in the menu, 1..16. */
    int chosenChannel() const;
    void showChannel (int channel);

    void showSelectionText (const juce::String& text);
    void showBatchRange (bool visible, bool enabled, int start, int end);

    juce::MidiKeyboardState& keyboardState() noexcept { return state; }
    SetupSamplingKeyboard& keyboard() noexcept { return keys; }
    const SetupSamplingKeyboard& keyboard() const noexcept { return keys; }
    SetupBatchRange& batchRange() noexcept { return range; }
    juce::Label& selectionLabel() noexcept { return selection; }
    juce::TextButton& detectKeysButton() noexcept { return detectKeys; }

private:
    Hooks hooks;
    bool updatingNote = false;
    juce::MidiKeyboardState state;
    SetupSamplingKeyboard keys;
    SetupBatchRange range;
    juce::Label heading, selection, channelCaption;
    juce::ComboBox channelMenu;
    juce::TextButton detectKeys { "DETECT KEYS" };
    juce::Slider noteSlider, channelSlider;
};
} // namespace tanvo::editor::instrument
