#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

#include "session/ExportRecords.h"

namespace tanvo::editor::exports
{
/** The choices of the export settings dialog and what its controls show, without the controls:
    which rate and format items are selected, which bit depths the format offers, how the two
    toggles read and whether EXPORT can be pressed. The dialog mirrors this after every change. */
class ExportSettingsModel
{
public:
    using Settings = tanvo::ExportSettings;

    struct Item
    {
        int id;
        const char* text;
    };

    enum Format { wav = 0, aiff = 1, qvi = 2, qvm = 3 };

    /** Item ids: rates 1 ORIGINAL .. 7 192 kHz; formats 1 WAV .. 4 QVM; bit depths by their bits. */
    static const std::vector<Item>& getRateItems();
    static const std::vector<Item>& getFormatItems();
    static double rateForItem (int id) noexcept;       // 0 for any id outside the table
    static int formatForItem (int id) noexcept;        // WAV for any id outside the table

    explicit ExportSettingsModel (const Settings& initial);

    /** User actions, as the dialog's controls report them. */
    void selectRate (int id) noexcept { rateItem = id; }
    void selectFormat (int id);
    void selectBitDepth (int id);
    void setToggles (bool activeSlots, bool mix);

    /** The choices EXPORT hands back. */
    Settings collect() const;

    //============================================================================== what the controls show
    int getRateItem() const noexcept { return rateItem; }
    int getFormatItem() const noexcept { return formatItem; }
    int getFormat() const noexcept { return formatForItem (formatItem); }

    const std::vector<Item>& getBitDepthItems() const noexcept { return bitDepthItems; }
    int getBitDepthItem() const noexcept { return bitDepthItem; }
    bool isBitDepthEnabled() const noexcept { return isOpenFormat(); }

    juce::String getActiveSlotsText() const;
    bool areTogglesEnabled() const noexcept { return isOpenFormat(); }
    bool isActiveSlotsOn() const noexcept;
    bool isMixOn() const noexcept;
    bool isExportEnabled() const noexcept;

    /** The explanation painted under the options, by format. */
    juce::String getExplanation() const;

    /** The working copy: the bit depth and the toggle choices as the user left them. */
    const Settings& getSettings() const noexcept { return settings; }

    //============================================================================== fixed texts
    static juce::String getNoteText (bool pendingEdits);
    static juce::Colour getNoteColour (bool pendingEdits);

    static const char* const rateHelp;
    static const char* const bitDepthHelp;
    static const char* const formatHelp;
    static const char* const activeSlotsHelp;
    static const char* const mixHelp;
    static const char* const exportHelp;
    static const char* const cancelHelp;

private:
    bool isOpenFormat() const noexcept { return getFormat() == wav || getFormat() == aiff; }
    void rebuildBitDepths();

    Settings settings;
    int rateItem = 1, formatItem = 1, bitDepthItem = 24;
    std::vector<Item> bitDepthItems;
};
} // namespace tanvo::editor::exports
