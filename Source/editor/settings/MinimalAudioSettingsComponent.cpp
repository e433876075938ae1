#include "editor/settings/MinimalAudioSettingsComponent.h"

#include "editor/settings/AudioDeviceSetup.h"
#include "editor/settings/PopupMenuItems.h"
#include "editor/frame/UiSettings.h"
#include "app/AudioDeviceRestore.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace tanvo::editor::settings
{
namespace
{
using LookAndFeel = MinimalAudioSettingsLookAndFeel;

const juce::Colour labelText (0xf0f6f1e2);
const juce::Colour mutedInputText (0xffe8795f);

/** The design's panel and its sections, in design units of the 700-wide editor. */
namespace design
{
const juce::Rectangle<float> panel (6.0f, 75.0f, 688.0f, 465.0f);
constexpr float inputsTop = 101.0f, inputsHeight = 256.0f, rateTop = 363.0f, playbackTop = 437.0f, sectionGap = 6.0f;
constexpr float leftX = 14.0f, leftWidth = 286.0f, rightX = 306.0f, rightWidth = 380.0f, trimHeight = 142.0f;
constexpr float bottomRowY = 513.0f;

const juce::Rectangle<float> title (14.0f, 82.0f, 672.0f, 15.0f);
const juce::Rectangle<float> inputs (leftX, inputsTop, leftWidth, inputsHeight);
const juce::Rectangle<float> rateBuffer (leftX, rateTop, leftWidth, 68.0f);
const juce::Rectangle<float> playback (leftX, playbackTop, leftWidth, 68.0f);
const juce::Rectangle<float> naming (rightX, inputsTop, rightWidth, inputsHeight);
const juce::Rectangle<float> trim (rightX, rateTop, rightWidth, trimHeight);
const juce::Rectangle<float> ok (628.0f, bottomRowY, 58.0f, 20.0f);
const juce::Rectangle<float> cancel (551.0f, bottomRowY, 70.0f, 20.0f);

/** The three squares over the editor's SETTINGS, help and UI-scale buttons. */
constexpr float passThroughX[] { 641.0f, 659.0f, 677.0f };
constexpr float passThroughY = 550.0f, passThroughSize = 18.0f;
} // namespace design

const char* const sectionTitles[] { "INPUTS / OUTPUTS", "SAMPLE RATE / BUFFER", "SAMPLE PLAYBACK", "SAMPLE TRIM",
                                    "FILE MANAGER / TOKEN NAMING" };

juce::Rectangle<int> toPixels (juce::Rectangle<float> r, float s)
{
    const auto x = juce::roundToInt (r.getX() * s), y = juce::roundToInt (r.getY() * s);
    return { x, y, juce::roundToInt (r.getRight() * s) - x, juce::roundToInt (r.getBottom() * s) - y };
}

juce::Rectangle<float> sectionBox (int index)
{
    const juce::Rectangle<float> boxes[] { design::inputs, design::rateBuffer, design::playback, design::trim, design::naming };
    return boxes[index];
}

int clampCurve (int curve) noexcept
{
    return SlotTailSettings::normaliseCurve (curve);
}

const char* curveName (int curve)
{
    return curve == 1 ? "SMOOTH" : curve == 2 ? "EXPONENTIAL" : "LINEAR";
}

/** The text a list shows in place of its selected row's own (ComboBox keeps it in its label). */
void showTextInBox (juce::ComboBox& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setText (text, juce::dontSendNotification);
}

void fillBox (juce::ComboBox& box, const SettingsListModel& model)
{
    box.clear (juce::dontSendNotification);

    for (const auto& item : model.items)
    {
        box.addItem (item.text, item.id);
        box.setItemEnabled (item.id, item.enabled);
    }

    box.setSelectedId (model.selectedId, juce::dontSendNotification);

    if (model.shownText.isNotEmpty())
        showTextInBox (box, model.shownText);

    box.setEnabled (model.enabled);
}

const juce::uint32 slotColours[] { 0xffa83902, 0xffa87102, 0xffa2a802, 0xff00c179, 0xffef71ff,
                                   0xff00a8c6, 0xff4c78ff, 0xff8e63ff, 0xffe04f78, 0xffd45a32 };

/** A slot's input list: on a usable device every row carries live meters of its inputs. */
void fillSlotBox (juce::ComboBox& box, const SettingsListModel& model, const TanvoAudioProcessor& processor, float scale, int slot)
{
    if (! model.enabled)
    {
        fillBox (box, model);
        return;
    }

    box.clear (juce::dontSendNotification);

    for (const auto& item : model.items)
    {
        if (! item.enabled)
        {
            box.addItem (item.text, item.id);
            box.setItemEnabled (item.id, false);
            continue;
        }

        const auto route = slotRouteForItemId (item.id, {});
        box.getRootMenu()->addCustomItem (item.id,
                                          std::make_unique<InputChannelPopupItem> (item.text, &processor, route.channel,
                                                                                   route.stereo ? route.channel + 1 : -1, scale,
                                                                                   juce::Colour (slotColours[slot]), item.id == model.selectedId),
                                          nullptr, item.text);
    }

    box.setSelectedId (model.selectedId, juce::dontSendNotification);
    box.setEnabled (true);
}

void defaultWarn (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}

void defaultConfirm (const juce::String& title, const juce::String& message, std::function<void (bool)> done)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("APPLY")
                                      .withButton ("CANCEL"),
                                  [done] (int result) { done (result == 1); });
}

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

juce::String helpText (const char* key)
{
    for (const auto& [name, text] : helpTexts)
        if (juce::String (name) == key)
            return text;

    return {};
}

void setHelp (juce::Component& component, const juce::String& text)
{
    component.getProperties().set ("settingsHelpText", text);
}
} // namespace

