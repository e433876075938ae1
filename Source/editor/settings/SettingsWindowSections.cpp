/*
 * Builds, lays out and fills the groups of controls in the settings window: devices and slot
 * inputs, rate and buffer, playback, sample trim and the player key. SettingsControls does the
 * shared work of styling, labelling, help texts and scaled placement for the sections. A section's
 * create has to run before its place, as placement uses the labels made there. Values go into the
 * controls without notification, and lists and fields also hold back their callbacks while
 * updating is true, so filling the window does not read as user input.
 */
#include "editor/settings/SettingsWindowSections.h"

#include "editor/look/MinimalAudioSettingsLookAndFeel.h"
#include "editor/settings/PopupMenuItems.h"
#include "export/PlayerInstrumentWriter.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::settings
{
namespace
{
using LookAndFeel = MinimalAudioSettingsLookAndFeel;
using R = juce::Rectangle<float>;

// Values other than 1 and 2 read as LINEAR, so an unexpected number still gives a caption.
const char* curveName (int curve)
{
    return curve == 1 ? "SMOOTH" : curve == 2 ? "EXPONENTIAL" : "LINEAR";
}

/** The text a list shows in place of its selected row's own (ComboBox keeps it in its label). */
void showTextInBox (juce::ComboBox& box, const juce::String& text)
{
    // This changes the displayed text alone; the selected id stays, so code that asks the box for
    // its selection still gets the row's id.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setText (text, juce::dontSendNotification);
}

void fillBox (juce::ComboBox& box, const SettingsListModel& model)
{
    // The rows are rebuilt from nothing, and silently, so a box that is refilled does not report
    // the passing loss of its selection.
    box.clear (juce::dontSendNotification);

    for (const auto& item : model.items)
    {
        box.addItem (item.text, item.id);
        box.setItemEnabled (item.id, item.enabled);
    }

    // Selection comes after the rows, because a box can select only an id it holds, and before the
    // shown text, because selecting writes the row's own text into the label. A followed rate thus
    // selects "FOLLOW INTERFACE" and then reads "AUTO 48.0 kHz".
    box.setSelectedId (model.selectedId, juce::dontSendNotification);

    if (model.shownText.isNotEmpty())
        showTextInBox (box, model.shownText);

    box.setEnabled (model.enabled);
}

// Indexed by the slot number, so the table needs an entry for each slot that fillSlotInputs walks
// through.
const juce::uint32 slotColours[] { 0xffa83902, 0xffa87102, 0xffa2a802, 0xff00c179, 0xffef71ff,
                                   0xff00a8c6, 0xff4c78ff, 0xff8e63ff, 0xffe04f78, 0xffd45a32 };

/** A slot's input list: on a usable device every row carries live meters of its inputs. */
void fillSlotBox (juce::ComboBox& box, const SettingsListModel& model, const TanvoAudioProcessor& processor, float scale, int slot)
{
    // Without a usable device there are no inputs to meter, so the plain rows of fillBox are
    // enough.
    if (! model.enabled)
    {
        fillBox (box, model);
        return;
    }

    box.clear (juce::dontSendNotification);

    for (const auto& item : model.items)
    {
        // In an enabled model the disabled row is the route beyond the device. It is added as
        // plain text, since its channels do not exist there to be metered.
        if (! item.enabled)
        {
            box.addItem (item.text, item.id);
            box.setItemEnabled (item.id, false);
            continue;
        }

        // The row's id is turned back into channels for its meters: 2003 gives channels 3 and 4,
        // 1003 gives channel 3 and -1 for no second one, and "None" gives -1 twice.
        const auto route = slotRouteForItemId (item.id, {});
        // Custom rows go straight into the box's menu, as ComboBox has no call of its own for
        // them. The text is passed again as the item title, which is what the box shows once the
        // row is selected.
        box.getRootMenu()->addCustomItem (item.id,
                                          std::make_unique<InputChannelPopupItem> (item.text, &processor, route.channel,
                                                                                   route.stereo ? route.channel + 1 : -1, scale,
                                                                                   juce::Colour (slotColours[slot]), item.id == model.selectedId),
                                          nullptr, item.text);
    }

    box.setSelectedId (model.selectedId, juce::dontSendNotification);
    box.setEnabled (true);
}

// Looked up by the first string of a pair through helpText. Some keys match a label's text, others
// such as "END BUTTON" exist only here, so renaming a key means changing the lookup too.
const std::pair<const char*, const char*> helpTexts[] {
    { "MUTE INPUT", "Silence every audio input. A first start mutes the input; LEARN and REC refuse while it is muted." },
    { "DEVICE TYPE", "Choose the audio system: JACK shares the interface through its server, ALSA opens the interface itself." },
    { "PLAYER KEY", "Enter the 64-digit hexadecimal key for QVI/QVM player instruments, then Return. It is kept for your user only and never shown." },
    { "LIVE MONITOR", "Hear live inputs through the selected outputs. Slot gain, mute, solo and polarity apply. Off at app startup." },
    { "MUTE OUTPUT", "Mute all output: Live Monitor, sample preview and Virtual Instrument. Input metering and recording remain active." },
    { "OUTPUT DEVICE", "Choose the audio device used for monitoring and standalone output." },
    { "OUTPUT", "Choose the mono or stereo hardware output channels used by the plugin." },
    { "INPUT DEVICE", "Choose the audio device that supplies live recording inputs." },
    { "SAMPLE RATE", "FOLLOW INTERFACE uses the hardware rate. Choose a number to request a rate manually. Export rate is independent." },
    { "BUFFER", "Set the audio buffer size. Lower values reduce latency; higher values improve stability." },
    { "BPM", "Set the tempo used for timed matrix preview playback, from 40 to 300 BPM." },
    { "DIVISION", "Click to cycle matrix preview timing between 1/16 and 1/32 notes." },
    { "START OFFSET", "Shift the detected sample start. Negative values keep pre-hit audio; positive values trim later." },
    { "PER-SLOT TAIL / END", "Choose which slot receives the END, Fade Out, and Curve settings." },
    { "END BUTTON", "Switch this slot between automatic and manually clamped tail end." },
    { "END FIELD", "Set the manual end position for the selected slot, measured from zero onset." },
    { "NOISE FLOOR", "Choose automatic per-slot noise analysis or one shared manual threshold for every slot." },
    { "NOISE FLOOR BUTTON", "Click to switch between automatic per-slot noise analysis and a shared manual threshold." },
    { "NOISE FLOOR FIELD", "Set the shared manual noise-floor threshold. This field is disabled while AUTO is selected." },
    { "END THRESHOLD", "Set how far above the noise floor AUTO END must fall before the tail is considered finished." },
    { "END PAD", "Keep this much real source audio after the automatically detected end, up to 1000 ms." },
    { "FADE OUT", "Set the fade-out time applied to the end of newly processed samples." },
    { "CURVE", "Click to cycle the fade shape between LINEAR, SMOOTH, and EXPONENTIAL." },
    { "RELOAD AND APPLY", "Reload source files and rebuild current imported samples with these processing settings." },
    { "RESET DEFAULTS", "Restore the default Start Offset, Noise Floor, Fade Out, and Curve values." },
    { "OK", "Save the current settings and close this window without rebuilding existing samples." },
    { "CANCEL", "Restore the settings that were active before this window opened." },
};
} // namespace

juce::Rectangle<int> design::toPixels (juce::Rectangle<float> r, float s)
{
    // The edges are rounded and the size is taken from their difference, so neighbours that share
    // an edge still meet. At scale 1.3, a box from 1 to 2 covers pixels 1 to 3 and the next one
    // starts at 3; rounding the width 1.3 by itself would leave a gap.
    const auto x = juce::roundToInt (r.getX() * s), y = juce::roundToInt (r.getY() * s);
    return { x, y, juce::roundToInt (r.getRight() * s) - x, juce::roundToInt (r.getBottom() * s) - y };
}

//============================================================================== shared
const juce::Colour SettingsControls::labelText (0xf0f6f1e2);
// Marks a state that needs attention: a muted input in showInputMuted and a refused key in
// showState. Both go back to labelText when the state ends.
const juce::Colour SettingsControls::mutedInputText (0xffe8795f);

// The window is used by reference, as a Component cannot be copied, so it has to outlive this
// object.
SettingsControls::SettingsControls (juce::Component& w, const bool& updatingControls) : window (w), updating (updatingControls) {}

juce::String SettingsControls::helpText (const char* key)
{
    // The comparison is by content and exact, including case and spaces. An unknown key gives an
    // empty text instead of an error, so a misspelt one shows up only as missing help.
    for (const auto& [name, text] : helpTexts)
        if (juce::String (name) == key)
            return text;

    return {};
}

void SettingsControls::setHelp (juce::Component& component, const juce::String& text)
{
    // The help travels with the component as a named property; code that displays it has to read
    // the same name.
    component.getProperties().set ("settingsHelpText", text);
}

juce::Label* SettingsControls::addLabel (const juce::String& text, juce::Component* control, const juce::String& help)
{
    auto* label = labels.add (new juce::Label ({}, text));
    label->setColour (juce::Label::textColourId, labelText);
    label->setJustificationType (juce::Justification::centredRight);
    label->setFont (juce::Font (11.0f, juce::Font::bold));
    // Clicks on a label fall through to the component behind it.
    label->setInterceptsMouseClicks (false, false);
    setHelp (*label, help);
    window.addAndMakeVisible (label);

    // The control's address is the key by which placeLabel and centreLabelOf find the label later.
    // A second label for the same control would take over the entry; a label without a control can
    // be reached only through the returned pointer.
    if (control != nullptr)
        labelFor[control] = label;

    return label;
}

void SettingsControls::addToWindow (juce::Component& control)
{
    window.addAndMakeVisible (control);
}

void SettingsControls::styleList (juce::ComboBox& box, const juce::String& help, std::function<void()> onChange)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x94));
    box.setColour (juce::ComboBox::outlineColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0xc2));
    box.setColour (juce::ComboBox::textColourId, LookAndFeel::text);
    box.setColour (juce::ComboBox::arrowColourId, LookAndFeel::accent);
    box.setTextWhenNothingSelected ({});
    // The flag is tested when the selection changes, not when the box is styled, so one box can be
    // silent during a refill and report the user's choice afterwards.
    box.onChange = [this, onChange]
    {
        if (! updating)
            onChange();
    };
    setHelp (box, help);
    window.addAndMakeVisible (box);
}

