/*
 * Runs a settings window whose edits mostly act at once on the open audio device and the
 * processor, with a revert point taken at construction so that CANCEL can undo them. Slot routes
 * are the exception: they wait in slotRoutes and reach the processor only on OK. Sample-processing
 * edits go into the processor's requested settings, and a separate confirmed step asks for the
 * rebuild. Device choices pass through one apply path that opens every input for metering and then
 * refills the controls, while updatingControls keeps refills from counting as user input. OK
 * narrows the inputs back to the routed ones before it stores the device state.
 */
#include "editor/settings/MinimalAudioSettingsComponent.h"

#include "editor/settings/AudioDeviceSetup.h"
#include "editor/frame/UiSettings.h"
#include "editor/look/EditorResources.h"
#include "app/AudioDeviceRestore.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace tanvo::editor::settings
{
namespace
{
using LookAndFeel = MinimalAudioSettingsLookAndFeel;
using design::toPixels;

// Same order as the boxes in sectionBox; paint pairs the two by index, so a new section needs an
// entry in both and a longer loop there.
const char* const sectionTitles[] { "INPUTS / OUTPUTS", "SAMPLE RATE / BUFFER", "SAMPLE PLAYBACK", "SAMPLE TRIM",
                                    "FILE MANAGER / TOKEN NAMING" };

// The index is not range-checked and has to be 0 to 4.
juce::Rectangle<float> sectionBox (int index)
{
    const juce::Rectangle<float> boxes[] { design::inputs, design::rateBuffer, design::playback, design::trim, design::naming };
    return boxes[index];
}

int clampCurve (int curve) noexcept
{
    return SlotTailSettings::normaliseCurve (curve);
}

// Returns before the user has answered, so callers carry on with their own clean-up while the box
// is still showing.
void defaultWarn (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}

// The answer arrives later through done. Only result 1 counts as APPLY; any other result is passed
// on as false.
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

} // namespace

//============================================================================== revert point
SettingsRevertPoint SettingsRevertPoint::capture (const TanvoAudioProcessor& processor, const AudioSetupContext& context)
{
    // Has to be taken before the window opens all inputs, otherwise the saved device setup would
    // hold the metering channels instead of the ones in force at opening.
    SettingsRevertPoint point;

    // Without a usable context the device type keeps its initial value; revertSettings skips the
    // type switch when that string is empty.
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
    // Two divisions exist here, and any stored value other than 32 counts as 16.
    point.previewDivision = processor.previewDivision == 32 ? 32 : 16;
    point.captureProcessing (processor);
    point.namingTemplate = loadExportNamingTemplate();
    point.namingLayout = loadExportNamingLayout();
    return point;
}

// Kept apart from capture because finishReloadAndApply calls it again: after a successful rebuild,
// CANCEL goes back to the rebuilt values, not to those from the opening of the window.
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

// Each number is clamped again on the way back, so a captured value outside its range is never
// written as it stands.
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
            // A manual end also caps the fade, so a fade is not longer than the sound it ends.
            // With a manual end of 200 ms, a saved fade of 300 ms comes back as 200; with an
            // automatic end the limit is 5000 and 300 stays. A saved fade of 4 ms becomes 10 in
            // both cases.
            const auto limit = saved.manual ? juce::jmax (10, juce::jmin (tail.endMs, 5000)) : 5000;
            tail.fadeMs = saved.fadeMs < 10 ? 10 : juce::jmin (saved.fadeMs, limit);
            tail.curve = clampCurve (saved.curve);
        }

        settings.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, manualNoiseFloorDb);
        settings.manualNoiseFloorEnabled = manualNoiseFloorEnabled;
        settings.autoEndThresholdDb = juce::jlimit (0, 36, autoEndThresholdDb);
        settings.autoEndPadMs = juce::jlimit (0, 1000, autoEndPadMs);
    });

    // Comes after the settings are in place, the same order that resetDefaults and the noise floor
    // switch keep.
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
    // Callers may supply their own boxes. Filling the gaps here lets the rest of the class call
    // warn and confirm without a null check.
    if (messageBoxes.warn == nullptr)
        messageBoxes.warn = defaultWarn;

    if (messageBoxes.confirm == nullptr)
        messageBoxes.confirm = defaultConfirm;

    setLookAndFeel (&lookAndFeel);
    // Precedes createControls, which builds the token editor from the captured naming, and
    // openAllInputsForMetering, which changes the device setup.
    revert = SettingsRevertPoint::capture (processor, context);

    // Working copy of the routes, edited by the slot lists and written back by applySlotRoutes. A
    // slot without an input is held as mono, so that comparing routes does not see a difference in
    // a stereo flag that has no effect.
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
    // Stays last: it ends in refreshAll, which fills controls that createControls must have made
    // by then.
    openAllInputsForMetering();
}