//============================================================================== revert point
SettingsRevertPoint SettingsRevertPoint::capture (const TanvoAudioProcessor& processor, const AudioSetupContext& context)
{
    SettingsRevertPoint point;

    if (context)
    {
        point.deviceType = context.deviceManager->getCurrentAudioDeviceType();
        point.deviceSetup = context.deviceManager->getAudioDeviceSetup();
    }

    point.inputMuted = context.isInputMuted();
    point.followInterfaceSampleRate = tanvo::readFollowInterfaceSampleRate (context.settings);
    point.outputMuted = processor.outputMuted.load();
    point.liveMonitorEnabled = processor.liveMonitorEnabled.load();
    point.previewBpm = processor.previewBpm;
    point.previewDivision = processor.previewDivision == 32 ? 32 : 16;
    point.captureProcessing (processor);
    point.namingTemplate = loadExportNamingTemplate();
    point.namingLayout = loadExportNamingLayout();
    return point;
}

void SettingsRevertPoint::captureProcessing (const TanvoAudioProcessor& processor)
{
    const auto requested = processor.getProcessingSettings (false);
    startOffsetMs = requested.startOffsetMs;
    fadeOutMs = juce::jlimit (10, 5000, requested.slots[0].fadeMs);
    fadeCurve = clampCurve (requested.slots[0].curve);

    for (size_t s = 0; s < tails.size(); ++s)
        tails[s] = requested.slots[s];

    manualNoiseFloorEnabled = requested.manualNoiseFloorEnabled;
    manualNoiseFloorDb = requested.manualNoiseFloorDb;
    autoEndThresholdDb = requested.autoEndThresholdDb;
    autoEndPadMs = requested.autoEndPadMs;
}

void SettingsRevertPoint::restoreSessionValues (TanvoAudioProcessor& processor) const
{
    processor.setOutputMuted (outputMuted);
    processor.setLiveMonitorEnabled (liveMonitorEnabled);
    processor.previewBpm = juce::jlimit (40, 300, previewBpm);
    processor.previewDivision = previewDivision == 32 ? 32 : 16;

    const auto fade = juce::jlimit (10, 5000, fadeOutMs);

    processor.changeRequestedSettings ([this, fade] (ProcessingSettings& settings)
    {
        settings.startOffsetMs = juce::jlimit (-50, 20, startOffsetMs);

        for (size_t s = 0; s < tails.size(); ++s)
        {
            auto& tail = settings.slots[s];
            tail.fadeMs = fade;
            tail.curve = fadeCurve;

            const auto& saved = tails[s];
            tail.manual = saved.manual;
            tail.endMs = juce::jlimit (20, 5000, saved.endMs);
            const auto limit = saved.manual ? juce::jmax (10, juce::jmin (tail.endMs, 5000)) : 5000;
            tail.fadeMs = saved.fadeMs < 10 ? 10 : juce::jmin (saved.fadeMs, limit);
            tail.curve = clampCurve (saved.curve);
        }

        settings.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, manualNoiseFloorDb);
        settings.manualNoiseFloorEnabled = manualNoiseFloorEnabled;
        settings.autoEndThresholdDb = juce::jlimit (0, 36, autoEndThresholdDb);
        settings.autoEndPadMs = juce::jlimit (0, 1000, autoEndPadMs);
    });

    processor.resetCaptureState();
}

//============================================================================== window
MinimalAudioSettingsComponent::MinimalAudioSettingsComponent (AudioSetupContext setupContext, TanvoAudioProcessor& p, int slot,
                                                              ApplyProcessing applyProcessing, std::function<void()> applied,
                                                              std::function<void (bool)> closeRequest, MessageBoxes boxes)
    : context (std::move (setupContext)),
      processor (p),
      deviceManager (*context.deviceManager),
      selectedSlot (tanvo::clampSlot (slot)),
      onApplyProcessing (std::move (applyProcessing)),
      onSettingsApplied (std::move (applied)),
      onCloseRequested (std::move (closeRequest)),
      messageBoxes (std::move (boxes))
{
    if (messageBoxes.warn == nullptr)
        messageBoxes.warn = defaultWarn;

    if (messageBoxes.confirm == nullptr)
        messageBoxes.confirm = defaultConfirm;

    setLookAndFeel (&lookAndFeel);
    revert = SettingsRevertPoint::capture (processor, context);

    for (int s = 0; s < 10; ++s)
    {
        const auto info = processor.getSlotInfo (s);
        slotRoutes[(size_t) s] = { info.input, info.stereo && info.input >= 0 };
    }

    createControls();
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    deviceManager.addChangeListener (this);
    openAllInputsForMetering();
}

MinimalAudioSettingsComponent::~MinimalAudioSettingsComponent()
{
    deviceManager.removeChangeListener (this);
    setLookAndFeel (nullptr);
    removeAllChildren();
}

float MinimalAudioSettingsComponent::getWindowScale() const noexcept
{
    return juce::jlimit (1.0f, 2.0f, (float) getWidth() / 700.0f);
}

juce::Rectangle<int> MinimalAudioSettingsComponent::getPanelBounds() const
{
    return toPixels (design::panel, getWindowScale());
}