void SettingsControls::styleButton (juce::TextButton& button, const juce::String& help, std::function<void()> onClick)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, LookAndFeel::accent);
    button.setColour (juce::TextButton::textColourOnId, LookAndFeel::accent);
    // Clicks are not tied to updating as list and field changes are: giving a button a new caption
    // does not click it.
    button.onClick = std::move (onClick);
    setHelp (button, help);
    window.addAndMakeVisible (button);
}

void SettingsControls::styleField (SettingsValueStepperComponent& field, const juce::String& help, std::function<void (int)> onChange)
{
    // Covers a setValue with notify set that runs during an update; calls with notify false do not
    // get here at all.
    field.onValueChange = [this, onChange] (int v)
    {
        if (! updating)
            onChange (v);
    };
    setHelp (field, help);
    window.addAndMakeVisible (field);
}

void SettingsControls::centreLabelOf (juce::Component& control)
{
    // The control must have been passed to addLabel before, because operator[] adds an empty entry
    // for an unknown key and the pointer is used at once.
    labelFor[&control]->setJustificationType (juce::Justification::centred);
}

void SettingsControls::place (juce::Component& c, juce::Rectangle<float> r, float s) const
{
    c.setBounds (design::toPixels (r, s));
}

void SettingsControls::placeLabel (juce::Component& control, juce::Rectangle<float> r, float s) const
{
    // A control without a label is skipped, so callers need not know which controls have one.
    if (auto it = labelFor.find (&control); it != labelFor.end())
        place (*it->second, r, s);
}

