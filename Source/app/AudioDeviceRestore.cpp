/*
 * Turns a saved audio setup into one the present hardware can run, and turns the slots' input
 * routing into a channel set for the device. At start, the restore step picks a device type, then
 * a name for each side, then optionally a sample rate, writing the results back into the XML
 * element that the caller later opens. Failures travel as error texts, with an empty string
 * meaning success. The rate check works on a setup struct, so device changes can use it without an
 * XML element. The channel helpers at the end read the processor's slots and the open device, and
 * keep no state of their own.
 */
#include "AudioDeviceRestore.h"

#include "StandaloneHolder.h"
#include "processor/TanvoAudioProcessor.h"

#include <cmath>
#include <iomanip>
#include <memory>
#include <sstream>

namespace tanvo
{
namespace
{
constexpr const char* jackTypeName = "JACK";

// Zero stands for "no rate known" throughout these functions, so it is rejected here along with
// negatives, infinities and NaN.
bool isUsableRate (double rate) noexcept
{
    return std::isfinite (rate) && rate > 0.0;
}

/** "48000.0": the device manager reads the attribute as a number; the text keeps a decimal
    place so it reads as a rate, as JUCE itself writes it. */
juce::String formatRateAttribute (double rate)
{
    // The bound keeps the cast within the range of int64: 44100 becomes "44100.0" and 0 becomes
    // "0.0". Fractional or huge values take the general conversion below.
    if (std::floor (rate) == rate && std::abs (rate) < 1.0e15)
        return juce::String ((juce::int64) rate) + ".0";

    return juce::String (rate);
}
} // namespace

//==============================================================================
juce::String findTypeWithDevices (juce::AudioDeviceManager& manager, const juce::AudioIODeviceType* except)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type != except && (! type->getDeviceNames (true).isEmpty() || ! type->getDeviceNames (false).isEmpty()))
            return type->getTypeName();

    return {};
}

juce::AudioIODeviceType* chooseDeviceType (juce::AudioDeviceManager& manager, const juce::String& savedTypeName, bool setupWasSaved)
{
    const auto& types = manager.getAvailableDeviceTypes();

    const auto findNamed = [&types] (const juce::String& name) -> juce::AudioIODeviceType*
    {
        for (auto* type : types)
            if (type->getTypeName() == name)
                return type;

        return nullptr;
    };

    // A saved type wins even when it lists no devices; restoreDeviceSetup detects that case
    // afterwards and reports it.
    if (auto* saved = findNamed (savedTypeName))
        return saved;

    // A first start with a JACK server running uses it: on Linux that is where a studio's
    // interface lives while the server holds it.
    if (! setupWasSaved)
        if (auto* jack = findNamed (jackTypeName))
            if (! jack->getDeviceNames (true).isEmpty() || ! jack->getDeviceNames (false).isEmpty())
                return jack;

    if (auto* current = manager.getCurrentDeviceTypeObject())
        return current;

    // With no types at all this gives null, which restoreDeviceSetup turns into an error text.
    return types.getFirst();
}

juce::String chooseDeviceName (const juce::StringArray& available, int defaultIndex, const juce::String& savedName, bool setupWasSaved)
{
    // A saved empty name means that side was deliberately left without a device. This test must
    // come before the default, or restoring an output-only setup would bring in an input.
    if (setupWasSaved && savedName.isEmpty())
        return {};

    if (savedName.isNotEmpty() && available.contains (savedName))
        return savedName;

    // The range check covers an empty list and a default index of -1. With two names, index 1
    // gives the second name and index 2 gives an empty string.
    return juce::isPositiveAndBelow (defaultIndex, available.size()) ? available[defaultIndex] : juce::String();
}

double chooseRateForSilentInterface (const juce::Array<double>& offered, double preferred)
{
    // The match is exact. With 44100 and 96000 offered and a preferred rate of 0, the 0 is skipped
    // as unusable, 48000 is not offered, and 44100 is returned.
    for (const auto candidate : { preferred, 48000.0, 44100.0 })
        if (isUsableRate (candidate) && offered.contains (candidate))
            return candidate;

    return offered.isEmpty() ? 0.0 : offered.getFirst();
}

juce::String formatSampleRate (double rate)
{
    std::ostringstream text;
    text << std::setprecision (6) << rate;
    return text.str();
}

