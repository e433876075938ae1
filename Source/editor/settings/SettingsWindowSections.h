#pragma once

#include "editor/settings/SettingsDeviceLists.h"
#include "editor/settings/SettingsValueStepperComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <array>
#include <functional>
#include <map>

class TanvoAudioProcessor;

namespace tanvo::editor::settings
{
/** The SETTINGS window's geometry, in design units of the 700-wide editor. */
namespace design
{
inline const juce::Rectangle<float> panel (6.0f, 75.0f, 688.0f, 465.0f);
inline constexpr float inputsTop = 101.0f, inputsHeight = 256.0f, rateTop = 363.0f, playbackTop = 437.0f;
inline constexpr float leftX = 14.0f, leftWidth = 286.0f, rightX = 306.0f, rightWidth = 380.0f, trimHeight = 142.0f;
inline constexpr float bottomRowY = 513.0f;

inline const juce::Rectangle<float> title (14.0f, 82.0f, 672.0f, 15.0f);
inline const juce::Rectangle<float> inputs (leftX, inputsTop, leftWidth, inputsHeight);
inline const juce::Rectangle<float> rateBuffer (leftX, rateTop, leftWidth, 68.0f);
inline const juce::Rectangle<float> playback (leftX, playbackTop, leftWidth, 68.0f);
inline const juce::Rectangle<float> naming (rightX, inputsTop, rightWidth, inputsHeight);
inline const juce::Rectangle<float> trim (rightX, rateTop, rightWidth, trimHeight);
inline const juce::Rectangle<float> ok (628.0f, bottomRowY, 58.0f, 20.0f);
inline const juce::Rectangle<float> cancel (551.0f, bottomRowY, 70.0f, 20.0f);

/** The three squares over the editor's SETTINGS, help and UI-scale buttons. */
inline constexpr float passThroughX[] { 641.0f, 659.0f, 677.0f };
inline constexpr float passThroughY = 550.0f, passThroughSize = 18.0f;

/** A design rectangle in pixels at scale s, its edges rounded (not its size). */
juce::Rectangle<int> toPixels (juce::Rectangle<float> r, float s);
} // namespace design

/** What the window's sections share: the window their controls go on, the labels beside the
    controls, the hover help texts and the flag that silences the controls' callbacks while the
    window fills them. */
class SettingsControls
{
public:
    SettingsControls (juce::Component& window, const bool& updatingControls);

    /** A label the window owns, right-aligned; placed with its control when one is given. */
    juce::Label* addLabel (const juce::String& text, juce::Component* control, const juce::String& help);
    void addToWindow (juce::Component& control);
    void styleList (juce::ComboBox& box, const juce::String& help, std::function<void()> onChange);
    void styleButton (juce::TextButton& button, const juce::String& help, std::function<void()> onClick);
    void styleField (SettingsValueStepperComponent& field, const juce::String& help, std::function<void (int)> onChange);
    void centreLabelOf (juce::Component& control);

    void place (juce::Component& c, juce::Rectangle<float> r, float s) const;
    void placeLabel (juce::Component& control, juce::Rectangle<float> r, float s) const;
    void setLabelFonts (float s);

    /** The hover help of a control, by the name the help table gives it. */
    static juce::String helpText (const char* key);
    static void setHelp (juce::Component& component, const juce::String& text);

    static const juce::Colour labelText, mutedInputText;

private:
    juce::Component& window;
    const bool& updating;
    juce::OwnedArray<juce::Label> labels;
    std::map<juce::Component*, juce::Label*> labelFor;
};

/** INPUTS / OUTPUTS: the monitor and mute switches, the device type and devices, the output
    channels and each slot's input. */
class InputsOutputsSection
{
public:
    struct Actions
    {
        std::function<void (bool on)> liveMonitor, muteOutput, muteInput;
        std::function<void()> deviceType, outputChannels;
        std::function<void (bool isInput)> deviceName;
        std::function<void (int slot)> slotInput;
    };

    void create (SettingsControls& controls, Actions actions);
    void place (const SettingsControls& controls, float s);