void SettingsControls::setLabelFonts (float s)
{
    // Replaces the fixed font from addLabel with one that follows the scale, so it has to run
    // again after a change of scale or when labels are added.
    for (auto* label : labels)
        label->setFont (juce::Font (10.0f * s, juce::Font::bold));
}

//============================================================================== INPUTS / OUTPUTS
void InputsOutputsSection::create (SettingsControls& controls, Actions actions)
{
    const auto help = SettingsControls::helpText;

    for (auto* toggle : { &liveMonitorToggle, &muteOutputToggle, &muteInputToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, SettingsControls::labelText);
        toggle->setColour (juce::ToggleButton::tickColourId, LookAndFeel::accent);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0x57));
        controls.addToWindow (*toggle);
    }

    SettingsControls::setHelp (liveMonitorToggle, help ("LIVE MONITOR"));
    SettingsControls::setHelp (muteOutputToggle, help ("MUTE OUTPUT"));
    // The handlers keep a pointer to this section and their own copy of the action, so the section
    // must stay where it is while its controls exist, but actions may go away after create.
    liveMonitorToggle.onClick = [this, onToggle = actions.liveMonitor] { onToggle (liveMonitorToggle.getToggleState()); };
    muteOutputToggle.onClick = [this, onToggle = actions.muteOutput] { onToggle (muteOutputToggle.getToggleState()); };
    SettingsControls::setHelp (muteInputToggle, help ("MUTE INPUT"));
    muteInputToggle.onClick = [this, onToggle = actions.muteInput]
    {
        const auto mute = muteInputToggle.getToggleState();
        // The action runs first and the colour follows the state the user chose. The click needs
        // this second step itself, since showSwitches is not part of it.
        onToggle (mute);
        showInputMuted (mute);
    };

    controls.addLabel ("DEVICE TYPE", &deviceTypeList, help ("DEVICE TYPE"));
    controls.styleList (deviceTypeList, help ("DEVICE TYPE"), actions.deviceType);

    controls.addLabel ("OUTPUT DEVICE", &outputDeviceList, help ("OUTPUT DEVICE"));
    // One action serves both device lists and is told which one changed: false for the output,
    // true for the input further down.
    controls.styleList (outputDeviceList, help ("OUTPUT DEVICE"), [onName = actions.deviceName] { onName (false); });
    controls.addLabel ("OUTPUT", &outputChannelList, help ("OUTPUT"));
    controls.styleList (outputChannelList, help ("OUTPUT"), actions.outputChannels);
    controls.addLabel ("INPUT DEVICE", &inputDeviceList, help ("INPUT DEVICE"));
    controls.styleList (inputDeviceList, help ("INPUT DEVICE"), [onName = actions.deviceName] { onName (true); });

    for (int s = 0; s < 10; ++s)
    {
        const auto slotHelp = "Assign a mono or stereo input channel to SL" + juce::String (s + 1) + ". Live mini meters show the incoming level.";
        controls.addLabel ("SL" + juce::String (s + 1), &slotInputLists[(size_t) s], slotHelp);
        // The slot number is captured by value, so each list keeps reporting its own slot after
        // the loop has ended.
        controls.styleList (slotInputLists[(size_t) s], slotHelp, [onSlot = actions.slotInput, s] { onSlot (s); });
    }
}