// The listener goes first so that no device change reaches a window being torn down. The look and
// feel is a member, so it has to be detached before the members are destroyed, and the children
// are unhooked for the same reason.
MinimalAudioSettingsComponent::~MinimalAudioSettingsComponent()
{
    deviceManager.removeChangeListener (this);
    setLookAndFeel (nullptr);
    removeAllChildren();
}

// The design is laid out 700 units wide. A width of 1050 gives 1.5, 1400 or more gives 2, and
// anything under 700 stays at 1, so the layout does not shrink below its design size. Layout,
// painting and hit testing all use this one value and have to agree.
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
    SettingsControls::setHelp (*this, "Configure audio routing, playback timing, sample processing, and export file naming.");
    createInputsOutputs();
    rateBuffer.create (controls, [this] { sampleRateChanged(); }, [this] { bufferSizeChanged(); });
    createPlayback();
    createTrim();

    // The editor's save callback stores the naming straight away and does not wait for OK, which
    // is why revertSettings writes the captured pair back.
    tokenEditor = std::make_unique<TokenNamingEditorComponent> (revert.namingTemplate, revert.namingLayout,
                                                                [] (const juce::String& namingTemplate, const juce::String& layout)
                                                                { saveExportNaming (namingTemplate, layout); });
    addAndMakeVisible (*tokenEditor);

    controls.styleButton (cancelButton, SettingsControls::helpText ("CANCEL"), [this] { cancel(); });
    controls.styleButton (okButton, SettingsControls::helpText ("OK"), [this] { confirmOk(); });

    playerKey.create (controls, [this] { enterPlayerKey(); }, [this]
    {
        // Abandoning the entry empties the field and gives the window the focus, so that its own
        // keyPressed receives the next key.
        playerKey.field.clear();
        grabKeyboardFocus();
    });
}

// The switches act on the processor or the context at once. The device lists go through
// applyDeviceSetup, and a slot list changes only slotRoutes until OK.
void MinimalAudioSettingsComponent::createInputsOutputs()
{
    InputsOutputsSection::Actions actions;
    actions.liveMonitor = [this] (bool on) { processor.setLiveMonitorEnabled (on); };
    actions.muteOutput = [this] (bool on) { processor.setOutputMuted (on); };
    actions.muteInput = [this] (bool on) { context.muteInput (on); };
    actions.deviceType = [this] { deviceTypeChanged(); };
    actions.deviceName = [this] (bool isInput) { deviceNameChanged (isInput); };
    actions.outputChannels = [this] { outputChannelsChanged(); };
    actions.slotInput = [this] (int slot) { slotInputChanged (slot); };
    inputsOutputs.create (controls, std::move (actions));
}

void MinimalAudioSettingsComponent::createPlayback()
{
    // Tempo is written straight to the processor, not to the requested settings, so it needs no
    // reload; CANCEL restores it from the revert point.
    playback.create (controls, [this] (int v) { processor.previewBpm = juce::jlimit (40, 300, v); }, [this]
    {
        if (updatingControls)
            return;

        // Toggles between the two divisions: 32 becomes 16, and any other value becomes 32.
        processor.previewDivision = processor.previewDivision == 32 ? 16 : 32;
        playback.showDivision (processor.previewDivision);
    });
}