//==============================================================================
juce::String restoreDeviceSetup (juce::AudioDeviceManager& manager, juce::XmlElement& setup, bool setupWasSaved, bool followInterfaceRate)
{
    auto* type = chooseDeviceType (manager, setup.getStringAttribute ("deviceType"), setupWasSaved);

    if (type == nullptr)
        return "No audio device type is available.";

    // JUCE requires a scan before a type's device names are read, and the name choices below
    // depend on a current list.
    type->scanForDevices();
    setup.setAttribute ("deviceType", type->getTypeName());

    juce::String savedInput, savedOutput;

    // A single audioDeviceName stands for both sides and takes precedence over the separate input
    // and output names.
    if (setup.getStringAttribute ("audioDeviceName").isNotEmpty())
    {
        savedInput = savedOutput = setup.getStringAttribute ("audioDeviceName");
    }
    else
    {
        savedInput = setup.getStringAttribute ("audioInputDeviceName");
        savedOutput = setup.getStringAttribute ("audioOutputDeviceName");
    }

    juce::AudioDeviceManager::AudioDeviceSetup chosen;
    chosen.inputDeviceName = chooseDeviceName (type->getDeviceNames (true), type->getDefaultDeviceIndex (true), savedInput, setupWasSaved);
    chosen.outputDeviceName = chooseDeviceName (type->getDeviceNames (false), type->getDefaultDeviceIndex (false), savedOutput, setupWasSaved);
    chosen.sampleRate = setup.getDoubleAttribute ("audioDeviceRate", 0.0);

    // JUCE prefers this attribute when it is present, so leaving it would override the two names
    // written next. The element is rewritten before the checks below, so it can be changed even
    // when an error is returned.
    setup.removeAttribute ("audioDeviceName");
    setup.setAttribute ("audioInputDeviceName", chosen.inputDeviceName);
    setup.setAttribute ("audioOutputDeviceName", chosen.outputDeviceName);

    // A saved type that has nothing now (ALSA saved before a JACK server ran, JACK saved while its
    // server is down) would start silently without a device, while the other type has one.
    const auto nothingChosen = chosen.inputDeviceName.isEmpty() && chosen.outputDeviceName.isEmpty();
    // Distinguishes a type without devices from a setup saved with both sides empty: the latter is
    // accepted as long as the type still lists something.
    const auto typeListsNothing = type->getDeviceNames (true).isEmpty() && type->getDeviceNames (false).isEmpty();

    if (setupWasSaved && nothingChosen && typeListsNothing)
        if (const auto other = findTypeWithDevices (manager, type); other.isNotEmpty())
            return "No " + type->getTypeName() + " audio device is available, but " + other + " has audio devices.";

    // A saved device that is gone with no other of its kind to stand in for it, and a first start
    // that finds no device at all, would start silently without one.
    if (! setupWasSaved && nothingChosen)
        return "No audio device is available.";

    // Catches one side going missing while the other survives: with the saved input gone, no
    // default to replace it and the output found, the text names the audio input.
    for (const auto isInput : { true, false })
    {
        const auto& saved = isInput ? savedInput : savedOutput;
        const auto& name = isInput ? chosen.inputDeviceName : chosen.outputDeviceName;

        if (setupWasSaved && saved.isNotEmpty() && name.isEmpty())
            return nothingChosen ? "No " + type->getTypeName() + " audio device is available."
                                 : "No " + type->getTypeName() + (isInput ? " audio input" : " audio output") + " device is available.";
    }

    if (followInterfaceRate)
    {
        const auto error = readInterfaceSampleRate (type, chosen, manager.getCurrentAudioDevice());

        if (error.isNotEmpty())
            return error;

        // With no device on either side the rate check returns early and leaves the saved rate in
        // chosen, so 0 is written instead of that stale value.
        const auto bothEmpty = chosen.inputDeviceName.isEmpty() && chosen.outputDeviceName.isEmpty();
        setup.setAttribute ("audioDeviceRate", formatRateAttribute (bothEmpty ? 0.0 : chosen.sampleRate));
    }

    return {};
}