//============================================================================== controls
void MinimalAudioSettingsComponent::createControls()
{
    setHelp (*this, "Configure audio routing, playback timing, sample processing, and export file naming.");

    const auto addLabel = [this] (const juce::String& text, juce::Component* control, const juce::String& help)
    {
        auto* label = labels.add (new juce::Label ({}, text));
        label->setColour (juce::Label::textColourId, labelText);
        label->setJustificationType (juce::Justification::centredRight);
        label->setFont (juce::Font (11.0f, juce::Font::bold));
        label->setInterceptsMouseClicks (false, false);
        setHelp (*label, help);
        addAndMakeVisible (label);

        if (control != nullptr)
            labelFor[control] = label;

        return label;
    };

    const auto styleList = [this] (juce::ComboBox& box, const juce::String& help, std::function<void()> onChange)
    {
        box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x94));
        box.setColour (juce::ComboBox::outlineColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0xc2));
        box.setColour (juce::ComboBox::textColourId, LookAndFeel::text);
        box.setColour (juce::ComboBox::arrowColourId, LookAndFeel::accent);
        box.setTextWhenNothingSelected ({});
        box.onChange = [this, onChange]
        {
            if (! updatingControls)
                onChange();
        };
        setHelp (box, help);
        addAndMakeVisible (box);
    };

    const auto styleButton = [this] (juce::TextButton& button, const juce::String& help, std::function<void()> onClick)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        button.setColour (juce::TextButton::textColourOffId, LookAndFeel::accent);
        button.setColour (juce::TextButton::textColourOnId, LookAndFeel::accent);
        button.onClick = std::move (onClick);
        setHelp (button, help);
        addAndMakeVisible (button);
    };

    const auto styleField = [this] (SettingsValueStepperComponent& field, const juce::String& help, std::function<void (int)> onChange)
    {
        field.onValueChange = [this, onChange] (int v)
        {
            if (! updatingControls)
                onChange (v);
        };
        setHelp (field, help);
        addAndMakeVisible (field);
    };

    for (auto* toggle : { &liveMonitorToggle, &muteOutputToggle, &muteInputToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, labelText);
        toggle->setColour (juce::ToggleButton::tickColourId, LookAndFeel::accent);
        toggle->setColour (juce::ToggleButton::tickDisabledColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0x57));
        addAndMakeVisible (*toggle);
    }

    setHelp (liveMonitorToggle, helpText ("LIVE MONITOR"));
    setHelp (muteOutputToggle, helpText ("MUTE OUTPUT"));
    liveMonitorToggle.onClick = [this] { processor.setLiveMonitorEnabled (liveMonitorToggle.getToggleState()); };
    muteOutputToggle.onClick = [this] { processor.setOutputMuted (muteOutputToggle.getToggleState()); };
    setHelp (muteInputToggle, helpText ("MUTE INPUT"));
    muteInputToggle.onClick = [this]
    {
        const auto mute = muteInputToggle.getToggleState();
        context.muteInput (mute);
        muteInputToggle.setColour (juce::ToggleButton::textColourId, mute ? mutedInputText : labelText);
    };

    addLabel ("DEVICE TYPE", &deviceTypeList, helpText ("DEVICE TYPE"));
    styleList (deviceTypeList, helpText ("DEVICE TYPE"), [this] { deviceTypeChanged(); });

    addLabel ("OUTPUT DEVICE", &outputDeviceList, helpText ("OUTPUT DEVICE"));
    styleList (outputDeviceList, helpText ("OUTPUT DEVICE"), [this] { deviceNameChanged (false); });
    addLabel ("OUTPUT", &outputChannelList, helpText ("OUTPUT"));
    styleList (outputChannelList, helpText ("OUTPUT"), [this] { outputChannelsChanged(); });
    addLabel ("INPUT DEVICE", &inputDeviceList, helpText ("INPUT DEVICE"));
    styleList (inputDeviceList, helpText ("INPUT DEVICE"), [this] { deviceNameChanged (true); });

    for (int s = 0; s < 10; ++s)
    {
        const auto help = "Assign a mono or stereo input channel to SL" + juce::String (s + 1) + ". Live mini meters show the incoming level.";
        slotLabels[(size_t) s] = addLabel ("SL" + juce::String (s + 1), &slotInputLists[(size_t) s], help);
        styleList (slotInputLists[(size_t) s], help, [this, s] { slotInputChanged (s); });
    }

    addLabel ("SAMPLE RATE", &sampleRateList, helpText ("SAMPLE RATE"));
    styleList (sampleRateList, helpText ("SAMPLE RATE"), [this] { sampleRateChanged(); });
    addLabel ("BUFFER", &bufferSizeList, helpText ("BUFFER"));
    styleList (bufferSizeList, helpText ("BUFFER"), [this] { bufferSizeChanged(); });

    addLabel ("BPM", &bpmField, helpText ("BPM"));
    styleField (bpmField, helpText ("BPM"), [this] (int v) { processor.previewBpm = juce::jlimit (40, 300, v); });
    addLabel ("DIVISION", &divisionButton, helpText ("DIVISION"));
    styleButton (divisionButton, helpText ("DIVISION"), [this]
    {
        if (updatingControls)
            return;

        processor.previewDivision = processor.previewDivision == 32 ? 16 : 32;
        divisionButton.setButtonText (processor.previewDivision == 32 ? "1/32" : "1/16");
    });

    addLabel ("START OFFSET", &startOffsetField, helpText ("START OFFSET"));
    styleField (startOffsetField, helpText ("START OFFSET"), [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.startOffsetMs = juce::jlimit (-50, 20, v); });
        updateEnablement();
    });

    tailLabel = addLabel ("PER-SLOT TAIL / END", &slotButton, helpText ("PER-SLOT TAIL / END"));
    styleButton (slotButton, helpText ("PER-SLOT TAIL / END"), [this]
    {
        if (updatingControls)
            return;

        selectedSlot = (selectedSlot + 1) % 10;
        updateSlotControls();
        updateEnablement();
    });
    styleButton (endModeButton, helpText ("END BUTTON"), [this] { toggleSlotEndMode(); });
    styleField (endField, helpText ("END FIELD"), [this] (int v)
    {
        processor.setSlotTailEndMs (selectedSlot, v);
        editRequested ([this] (ProcessingSettings& s)
        {
            auto& tail = s.slots[(size_t) selectedSlot];
            tail.manual = true;

            if (tail.fadeMs > tail.endMs)
                tail.fadeMs = juce::jmax (10, tail.endMs);
        });
        updateSlotControls();
        updateEnablement();
    });

    auto* noiseLabel = addLabel ("NOISE FLOOR", &noiseFloorButton, helpText ("NOISE FLOOR"));
    juce::ignoreUnused (noiseLabel);
    styleButton (noiseFloorButton, helpText ("NOISE FLOOR BUTTON"), [this]
    {
        if (updatingControls)
            return;

        editRequested ([] (ProcessingSettings& s) { s.manualNoiseFloorEnabled = ! s.manualNoiseFloorEnabled; });
        processor.resetCaptureState();
        updateSlotControls();
        updateEnablement();
    });
    styleField (noiseFloorField, helpText ("NOISE FLOOR FIELD"), [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, (float) v * 0.1f); });
        updateEnablement();
    });

    addLabel ("END THRESHOLD", &endThresholdField, helpText ("END THRESHOLD"));
    styleField (endThresholdField, helpText ("END THRESHOLD"), [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.autoEndThresholdDb = juce::jlimit (0, 36, v); });
        updateEnablement();
    });
    addLabel ("END PAD", &endPadField, helpText ("END PAD"));
    styleField (endPadField, helpText ("END PAD"), [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.autoEndPadMs = juce::jlimit (0, 1000, v); });
        updateEnablement();
    });
    addLabel ("FADE OUT", &fadeOutField, helpText ("FADE OUT"));
    styleField (fadeOutField, helpText ("FADE OUT"), [this] (int v)
    {
        processor.setSlotFadeOutMs (selectedSlot, v);
        updateEnablement();
    });
    addLabel ("CURVE", &curveButton, helpText ("CURVE"));
    styleButton (curveButton, helpText ("CURVE"), [this]
    {
        if (updatingControls)
            return;

        // Slot 1's fade is the global one: the project stores it as the session's fade curve.
        const auto slot = selectedSlot;
        editRequested ([slot] (ProcessingSettings& s)
        {
            auto& curve = s.slots[(size_t) slot].curve;
            curve = curve == 0 ? 1 : curve == 1 ? 2 : curve == 2 ? 0 : 1;
        });

        updateSlotControls();
        updateEnablement();
    });

    styleButton (reloadButton, helpText ("RELOAD AND APPLY"), [this] { confirmReloadAndApply(); });
    styleButton (resetButton, helpText ("RESET DEFAULTS"), [this] { resetDefaults(); });

    tokenEditor = std::make_unique<TokenNamingEditorComponent> (revert.namingTemplate, revert.namingLayout,
                                                                [] (const juce::String& namingTemplate, const juce::String& layout)
                                                                { saveExportNaming (namingTemplate, layout); });
    addAndMakeVisible (*tokenEditor);

    styleButton (cancelButton, helpText ("CANCEL"), [this] { cancel(); });
    styleButton (okButton, helpText ("OK"), [this] { confirmOk(); });

    addLabel ("PLAYER KEY", &playerKeyField, helpText ("PLAYER KEY"));
    createPlayerKeyField();

    // The SAMPLE TRIM labels sit centred above their controls.
    for (auto* control : std::initializer_list<juce::Component*> { &slotButton, &startOffsetField, &noiseFloorButton,
                                                                   &endThresholdField, &endPadField, &fadeOutField, &curveButton })
        labelFor[control]->setJustificationType (juce::Justification::centred);
}