void MinimalAudioSettingsComponent::createTrim()
{
    // Wraps a button action so that it is ignored while the controls are being filled and is
    // followed by a refresh of the slot values and the enablement. The returned function holds its
    // own copy of the change, because it is called long after createTrim has ended.
    const auto thenUpdate = [this] (std::function<void()> change)
    {
        return [this, change]
        {
            if (updatingControls)
                return;

            change();
            updateSlotControls();
            updateEnablement();
        };
    };

    TrimSection::Actions actions;
    actions.startOffset = [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.startOffsetMs = juce::jlimit (-50, 20, v); });
        updateEnablement();
    };
    // Steps through the ten slots and wraps, so slot index 9 is followed by 0.
    actions.slot = thenUpdate ([this] { selectedSlot = (selectedSlot + 1) % 10; });
    actions.endMode = [this] { toggleSlotEndMode(); };
    actions.end = [this] (int v)
    {
        // The end is stored first because the edit below compares the fade with tail.endMs. A fade
        // of 400 ms against a new end of 250 ms is cut to 250, though never below 10. Setting an
        // end by hand also switches the slot to manual.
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
    };
    actions.noiseFloorMode = thenUpdate ([this]
    {
        editRequested ([] (ProcessingSettings& s) { s.manualNoiseFloorEnabled = ! s.manualNoiseFloorEnabled; });
        processor.resetCaptureState();
    });
    actions.noiseFloor = [this] (int v)
    {
        // The control counts in tenths of a decibel: -605 becomes -60.5 dB. Values beyond -96 or
        // -10 dB stop at those limits.
        editRequested ([v] (ProcessingSettings& s) { s.manualNoiseFloorDb = juce::jlimit (-96.0f, -10.0f, (float) v * 0.1f); });
        updateEnablement();
    };
    actions.endThreshold = [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.autoEndThresholdDb = juce::jlimit (0, 36, v); });
        updateEnablement();
    };
    actions.endPad = [this] (int v)
    {
        editRequested ([v] (ProcessingSettings& s) { s.autoEndPadMs = juce::jlimit (0, 1000, v); });
        updateEnablement();
    };
    actions.fadeOut = [this] (int v)
    {
        processor.setSlotFadeOutMs (selectedSlot, v);
        updateEnablement();
    };
    // Slot 1's fade is the global one: the project stores it as the session's fade curve.
    actions.curve = thenUpdate ([this]
    {
        const auto slot = selectedSlot;
        editRequested ([slot] (ProcessingSettings& s)
        {
            auto& curve = s.slots[(size_t) slot].curve;
            // Cycles 0, 1, 2 and back to 0; any other stored value goes to 1, so the button always
            // leaves a valid curve.
            curve = curve == 0 ? 1 : curve == 1 ? 2 : curve == 2 ? 0 : 1;
        });
    });
    actions.reload = [this] { confirmReloadAndApply(); };
    // Unlike the reload, the reset asks for no confirmation: it changes requested values, which
    // CANCEL can still put back.
    actions.reset = [this] { resetDefaults(); };
    trim.create (controls, std::move (actions));
}

// Edits the requested settings only. Callers follow it with updateEnablement, since a change may
// create pending work for the reload step or cancel it out.
void MinimalAudioSettingsComponent::editRequested (const std::function<void (ProcessingSettings&)>& change)
{
    processor.changeRequestedSettings (change);
}