void InputsOutputsSection::place (const SettingsControls& controls, float s)
{
    const auto place = [&] (juce::Component& c, R r) { controls.place (c, r, s); };

    // The monitor and output switches, the device type with the input mute beside it, the
    // devices, then the slots' inputs in two columns; rows of 20 with gaps of 3.
    const auto section = design::inputs;
    // All measures here are in unscaled design units; controls.place applies the scale at the end,
    // so no number should be scaled twice.
    const auto bandX = section.getX() + 2.0f, bandW = section.getWidth() - 14.0f, bandRight = bandX + bandW;
    constexpr float rowHeight = 20.0f, pitch = 23.0f, typeListWidth = 72.0f;
    auto y = section.getY() + 21.0f;
    // The two switches share the row in halves of the band, less 5 units that stay free at its
    // right edge.
    const auto h = (bandW - 5.0f) / 2.0f;
    place (liveMonitorToggle, { bandX + 7.0f, y, h - 7.0f, rowHeight });
    place (muteOutputToggle, { bandX + h, y, bandRight - 5.0f - (bandX + h), rowHeight });

    for (auto* list : { &deviceTypeList, &outputDeviceList, &outputChannelList, &inputDeviceList })
    {
        // The step comes before the placement, so the first list lies one row below the switches.
        // After the loop y is the row of the input device, and the lines below count from there.
        y += pitch;
        controls.placeLabel (*list, { bandX, y, 92.0f, rowHeight }, s);
        const auto listWidth = list == &deviceTypeList ? typeListWidth : bandRight - 5.0f - (bandX + 97.0f);
        place (*list, { bandX + 97.0f, y, listWidth, rowHeight });
    }

    const auto muteX = bandX + 97.0f + typeListWidth + 8.0f;
    // Three rows up from the input device is the device type row, where the short list leaves
    // room. With the switches at Y, the loop ends at Y + 92, and 92 less 69 is Y + 23, the first
    // list's row.
    place (muteInputToggle, { muteX, y - 3.0f * pitch, bandRight - 5.0f - muteX, rowHeight });

    const auto leftW = (bandW - 8.0f) / 2.0f;
    const float columnX[] { bandX, bandX + leftW + 8.0f };
    // The second column takes what the first and the gap of 8 leave, so both together fill the
    // band exactly.
    const float columnW[] { leftW, bandW - leftW - 8.0f };

    for (int slot = 0; slot < 10; ++slot)
    {
        const auto column = slot / 5;
        // Slots 0 to 4 fill the left column and 5 to 9 the right. Slot 7 is column 1, row 2, which
        // puts it 23 + 46 = 69 units below the input device.
        const auto rowY = y + pitch + pitch * (float) (slot % 5);
        const auto x = columnX[column];
        controls.placeLabel (slotInputLists[(size_t) slot], { x, rowY, 28.0f, rowHeight }, s);
        // The width comes down to the column less 37: 31 for the label and its gap, and 6 free at
        // the right.
        place (slotInputLists[(size_t) slot], { x + 31.0f, rowY, x + columnW[column] - 6.0f - (x + 31.0f), rowHeight });
    }
}

