/*
 * Checks the export settings dialog on two levels. The model tests feed stored settings into
 * ExportSettingsModel, change selections and read the result through collect(); the dialog tests
 * operate the real boxes and buttons and record what the callbacks receive. Two numberings meet
 * here: formats are stored from 0 (WAV, AIFF, QVI, QVM), while the items on show have ids from 1,
 * so selecting id 3 exports format 2. Bit depth items use the depth itself as their id.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "EditorTestSupport.h"
#include "editor/export/ExportSettingsComponent.h"

using tanvo::editor::exports::ExportSettingsComponent;
using tanvo::editor::exports::ExportSettingsModel;
using Settings = TanvoAudioProcessor::ExportSettings;

namespace
{
// The format is the stored number, not the item id: 0 here is what selectFormat (1) chooses.
Settings makeSettings (double rate, int bits, int format, bool slots, bool mix)
{
    Settings s;
    s.exportRate = rate;
    s.exportBits = bits;
    s.exportFormat = format;
    s.exportSlots = slots;
    s.exportMix = mix;
    return s;
}

// Joins the ids in list order, so one comparison covers both which depths are offered and their
// order.
juce::String bitDepthIds (const ExportSettingsModel& model)
{
    juce::StringArray ids;

    for (const auto& item : model.getBitDepthItems())
        ids.add (juce::String (item.id));

    return ids.joinIntoString (",");
}

/** The dialog with its callbacks recorded. */
struct Dialog
{
    // The callbacks capture this, so a Dialog has to stay where it was built; a copy would still
    // record into the first one. The bounds are those of the editor at 100 %.
    explicit Dialog (const Settings& initial, bool pending = false)
        : component (initial, pending, [this] (Settings s) { exported.push_back (s); }, [this] { ++cancelled; })
    {
        component.setBounds (0, 0, 700, 573);
        component.setVisible (true);
    }

    // The synchronous notification runs the box's change handler before the call returns, so the
    // controls can be checked at once.
    void chooseFormat (int id) { component.formatBox.setSelectedId (id, juce::sendNotificationSync); }
    void click (juce::Button& b)
    {
        // triggerClick() only posts the click; without delivering the messages the button's
        // handler would not have run yet.
        b.triggerClick();
        tanvo::test::dispatchPendingMessages();
    }

    Settings pressExport()
    {
        // Clearing first means the result comes from this press alone. If the export callback does
        // not run, default Settings come back.
        exported.clear();
        // Calls the handler directly, which skips the message queue and also the button's enabled
        // state.
        component.exportButton.onClick();
        return exported.empty() ? Settings() : exported.back();
    }

    // Members are built in this order and destroyed in reverse, so JUCE is running before the
    // component exists and until it is gone, and the recorders outlive the callbacks that write to
    // them.
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<Settings> exported;
    int cancelled = 0;
    ExportSettingsComponent component;
};
} // namespace

