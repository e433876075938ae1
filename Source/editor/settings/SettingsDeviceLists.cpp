/*
 * Turns what the audio devices report, and the slots' routes, into SettingsListModel rows for a
 * combo box, without touching a box itself. Row ids carry the meaning: device and type rows use
 * the name's index plus one, channel rows a base from listIds plus the channel, rates and buffer
 * sizes the number itself. Slot routes go both ways through slotRouteItemId and
 * slotRouteForItemId, so the two have to agree on the bases. Missing devices or names yield short,
 * disabled lists instead of failures.
 */
#include "editor/settings/SettingsDeviceLists.h"

#include <cmath>

namespace tanvo::editor::settings
{
namespace
{
constexpr int maxChannels = 32;

juce::String channelName (const juce::StringArray& names, int channel, bool input)
{
    // StringArray answers an index out of range with an empty string, so a missing name and a
    // blank one both fall back to a number: channel 2 becomes "Input 3".
    const auto name = names[channel].trim();
    return name.isNotEmpty() ? name : (input ? "Input " : "Output ") + juce::String (channel + 1);
}

SettingsListModel singleDisabled (const juce::String& text)
{
    SettingsListModel model;
    model.items.push_back ({ 1, text, true });
    model.selectedId = 1;
    return model;
}

/** Mono rows, then a stereo row per adjacent pair, under the given id bases. */
void addChannelRows (SettingsListModel& model, const juce::StringArray& names, bool input, int monoBase, int stereoBase)
{
    // The cap keeps the ids well inside their ranges, whose bases lie 1000 apart. Three input
    // names give mono ids 1000 to 1002 and stereo ids 2000 and 2001.
    const auto n = juce::jmin (names.size(), maxChannels);

    for (int c = 0; c < n; ++c)
        model.items.push_back ({ monoBase + c, monoChannelText (c, names, input), true });

    for (int c = 0; c + 1 < n; ++c)
        model.items.push_back ({ stereoBase + c, stereoChannelText (c, names, input), true });
}
} // namespace

const SettingsListItem* SettingsListModel::find (int id) const
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;

    return nullptr;
}

juce::String monoChannelText (int channel, const juce::StringArray& names, bool input)
{
    return "Mono " + juce::String (channel + 1) + ": " + channelName (names, channel, input);
}

juce::String stereoChannelText (int channel, const juce::StringArray& names, bool input)
{
    return "Stereo " + juce::String (channel + 1) + "-" + juce::String (channel + 2) + ": " + channelName (names, channel, input) + " / "
           + channelName (names, channel + 1, input);
}

SettingsListModel makeDeviceList (juce::AudioIODeviceType* type, const juce::String& currentName, bool wantInputs)
{
    const auto names = type != nullptr ? type->getDeviceNames (wantInputs) : juce::StringArray();

    if (names.isEmpty())
        return singleDisabled ("System Default");

    SettingsListModel model;
    // A null type gave no names and has already returned above, so type can be used here.
    model.enabled = ! wantInputs || type->hasSeparateInputsAndOutputs();

    // Empty names get no row but still use up their number, so an id minus one remains the index
    // in the type's own name list.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            model.items.push_back ({ i + 1, names[i], true });

    const auto index = names.indexOf (currentName);
    model.selectedId = currentName.isNotEmpty() && index >= 0 ? index + 1 : 1;
    return model;
}

SettingsListModel makeOutputChannelList (juce::AudioIODevice* device)
{
    const auto names = device != nullptr ? device->getOutputChannelNames() : juce::StringArray();

    if (names.isEmpty())
        return singleDisabled ("Default Output");

    SettingsListModel model;
    addChannelRows (model, names, false, listIds::monoOutput, listIds::stereoOutput);

    // Output names were found above, so device is not null from here on.
    const auto active = device->getActiveOutputChannels();
    const auto lowest = active.findNextSetBit (0);

    // Two active neighbours select their stereo row: channels 2 and 3 give 4002. Other sets fall
    // back to the lowest active channel, so channels 0 and 2 give mono 3000.
    if (lowest < 0)
        model.selectedId = listIds::monoOutput;
    else if (active.countNumberOfSetBits() == 2 && active[lowest + 1])
        model.selectedId = listIds::stereoOutput + lowest;
    else
        model.selectedId = listIds::monoOutput + lowest;

    model.enabled = true;
    return model;
}

juce::String describeUnavailableRoute (SlotRoute route)
{
    if (route.stereo)
        return "Unavailable: Stereo " + juce::String (route.channel + 1) + "-" + juce::String (route.channel + 2);

    return "Unavailable: Mono " + juce::String (route.channel + 1);
}

