#include "editor/settings/PresetAudioSetup.h"

#include "editor/settings/AudioDeviceSetup.h"
#include "editor/frame/UiSettings.h"
#include "app/AudioDeviceRestore.h"
#include "instrument/VirtualInstrumentHost.h"
#include "platform/JackAudioDevices.h"
#include "processor/TanvoAudioProcessor.h"

#include <cmath>

namespace tanvo::editor::settings
{
namespace
{
constexpr const char* defaultNamingTemplate = "{instrument}_{slot_name}_{velocity:02}_{rr:02}";

// Writes one CHANNEL child for a set bit, so bits 0 and 1 give two children with index 0 and 1.
// Bits from maxDeviceInputs up are dropped, the same bound that applyAudioSetupXml uses when
// reading.
void addChannels (juce::XmlElement& parent, const juce::BigInteger& channels)
{
    for (int bit = channels.findNextSetBit (0); bit >= 0 && bit < maxDeviceInputs; bit = channels.findNextSetBit (bit + 1))
        parent.createNewChildElement ("CHANNEL")->setAttribute ("index", bit);
}
} // namespace

juce::String formatRateWithDecimal (double rate)
{
    // The size limit keeps the cast within the range of a 64-bit integer; infinite, NaN and
    // fractional rates take the plain conversion below.
    if (std::isfinite (rate) && std::floor (rate) == rate && std::abs (rate) < 1.0e15)
        return juce::String ((juce::int64) rate) + ".0";

    return juce::String (rate);
}

juce::String makePresetFallbackMessage (const juce::StringArray& warnings)
{
    // Two warnings are still shown word for word; from the third on, the summary replaces them
    // all.
    if (warnings.size() > 2)
        return "Some preset audio routes are unavailable. Missing routes were set to None.";

    return warnings.joinIntoString ("\n");
}

PresetAudioSetup::PresetAudioSetup (TanvoAudioProcessor& p) : processor (p) {}

// Only the flags are lowered. The stored names, rate and channels stay in their members, but the
// saving and retrying code consults them only behind these flags.
void PresetAudioSetup::clearPending() noexcept
{
    inputDevicePending = outputDevicePending = outputChannelsPending = false;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> PresetAudioSetup::createAudioSetupXml (const AudioSetupContext& context) const
{
    auto element = std::make_unique<juce::XmlElement> ("AUDIO_SETUP");

    if (! context)
        return element;

    const auto setup = context.deviceManager->getAudioDeviceSetup();
    // The rate and buffer belong to the pair of devices, so one missing device is enough to save
    // the pending values. Pending output channels alone do not count here.
    const auto devicePending = inputDevicePending || outputDevicePending;

    element->setAttribute ("inputDevice", inputDevicePending ? pendingInputDevice : setup.inputDeviceName);
    element->setAttribute ("outputDevice", outputDevicePending ? pendingOutputDevice : setup.outputDeviceName);
    element->setAttribute ("sampleRate", formatRateWithDecimal (devicePending && pendingSampleRate > 0.0 ? pendingSampleRate : setup.sampleRate));
    element->setAttribute ("bufferSize", devicePending && pendingBufferSize >= 1 ? pendingBufferSize : setup.bufferSize);
    element->setAttribute ("muteInput", "0");
    element->setAttribute ("outputMuted", processor.outputMuted.load() ? "1" : "0");
    element->setAttribute ("namingTemplate", loadExportNamingTemplate());

    if (const auto layout = loadExportNamingLayout(); layout.isNotEmpty())
        element->setAttribute ("namingLayoutV1", layout);

    addChannels (*element->createNewChildElement ("INPUT_CHANNELS"), setup.inputChannels);

    // The default flag and the channel list are taken from the same source, pending or current;
    // mixing them could pair one device's choice with the other's channels.
    const auto outputsPending = outputDevicePending || outputChannelsPending;
    auto* outputs = element->createNewChildElement ("OUTPUT_CHANNELS");
    outputs->setAttribute ("useDefault", (outputsPending ? pendingUseDefaultOutputs : setup.useDefaultOutputChannels) ? "1" : "0");
    addChannels (*outputs, outputsPending ? pendingOutputChannels : setup.outputChannels);
    return element;
}

//==============================================================================
bool PresetAudioSetup::applyAudioSetupXml (const AudioSetupContext& context, const juce::XmlElement* element, juce::StringArray& warnings)
{
    if (! context || element == nullptr)
        return false;

    auto& manager = *context.deviceManager;
    // Starting from the current setup keeps whatever the element does not override, such as the
    // input channels.
    auto setup = manager.getAudioDeviceSetup();

    pendingInputDevice = element->getStringAttribute ("inputDevice");
    pendingOutputDevice = element->getStringAttribute ("outputDevice");
    // A missing attribute falls back to the current value. One that is present but not a number
    // reads as 0, which the later checks for a positive value ignore.
    pendingSampleRate = element->hasAttribute ("sampleRate") ? element->getDoubleAttribute ("sampleRate") : setup.sampleRate;
    pendingBufferSize = element->hasAttribute ("bufferSize") ? element->getIntAttribute ("bufferSize") : setup.bufferSize;

    // An infinite rate would pass the later test for a rate above zero and reach the device, so it
    // becomes 0, meaning no wish.
    if (! std::isfinite (pendingSampleRate))
        pendingSampleRate = 0.0;

    pendingOutputChannels.clear();
    pendingUseDefaultOutputs = true;

    if (const auto* outputs = element->getChildByName ("OUTPUT_CHANNELS"))
    {
        pendingUseDefaultOutputs = outputs->getBoolAttribute ("useDefault", true);

        for (const auto* channel : outputs->getChildWithTagNameIterator ("CHANNEL"))
            if (const auto index = channel->getIntAttribute ("index", -1); index >= 0 && index < maxDeviceInputs)
                pendingOutputChannels.setBit (index);
    }

    // Must come before the device lookup: choose only ever raises a flag, so one left from an
    // earlier preset would otherwise survive into this one.
    clearPending();

    if (auto* type = manager.getCurrentDeviceTypeObject())
    {
        // JUCE's device types need a scan before their names can be asked for, and a fresh one
        // also finds devices plugged in since.
        type->scanForDevices();

        const auto choose = [&warnings] (const juce::StringArray& names, const juce::String& wanted, juce::String& current,
                                         bool& pending, const char* warning)
        {
            // An element that names no device leaves the current one in place, without a warning
            // and without waiting.
            if (wanted.isEmpty())
                return;

            if (names.contains (wanted))
            {
                current = wanted;
                return;
            }

            pending = true;
            warnings.add (juce::String (warning) + wanted);

            if (! names.contains (current) && ! names.isEmpty())
                current = names[0];
        };

        choose (type->getDeviceNames (false), pendingOutputDevice, setup.outputDeviceName, outputDevicePending, "Output device unavailable: ");
        choose (type->getDeviceNames (true), pendingInputDevice, setup.inputDeviceName, inputDevicePending, "Input device unavailable: ");
    }

    if (outputDevicePending)
    {
        setup.useDefaultOutputChannels = true;
        setup.outputChannels.clear();
        outputChannelsPending = true;
    }
    else
    {
        // The stored rate and buffer are used only when neither device is pending; otherwise the
        // current ones stay and the stored ones wait for the retry.
        if (! inputDevicePending)
        {
            if (pendingSampleRate > 0.0)
                setup.sampleRate = pendingSampleRate;

            if (pendingBufferSize >= 1)
                setup.bufferSize = pendingBufferSize;
        }

        setup.useDefaultOutputChannels = pendingUseDefaultOutputs;
        setup.outputChannels = pendingOutputChannels;
    }

    // A failure here does not end the load: it becomes a warning, and the mute and naming below
    // are still applied.
    const auto error = applyAudioDeviceSetup (manager, context.settings, setup);
    passDeviceInputChannels (processor, manager);

    if (error.isNotEmpty())
        warnings.add ("Audio setup fallback: " + error);

    // An element without outputMuted falls back to its muteInput value, and without either the
    // output is unmuted. As createAudioSetupXml writes both, the fallback matters only for
    // elements that lack the first.
    processor.setOutputMuted (element->getBoolAttribute ("outputMuted", element->getBoolAttribute ("muteInput", false)));
    saveExportNaming (element->getStringAttribute ("namingTemplate", defaultNamingTemplate), element->getStringAttribute ("namingLayoutV1"));

    // The project's or preset's device is not the user's choice: only the lifted mute is stored.
    context.muteInput (false);
    context.storeInputMute();
    return true;
}

// Leaves the pending state alone and reports a failure only through the returned text. The
// processor is told the device's channels even then, as a failed change may have left the device
// different from before.
juce::String PresetAudioSetup::applySlotRoutingToDevice (const AudioSetupContext& context)
{
    if (! context)
        return {};

    auto& manager = *context.deviceManager;
    auto setup = manager.getAudioDeviceSetup();
    applySlotInputChannels (processor, setup);
    const auto error = applyAudioDeviceSetup (manager, context.settings, setup);
    passDeviceInputChannels (processor, manager);
    return error;
}

void PresetAudioSetup::retryPendingPresetDevices (const AudioSetupContext& context)
{
    // An instrument binary being loaded holds the dynamic loader's lock for as long as its
    // start-up code runs; a device type's scan that loads a library (JACK's first one loads its
    // client library) would hold the window that long. The next check looks again.
    if (! context || ! isWaitingForDevices() || VirtualInstrumentHost::isBinaryLoaderBusy())
        return;

    auto& manager = *context.deviceManager;
    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return;

    type->scanForDevices();
    // A device counts as back only if it was pending and the new scan lists its name again.
    const auto inputBack = inputDevicePending && type->getDeviceNames (true).contains (pendingInputDevice);
    const auto outputBack = outputDevicePending && type->getDeviceNames (false).contains (pendingOutputDevice);
    const auto outputReady = ! outputDevicePending || outputBack;
    // Output channels can be pending without their device; they are then due at once. When the
    // device is pending too, they wait until it is listed.
    const auto applyOutputs = outputReady && (outputDevicePending || outputChannelsPending);

    if (! inputBack && ! applyOutputs)
        return;

    auto setup = manager.getAudioDeviceSetup();

    if (inputBack)
        setup.inputDeviceName = pendingInputDevice;

    if (outputBack)
        setup.outputDeviceName = pendingOutputDevice;

    // Rate and buffer wait until both sides are in place. If both devices were pending and only
    // the input is back, its name is switched now and the rate follows in a later check.
    if ((! inputDevicePending || inputBack) && outputReady)
    {
        if (pendingSampleRate > 0.0)
            setup.sampleRate = pendingSampleRate;

        if (pendingBufferSize >= 1)
            setup.bufferSize = pendingBufferSize;
    }

    if (applyOutputs)
    {
        setup.useDefaultOutputChannels = pendingUseDefaultOutputs;
        setup.outputChannels = pendingOutputChannels;
    }

    if (inputBack)
    {
        // The returning device is not open yet, so its channel count is unknown.
        setup.inputChannels = makeSlotInputChannelBits (processor, maxDeviceInputs);
        // With the default flag set, JUCE would choose the input channels itself and ignore the
        // bits given above.
        setup.useDefaultInputChannels = false;
    }
    else
    {
        applySlotInputChannels (processor, setup);
    }

    // On an error the flags stay up, so the next route check tries the same values again.
    if (applyAudioDeviceSetup (manager, context.settings, setup).isNotEmpty())
        return;

    // Only the side that was just applied stops waiting; the other keeps its flag for later
    // checks.
    if (inputBack)
        inputDevicePending = false;

    if (applyOutputs)
        outputDevicePending = outputChannelsPending = false;

    passDeviceInputChannels (processor, manager);
}

bool PresetAudioSetup::reopenLostDevice (const AudioSetupContext& context)
{
    if (! context || ! isDeviceLost (*context.deviceManager))
    {
        // A device that is not lost re-arms the single attempt, so the next loss gets a try of its
        // own.
        lostDeviceTried = false;
        return false;
    }

    // A scan of JACK's devices opens a client of the server, which may load the client library.
    if (VirtualInstrumentHost::isBinaryLoaderBusy())
        return false;

    auto& manager = *context.deviceManager;

    if (! isLostDeviceListed (manager))
    {
        // While the device is not listed the attempt is re-armed too: each return to the list
        // after an absence seen here allows one more try.
        lostDeviceTried = false;
        return false;
    }

    // Once each time it comes back: a device that does not open stays to the settings window.
    if (lostDeviceTried)
        return false;

    // The channels it ran with, and any a slot was routed to meanwhile: the route stays the one the
    // floors were learned on.
    lostDeviceTried = true;
    auto setup = manager.getAudioDeviceSetup();
    setup.inputChannels |= makeSlotInputChannelBits (processor, maxDeviceInputs);
    setup.useDefaultInputChannels = false;

    if (applyAudioDeviceSetup (manager, context.settings, setup).isNotEmpty())
        return false;

    passDeviceInputChannels (processor, manager);
    return true;
}

// With only inputs 0 and 1 in use, the last field starts with "11" and the rest is zeros. Output
// channels are not part of the text, so changing just those does not count as a new route.
juce::String PresetAudioSetup::makeRouteSignature (const AudioSetupContext& context) const
{
    if (! context)
        return {};

    const auto setup = context.deviceManager->getAudioDeviceSetup();
    const auto inputs = getDeviceInputChannels (*context.deviceManager);
    juce::String signature;
    signature << setup.inputDeviceName << "|" << setup.outputDeviceName << "|" << formatSampleRate (setup.sampleRate) << "|"
              << setup.bufferSize << "|";

    for (int channel = 0; channel < maxDeviceInputs; ++channel)
        signature << (inputs[channel] ? "1" : "0");

    return signature;
}

bool PresetAudioSetup::checkAudioRoutes (const AudioSetupContext& context, bool notify)
{
    if (! context)
        return false;

    // Both run before the signature is made, so a device they bring back is compared in this same
    // check and not in the next one.
    reopenLostDevice (context);
    retryPendingPresetDevices (context);

    auto* device = context.deviceManager->getCurrentAudioDevice();

    // Leaves routeSignature untouched, so a device that returns with the same route compares equal
    // and the noise floors are kept.
    if (device == nullptr || ! device->isOpen())
        return false;

    const auto signature = makeRouteSignature (context);
    passDeviceInputChannels (processor, *context.deviceManager);

    // The first route seen is only the baseline; there is nothing earlier it could differ from.
    if (routeSignature.isEmpty())
    {
        routeSignature = signature;
        return false;
    }

    if (signature == routeSignature)
        return false;

    // Stored before notify is looked at: a quiet check takes over the new route, and a later check
    // with notify set does not report that change again.
    routeSignature = signature;

    if (! notify)
        return false;

    // The floors were learned on the previous route and would not fit the noise of the new inputs.
    processor.resetNoiseFloors();
    return true;
}

juce::String PresetAudioSetup::checkSlotInputConnections (const AudioSetupContext& context)
{
    // Without an open device this stays at its default values and is still handed to the watch, so
    // the watch also learns that there is no device.
    SlotInputWatch::Device seen;

    if (context)
    {
        if (auto* device = context.deviceManager->getCurrentAudioDevice(); device != nullptr && device->isOpen())
        {
            seen.identity = device;
            seen.activeInputs = device->getActiveInputChannels();
            seen.connectedInputs = tanvo::platform::getConnectedInputChannels (*device);
        }
    }

    return inputWatch.update (processor.getSlotInfos().slots, seen);
}

int PresetAudioSetup::getCurrentInputChannelCount (const AudioSetupContext& context)
{
    if (! context)
        return 0;

    auto* device = context.deviceManager->getCurrentAudioDevice();
    // Counts the channels the device offers, not those that are switched on, so an unopened input
    // still counts as available.
    return device != nullptr ? device->getInputChannelNames().size() : 0;
}

void PresetAudioSetup::collectUnavailableSlotInputs (const AudioSetupContext& context, juce::StringArray& warnings) const
{
    if (! context)
        return;

    const auto n = getCurrentInputChannelCount (context);

    for (int slot = 0; slot < maxSlots; ++slot)
    {
        const auto info = processor.getSlotInfo (slot);

        if (! info.active)
            continue;

        // With two inputs, a mono slot on input 1 passes, but a stereo slot there also needs input
        // 2 and is warned about. Without a device the count is 0, so each active slot gets a
        // warning.
        if (info.input < 0 || info.input >= n || (info.stereo && info.input + 1 >= n))
            warnings.add (info.name + " input is temporarily unavailable; routing will be restored automatically");
    }
}
} // namespace tanvo::editor::settings
