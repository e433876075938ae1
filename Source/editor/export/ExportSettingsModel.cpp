/*
 * Turns the item ids picked in the export dialog into export settings and works out what each
 * format permits. The ids say what the controls show, while the working copy in settings holds the
 * depth and toggle choices. Changing the format rebuilds the bit-depth list. Values that QVI and
 * QVM dictate are applied only on reading, in the getters and collect(), so returning to WAV or
 * AIFF needs no undo of the toggles.
 */
#include "editor/export/ExportSettingsModel.h"

namespace tanvo::editor::exports
{
namespace
{
// Indexed by item id less 1, so the order must match getRateItems(). The leading 0.0 stands for
// ORIGINAL.
const double rates[] { 0.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
} // namespace

const char* const ExportSettingsModel::rateHelp =
    "Choose the exported sample rate. ORIGINAL keeps the source rate; playback settings do not limit export.";
const char* const ExportSettingsModel::bitDepthHelp = "Choose file precision. Higher bit depths use more disk space.";
const char* const ExportSettingsModel::formatHelp =
    "WAV/AIFF export audio files. QVI saves one MIX; QVM keeps separate microphones for the Plenko mic mixer.";
const char* const ExportSettingsModel::activeSlotsHelp =
    "Export unmuted slots separately. If Solo is active, export only soloed slots.";
const char* const ExportSettingsModel::mixHelp =
    "Export a combined mix using slot gains, mute and solo, with clipping protection.";
const char* const ExportSettingsModel::exportHelp = "Choose a destination and write the selected sample files.";
const char* const ExportSettingsModel::cancelHelp = "Close export settings without exporting any files.";

const std::vector<ExportSettingsModel::Item>& ExportSettingsModel::getRateItems()
{
    // Ids start at 1 because a JUCE combo box reserves 0 for no selection.
    static const std::vector<Item> items { { 1, "ORIGINAL" }, { 2, "44.1 kHz" },  { 3, "48 kHz" }, { 4, "88.2 kHz" },
                                           { 5, "96 kHz" },   { 6, "176.4 kHz" }, { 7, "192 kHz" } };
    return items;
}

const std::vector<ExportSettingsModel::Item>& ExportSettingsModel::getFormatItems()
{
    static const std::vector<Item> items { { 1, "WAV" }, { 2, "AIFF" }, { 3, "QVI (PLENKO)" }, { 4, "QVM (MULTITRACK)" } };
    return items;
}

double ExportSettingsModel::rateForItem (int id) noexcept
{
    // selectRate() stores its id unchecked, so this range test is what keeps the index inside the
    // table. Id 3 reads rates[2], 48000 Hz.
    return id >= 1 && id <= 7 ? rates[id - 1] : 0.0;
}

int ExportSettingsModel::formatForItem (int id) noexcept
{
    // Format codes lie one below the item ids: id 4 gives 3, qvm.
    return id >= 1 && id <= 4 ? id - 1 : wav;
}

ExportSettingsModel::ExportSettingsModel (const Settings& initial) : settings (initial)
{
    // A rate the list does not offer, such as 22050 Hz, shows ORIGINAL.
    for (int id = 1; id <= 7; ++id)
        if (rates[id - 1] == settings.exportRate)
            rateItem = id;

    // The reverse of formatForItem(): a stored 2 (qvi) becomes item 3. WAV and any unknown code
    // both land on item 1.
    formatItem = settings.exportFormat >= aiff && settings.exportFormat <= qvm ? settings.exportFormat + 1 : 1;
    // Has to follow the format item, which decides the depths on offer. An initial depth that an
    // open format lacks is replaced here.
    rebuildBitDepths();
}

void ExportSettingsModel::selectFormat (int id)
{
    formatItem = id >= 1 && id <= 4 ? id : 1;
    rebuildBitDepths();
}

void ExportSettingsModel::selectBitDepth (int id)
{
    // An id of 0, no selection, leaves the last depth in place. Other ids are not compared with
    // bitDepthItems, so pass one from that list.
    if (id > 0)
    {
        settings.exportBits = id;
        bitDepthItem = id;
    }
}

void ExportSettingsModel::setToggles (bool activeSlots, bool mix)
{
    settings.exportSlots = activeSlots;
    settings.exportMix = mix;
}

void ExportSettingsModel::rebuildBitDepths()
{
    // Read first, because the fallback at the end may overwrite the stored depth.
    const auto remembered = settings.exportBits;
    const auto open = isOpenFormat();
    const auto isWav = getFormat() == wav;

    bitDepthItems.clear();

    if (open)
        bitDepthItems.push_back ({ 16, "16 BIT" });

    bitDepthItems.push_back ({ 24, "24 BIT" });

    if (isWav)
        bitDepthItems.push_back ({ 32, "32 BIT" });

    // A remembered 24 needs no case here, since the fallback below gives the same result.
    if (open && (remembered == 16 || (remembered == 32 && isWav)))
    {
        bitDepthItem = remembered;
        return;
    }

    // Under QVI and QVM only the box shows 24: the user's depth comes back with WAV.
    bitDepthItem = 24;

    // Only WAV and AIFF replace the stored depth. With 32 chosen under WAV, a visit to QVI and
    // back shows 32 again, but a visit to AIFF stores 24 and WAV then shows 24.
    if (open)
        settings.exportBits = 24;
}

juce::String ExportSettingsModel::getActiveSlotsText() const
{
    return getFormat() == qvm ? "ALL ENABLED MICS" : "ACTIVE SLOTS";
}

bool ExportSettingsModel::isActiveSlotsOn() const noexcept
{
    // QVM reads as on and QVI as off, whatever the stored toggle says.
    return getFormat() == qvm || (isOpenFormat() && settings.exportSlots);
}

bool ExportSettingsModel::isMixOn() const noexcept
{
    switch (getFormat())
    {
        case qvm: return false;
        case qvi: return true;
        default:  return settings.exportMix;
    }
}

bool ExportSettingsModel::isExportEnabled() const noexcept
{
    // Only WAV and AIFF can be left with nothing to export, when both toggles are off.
    return ! isOpenFormat() || isActiveSlotsOn() || isMixOn();
}

ExportSettingsModel::Settings ExportSettingsModel::collect() const
{
    // Starting from a copy passes on any field not set below as it came in.
    auto chosen = settings;
    const auto format = getFormat();
    // The rate comes from the item, not from settings: an initial 22050 Hz, shown as ORIGINAL, is
    // handed back as 0.
    chosen.exportRate = rateForItem (rateItem);
    // The depth shown, not the one remembered: under QVI with 32 remembered this is 24.
    chosen.exportBits = bitDepthItem;
    chosen.exportFormat = format;
    chosen.exportSlots = format == qvm ? true : format == qvi ? false : isActiveSlotsOn();
    chosen.exportMix = format == qvi ? true : format == qvm ? false : isMixOn();
    return chosen;
}

juce::String ExportSettingsModel::getExplanation() const
{
    switch (getFormat())
    {
        case qvm:
            return "QVM keeps every enabled microphone separately, including muted slots. Gain, polarity and Mute are defaults; "
                   "Solo is ignored. Applied edits only. PCM 24 bit.";
        case qvi:
            return "QVI saves one MIX articulation for a Plenko slot. Includes applied edits and slot gains; Mute and Solo "
                   "select microphones. PCM 24 bit.";
        default:
            return "Active Slots exports each unmuted slot; SOLO overrides the selection. MIX combines the same matrix cells "
                   "using the current slot gains.";
    }
}

juce::String ExportSettingsModel::getNoteText (bool pendingEdits)
{
    return pendingEdits ? "UNAPPLIED CHANGES:\nExport uses applied audio. APPLY pending edits or Dynamics to include them."
                        : "Export uses applied audio. Dynamics preview is never exported.";
}

juce::Colour ExportSettingsModel::getNoteColour (bool pendingEdits)
{
    // The first byte is alpha: the pending warning is opaque, the ordinary note about 70 % (0xb2
    // is 178 of 255).
    return juce::Colour (pendingEdits ? 0xffedb868 : 0xb2d9c186);
}
} // namespace tanvo::editor::exports