    void showSwitches (bool liveMonitor, bool outputMuted, bool inputMuted);
    void fillDevices (const juce::StringArray& typeNames, juce::AudioIODeviceType* type,
                      const juce::AudioDeviceManager::AudioDeviceSetup& setup, juce::AudioIODevice* device);
    /** Every slot's list, its rows metering their inputs at the window's scale when the device has any. */
    void fillSlotInputs (const juce::StringArray& inputNames, bool available, const SlotRoutes& routes,
                         const TanvoAudioProcessor& processor, float scale);

    juce::ToggleButton liveMonitorToggle { "LIVE MONITOR" }, muteOutputToggle { "MUTE OUTPUT" }, muteInputToggle { "MUTE INPUT" };
    juce::ComboBox deviceTypeList, outputDeviceList, outputChannelList, inputDeviceList;
    std::array<juce::ComboBox, 10> slotInputLists;

private:
    void showInputMuted (bool muted);
};

/** SAMPLE RATE / BUFFER. */
class RateBufferSection
{
public:
    void create (SettingsControls& controls, std::function<void()> onRateChange, std::function<void()> onBufferChange);
    void place (const SettingsControls& controls, float s);
    void fill (juce::AudioIODevice* device, bool followInterface);

    juce::ComboBox sampleRateList, bufferSizeList;
};

/** SAMPLE PLAYBACK: the preview tempo and note division. */
class PlaybackSection
{
public:
    void create (SettingsControls& controls, std::function<void (int bpm)> onBpmChange, std::function<void()> onDivisionClick);
    void place (const SettingsControls& controls, float s);
    void show (int bpm, int division);
    void showDivision (int division);

    SettingsValueStepperComponent bpmField { 40, 300, 10, "", 120, false, 1.0f, 0 };
    juce::TextButton divisionButton { "1/16" };
};

/** SAMPLE TRIM: the start offset, the selected slot's end, fade and curve, the noise floor, the
    automatic end's threshold and pad, and RELOAD AND APPLY / RESET DEFAULTS. */
class TrimSection
{
public:
    struct Actions
    {
        std::function<void (int)> startOffset, end, noiseFloor, endThreshold, endPad, fadeOut;
        std::function<void()> slot, endMode, noiseFloorMode, curve, reload, reset;
    };

    /** The values a slot's row shows. */
    struct SlotValues
    {
        juce::String slotText;
        bool manualEnd = false;
        int endMs = 1000, fadeMs = 150, curve = 0;
        bool manualNoiseFloor = false;
    };

    void create (SettingsControls& controls, Actions actions);
    void place (const SettingsControls& controls, float s);

    void showValues (int startOffsetMs, float noiseFloorDb, int endThresholdDb, int endPadMs);
    void showSlot (const SlotValues& values);
    void showDefaults();
    void setEnablement (bool manualNoiseFloor, bool pendingChanges);
    void setFontHeight (float height);

    SettingsValueStepperComponent startOffsetField { -50, 20, 1, " ms", -5, true, 1.0f, 0 };
    juce::TextButton slotButton, endModeButton { "AUTO" };
    SettingsValueStepperComponent endField { 20, 5000, 10, " ms", 1000, false, 1.0f, 0 };
    juce::TextButton noiseFloorButton { "AUTO" };
    SettingsValueStepperComponent noiseFloorField { -960, -100, 5, " dB", -600, false, 0.1f, 1 };
    SettingsValueStepperComponent endThresholdField { 0, 36, 1, " dB", 6, true, 1.0f, 0 };
    SettingsValueStepperComponent endPadField { 0, 1000, 10, " ms", 180, false, 1.0f, 0 };
    SettingsValueStepperComponent fadeOutField { 10, 5000, 10, " ms", 150, false, 1.0f, 0 };
    juce::TextButton curveButton { "LINEAR" }, reloadButton { "RELOAD AND APPLY" }, resetButton { "RESET DEFAULTS" };

private:
    juce::Label* tailLabel = nullptr;
};

/** The player-instrument key field and what became of the last key typed, left of CANCEL. */
class PlayerKeySection
{
public:
    void create (SettingsControls& controls, std::function<void()> onReturn, std::function<void()> onEscape);
    void place (const SettingsControls& controls, float s);
    void setFonts (float s);
    /** The stored state, or a refusal in the warning colour. */
    void showState (const juce::String& refusal = {});

    juce::TextEditor field;
    juce::Label status;
};
} // namespace tanvo::editor::settings