juce::String readInterfaceSampleRate (juce::AudioIODeviceType* type, juce::AudioDeviceManager::AudioDeviceSetup& setup,
                                      juce::AudioIODevice* openDevice)
{
    const auto& input = setup.inputDeviceName;
    const auto& output = setup.outputDeviceName;

    // Nothing to ask, so the setup's rate stays as it was and this counts as success.
    if (input.isEmpty() && output.isEmpty())
        return {};

    if (type == nullptr)
        return "Audio device type is unavailable.";

    if (type->getTypeName() == jackTypeName)
    {
        const auto openRate = openDevice != nullptr && openDevice->getTypeName() == jackTypeName && openDevice->isOpen()
                                  ? openDevice->getCurrentSampleRate()
                                  : 0.0;
        setup.sampleRate = isUsableRate (openRate) ? openRate : 0.0;
        return {};
    }

    std::unique_ptr<juce::AudioIODevice> probe;

    // The input decides the rate when there is one. A type with separate sides is asked for the
    // input alone; otherwise one device serves both, so its name is passed twice.
    if (input.isNotEmpty())
        probe.reset (type->hasSeparateInputsAndOutputs() ? type->createDevice ({}, input) : type->createDevice (input, input));
    else
        probe.reset (type->createDevice (output, {}));

    if (probe == nullptr)
        return "Cannot read the interface sample rate. Check that the audio interface is available.";

    // The probe gives the rate, while this combination shows whether both sides can run together
    // at it.
    const std::unique_ptr<juce::AudioIODevice> pair (type->createDevice (output, input));
    auto rate = probe->getCurrentSampleRate();

    if (! isUsableRate (rate))
    {
        // A closed ALSA device reports no rate: it runs at whatever it is opened with.
        rate = chooseRateForSilentInterface (pair != nullptr ? pair->getAvailableSampleRates()
                                                             : probe->getAvailableSampleRates(),
                                             setup.sampleRate);

        if (! isUsableRate (rate))
            return "The interface did not report a valid sample rate. Release it from other audio applications and try again.";
    }

    // If the probe reports 96000 but the pair offers only 44100 and 48000, this fails, and
    // setup.sampleRate keeps its previous value.
    if (pair == nullptr || ! pair->getAvailableSampleRates().contains (rate))
        return "The selected input and output cannot run at the interface rate (" + formatSampleRate (rate)
               + " Hz). Choose a compatible output device.";

    setup.sampleRate = rate;
    return {};
}

//==============================================================================
juce::BigInteger getDeviceInputChannels (juce::AudioDeviceManager& manager)
{
    if (auto* device = manager.getCurrentAudioDevice())
        return device->getActiveInputChannels();

    const auto setup = manager.getAudioDeviceSetup();
    return setup.useDefaultInputChannels ? juce::BigInteger() : setup.inputChannels;
}

void passDeviceInputChannels (TanvoAudioProcessor& processor, juce::AudioDeviceManager& manager)
{
    processor.buildInputChannelMap (getDeviceInputChannels (manager));
}

void passDeviceInputChannelsKeepingFloors (TanvoAudioProcessor& processor, juce::AudioDeviceManager& manager)
{
    processor.updateInputChannelMapKeepingFloors (getDeviceInputChannels (manager));
}

juce::BigInteger makeSlotInputChannelBits (const TanvoAudioProcessor& processor, int deviceInputCount)
{
    int highest = -1;

    for (int slot = 0; slot < maxSlots; ++slot)
    {
        const auto info = processor.getSlotInfo (slot);

        if (! info.active || info.input < 0)
            continue;

        const auto last = info.input + (info.stereo ? 1 : 0);

        // A slot that does not fit is left out whole, not trimmed: on a device with 2 inputs, a
        // stereo slot at input 1 ends at channel 2 and is ignored.
        if (last < deviceInputCount)
            highest = juce::jmax (highest, last);
    }

    juce::BigInteger bits;

    // The second argument is a count, hence the +1. A mono slot at 0 and a stereo slot at 2 give
    // highest 3 and set bits 0 to 3, including channel 1, which neither uses.
    if (highest >= 0)
        bits.setRange (0, juce::jmin (highest + 1, maxDeviceInputs), true);

    return bits;
}

void applySlotInputChannels (const TanvoAudioProcessor& processor, juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    int inputs = maxDeviceInputs;

    // The input count comes from the device open now, not from the device named in setup.
    if (auto* holder = getStandalonePluginHolder())
        if (auto* device = holder->deviceManager.getCurrentAudioDevice())
            inputs = device->getInputChannelNames().size();

    setup.inputChannels = makeSlotInputChannelBits (processor, inputs);
    // JUCE ignores inputChannels while this flag is set, so the bits above would have no effect
    // without clearing it.
    setup.useDefaultInputChannels = false;
}
} // namespace tanvo