//============================================================================== player-instrument key
morvel::qvi::WrappingKeyEntry MinimalAudioSettingsComponent::enterPlayerKey()
{
    using Entry = morvel::qvi::WrappingKeyEntry;
    // The text has to be read before the field is cleared below.
    const auto entry = morvel::qvi::storeQviWrappingKey (playerKey.field.getText());

    // Refused or stored, the typed key leaves the field (clear() drops its undo history too).
    playerKey.field.clear();

    // Each refusal has a message of its own, so the user can tell a mistyped key from a
    // well-formed one that could not be written.
    switch (entry)
    {
        case Entry::stored: playerKey.showState(); break;
        case Entry::malformed: playerKey.showState ("KEY NEEDS 64 HEX DIGITS"); break;
        case Entry::allZero: playerKey.showState ("AN ALL-ZERO KEY IS UNUSABLE"); break;
        case Entry::notWritten: playerKey.showState ("KEY NOT SAVED: SETTINGS FILE"); break;
    }

    return entry;
}

//============================================================================== filling
void MinimalAudioSettingsComponent::refreshAll()
{
    // The setter restores the previous value when it leaves scope, not plain false, so the nested
    // one in updateSlotControls does not lift the guard halfway through the refill.
    const juce::ScopedValueSetter<bool> filling (updatingControls, true);
    fillLists();

    inputsOutputs.showSwitches (processor.liveMonitorEnabled.load(), processor.outputMuted.load(), context.isInputMuted());

    const auto requested = processor.getProcessingSettings (false);
    playback.show (processor.previewBpm, processor.previewDivision);
    trim.showValues (requested.startOffsetMs, requested.manualNoiseFloorDb, requested.autoEndThresholdDb, requested.autoEndPadMs);

    updateSlotControls();
    updateEnablement();
}

// Device changes also trigger refreshAll, which leaves the token editor alone. After a session
// load the stored naming may differ, so it is read again and shown here.
void MinimalAudioSettingsComponent::refreshAfterSessionLoaded()
{
    refreshAll();
    tokenEditor->showStoredNaming (loadExportNamingTemplate(), loadExportNamingLayout());
}

// More than a getter: when no type is current, it selects the first available one, and it rescans
// the devices on each call. Returns null when there are no types at all.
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

    // JUCE requires a scan before a type is asked for its device names. Doing it at each fill also
    // picks up devices plugged in since the last one.
    if (type != nullptr)
        type->scanForDevices();

    return type;
}

void MinimalAudioSettingsComponent::fillLists()
{
    // Comes before the device and the setup are read, because it may select a device type and so
    // change what both of them return.
    auto* type = getCurrentDeviceType();
    auto* device = getOpenDevice();
    const auto setup = deviceManager.getAudioDeviceSetup();

    juce::StringArray typeNames;

    for (auto* available : deviceManager.getAvailableDeviceTypes())
        typeNames.add (available->getTypeName());

    inputsOutputs.fillDevices (typeNames, type, setup, device);
    fillInputChannelLists();
    rateBuffer.fill (device, tanvo::readFollowInterfaceSampleRate (context.settings));
}

void MinimalAudioSettingsComponent::fillInputChannelLists()
{
    // Remembers the scale the lists were filled for, so that resized refills them only when it has
    // changed.
    lastLayoutScale = getWindowScale();
    auto* device = getOpenDevice();
    const auto names = device != nullptr ? device->getInputChannelNames() : juce::StringArray();
    // Channel names alone are not enough: the setup must also name an input device, or the slot
    // lists would offer channels of a device used only for output.
    const auto available = device != nullptr && deviceManager.getAudioDeviceSetup().inputDeviceName.isNotEmpty() && ! names.isEmpty();

    inputsOutputs.fillSlotInputs (names, available, slotRoutes, processor, lastLayoutScale);
}

// Looks at the requested noise floor mode, not the one last applied, so the controls follow the
// switch before any rebuild.
void MinimalAudioSettingsComponent::updateEnablement()
{
    trim.setEnablement (processor.getRequestedSettings().manualNoiseFloorEnabled, processor.hasPendingProcessingChanges());
}