void InputsOutputsSection::showSwitches (bool liveMonitor, bool outputMuted, bool inputMuted)
{
    // Setting the state silently does not run onClick, so showing the state does not send it back
    // as an action. The input mute's colour is set by hand below for the same reason.
    liveMonitorToggle.setToggleState (liveMonitor, juce::dontSendNotification);
    muteOutputToggle.setToggleState (outputMuted, juce::dontSendNotification);

    // A muted input is why every take would be silence: it stands out while it is on.
    muteInputToggle.setToggleState (inputMuted, juce::dontSendNotification);
    showInputMuted (inputMuted);
}

void InputsOutputsSection::showInputMuted (bool muted)
{
    // Called from the click and from showSwitches, so the colour matches the toggle whichever way
    // its state was set.
    muteInputToggle.setColour (juce::ToggleButton::textColourId, muted ? SettingsControls::mutedInputText : SettingsControls::labelText);
}

void InputsOutputsSection::fillDevices (const juce::StringArray& typeNames, juce::AudioIODeviceType* type,
                                        const juce::AudioDeviceManager::AudioDeviceSetup& setup, juce::AudioIODevice* device)
{
    // A null type or device is allowed. Without a type the two device lists show "System Default",
    // and without a device the channel list shows "Default Output", all three disabled.
    fillBox (deviceTypeList, makeDeviceTypeList (typeNames, type != nullptr ? type->getTypeName() : juce::String()));
    fillBox (outputDeviceList, makeDeviceList (type, setup.outputDeviceName, false));
    fillBox (inputDeviceList, makeDeviceList (type, setup.inputDeviceName, true));
    fillBox (outputChannelList, makeOutputChannelList (device));
}

void InputsOutputsSection::fillSlotInputs (const juce::StringArray& inputNames, bool available, const SlotRoutes& routes,
                                           const TanvoAudioProcessor& processor, float scale)
{
    // The slot index picks the list, its route and its colour, so all three have to cover the same
    // ten slots.
    for (size_t s = 0; s < slotInputLists.size(); ++s)
        fillSlotBox (slotInputLists[s], makeSlotInputList (inputNames, available, routes[s]), processor, scale, (int) s);
}

//============================================================================== SAMPLE RATE / BUFFER, SAMPLE PLAYBACK
namespace
{
/** Two labelled rows of a left-hand section. */
void placeRows (const SettingsControls& controls, float s, R section, juce::Component& first, juce::Component& second)
{
    // Controls start 97 units from the section's left edge, 5 after the label, and end 17 before
    // its right edge.
    const auto controlX = section.getX() + 97.0f, controlW = section.getRight() - 17.0f - controlX;
    // Rows are 18 high and 20 apart, so the two lie 20 and 40 units below the section's top.
    auto y = section.getY() + 20.0f;

    for (auto* control : { &first, &second })
    {
        controls.placeLabel (*control, { section.getX(), y, 92.0f, 18.0f }, s);
        controls.place (*control, { controlX, y, controlW, 18.0f }, s);
        y += 20.0f;
    }
}
} // namespace

void RateBufferSection::create (SettingsControls& controls, std::function<void()> onRateChange, std::function<void()> onBufferChange)
{
    const auto help = SettingsControls::helpText;
    controls.addLabel ("SAMPLE RATE", &sampleRateList, help ("SAMPLE RATE"));
    controls.styleList (sampleRateList, help ("SAMPLE RATE"), std::move (onRateChange));
    controls.addLabel ("BUFFER", &bufferSizeList, help ("BUFFER"));
    controls.styleList (bufferSizeList, help ("BUFFER"), std::move (onBufferChange));
}

void RateBufferSection::place (const SettingsControls& controls, float s)
{
    placeRows (controls, s, design::rateBuffer, sampleRateList, bufferSizeList);
}

