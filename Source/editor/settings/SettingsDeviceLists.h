#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <vector>

namespace tanvo::editor::settings
{
/** One row of a settings list. */
struct SettingsListItem
{
    int id = 0;
    juce::String text;
    bool enabled = true;
};

/** What one list of the settings window shows: its rows, the selected id (0: none), whether the
    list can be used, and a text shown in place of the selected row's (e.g. "AUTO 48.0 kHz"). */
struct SettingsListModel
{
    std::vector<SettingsListItem> items;
    int selectedId = 0;
    bool enabled = false;
    juce::String shownText;

    const SettingsListItem* find (int id) const;
};

/** The input a slot takes while the settings window is open: a device input (-1: none) and
    whether it is the stereo pair channel, channel + 1. */
struct SlotRoute
{
    int channel = -1;
    bool stereo = false;

    bool operator== (const SlotRoute& other) const noexcept { return channel == other.channel && stereo == other.stereo; }
};

using SlotRoutes = std::array<SlotRoute, 10>;

namespace listIds
{
inline constexpr int none = 1;
inline constexpr int monoInput = 1000;
inline constexpr int stereoInput = 2000;
inline constexpr int monoOutput = 3000;
inline constexpr int stereoOutput = 4000;
inline constexpr int followInterface = 1;
} // namespace listIds

inline constexpr std::array<int, 7> settingsBufferSizes { 32, 64, 128, 256, 512, 1024, 2048 };

/** OUTPUT DEVICE and INPUT DEVICE: the type's names under their 1-based numbers, the current one
    selected (1 when it is not listed); "System Default", disabled, without type or names. The
    input list is disabled on a type whose input follows the output. */
SettingsListModel makeDeviceList (juce::AudioIODeviceType* type, const juce::String& currentName, bool wantInputs);

/** OUTPUT: mono and stereo (every adjacent pair) rows of the open device, selected from its
    active outputs; "Default Output", disabled, without a device or output names. */
SettingsListModel makeOutputChannelList (juce::AudioIODevice* device);

/** A slot's input list for a device's input names: "None", mono rows, stereo rows (every
    adjacent pair), the route selected, or a disabled "Unavailable: …" row for a route beyond the
    device. With available false the list only holds "None" and that row, and is disabled. */
SettingsListModel makeSlotInputList (const juce::StringArray& inputNames, bool available, SlotRoute route);

/** "Unavailable: Mono 6" or "Unavailable: Stereo 4-5". */
juce::String describeUnavailableRoute (SlotRoute route);

/** The list id of a route and the route an id chooses (other ids leave the route). */
int slotRouteItemId (SlotRoute route);
SlotRoute slotRouteForItemId (int id, SlotRoute current);

/** SAMPLE RATE: "FOLLOW INTERFACE" and the device's rates; while following, "AUTO 48.0 kHz". */
SettingsListModel makeSampleRateList (juce::AudioIODevice* device, bool followInterface);

/** BUFFER: the seven sizes, the device's current size selected; empty and disabled without one.
    A device that runs at one size only (JACK runs at its server's period) offers that size alone. */
SettingsListModel makeBufferSizeList (juce::AudioIODevice* device);

/** DEVICE TYPE: the device manager's types (JACK, ALSA) under their 1-based numbers, the current
    one selected; usable only when there is a choice. */
SettingsListModel makeDeviceTypeList (const juce::StringArray& typeNames, const juce::String& currentType);

/** Channels 0 up to the highest channel any route uses among the device's inputs; empty when none. */
juce::BigInteger inputChannelsForRoutes (const SlotRoutes& routes, int deviceInputs);

/** The mono row text: "Mono 3: name"; the stereo row: "Stereo 3-4: a / b". */
juce::String monoChannelText (int channel, const juce::StringArray& names, bool input);
juce::String stereoChannelText (int channel, const juce::StringArray& names, bool input);
} // namespace tanvo::editor::settings