void MinimalAudioSettingsComponent::editRequested (const std::function<void (ProcessingSettings&)>& change)
{
    processor.changeRequestedSettings (change);
}

//============================================================================== player-instrument key
void MinimalAudioSettingsComponent::createPlayerKeyField()
{
    // The key is a secret: every typed character shows as a dot, and the field never holds the
    // stored key, only what is being typed.
    playerKeyField.setMultiLine (false);
    playerKeyField.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    playerKeyField.setPopupMenuEnabled (false);
    playerKeyField.setJustification (juce::Justification::centredLeft);
    playerKeyField.setTextToShowWhenEmpty ("64 HEX DIGITS, THEN RETURN", LookAndFeel::accent.withAlpha ((juce::uint8) 0x61));
    playerKeyField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x94));
    playerKeyField.setColour (juce::TextEditor::outlineColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0xc2));
    playerKeyField.setColour (juce::TextEditor::focusedOutlineColourId, LookAndFeel::accent);
    playerKeyField.setColour (juce::TextEditor::textColourId, LookAndFeel::text);
    playerKeyField.setColour (juce::TextEditor::highlightColourId, LookAndFeel::accent.withAlpha ((juce::uint8) 0x47));
    playerKeyField.onReturnKey = [this] { enterPlayerKey(); };
    playerKeyField.onEscapeKey = [this]
    {
        playerKeyField.clear();
        grabKeyboardFocus();
    };
    setHelp (playerKeyField, helpText ("PLAYER KEY"));
    addAndMakeVisible (playerKeyField);

    playerKeyStatus.setJustificationType (juce::Justification::centredLeft);
    playerKeyStatus.setInterceptsMouseClicks (false, false);
    playerKeyStatus.setMinimumHorizontalScale (0.8f);
    setHelp (playerKeyStatus, helpText ("PLAYER KEY"));
    addAndMakeVisible (playerKeyStatus);
    showPlayerKeyState();
}

void MinimalAudioSettingsComponent::showPlayerKeyState (const juce::String& refusal)
{
    const auto text = refusal.isNotEmpty() ? refusal
                      : morvel::qvi::hasQviWrappingKey() ? juce::String ("PLAYER KEY SET")
                                                         : juce::String ("NO PLAYER KEY");
    playerKeyStatus.setText (text, juce::dontSendNotification);
    playerKeyStatus.setColour (juce::Label::textColourId, refusal.isNotEmpty() ? mutedInputText : labelText);
}

morvel::qvi::WrappingKeyEntry MinimalAudioSettingsComponent::enterPlayerKey()
{
    using Entry = morvel::qvi::WrappingKeyEntry;
    const auto entry = morvel::qvi::storeQviWrappingKey (playerKeyField.getText());

    // Refused or stored, the typed key leaves the field (clear() drops its undo history too).
    playerKeyField.clear();

    switch (entry)
    {
        case Entry::stored: showPlayerKeyState(); break;
        case Entry::malformed: showPlayerKeyState ("KEY NEEDS 64 HEX DIGITS"); break;
        case Entry::allZero: showPlayerKeyState ("AN ALL-ZERO KEY IS UNUSABLE"); break;
        case Entry::notWritten: showPlayerKeyState ("KEY NOT SAVED: SETTINGS FILE"); break;
    }

    return entry;
}