void RateBufferSection::fill (juce::AudioIODevice* device, bool followInterface)
{
    // Both lists are read from the same device, so they have to be refilled together when it
    // changes. A null device leaves the rate list disabled with an "unavailable" text and the
    // buffer list empty.
    fillBox (sampleRateList, makeSampleRateList (device, followInterface));
    fillBox (bufferSizeList, makeBufferSizeList (device));
}

void PlaybackSection::create (SettingsControls& controls, std::function<void (int)> onBpmChange, std::function<void()> onDivisionClick)
{
    const auto help = SettingsControls::helpText;
    controls.addLabel ("BPM", &bpmField, help ("BPM"));
    controls.styleField (bpmField, help ("BPM"), std::move (onBpmChange));
    controls.addLabel ("DIVISION", &divisionButton, help ("DIVISION"));
    // The button has no caption of its own until show or showDivision writes one from the setting.
    controls.styleButton (divisionButton, help ("DIVISION"), std::move (onDivisionClick));
}

void PlaybackSection::place (const SettingsControls& controls, float s)
{
    placeRows (controls, s, design::playback, bpmField, divisionButton);
}

void PlaybackSection::show (int bpm, int division)
{
    // The field clamps and snaps the tempo, so it may show a value other than the one passed in;
    // the difference is not reported back.
    bpmField.setValue (bpm, false);
    showDivision (division);
}

void PlaybackSection::showDivision (int division)
{
    // Any division other than 32 reads as 1/16.
    divisionButton.setButtonText (division == 32 ? "1/32" : "1/16");
}

//============================================================================== SAMPLE TRIM
void TrimSection::create (SettingsControls& controls, Actions actions)
{
    const auto help = SettingsControls::helpText;
    controls.addLabel ("START OFFSET", &startOffsetField, help ("START OFFSET"));
    // Each action is moved into its control and used once, so actions holds nothing usable after
    // create.
    controls.styleField (startOffsetField, help ("START OFFSET"), std::move (actions.startOffset));

    // The label is tied to the slot button for centring, but its pointer is kept too: place
    // stretches it over two columns, which placeLabel's normal cell does not cover.
    tailLabel = controls.addLabel ("PER-SLOT TAIL / END", &slotButton, help ("PER-SLOT TAIL / END"));
    controls.styleButton (slotButton, help ("PER-SLOT TAIL / END"), std::move (actions.slot));
    // The end button and field get no label of their own, as they stand under the wide one; their
    // help texts are separate.
    controls.styleButton (endModeButton, help ("END BUTTON"), std::move (actions.endMode));
    controls.styleField (endField, help ("END FIELD"), std::move (actions.end));

    // One label serves the mode button and the field beside it. It is tied to the button, so place
    // has to look it up by the button.
    controls.addLabel ("NOISE FLOOR", &noiseFloorButton, help ("NOISE FLOOR"));
    controls.styleButton (noiseFloorButton, help ("NOISE FLOOR BUTTON"), std::move (actions.noiseFloorMode));
    controls.styleField (noiseFloorField, help ("NOISE FLOOR FIELD"), std::move (actions.noiseFloor));

    controls.addLabel ("END THRESHOLD", &endThresholdField, help ("END THRESHOLD"));
    controls.styleField (endThresholdField, help ("END THRESHOLD"), std::move (actions.endThreshold));
    controls.addLabel ("END PAD", &endPadField, help ("END PAD"));
    controls.styleField (endPadField, help ("END PAD"), std::move (actions.endPad));
    controls.addLabel ("FADE OUT", &fadeOutField, help ("FADE OUT"));
    controls.styleField (fadeOutField, help ("FADE OUT"), std::move (actions.fadeOut));
    controls.addLabel ("CURVE", &curveButton, help ("CURVE"));
    controls.styleButton (curveButton, help ("CURVE"), std::move (actions.curve));

    controls.styleButton (reloadButton, help ("RELOAD AND APPLY"), std::move (actions.reload));
    controls.styleButton (resetButton, help ("RESET DEFAULTS"), std::move (actions.reset));

    // The labels sit centred above their controls.
    for (auto* control : std::initializer_list<juce::Component*> { &slotButton, &startOffsetField, &noiseFloorButton,
                                                                   &endThresholdField, &endPadField, &fadeOutField, &curveButton })
        controls.centreLabelOf (*control);
}