TEST (ExportSettingsModel, StoredChoicesShowAsTheirItems)
{
    // Each row holds the stored rate and format, the item ids they show as, and what collect()
    // returns: 96000 with format 2 shows as items 5 and 3 and comes back unchanged. The 48000.5
    // row shows that a rate must match exactly and is not rounded to the nearest item.
    const struct
    {
        double rate;
        int format;
        int rateItem, formatItem;
        double rateBack;
        int formatBack;
    } cases[] {
        { 0.0, 0, 1, 1, 0.0, 0 },
        { 44100.0, 1, 2, 2, 44100.0, 1 },
        { 96000.0, 2, 5, 3, 96000.0, 2 },
        { 192000.0, 3, 7, 4, 192000.0, 3 },
        { 22050.0, 7, 1, 1, 0.0, 0 },    // a rate the list lacks shows ORIGINAL; an unknown format WAV
        { 48000.5, -1, 1, 1, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        ExportSettingsModel model (makeSettings (c.rate, 24, c.format, true, false));
        EXPECT_EQ (model.getRateItem(), c.rateItem) << c.rate;
        EXPECT_EQ (model.getFormatItem(), c.formatItem) << c.format;
        EXPECT_EQ (model.collect().exportRate, c.rateBack) << c.rate;
        EXPECT_EQ (model.collect().exportFormat, c.formatBack) << c.format;
    }

    // A JUCE combo box reports id 0 when nothing is selected; that counts as ORIGINAL, stored as
    // 0.0.
    EXPECT_EQ (ExportSettingsModel::rateForItem (0), 0.0);
    EXPECT_EQ (ExportSettingsModel::rateForItem (6), 176400.0);
}

TEST (ExportSettingsModel, BitDepthsFollowTheFormatAndComeBack)
{
    ExportSettingsModel model (makeSettings (0.0, 32, 0, true, false));
    EXPECT_EQ (bitDepthIds (model), "16,24,32");
    EXPECT_EQ (model.getBitDepthItem(), 32);
    EXPECT_TRUE (model.isBitDepthEnabled());

    // Under QVI only the box shows 24: the stored 32 comes back with WAV.
    model.selectFormat (3);
    EXPECT_EQ (bitDepthIds (model), "24");
    EXPECT_EQ (model.getBitDepthItem(), 24);
    EXPECT_FALSE (model.isBitDepthEnabled());
    // The collected depth is the forced 24, although the model still remembers 32 for the way
    // back.
    EXPECT_EQ (model.collect().exportBits, 24);
    model.selectFormat (1);
    EXPECT_EQ (model.getBitDepthItem(), 32);

    // AIFF has no 32: it becomes 24 and stays 24 back in WAV.
    model.selectFormat (2);
    EXPECT_EQ (bitDepthIds (model), "16,24");
    EXPECT_EQ (model.getBitDepthItem(), 24);
    model.selectFormat (1);
    EXPECT_EQ (model.getBitDepthItem(), 24);

    // 16 is offered by both WAV and AIFF, so it survives the detour through QVM, which exports 24.
    model.selectBitDepth (16);
    model.selectFormat (4);
    model.selectFormat (2);
    EXPECT_EQ (model.getBitDepthItem(), 16);
    EXPECT_EQ (model.collect().exportBits, 16);

    model.selectBitDepth (0); // a cleared box changes nothing
    EXPECT_EQ (model.getSettings().exportBits, 16);
}

TEST (ExportSettingsModel, PlayerFormatsForceTheTogglesAndKeepTheUsersForAudioFiles)
{
    // Slots off and mix on is the opposite of what QVM forces, so the change and the later return
    // are both visible.
    ExportSettingsModel model (makeSettings (0.0, 16, 0, false, true));
    EXPECT_FALSE (model.isActiveSlotsOn());
    EXPECT_TRUE (model.isMixOn());

    model.selectFormat (3); // QVI
    EXPECT_FALSE (model.areTogglesEnabled());
    EXPECT_EQ (model.getActiveSlotsText(), "ACTIVE SLOTS");
    EXPECT_TRUE (model.isExportEnabled());
    // QVI's forced pair equals the user's own here; the dialog test below starts from the opposite
    // pair, where QVI visibly turns MIX on. The depth goes from 16 to 24.
    auto chosen = model.collect();
    EXPECT_FALSE (chosen.exportSlots);
    EXPECT_TRUE (chosen.exportMix);
    EXPECT_EQ (chosen.exportBits, 24);
    EXPECT_EQ (chosen.exportFormat, 2);

    model.selectFormat (4); // QVM
    EXPECT_EQ (model.getActiveSlotsText(), "ALL ENABLED MICS");
    EXPECT_TRUE (model.isActiveSlotsOn());
    EXPECT_FALSE (model.isMixOn());
    chosen = model.collect();
    EXPECT_TRUE (chosen.exportSlots);
    EXPECT_FALSE (chosen.exportMix);
    EXPECT_EQ (chosen.exportBits, 24);
    EXPECT_TRUE (model.getExplanation().startsWith ("QVM keeps every enabled microphone"));

    model.selectFormat (2); // AIFF: the user's own toggles again
    EXPECT_TRUE (model.areTogglesEnabled());
    EXPECT_FALSE (model.isActiveSlotsOn());
    EXPECT_TRUE (model.isMixOn());

    // Neither toggle: nothing to export.
    model.setToggles (false, false);
    EXPECT_FALSE (model.isExportEnabled());
    model.setToggles (true, false);
    EXPECT_TRUE (model.isExportEnabled());
}

TEST (ExportSettingsDialog, ControlsMirrorTheModelAndExportHandsBackTheChoices)
{
    // The rate is one the list lacks, and pending is true, which selects the warning text and its
    // colour checked below.
    Dialog d (makeSettings (22050.0, 32, 0, true, false), true);
    auto& c = d.component;

    EXPECT_EQ (c.sampleRateBox.getText(), "ORIGINAL");
    EXPECT_EQ (c.formatBox.getText(), "WAV");
    EXPECT_EQ (c.bitDepthBox.getText(), "32 BIT");
    EXPECT_EQ (c.noteLabel.getText(), "UNAPPLIED CHANGES:\nExport uses applied audio. APPLY pending edits or Dynamics to include them.");
    EXPECT_EQ (c.noteLabel.findColour (juce::Label::textColourId).getARGB(), 0xffedb868u);
    EXPECT_EQ (c.exportButton.getProperties()["helpText"].toString(), "Choose a destination and write the selected sample files.");
    EXPECT_TRUE (c.formatBox.getProperties()["helpText"].toString().startsWith ("WAV/AIFF export audio files."));

    // WAV 32 -> QVI -> WAV: 24 shown and disabled, then 32 again; QVM relabels and forces the toggles.
    d.chooseFormat (3);
    EXPECT_EQ (c.bitDepthBox.getText(), "24 BIT");
    EXPECT_FALSE (c.bitDepthBox.isEnabled());
    EXPECT_FALSE (c.activeSlotsToggle.isEnabled());
    // The user has MIX off; it is on only because QVI forces it, and it goes off again with WAV.
    EXPECT_TRUE (c.mixToggle.getToggleState());
    d.chooseFormat (4);
    EXPECT_EQ (c.activeSlotsToggle.getButtonText(), "ALL ENABLED MICS");
    EXPECT_TRUE (c.activeSlotsToggle.getToggleState());
    EXPECT_FALSE (c.mixToggle.getToggleState());
    d.chooseFormat (1);
    EXPECT_EQ (c.bitDepthBox.getText(), "32 BIT");
    EXPECT_EQ (c.activeSlotsToggle.getButtonText(), "ACTIVE SLOTS");
    EXPECT_TRUE (c.activeSlotsToggle.getToggleState());
    EXPECT_FALSE (c.mixToggle.getToggleState());

    // Both toggles off disables EXPORT; MIX on enables it again.
    d.click (c.activeSlotsToggle);
    // ACTIVE SLOTS was the only toggle on, so this click leaves nothing to export.
    EXPECT_FALSE (c.exportButton.isEnabled());
    d.click (c.mixToggle);
    EXPECT_TRUE (c.exportButton.isEnabled());

    // Rate id 3 is 48000. The depth is picked while WAV is selected and kept by the change to
    // AIFF, whose id 2 is stored as format 1.
    c.sampleRateBox.setSelectedId (3, juce::sendNotificationSync);
    c.bitDepthBox.setSelectedId (16, juce::sendNotificationSync);
    d.chooseFormat (2);
    const auto chosen = d.pressExport();
    EXPECT_EQ (chosen.exportRate, 48000.0);
    EXPECT_EQ (chosen.exportBits, 16);
    EXPECT_EQ (chosen.exportFormat, 1);
    EXPECT_FALSE (chosen.exportSlots);
    EXPECT_TRUE (chosen.exportMix);

    d.click (c.cancelButton);
    EXPECT_EQ (d.cancelled, 1);
}

TEST (ExportSettingsDialog, TheDimmedAreaTakesClicksAndDoesNothing)
{
    Dialog d (Settings(), false);
    auto& c = d.component;
    EXPECT_EQ (c.noteLabel.getText(), "Export uses applied audio. Dynamics preview is never exported.");

    const auto panel = c.getPanelBounds();
    // The panel is centred: (700 - 360) / 2 = 170 and (573 - 286) / 2 = 143.5, cut to 143.
    EXPECT_EQ (panel, juce::Rectangle<int> (170, 143, 360, 286));
    // An assertion that ends the test on failure, because the next step calls through the returned
    // pointer.
    ASSERT_EQ (c.getComponentAt (5, 5), &c) << "the dimmed editor takes the click";
    EXPECT_TRUE (panel.contains (c.exportButton.getBounds()));

    // The event is made by hand and passed straight to the component. Its point (5, 5) lies
    // outside the panel, and neither export nor cancel may follow.
    c.getComponentAt (5, 5)->mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, &c, &c, juce::Time(), { 5.0f, 5.0f }, juce::Time(), 1, false });
    EXPECT_TRUE (d.exported.empty());
    EXPECT_EQ (d.cancelled, 0);

    // At twice the width every length doubles.
    c.setBounds (0, 0, 1400, 1146);
    // The position is centred anew from the doubled size: (1146 - 572) / 2 = 287, not twice the
    // earlier 143.
    EXPECT_EQ (c.getPanelBounds(), juce::Rectangle<int> (340, 287, 720, 572));
}