void MinimalAudioSettingsComponent::updateSlotControls()
{
    // Guards the fill for callers outside refreshAll too, such as the slot button.
    const juce::ScopedValueSetter<bool> filling (updatingControls, true);
    // Clamped before its first use below, where it serves as a slot index.
    selectedSlot = tanvo::clampSlot (selectedSlot);
    const auto requested = processor.getRequestedSettings();
    const auto tail = processor.getSlotTailSettings (selectedSlot, false);

    TrimSection::SlotValues values;
    // Slots count from 0 in the code and from 1 on screen, so index 0 is shown as SL1 followed by
    // its name.
    values.slotText = "SL" + juce::String (selectedSlot + 1) + " " + processor.getSlotInfo (selectedSlot).name;
    values.manualEnd = tail.manual;
    values.endMs = tail.endMs;
    values.fadeMs = tail.fadeMs;
    values.curve = tail.curve;
    values.manualNoiseFloor = requested.manualNoiseFloorEnabled;
    trim.showSlot (values);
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
        // The end is counted from the start of the stored audio, and the applied offset moves it
        // to the onset. With 24000 samples, an offset of 480 and a rate of 48000, the result is
        // 24480 / 48 = 510 ms. Without usable audio, the end already stored for the slot is kept.
        if (audio.hasAudio && audio.sampleRate > 0.0 && audio.endSamples > 0)
            endMs = (int) std::lround ((double) (audio.endSamples + audio.appliedOffsetSamples) * 1000.0 / audio.sampleRate);

        // Stored before the mode flips, so that the fade limit below works with the new end.
        processor.setSlotTailEndMs (slot, juce::jlimit (20, 5000, endMs));
    }

    editRequested ([slot] (ProcessingSettings& s)
    {
        auto& tail = s.slots[(size_t) slot];
        tail.manual = ! tail.manual;

        // Going to manual may shorten the fade to fit the end. Going back to automatic leaves the
        // stored end and fade as they are.
        if (tail.manual && tail.fadeMs > tail.endMs)
            tail.fadeMs = juce::jmax (10, tail.endMs);
    });

    updateSlotControls();
    updateEnablement();
}

// Covers all slots, not just the selected one, and touches requested values only; the samples keep
// their current form until a reload.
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
        // The numbers above are not passed along, so a changed default has to be checked in
        // showDefaults as well.
        trim.showDefaults();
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

// Callers have to expect null: the lists are then filled without a device, and routes are worked
// out for 32 inputs.
juce::AudioIODevice* MinimalAudioSettingsComponent::getOpenDevice() const
{
    // A device that closed by itself (its JACK server ended) has no channels or rates to show.
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() ? device : nullptr;
}

// An empty result means there is nothing to report, not that the device has changed: the skipped
// case for a lost device returns it too.
juce::String MinimalAudioSettingsComponent::applyToDevice (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // A device that went away is opened again here once it is back (the same device asked for
    // again), else left for then: the window changes nothing on it meanwhile, not even with an error.
    if (isDeviceLost (deviceManager))
    {
        const auto current = deviceManager.getAudioDeviceSetup();

        // The skip needs both names unchanged and the device still absent from the list. Choosing
        // another device, or asking again once the lost one is back, goes through to the real
        // apply.
        if (setup.inputDeviceName == current.inputDeviceName && setup.outputDeviceName == current.outputDeviceName
            && ! isLostDeviceListed (deviceManager))
            return {};
    }

    return applyAudioDeviceSetup (deviceManager, context.settings, setup);
}

void MinimalAudioSettingsComponent::showAudioError (const juce::String& error)
{
    if (error.isNotEmpty())
        messageBoxes.warn ("Audio Settings", error);
}

void MinimalAudioSettingsComponent::setInputChannelsFromRoutes (juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    auto* device = getOpenDevice();
    // With no open device the real channel count is unknown, so the routes are worked out against
    // 32 inputs.
    const auto n = device != nullptr ? device->getInputChannelNames().size() : 32;
    setup.inputChannels = inputChannelsForRoutes (slotRoutes, n);
    // With this flag left on, JUCE would pick its own default channels and ignore the mask set
    // above.
    setup.useDefaultInputChannels = false;
}