void TrimSection::place (const SettingsControls& controls, float s)
{
    const auto place = [&] (juce::Component& c, R r) { controls.place (c, r, s); };
    const auto placeLabel = [&] (juce::Component& control, R r) { controls.placeLabel (control, r, s); };

    // The heading takes 22 units at the top, and 7 stay free at the sides and the bottom.
    const auto band = design::trim.withTrimmedTop (22.0f).reduced (7.0f, 0.0f).withTrimmedBottom (7.0f);
    // Three equal columns with two gaps of 5. The last one is measured from the band's right edge,
    // so rounding in the sums cannot push it past the edge.
    const auto cw = (band.getWidth() - 10.0f) / 3.0f;
    const float colX[] { band.getX(), band.getX() + cw + 5.0f, band.getX() + 2.0f * (cw + 5.0f) };
    const float colW[] { cw, cw, band.getRight() - colX[2] };
    // A row is 29 units: a label of 9, a gap of 1, a control of 17 and a gap of 2. Row 1 thus has
    // its label at 29 and its control from 39 to 56.
    const auto labelRect = [&] (int col, int row) { return R (colX[col], band.getY() + 29.0f * (float) row, colW[col], 9.0f); };
    const auto controlRect = [&] (int col, int row) { return R (colX[col], band.getY() + 29.0f * (float) row + 10.0f, colW[col], 17.0f); };

    // Spans both columns and the gap between them, over the slot button, the end button and the
    // end field.
    place (*tailLabel, labelRect (0, 0).withWidth (colW[0] + 5.0f + colW[1]));
    place (slotButton, controlRect (0, 0));
    // The button takes the first 42 units of the cell and the field starts at 45, so the two
    // widths have to change together. The noise floor pair below does the same with 45 and 49.
    place (endModeButton, controlRect (1, 0).withWidth (42.0f));
    place (endField, controlRect (1, 0).withTrimmedLeft (45.0f));
    placeLabel (startOffsetField, labelRect (2, 0));
    place (startOffsetField, controlRect (2, 0));

    placeLabel (noiseFloorButton, labelRect (0, 1));
    place (noiseFloorButton, controlRect (0, 1).withWidth (45.0f));
    place (noiseFloorField, controlRect (0, 1).withTrimmedLeft (49.0f));
    placeLabel (endThresholdField, labelRect (1, 1));
    place (endThresholdField, controlRect (1, 1));
    placeLabel (endPadField, labelRect (2, 1));
    place (endPadField, controlRect (2, 1));

    placeLabel (fadeOutField, labelRect (0, 2));
    place (fadeOutField, controlRect (0, 2));
    placeLabel (curveButton, labelRect (1, 2));
    place (curveButton, controlRect (1, 2));

    // The first two terms give 81 + 4 = 85, the bottom of the third row's controls (58 + 10 + 17);
    // the buttons stand 13 units below that.
    const auto buttonsY = band.getY() + 27.0f * 3.0f + 2.0f * 2.0f + 13.0f;
    // The buttons are laid from the right edge inwards: 100 for the reset, a gap of 5, then 126
    // for the reload.
    place (resetButton, { band.getRight() - 100.0f, buttonsY, 100.0f, 17.0f });
    place (reloadButton, { band.getRight() - 100.0f - 5.0f - 126.0f, buttonsY, 126.0f, 17.0f });
}

void TrimSection::showValues (int startOffsetMs, float noiseFloorDb, int endThresholdDb, int endPadMs)
{
    startOffsetField.setValue (startOffsetMs, false);
    // The field counts in tenths of a decibel, so -60.0 dB is set as -600. Code that reads it has
    // to divide by ten again.
    noiseFloorField.setValue (juce::roundToInt (noiseFloorDb * 10.0f), false);
    endThresholdField.setValue (endThresholdDb, false);
    endPadField.setValue (endPadMs, false);
}

void TrimSection::showSlot (const SlotValues& values)
{
    // The caption is set here, but the field beside it is switched by setEnablement, so a change
    // of mode needs both calls.
    noiseFloorButton.setButtonText (values.manualNoiseFloor ? "MANUAL" : "AUTO");
    slotButton.setButtonText (values.slotText);
    endModeButton.setButtonText (values.manualEnd ? "MAN" : "AUTO");
    // Limits what is shown, not what is stored: an end of 0 ms appears as 20, and as the call is
    // silent the setting itself stays as it was.
    endField.setValue (juce::jlimit (20, 5000, values.endMs), false);
    // The end field can be used only in manual mode, though it shows the passed value in both.
    endField.setEnabled (values.manualEnd);
    fadeOutField.setValue (juce::jlimit (10, 5000, values.fadeMs), false);
    curveButton.setButtonText (curveName (values.curve));
}