//============================================================================== filling
void MinimalAudioSettingsComponent::refreshAll()
{
    const juce::ScopedValueSetter<bool> filling (updatingControls, true);
    fillLists();

    liveMonitorToggle.setToggleState (processor.liveMonitorEnabled.load(), juce::dontSendNotification);
    muteOutputToggle.setToggleState (processor.outputMuted.load(), juce::dontSendNotification);

    // A muted input is why every take would be silence: it stands out while it is on.
    const auto inputMuted = context.isInputMuted();
    muteInputToggle.setToggleState (inputMuted, juce::dontSendNotification);
    muteInputToggle.setColour (juce::ToggleButton::textColourId, inputMuted ? mutedInputText : labelText);

    const auto requested = processor.getProcessingSettings (false);
    bpmField.setValue (processor.previewBpm, false);
    startOffsetField.setValue (requested.startOffsetMs, false);
    noiseFloorField.setValue (juce::roundToInt (requested.manualNoiseFloorDb * 10.0f), false);
    endThresholdField.setValue (requested.autoEndThresholdDb, false);
    endPadField.setValue (requested.autoEndPadMs, false);
    divisionButton.setButtonText (processor.previewDivision == 32 ? "1/32" : "1/16");

    updateSlotControls();
    updateEnablement();
}

void MinimalAudioSettingsComponent::refreshAfterSessionLoaded()
{
    refreshAll();
    tokenEditor->showStoredNaming (loadExportNamingTemplate(), loadExportNamingLayout());
}

juce::AudioIODeviceType* MinimalAudioSettingsComponent::getCurrentDeviceType()
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
    {
        const auto& types = deviceManager.getAvailableDeviceTypes();

        if (types.isEmpty())
            return nullptr;

        deviceManager.setCurrentAudioDeviceType (types.getFirst()->getTypeName(), true);
        type = deviceManager.getCurrentDeviceTypeObject();
    }

    if (type != nullptr)
        type->scanForDevices();

    return type;
}

void MinimalAudioSettingsComponent::fillLists()
{
    auto* type = getCurrentDeviceType();
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto setup = deviceManager.getAudioDeviceSetup();

    juce::StringArray typeNames;

    for (auto* available : deviceManager.getAvailableDeviceTypes())
        typeNames.add (available->getTypeName());

    fillBox (deviceTypeList, makeDeviceTypeList (typeNames, type != nullptr ? type->getTypeName() : juce::String()));
    fillBox (outputDeviceList, makeDeviceList (type, setup.outputDeviceName, false));
    fillBox (inputDeviceList, makeDeviceList (type, setup.inputDeviceName, true));
    fillBox (outputChannelList, makeOutputChannelList (device));
    fillInputChannelLists();
    fillBox (sampleRateList, makeSampleRateList (device, tanvo::readFollowInterfaceSampleRate (context.settings)));
    fillBox (bufferSizeList, makeBufferSizeList (device));
}

void MinimalAudioSettingsComponent::fillInputChannelLists()
{
    lastLayoutScale = getWindowScale();
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto names = device != nullptr ? device->getInputChannelNames() : juce::StringArray();
    const auto available = device != nullptr && deviceManager.getAudioDeviceSetup().inputDeviceName.isNotEmpty() && ! names.isEmpty();

    for (size_t s = 0; s < slotInputLists.size(); ++s)
        fillSlotBox (slotInputLists[s], makeSlotInputList (names, available, slotRoutes[s]), processor, lastLayoutScale, (int) s);
}

void MinimalAudioSettingsComponent::updateEnablement()
{
    noiseFloorField.setEnabled (processor.getRequestedSettings().manualNoiseFloorEnabled);
    reloadButton.setEnabled (processor.hasPendingProcessingChanges());
}

void MinimalAudioSettingsComponent::updateSlotControls()
{
    const juce::ScopedValueSetter<bool> filling (updatingControls, true);
    selectedSlot = tanvo::clampSlot (selectedSlot);
    const auto requested = processor.getRequestedSettings();
    const auto tail = processor.getSlotTailSettings (selectedSlot, false);

    noiseFloorButton.setButtonText (requested.manualNoiseFloorEnabled ? "MANUAL" : "AUTO");
    slotButton.setButtonText ("SL" + juce::String (selectedSlot + 1) + " " + processor.getSlotInfo (selectedSlot).name);
    endModeButton.setButtonText (tail.manual ? "MAN" : "AUTO");
    endField.setValue (juce::jlimit (20, 5000, tail.endMs), false);
    endField.setEnabled (tail.manual);
    fadeOutField.setValue (juce::jlimit (10, 5000, tail.fadeMs), false);
    curveButton.setButtonText (curveName (tail.curve));
}

void MinimalAudioSettingsComponent::toggleSlotEndMode()
{
    if (updatingControls)
        return;

    const auto slot = selectedSlot;
    const auto manual = processor.getSlotTailSettings (slot, false).manual;

    if (! manual)
    {
        // The automatic end of the slot's latest recording, measured from the hit onset, becomes the manual end.
        auto endMs = processor.getSlotTailSettings (slot, false).endMs;
        const auto audio = processor.getCellSlotAudio (slot, -1, -1);
        if (audio.hasAudio && audio.sampleRate > 0.0 && audio.endSamples > 0)
            endMs = (int) std::lround ((double) (audio.endSamples + audio.appliedOffsetSamples) * 1000.0 / audio.sampleRate);

        processor.setSlotTailEndMs (slot, juce::jlimit (20, 5000, endMs));
    }

    editRequested ([slot] (ProcessingSettings& s)
    {
        auto& tail = s.slots[(size_t) slot];
        tail.manual = ! tail.manual;

        if (tail.manual && tail.fadeMs > tail.endMs)
            tail.fadeMs = juce::jmax (10, tail.endMs);
    });

    updateSlotControls();
    updateEnablement();
}

void MinimalAudioSettingsComponent::resetDefaults()
{
    editRequested ([] (ProcessingSettings& s)
    {
        s.startOffsetMs = -5;

        for (auto& tail : s.slots)
            tail = SlotTailSettings();

        s.manualNoiseFloorDb = -60.0f;
        s.manualNoiseFloorEnabled = false;
        s.autoEndThresholdDb = 6;
        s.autoEndPadMs = 180;
    });
    processor.resetCaptureState();

    {
        const juce::ScopedValueSetter<bool> filling (updatingControls, true);
        startOffsetField.setValue (-5, false);
        fadeOutField.setValue (150, false);
        noiseFloorField.setValue (-600, false);
        endThresholdField.setValue (6, false);
        endPadField.setValue (180, false);
        updateSlotControls();
        updateEnablement();
    }
}

