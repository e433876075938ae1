/*
 * Joins the sampling keyboard, the batch range strip, the channel menu and the detect button, and
 * reports what the user does through hooks that must all be filled in. The current note and the
 * channel are kept in two sliders that are never added to the screen. A note can be stored
 * silently or with a report. A channel picked in the menu reaches the channel slider when the
 * owner answers onChannelChosen with showChannel(), so until then the menu and the slider can
 * differ.
 */
#include "editor/instrument/SetupKeysSection.h"

#include "editor/instrument/SetupControlStyle.h"

namespace tanvo::editor::instrument
{
// keys is built from state and range from keys. Members are constructed in the order the header
// declares them, whatever this list says, so that order must stay state, keys, range.
SetupKeysSection::SetupKeysSection (Hooks h)
    : hooks (std::move (h)),
      keys (state, [this] (int key, juce::ModifierKeys mods) { hooks.onKeyClicked (key, mods); }),
      range (keys, [this] (int start, int end) { hooks.onBatchRangeChanged (start, end); })
{
    keys.onCopyNoteSettings = [this] (int source, int target) { hooks.onCopyNoteSettings (source, target); };
    keys.onAuditionNote = [this] (int key, int velocity) { hooks.onAuditionNote (key, velocity); };

    channelMenu.setComponentID ("midiChannelMenu");
    channelSlider.setComponentID ("midiChannel");

    keys.setTooltip ("Click and drag auditions included notes. Cmd/Ctrl toggles selection; Shift selects a range. "
                     "Z/X changes the computer-keyboard octave. Use INCLUDE/EXCLUDE for manual key status; right-drag scrolls.");
    setHelp (keys, "Click selects; Cmd/Ctrl toggles selection; Shift selects a range. Z/X changes the computer-keyboard "
                   "octave. Use INCLUDE/EXCLUDE for manual key status. Option-drag copies VV/RR.");
    setHelp (range, "BATCH samples included keys inside this range. Selection and per-note settings are preserved when "
                    "moving the ends.");

    styleLabel (heading, "MIDI", true);
    styleLabel (selection, "CLICK SELECTS  /  CMD, CTRL OR SHIFT ADDS  /  Z X OCTAVE", false);
    styleLabel (channelCaption, "CH", false);

    // The item id is the channel number itself, so no conversion is needed when reading it, and id
    // 0 stays free for no selection.
    for (int midiChannel = 1; midiChannel <= 16; ++midiChannel)
        channelMenu.addItem (juce::String (midiChannel), midiChannel);

    styleComboBox (channelMenu, 0x9e);
    setHelp (channelCaption, "Choose the MIDI channel received by the instrument.");
    channelMenu.setTooltip ("Global MIDI channel used by every sampled note.");
    setHelp (detectKeys, "Find MIDI keys that produce sound. Run again after changing the instrument preset.");
    detectKeys.setTooltip ("Silently scan all MIDI notes and highlight keys that produce audio. Run again after changing "
                           "the instrument preset");

    // Never on the screen: they hold the current note and the channel as the run settings read them.
    styleSlider (noteSlider, 0, 127, 1);
    styleSlider (channelSlider, 1, 16, 1);
    // Silent starting values. Menu and slider both start at channel 1, because chosenChannel()
    // reads one and channel() the other.
    noteSlider.setValue (36, juce::dontSendNotification);
    channelSlider.setValue (1, juce::dontSendNotification);
    channelMenu.setSelectedId (1, juce::dontSendNotification);

    channelMenu.onChange = [this] { hooks.onChannelChosen(); };
    detectKeys.onClick = [this] { hooks.onDetectKeys(); };
    noteSlider.onValueChange = [this]
    {
        // Skips the report while showCurrentNote() is writing the slider.
        if (! updatingNote)
            hooks.onCurrentNoteChanged();
    };
}

void SetupKeysSection::addTo (juce::Component& screen)
{
    for (auto* c : std::initializer_list<juce::Component*> { &heading, &selection, &channelCaption, &detectKeys, &keys, &range,
                                                             &channelMenu })
        screen.addAndMakeVisible (c);
}

void SetupKeysSection::place (const SetupLayout& layout)
{
    keys.setUiScale (layout.scale);
    heading.setFont (juce::Font (12.5f * layout.fontScale, juce::Font::bold));

    for (auto* label : { &selection, &channelCaption })
        label->setFont (juce::Font (10.5f * layout.fontScale));

    heading.setBounds (layout.midiHeading);
    selection.setBounds (layout.selectionLabel);
    channelCaption.setBounds (layout.channelCaption);
    channelMenu.setBounds (layout.channelMenu);
    detectKeys.setBounds (layout.detectKeysButton);
    keys.setBounds (layout.keyboard);
    range.setBounds (layout.batchRange);
}

// DETECT KEYS stays enabled during a detection even when a new one is not allowed, since it is
// then the STOP button. Both meanings call the same onDetectKeys hook, so the owner has to tell
// start from stop.
void SetupKeysSection::setEnabled (bool unlocked, bool loaded, bool detecting, bool detectionAllowed)
{
    channelMenu.setEnabled (unlocked);
    keys.setEnabled (unlocked && loaded);
    detectKeys.setEnabled (detecting || detectionAllowed);
    detectKeys.setButtonText (detecting ? "STOP" : "DETECT KEYS");
}

int SetupKeysSection::currentNote() const
{
    return wholeValue (noteSlider);
}

// For changes made by the screen. The flag also covers a playCurrentNote() that happens within
// this call.
void SetupKeysSection::showCurrentNote (int key)
{
    const juce::ScopedValueSetter<bool> guard (updatingNote, true);
    noteSlider.setValue (key, juce::dontSendNotification);
}

// The synchronous notification means onCurrentNoteChanged has finished when this returns. Playing
// the note that is already current raises no report, because a JUCE slider notifies on a changed
// value.
void SetupKeysSection::playCurrentNote (int key)
{
    noteSlider.setValue (key, juce::sendNotificationSync);
}

// The channel in force, which can lag behind the menu; see chosenChannel().
int SetupKeysSection::channel() const
{
    return wholeValue (channelSlider);
}

int SetupKeysSection::chosenChannel() const
{
    // With nothing selected the menu's id is 0, which the limit turns into channel 1.
    return juce::jlimit (1, 16, channelMenu.getSelectedId());
}

// Brings the menu and the slider together. Neither write notifies, so this can be called from
// inside onChannelChosen without calling that hook again.
void SetupKeysSection::showChannel (int midiChannel)
{
    channelMenu.setSelectedId (midiChannel, juce::dontSendNotification);
    channelSlider.setValue (midiChannel, juce::dontSendNotification);
}

void SetupKeysSection::showSelectionText (const juce::String& text)
{
    selection.setText (text, juce::dontSendNotification);
}

// The ends are passed on even when the strip is hidden, so they are current when it is shown
// again.
void SetupKeysSection::showBatchRange (bool visible, bool enabled, int start, int end)
{
    range.setVisible (visible);
    range.setEnabled (enabled);
    range.setRange (start, end);
}
} // namespace tanvo::editor::instrument