void TrimSection::showDefaults()
{
    // Writes the default numbers into five fields and nothing else. As no callback runs, the
    // settings behind them, the end field and the captions of the buttons are the caller's to
    // reset.
    startOffsetField.setValue (-5, false);
    fadeOutField.setValue (150, false);
    // In tenths of a decibel, as in showValues: -60.0 dB.
    noiseFloorField.setValue (-600, false);
    endThresholdField.setValue (6, false);
    endPadField.setValue (180, false);
}

void TrimSection::setEnablement (bool manualNoiseFloor, bool pendingChanges)
{
    noiseFloorField.setEnabled (manualNoiseFloor);
    // Reloading is offered only while there are changes that the samples have not taken up, so the
    // caller has to call this again after each change and after a reload.
    reloadButton.setEnabled (pendingChanges);
}

void TrimSection::setFontHeight (float height)
{
    // A new stepper field in this section has to join this list, or it keeps its old font when the
    // window is scaled.
    for (auto* field : { &startOffsetField, &endField, &noiseFloorField, &endThresholdField, &endPadField, &fadeOutField })
        field->setFontHeight (height);
}

//============================================================================== player-instrument key
void PlayerKeySection::create (SettingsControls& controls, std::function<void()> onReturn, std::function<void()> onEscape)
{
    const auto help = SettingsControls::helpText ("PLAYER KEY");
    controls.addLabel ("PLAYER KEY", &field, help);

    // The key is a secret: every typed character shows as a dot, and the field never holds the
    // stored key, only what is being typed.
    field.setMultiLine (false);
    // The bullet character; the editor draws it in place of the typed text, while its contents
    // stay what was typed.
    field.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    // Turns off the editor's right-click menu.
    field.setPopupMenuEnabled (false);
    field.setJustification (juce::Justification::centredLeft);
    field.setTextToShowWhenEmpty ("64 HEX DIGITS, THEN RETURN", LookAndFeel::accent.withAlpha ((juce::uint8) 0x61));
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x94));
    field.setColour (juce::TextEditor::outlineColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0xc2));
    field.setColour (juce::TextEditor::focusedOutlineColourId, LookAndFeel::accent);
    field.setColour (juce::TextEditor::textColourId, LookAndFeel::text);
    field.setColour (juce::TextEditor::highlightColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0x47));
    // Return and Escape are handed to the caller. Nothing here checks or stores the key; the
    // caller reports a refusal through showState.
    field.onReturnKey = std::move (onReturn);
    field.onEscapeKey = std::move (onEscape);
    SettingsControls::setHelp (field, help);
    controls.addToWindow (field);

    status.setJustificationType (juce::Justification::centredLeft);
    status.setInterceptsMouseClicks (false, false);
    status.setMinimumHorizontalScale (0.8f);
    SettingsControls::setHelp (status, help);
    controls.addToWindow (status);
    // Fills in the status line at once, so it has a text and a colour before the first key is
    // entered.
    showState();
}

void PlayerKeySection::place (const SettingsControls& controls, float s)
{
    // The row starts under the title's left edge: a label of 72, the field from 77 to 309, and the
    // status from 317 up to 8 units before the cancel button.
    const auto x = design::title.getX(), y = design::bottomRowY;
    controls.placeLabel (field, { x, y, 72.0f, 20.0f }, s);
    controls.place (field, { x + 77.0f, y, 232.0f, 20.0f }, s);
    controls.place (status, { x + 317.0f, y, design::cancel.getX() - 8.0f - (x + 317.0f), 20.0f }, s);
}

void PlayerKeySection::setFonts (float s)
{
    status.setFont (juce::Font (10.0f * s, juce::Font::bold));
    field.setFont (juce::Font (11.0f * s));
    // setFont applies to text entered later, so what is already in the field has to be changed
    // separately when the scale changes.
    field.applyFontToAllText (juce::Font (11.0f * s));
    field.setIndents (juce::roundToInt (6.0f * s), 0);
}

void PlayerKeySection::showState (const juce::String& refusal)
{
    // A refusal takes precedence over the stored key's state. With an empty one the key is looked
    // up afresh, so calling this without a refusal also clears an earlier message and its colour.
    const auto text = refusal.isNotEmpty() ? refusal
                      : morvel::qvi::hasQviWrappingKey() ? juce::String ("PLAYER KEY SET")
                                                         : juce::String ("NO PLAYER KEY");
    status.setText (text, juce::dontSendNotification);
    status.setColour (juce::Label::textColourId, refusal.isNotEmpty() ? SettingsControls::mutedInputText : SettingsControls::labelText);
}
} // namespace tanvo::editor::settings