//============================================================================== devices
void MinimalAudioSettingsComponent::passActiveInputs()
{
    // Opening every input for the meters, and narrowing them again, moves no slot's channel:
    // the learned floors stay. A device, rate or route the user changes here is noticed by the
    // editor's route check once the window has closed.
    passDeviceInputChannelsKeepingFloors (processor, deviceManager);
}

juce::String MinimalAudioSettingsComponent::applyToDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    return applyAudioDeviceSetup (deviceManager, context.settings, setup);
}

void MinimalAudioSettingsComponent::showAudioError (const juce::String& error)
{
    if (error.isNotEmpty())
        messageBoxes.warn ("Audio Settings", error);
}

void MinimalAudioSettingsComponent::setInputChannelsFromRoutes (juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto n = device != nullptr ? device->getInputChannelNames().size() : 32;
    setup.inputChannels = inputChannelsForRoutes (slotRoutes, n);
    setup.useDefaultInputChannels = false;
}

void MinimalAudioSettingsComponent::enableAllInputChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr || deviceManager.getAudioDeviceSetup().inputDeviceName.isEmpty())
        return;

    const auto n = juce::jmin (device->getInputChannelNames().size(), 32);

    if (n < 1)
        return;

    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, n, true);
    setup.useDefaultInputChannels = false;
}

void MinimalAudioSettingsComponent::openAllInputsForMetering()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    enableAllInputChannels (setup);
    const auto error = applyToDevice (setup);
    passActiveInputs();
    showAudioError (error);
    refreshAll();
}

bool MinimalAudioSettingsComponent::applyDeviceSetup (juce::AudioDeviceManager::AudioDeviceSetup setup)
{
    auto error = applyToDevice (setup);

    if (error.isEmpty())
    {
        auto opened = deviceManager.getAudioDeviceSetup();
        enableAllInputChannels (opened);
        error = applyToDevice (opened);
    }

    passActiveInputs();
    showAudioError (error);
    refreshAll();
    return error.isEmpty();
}

void MinimalAudioSettingsComponent::deviceTypeChanged()
{
    const auto name = deviceTypeList.getText();

    if (name.isEmpty() || name == deviceManager.getCurrentAudioDeviceType())
        return;

    // JUCE opens the new type's default devices; they are then applied as any device choice is,
    // through the interface-rate check and with every input open for the meters.
    deviceManager.setCurrentAudioDeviceType (name, true);

    if (deviceManager.getCurrentAudioDeviceType() != name)
    {
        refreshAll();
        return;
    }

    auto setup = deviceManager.getAudioDeviceSetup();
    setInputChannelsFromRoutes (setup);
    applyDeviceSetup (setup);
}

void MinimalAudioSettingsComponent::deviceNameChanged (bool isInput)
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return;

    auto setup = deviceManager.getAudioDeviceSetup();
    const auto name = (isInput ? inputDeviceList : outputDeviceList).getText();

    if (isInput)
    {
        setup.inputDeviceName = name;
        setInputChannelsFromRoutes (setup);
    }
    else
    {
        setup.outputDeviceName = name;
        setup.useDefaultOutputChannels = true;

        if (! type->hasSeparateInputsAndOutputs())
        {
            setup.inputDeviceName = name;
            setInputChannelsFromRoutes (setup);
        }
    }

    applyDeviceSetup (setup);
}

void MinimalAudioSettingsComponent::outputChannelsChanged()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    const auto id = outputChannelList.getSelectedId();
    setup.outputChannels.clear();
    setup.useDefaultOutputChannels = id == 1;

    if (id >= listIds::stereoOutput)
        setup.outputChannels.setRange (id - listIds::stereoOutput, 2, true);
    else if (id >= listIds::monoOutput)
        setup.outputChannels.setBit (id - listIds::monoOutput);

    applyDeviceSetup (setup);
}

void MinimalAudioSettingsComponent::sampleRateChanged()
{
    const auto id = sampleRateList.getSelectedId();

    if (id == 0)
        return;

    const auto previousFollow = tanvo::readFollowInterfaceSampleRate (context.settings);

    if (context.settings != nullptr)
        context.settings->setValue (tanvo::appSettingsKeys::followInterfaceSampleRate, id == listIds::followInterface);

    auto setup = deviceManager.getAudioDeviceSetup();

    if (id != listIds::followInterface)
        setup.sampleRate = id;

    if (! applyDeviceSetup (setup) && context.settings != nullptr)
        context.settings->setValue (tanvo::appSettingsKeys::followInterfaceSampleRate, previousFollow);

    refreshAll();
}

void MinimalAudioSettingsComponent::bufferSizeChanged()
{
    if (const auto id = bufferSizeList.getSelectedId(); id > 0)
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.bufferSize = id;
        applyDeviceSetup (setup);
    }
}

void MinimalAudioSettingsComponent::slotInputChanged (int slot)
{
    const auto id = slotInputLists[(size_t) slot].getSelectedId();

    if (id == 0)
        return;

    routeChanged[(size_t) slot] = true;
    slotRoutes[(size_t) slot] = slotRouteForItemId (id, slotRoutes[(size_t) slot]);
    openAllInputsForMetering();
}

void MinimalAudioSettingsComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    passActiveInputs();
    refreshAll();
}

