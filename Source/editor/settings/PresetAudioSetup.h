#pragma once

#include "editor/settings/AudioSetupContext.h"
#include "editor/settings/SlotInputWatch.h"

#include <memory>

class TanvoAudioProcessor;

namespace tanvo::editor::settings
{
/** The AUDIO_SETUP element that presets and projects carry, and applying it to the standalone
    holder's device manager. A device named there may be absent: its values then wait as pending,
    the best device present stands in, and every route check tries again until the device is back.
    Also keeps the device's input channels in step with the slots' routing and notices changes of
    the audio route. Without a context every operation does nothing. Message thread only. */
class PresetAudioSetup
{
public:
    explicit PresetAudioSetup (TanvoAudioProcessor& processor);

    /** The current (or, while a device is pending, the pending) audio setup, the output mute and
        the export naming; an element without attributes when there is no context. */
    std::unique_ptr<juce::XmlElement> createAudioSetupXml (const AudioSetupContext& context) const;

    /** Applies an AUDIO_SETUP element; missing devices become warnings and stay pending. False,
        with nothing changed, without context or element. */
    bool applyAudioSetupXml (const AudioSetupContext& context, const juce::XmlElement* element, juce::StringArray& warnings);

    /** Opens input channels 0 up to the highest one an active slot uses; returns the error text. */
    juce::String applySlotRoutingToDevice (const AudioSetupContext& context);

    /** Applies the stored values once a pending device is back; errors leave them pending. Does
        not look while an instrument binary is being loaded or closed. */
    void retryPendingPresetDevices (const AudioSetupContext& context);

    /** A device that closed by itself (its JACK server ended) is opened again, with the input
        channels it had and the slots' ones, once its type lists it again: tried once each time it
        comes back. Does not look while an instrument binary is being loaded or closed. True when
        it reopened. */
    bool reopenLostDevice (const AudioSetupContext& context);

    /** Input device | output device | rate | buffer | one digit per input channel 0..31. */
    juce::String makeRouteSignature (const AudioSetupContext& context) const;

    /** Reopens a lost device, retries pending devices and compares the route signature with the
        last one seen. True when it changed after the first check and notify is set; the learned
        noise floors are then forgotten (the caller flashes the header and repaints). Without an
        open device there is no route: the floors wait for the next device, and stay when it has
        the route of the last one. */
    bool checkAudioRoutes (const AudioSetupContext& context, bool notify);

    /** News of active slots whose inputs lost their last connection on the open device, or got
        one back, since the last look (SlotInputWatch); empty when there is none. */
    juce::String checkSlotInputConnections (const AudioSetupContext& context);
    /** The slots whose inputs are still without a connection, as the last look found them. */
    juce::String getLostSlotInputsText() const { return inputWatch.getLostInputsText(); }

    /** Input channel names of the open device; 0 without one. */
    static int getCurrentInputChannelCount (const AudioSetupContext& context);

    /** One warning per active slot whose input the open device lacks. */
    void collectUnavailableSlotInputs (const AudioSetupContext& context, juce::StringArray& warnings) const;

    /** Drops what waits for absent devices (a user preset loaded, the defaults restored, or
        devices chosen in the settings window). */
    void clearPending() noexcept;
    bool isWaitingForDevices() const noexcept { return inputDevicePending || outputDevicePending || outputChannelsPending; }

    juce::String pendingInputDevice, pendingOutputDevice;
    juce::BigInteger pendingOutputChannels;
    double pendingSampleRate = 0.0;
    int pendingBufferSize = 0;
    bool pendingUseDefaultOutputs = true;
    bool inputDevicePending = false, outputDevicePending = false, outputChannelsPending = false;
    juce::String routeSignature;
    bool lostDeviceTried = false;

private:
    TanvoAudioProcessor& processor;
    SlotInputWatch inputWatch;
};

/** The dialog text for the warnings: each on its own line, or one summary above two warnings. */
juce::String makePresetFallbackMessage (const juce::StringArray& warnings);

/** "48000.0": a rate with at least one decimal place. */
juce::String formatRateWithDecimal (double rate);
} // namespace tanvo::editor::settings