// Leaves the setup untouched when there is no open device, no input device or no input channel.
// Otherwise it opens the first inputs up to 32: a device with 8 gets bits 0 to 7, one with 64 gets
// 0 to 31, the same upper limit that applySlotRoutes puts on a slot.
void MinimalAudioSettingsComponent::enableAllInputChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup) const
{
    auto* device = getOpenDevice();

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
    // Runs even after an error, so that the processor is told about the channels really in force
    // and not those asked for.
    passActiveInputs();
    showAudioError (error);
    refreshAll();
}

// Works in two steps, because the channel count of a newly chosen device is known only once it is
// open. The first apply opens it, and the second widens the setup read back from the device
// manager to all of its inputs. True means that neither step reported an error.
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
    // Also runs after a failure, which puts the lists back on the device actually in use.
    refreshAll();
    return error.isEmpty();
}

void MinimalAudioSettingsComponent::deviceTypeChanged()
{
    const auto name = inputsOutputs.deviceTypeList.getText();

    if (name.isEmpty() || name == deviceManager.getCurrentAudioDeviceType())
        return;

    // JUCE opens the new type's default devices; they are then applied as any device choice is,
    // through the interface-rate check and with every input open for the meters.
    deviceManager.setCurrentAudioDeviceType (name, true);

    // The type was not accepted, so the list is refilled to show the one still current.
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
    const auto name = (isInput ? inputsOutputs.inputDeviceList : inputsOutputs.outputDeviceList).getText();

    if (isInput)
    {
        setup.inputDeviceName = name;
        setInputChannelsFromRoutes (setup);
    }
    else
    {
        setup.outputDeviceName = name;
        // The old channel selection belonged to the previous device, so the new one starts with
        // its defaults.
        setup.useDefaultOutputChannels = true;

        // Such a type cannot pair two different devices, so the input has to follow the chosen
        // output.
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
    const auto id = inputsOutputs.outputChannelList.getSelectedId();
    setup.outputChannels.clear();
    setup.useDefaultOutputChannels = id == 1;

    // An id in either range carries the channel as its distance from the base: stereoOutput + 2
    // opens channels 2 and 3, while a mono id of monoOutput + 2 opens channel 2 alone. Id 1 leaves
    // both branches unused and takes the defaults.
    if (id >= listIds::stereoOutput)
        setup.outputChannels.setRange (id - listIds::stereoOutput, 2, true);
    else if (id >= listIds::monoOutput)
        setup.outputChannels.setBit (id - listIds::monoOutput);

    applyDeviceSetup (setup);
}

void MinimalAudioSettingsComponent::sampleRateChanged()
{
    const auto id = rateBuffer.sampleRateList.getSelectedId();

    if (id == 0)
        return;

    const auto previousFollow = tanvo::readFollowInterfaceSampleRate (context.settings);

    // Written before the apply, because applyToDevice hands these settings on. If the apply fails,
    // the previous choice is put back below.
    if (context.settings != nullptr)
        context.settings->setValue (tanvo::appSettingsKeys::followInterfaceSampleRate, id == listIds::followInterface);

    auto setup = deviceManager.getAudioDeviceSetup();

    // Other ids are the sample rate itself, so 48000 asks for 48000 Hz. When following the
    // interface, the rate in the current setup is left alone.
    if (id != listIds::followInterface)
        setup.sampleRate = id;

    if (! applyDeviceSetup (setup) && context.settings != nullptr)
        context.settings->setValue (tanvo::appSettingsKeys::followInterfaceSampleRate, previousFollow);

    // applyDeviceSetup has already refreshed, but before a failed choice was rolled back; without
    // this second pass the list would still show the refused entry.
    refreshAll();
}

void MinimalAudioSettingsComponent::bufferSizeChanged()
{
    // The id is the buffer size itself; 0 means that nothing is selected.
    if (const auto id = rateBuffer.bufferSizeList.getSelectedId(); id > 0)
    {
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.bufferSize = id;
        applyDeviceSetup (setup);
    }
}

void MinimalAudioSettingsComponent::slotInputChanged (int slot)
{
    const auto id = inputsOutputs.slotInputLists[(size_t) slot].getSelectedId();

    if (id == 0)
        return;

    // Marks the slot for applySlotRoutes, which skips unmarked ones, so OK does not rewrite routes
    // the user never touched here.
    routeChanged[(size_t) slot] = true;
    slotRoutes[(size_t) slot] = slotRouteForItemId (id, slotRoutes[(size_t) slot]);
    openAllInputsForMetering();
}

// Also receives the changes this window causes. It passes on the channels and refills the controls
// but applies no setup, since that could set off the next change message and so on.
void MinimalAudioSettingsComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    passActiveInputs();
    refreshAll();
}