//============================================================================== OK, CANCEL, apply
bool MinimalAudioSettingsComponent::applySlotRoutes()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setInputChannelsFromRoutes (setup);

    if (const auto error = applyToDevice (setup); error.isNotEmpty())
    {
        showAudioError (error);
        return false;
    }

    for (int j = 0; j < 10; ++j)
    {
        if (! routeChanged[(size_t) j])
            continue;

        const auto info = processor.getSlotInfo (j);
        const SlotRoute current { info.input, info.stereo && info.input >= 0 };
        const auto& route = slotRoutes[(size_t) j];

        if (route == current)
            continue;

        auto input = route.channel < 0 ? -1 : juce::jmin (route.channel, 31);
        const auto stereo = input >= 0 && route.stereo;

        if (stereo && input == 31)
            input = 30;

        auto& slot = processor.slots[(size_t) j];

        if (slot.input.load() == input && slot.stereo.load() == stereo)
            continue;

        slot.input = input;
        slot.stereo = stereo;
        processor.setNoiseFloor (j, {});

        if (const auto status = processor.getNoiseFloorStatus (j); status.measuring)
            processor.resetNoiseFloors();

        processor.activeLeadSlot = processor.resolveLeadSlot (processor.leadSlot.load());
        processor.resetCaptureState();
    }

    passActiveInputs();
    return true;
}

bool MinimalAudioSettingsComponent::confirmOk()
{
    if (closeRequested || ! applySlotRoutes())
        return false;

    context.storeDeviceState();
    requestClose (true);
    return true;
}

void MinimalAudioSettingsComponent::cancel()
{
    if (closeRequested)
        return;

    revertSettings();
    requestClose (false);
}

void MinimalAudioSettingsComponent::requestClose (bool devicesChosen)
{
    closeRequested = true;

    if (onCloseRequested != nullptr)
        onCloseRequested (devicesChosen);
}

void MinimalAudioSettingsComponent::revertSettings()
{
    revert.restoreSessionValues (processor);
    saveExportNaming (revert.namingTemplate, revert.namingLayout);
    context.muteInput (revert.inputMuted);

    if (revert.deviceType.isNotEmpty() && deviceManager.getCurrentAudioDeviceType() != revert.deviceType)
        deviceManager.setCurrentAudioDeviceType (revert.deviceType, true);

    if (context.settings != nullptr)
        context.settings->setValue (tanvo::appSettingsKeys::followInterfaceSampleRate, revert.followInterfaceSampleRate);

    const auto error = applyToDevice (revert.deviceSetup);
    passActiveInputs();
    showAudioError (error);
    context.storeDeviceState();
}

void MinimalAudioSettingsComponent::confirmReloadAndApply()
{
    if (! processor.hasPendingProcessingChanges())
        return;

    const auto message = processor.captureMode.load() == 1
                             ? "Source files will be reloaded and every imported sample will be rebuilt. Current punch edits will be replaced."
                             : "Recorded samples will be rebuilt from their retained live captures.";

    messageBoxes.confirm ("RELOAD AND APPLY", message, [safeThis = juce::WeakReference<MinimalAudioSettingsComponent> (this)] (bool apply)
    {
        if (! apply || safeThis == nullptr || safeThis->onApplyProcessing == nullptr)
            return;

        safeThis->onApplyProcessing ([safeThis] (bool ok, const juce::String& text)
        {
            if (safeThis != nullptr)
                safeThis->finishReloadAndApply (ok, text);
        });
    });
}

void MinimalAudioSettingsComponent::finishReloadAndApply (bool ok, const juce::String& message)
{
    if (! ok)
    {
        messageBoxes.warn ("SAMPLE SETTINGS", message);
        updateEnablement();
        return;
    }

    revert.captureProcessing (processor);
    refreshAll();

    if (onSettingsApplied != nullptr)
        onSettingsApplied();

    repaint();
}

//============================================================================== input
bool MinimalAudioSettingsComponent::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    cancel();
    return true;
}

bool MinimalAudioSettingsComponent::hitTest (int x, int y)
{
    const auto s = getWindowScale();

    for (const auto squareX : design::passThroughX)
        if (toPixels ({ squareX, design::passThroughY, design::passThroughSize, design::passThroughSize }, s).contains (x, y))
            return false;

    return true;
}

//============================================================================== layout and painting
void MinimalAudioSettingsComponent::resized()
{
    const auto s = getWindowScale();
    lookAndFeel.setCurrentFontHeight (10.0f * s);

    for (auto* field : { &bpmField, &startOffsetField, &endField, &noiseFloorField, &endThresholdField, &endPadField, &fadeOutField })
        field->setFontHeight (10.0f * s);

    if (std::abs (s - lastLayoutScale) > 0.001f)
    {
        const juce::ScopedValueSetter<bool> filling (updatingControls, true);
        fillInputChannelLists();
    }

    // The token editor lays itself out at the scale it holds when its bounds are set.
    tokenEditor->setUiScale (s);
    tokenEditor->customTextEditor.setFont (juce::Font (11.0f * s));
    tokenEditor->customTextEditor.applyFontToAllText (juce::Font (11.0f * s));
    placeControls (s);

    for (auto* label : labels)
        label->setFont (juce::Font (10.0f * s, juce::Font::bold));

    playerKeyStatus.setFont (juce::Font (10.0f * s, juce::Font::bold));
    playerKeyField.setFont (juce::Font (11.0f * s));
    playerKeyField.applyFontToAllText (juce::Font (11.0f * s));
    playerKeyField.setIndents (juce::roundToInt (6.0f * s), 0);
}