int slotRouteItemId (SlotRoute route)
{
    if (route.channel < 0)
        return listIds::none;

    return (route.stereo ? listIds::stereoInput : listIds::monoInput) + route.channel;
}

SlotRoute slotRouteForItemId (int id, SlotRoute current)
{
    // The bases are tested from the highest down. With the mono test first, stereo id 2003 would
    // pass it and come out as mono channel 1003.
    if (id == listIds::none)
        return {};

    if (id >= listIds::stereoInput)
        return { id - listIds::stereoInput, true };

    if (id >= listIds::monoInput)
        return { id - listIds::monoInput, false };

    return current;
}

SettingsListModel makeSlotInputList (const juce::StringArray& inputNames, bool available, SlotRoute route)
{
    SettingsListModel model;
    model.items.push_back ({ listIds::none, "None", true });

    if (available && ! inputNames.isEmpty())
    {
        model.enabled = true;
        addChannelRows (model, inputNames, true, listIds::monoInput, listIds::stereoInput);
    }

    const auto id = slotRouteItemId (route);

    // A route the device lacks still gets a row, so the slot shows what it is set to. Route -1 has
    // the id of "None", which is present, and adds nothing.
    if (model.find (id) == nullptr)
        model.items.push_back ({ id, describeUnavailableRoute (route), false });

    model.selectedId = id;
    return model;
}

SettingsListModel makeSampleRateList (juce::AudioIODevice* device, bool followInterface)
{
    SettingsListModel model;
    model.items.push_back ({ listIds::followInterface, "FOLLOW INTERFACE", true });

    if (device == nullptr)
    {
        model.selectedId = listIds::followInterface;
        model.shownText = followInterface ? juce::String::fromUTF8 ("AUTO \xe2\x80\x94 unavailable") : juce::String ("Unavailable");
        return model;
    }

    // Rates are rounded to whole hertz because that number is the row id; two rates that round to
    // the same number share one row.
    for (const auto rate : device->getAvailableSampleRates())
        if (const auto hz = (int) std::lround (rate); hz > 0 && model.find (hz) == nullptr)
            model.items.push_back ({ hz, juce::String (hz) + " Hz", true });

    const auto current = (int) std::lround (device->getCurrentSampleRate());

    if (followInterface)
    {
        model.selectedId = listIds::followInterface;
        model.shownText = "AUTO " + juce::String ((double) current / 1000.0, 1) + " kHz";
    }
    else
    {
        // The running rate may be absent from the rows; the shown text still names it then.
        model.selectedId = current;
        model.shownText = juce::String (current) + " Hz";
    }

    model.enabled = true;
    return model;
}

SettingsListModel makeBufferSizeList (juce::AudioIODevice* device)
{
    SettingsListModel model;

    if (device == nullptr)
        return model;

    const auto current = device->getCurrentBufferSizeSamples();

    // Offering sizes the device cannot take would let a choice snap back without a word.
    if (const auto offered = device->getAvailableBufferSizes(); offered.size() == 1 && offered[0] > 0)
        model.items.push_back ({ offered[0], juce::String (offered[0]) + " Samples", true });
    else
        for (const auto size : settingsBufferSizes)
            model.items.push_back ({ size, juce::String (size) + " Samples", true });

    // A size outside the rows, such as 480 among the standard seven, selects nothing instead of a
    // wrong row.
    model.selectedId = model.find (current) != nullptr ? current : 0;
    model.enabled = true;
    return model;
}

SettingsListModel makeDeviceTypeList (const juce::StringArray& typeNames, const juce::String& currentType)
{
    SettingsListModel model;

    for (int i = 0; i < typeNames.size(); ++i)
        model.items.push_back ({ i + 1, typeNames[i], true });

    // indexOf gives -1 for an unlisted type, which becomes 0, the id for no selection.
    model.selectedId = typeNames.indexOf (currentType) + 1;
    model.enabled = typeNames.size() > 1;
    return model;
}

juce::BigInteger inputChannelsForRoutes (const SlotRoutes& routes, int deviceInputs)
{
    int highest = -1;

    for (const auto& route : routes)
    {
        if (route.channel < 0)
            continue;

        // A stereo route counts only when its second channel exists too. With mono 2 and stereo
        // 4-5 (zero-based), six inputs give highest 5 and bits 0 to 5; five inputs drop the pair
        // and give bits 0 to 2.
        if (const auto last = route.channel + (route.stereo ? 1 : 0); last < deviceInputs)
            highest = juce::jmax (highest, last);
    }

    juce::BigInteger bits;

    if (highest >= 0)
        bits.setRange (0, juce::jmin (highest + 1, maxChannels), true);

    return bits;
}
} // namespace tanvo::editor::settings