//============================================================================== OK, CANCEL, apply
bool MinimalAudioSettingsComponent::applySlotRoutes()
{
    // Narrows the device from all inputs to the routed ones. This comes before any slot is
    // written, so a refused setup leaves every slot as it was and the window open.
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

        // A choice that was changed and then changed back ends up equal to the current route, and
        // its learned noise floor is kept.
        if (route == current)
            continue;

        auto input = route.channel < 0 ? -1 : juce::jmin (route.channel, 31);
        const auto stereo = input >= 0 && route.stereo;

        // A stereo slot needs a channel above its first one, so 31, the last, becomes the pair 30
        // and 31. A mono slot may stay on 31.
        if (stereo && input == 31)
            input = 30;

        auto& slot = processor.slots[(size_t) j];

        // Compared once more because clamping can lead back to the stored values: a route to
        // channel 40 on a slot already at 31 changes nothing.
        if (slot.input.load() == input && slot.stereo.load() == stereo)
            continue;

        slot.input = input;
        slot.stereo = stereo;
        // The learned floor came from the previous input and says nothing about the new one. If a
        // measurement is still running for this slot, it is restarted as well.
        processor.setNoiseFloor (j, {});

        if (const auto status = processor.getNoiseFloorStatus (j); status.measuring)
            processor.resetNoiseFloors();

        // Resolved again after each changed slot, since the answer may depend on the routes just
        // written.
        processor.activeLeadSlot = processor.resolveLeadSlot (processor.leadSlot.load());
        processor.resetCaptureState();
    }

    // The device now has fewer inputs open than during metering, so the processor needs the new
    // set.
    passActiveInputs();
    return true;
}

// Returns false, with the window still open, when a close is already under way or the device
// refuses the routed inputs.
bool MinimalAudioSettingsComponent::confirmOk()
{
    if (closeRequested || ! applySlotRoutes())
        return false;

    // Without an open device the setup is what a failed start left, not a device the user chose.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        context.storeDeviceState();
    else
        context.storeInputMute();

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
    // Set before the callback, so that a second OK, CANCEL or Escape arriving meanwhile does
    // nothing.
    closeRequested = true;

    if (onCloseRequested != nullptr)
        onCloseRequested (devicesChosen);
}

// Slot routes need no undoing, because they reach the processor only through OK.
void MinimalAudioSettingsComponent::revertSettings()
{
    revert.restoreSessionValues (processor);
    saveExportNaming (revert.namingTemplate, revert.namingLayout);
    context.muteInput (revert.inputMuted);

    // The type goes back before the setup, whose device names belong to that type. The follow
    // setting is restored ahead of the apply as well, because applyToDevice passes the settings
    // on.
    if (revert.deviceType.isNotEmpty() && deviceManager.getCurrentAudioDeviceType() != revert.deviceType)
        deviceManager.setCurrentAudioDeviceType (revert.deviceType, true);

    if (context.settings != nullptr)
        context.settings->setValue (tanvo::appSettingsKeys::followInterfaceSampleRate, revert.followInterfaceSampleRate);

    // The device goes back to the one in force at opening, which the settings hold already (or
    // which the program fell back to): only the mute is stored.
    const auto error = applyToDevice (revert.deviceSetup);
    passActiveInputs();
    showAudioError (error);
    context.storeInputMute();
}