void MinimalAudioSettingsComponent::placeControls (float s)
{
    using R = juce::Rectangle<float>;
    const auto place = [s] (juce::Component& c, R r) { c.setBounds (toPixels (r, s)); };
    const auto placeLabel = [&] (juce::Component& control, R r)
    {
        if (auto it = labelFor.find (&control); it != labelFor.end())
            place (*it->second, r);
    };

    // INPUTS / OUTPUTS: the monitor and output switches, the device type with the input mute
    // beside it, the devices, then the slots' inputs in two columns; rows of 20 with gaps of 3.
    {
        const auto section = design::inputs;
        const auto bandX = section.getX() + 2.0f, bandW = section.getWidth() - 14.0f, bandRight = bandX + bandW;
        constexpr float rowHeight = 20.0f, pitch = 23.0f, typeListWidth = 72.0f;
        auto y = section.getY() + 21.0f;
        const auto h = (bandW - 5.0f) / 2.0f;
        place (liveMonitorToggle, { bandX + 7.0f, y, h - 7.0f, rowHeight });
        place (muteOutputToggle, { bandX + h, y, bandRight - 5.0f - (bandX + h), rowHeight });

        for (auto* list : { &deviceTypeList, &outputDeviceList, &outputChannelList, &inputDeviceList })
        {
            y += pitch;
            placeLabel (*list, { bandX, y, 92.0f, rowHeight });
            const auto listWidth = list == &deviceTypeList ? typeListWidth : bandRight - 5.0f - (bandX + 97.0f);
            place (*list, { bandX + 97.0f, y, listWidth, rowHeight });
        }

        const auto muteX = bandX + 97.0f + typeListWidth + 8.0f;
        place (muteInputToggle, { muteX, y - 3.0f * pitch, bandRight - 5.0f - muteX, rowHeight });

        const auto leftW = (bandW - 8.0f) / 2.0f;
        const float columnX[] { bandX, bandX + leftW + 8.0f };
        const float columnW[] { leftW, bandW - leftW - 8.0f };

        for (int slot = 0; slot < 10; ++slot)
        {
            const auto column = slot / 5;
            const auto rowY = y + pitch + pitch * (float) (slot % 5);
            const auto x = columnX[column];
            placeLabel (slotInputLists[(size_t) slot], { x, rowY, 28.0f, rowHeight });
            place (slotInputLists[(size_t) slot], { x + 31.0f, rowY, x + columnW[column] - 6.0f - (x + 31.0f), rowHeight });
        }
    }

    // SAMPLE RATE / BUFFER and SAMPLE PLAYBACK
    const auto placeRows = [&] (R section, juce::Component& first, juce::Component& second)
    {
        const auto controlX = section.getX() + 97.0f, controlW = section.getRight() - 17.0f - controlX;
        auto y = section.getY() + 20.0f;

        for (auto* control : { &first, &second })
        {
            placeLabel (*control, { section.getX(), y, 92.0f, 18.0f });
            place (*control, { controlX, y, controlW, 18.0f });
            y += 20.0f;
        }
    };

    placeRows (design::rateBuffer, sampleRateList, bufferSizeList);
    placeRows (design::playback, bpmField, divisionButton);

    // SAMPLE TRIM
    {
        const auto band = design::trim.withTrimmedTop (22.0f).reduced (7.0f, 0.0f).withTrimmedBottom (7.0f);
        const auto cw = (band.getWidth() - 10.0f) / 3.0f;
        const float colX[] { band.getX(), band.getX() + cw + 5.0f, band.getX() + 2.0f * (cw + 5.0f) };
        const float colW[] { cw, cw, band.getRight() - colX[2] };
        const auto labelRect = [&] (int col, int row) { return R (colX[col], band.getY() + 29.0f * (float) row, colW[col], 9.0f); };
        const auto controlRect = [&] (int col, int row) { return R (colX[col], band.getY() + 29.0f * (float) row + 10.0f, colW[col], 17.0f); };

        place (*tailLabel, labelRect (0, 0).withWidth (colW[0] + 5.0f + colW[1]));
        place (slotButton, controlRect (0, 0));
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

        const auto buttonsY = band.getY() + 27.0f * 3.0f + 2.0f * 2.0f + 13.0f;
        place (resetButton, { band.getRight() - 100.0f, buttonsY, 100.0f, 17.0f });
        place (reloadButton, { band.getRight() - 100.0f - 5.0f - 126.0f, buttonsY, 126.0f, 17.0f });
    }

    place (*tokenEditor, design::naming.withTrimmedTop (22.0f).reduced (7.0f, 0.0f).withTrimmedBottom (7.0f));
    place (okButton, design::ok);
    place (cancelButton, design::cancel);

    // The player-instrument key, left of CANCEL in the bottom row.
    placeLabel (playerKeyField, { design::title.getX(), design::bottomRowY, 72.0f, 20.0f });
    place (playerKeyField, { design::title.getX() + 77.0f, design::bottomRowY, 232.0f, 20.0f });
    place (playerKeyStatus, { design::title.getX() + 317.0f, design::bottomRowY, design::cancel.getX() - 8.0f - (design::title.getX() + 317.0f), 20.0f });
}

void MinimalAudioSettingsComponent::paint (juce::Graphics& g)
{
    const auto s = getWindowScale();
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x6b));

    const auto panel = getPanelBounds().toFloat();
    g.setColour (juce::Colour (0xfa222322));
    g.fillRoundedRectangle (panel, 5.0f * s);
    g.setColour (juce::Colour (0xd18d8e89));
    g.drawRoundedRectangle (panel.reduced (0.5f), 5.0f * s, juce::jmax (1.0f, s));

    g.setColour (juce::Colour (0xc7d1d1cd));
    g.setFont (juce::Font (11.0f * s, juce::Font::bold));
    g.drawFittedText ("SETTINGS", toPixels (design::title, s).reduced (juce::roundToInt (3.0f * s), 0), juce::Justification::centredLeft, 1,
                      0.76f);

    for (int i = 0; i < 5; ++i)
    {
        const auto box = toPixels (sectionBox (i), s).toFloat();
        g.setColour (juce::Colour (0xeb171817));
        g.fillRoundedRectangle (box, 4.0f * s);
        g.setColour (LookAndFeel::accent.withAlpha ((juce::uint8) 0x75));
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f * s, juce::jmax (1.0f, s));

        g.setColour (LookAndFeel::accent.withAlpha ((juce::uint8) 0xc2));
        g.setFont (juce::Font (11.0f * s, juce::Font::bold));
        g.drawFittedText (sectionTitles[i], box.withHeight (17.0f * s).reduced (7.0f * s, 0.0f).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.72f);
    }

    g.setColour (juce::Colour (0x478d8e89));
    const auto lineY = (design::bottomRowY - 5.0f) * s;
    g.drawLine (14.0f * s, lineY, (14.0f + 672.0f) * s, lineY, juce::jmax (1.0f, s));
}
} // namespace tanvo::editor::settings