void MinimalAudioSettingsComponent::confirmReloadAndApply()
{
    if (! processor.hasPendingProcessingChanges())
        return;

    // Mode 1 rebuilds from the source files and replaces punch edits, so its text has to warn
    // about that loss; the other modes work from the retained captures.
    const auto message = processor.captureMode.load() == 1
                             ? "Source files will be reloaded and every imported sample will be rebuilt. Current punch edits will be replaced."
                             : "Recorded samples will be rebuilt from their retained live captures.";

    // Both the answer and the end of the rebuild arrive later, when the window may be gone. The
    // weak reference is therefore checked in each callback.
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
        // After a failure the requested values and the revert point both stay, so the user can try
        // again or still cancel.
        messageBoxes.warn ("SAMPLE SETTINGS", message);
        updateEnablement();
        return;
    }

    // Only the processing values move forward. The device, mutes and naming captured at opening
    // are kept, so a later CANCEL still undoes those.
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

    // Escape counts only on its own; with Shift, Ctrl or Alt held it is left for other handlers.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    cancel();
    return true;
}

bool MinimalAudioSettingsComponent::hitTest (int x, int y)
{
    const auto s = getWindowScale();

    // Returning false inside these squares lets clicks reach whatever lies behind the window. They
    // are scaled like the rest of the layout, so they stay in place when the window grows.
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

    playback.bpmField.setFontHeight (10.0f * s);
    trim.setFontHeight (10.0f * s);

    // The slot lists are filled for a given scale, so a plain move or a tiny rounding difference
    // does not rebuild them. The guard keeps the refill from acting as a route change.
    if (std::abs (s - lastLayoutScale) > 0.001f)
    {
        const juce::ScopedValueSetter<bool> filling (updatingControls, true);
        fillInputChannelLists();
    }

    // The token editor lays itself out at the scale it holds when its bounds are set.
    tokenEditor->setUiScale (s);
    // setFont covers text typed from now on; text already in the field needs applyFontToAllText to
    // change size too.
    tokenEditor->customTextEditor.setFont (typingFont (11.0f * s));
    tokenEditor->customTextEditor.applyFontToAllText (typingFont (11.0f * s));
    placeControls (s);

    controls.setLabelFonts (s);
    playerKey.setFonts (s);
}

void MinimalAudioSettingsComponent::placeControls (float s)
{
    inputsOutputs.place (controls, s);
    rateBuffer.place (controls, s);
    playback.place (controls, s);
    trim.place (controls, s);
    // The 22 units off the top keep the editor clear of the section title, which paint draws in
    // the first 17.
    controls.place (*tokenEditor, design::naming.withTrimmedTop (22.0f).reduced (7.0f, 0.0f).withTrimmedBottom (7.0f), s);
    controls.place (okButton, design::ok, s);
    controls.place (cancelButton, design::cancel, s);
    playerKey.place (controls, s);
}

void MinimalAudioSettingsComponent::paint (juce::Graphics& g)
{
    const auto s = getWindowScale();
    // A translucent black over the whole component dims what lies behind the panel; this works
    // because the component is not marked opaque.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x6b));

    const auto panel = getPanelBounds().toFloat();
    g.setColour (juce::Colour (0xfa222322));
    g.fillRoundedRectangle (panel, 5.0f * s);
    // At scale 1 the half-pixel inset keeps the one-pixel stroke inside the panel. The stroke
    // grows with the scale.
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
    // The rule leaves a margin of 14 units on both sides of the 700 wide design. At scale 1.5 it
    // runs from 21 to 1029 pixels.
    g.drawLine (14.0f * s, lineY, (14.0f + 672.0f) * s, lineY, juce::jmax (1.0f, s));
}
} // namespace tanvo::editor::settings
