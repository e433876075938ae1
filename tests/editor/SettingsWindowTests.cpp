/*
 * Checks the settings window and the list builders behind it on a StudioRig, whose device type the
 * tests steer by stopping its server or changing the rate an interface reports. The SettingsLists
 * tests call the builders directly and compare rows, selected ids and enabled state. Most
 * SettingsWindow tests put a WindowFixture on the rig, drive its controls, finish with confirmOk
 * or cancel, and read the outcome from the rig's device manager, processor and settings. The rig's
 * state has to be set up before the fixture, because building the window already reads it and acts
 * on the device. Row ids carry the choice: 1000 and 2000 plus a zero-based channel for mono and
 * stereo inputs, 3000 and 4000 for outputs, and the plain number for rates and buffer sizes.
 */
#include "AudioSetupTestSupport.h"
#include "EditorTestSupport.h"

#include "editor/settings/PopupMenuItems.h"
#include "editor/settings/MinimalAudioSettingsComponent.h"
#include "editor/frame/UiSettings.h"

using namespace tanvo::editor;
using tanvo::editor::settings::inputChannelsForRoutes;
using tanvo::editor::settings::makeBufferSizeList;
using tanvo::editor::settings::makeDeviceList;
using tanvo::editor::settings::makeOutputChannelList;
using tanvo::editor::settings::makeSampleRateList;
using tanvo::editor::settings::makeSlotInputList;
using tanvo::editor::settings::MinimalAudioSettingsComponent;
using tanvo::editor::settings::SettingsListModel;
using tanvo::editor::settings::SlotRoute;
using tanvo::test::makeFakeDevice;
using tanvo::test::StudioRig;

namespace
{
// Marks disabled rows in the text itself, so one comparison of string arrays covers order, wording
// and enabled state together.
juce::StringArray itemTexts (const SettingsListModel& model)
{
    juce::StringArray texts;

    for (const auto& item : model.items)
        texts.add (item.text + (item.enabled ? "" : " (disabled)"));

    return texts;
}

/** A settings window on a rig, sized like the editor at 100 %, with its messages recorded. */
struct WindowFixture
{
    // The window is made in the body, not in the initialiser list, because its callbacks write to
    // members declared after it. Building the window can already raise a warning, so those members
    // must exist by then.
    explicit WindowFixture (StudioRig& r, int width = 700) : rig (r)
    {
        MinimalAudioSettingsComponent::MessageBoxes boxes;
        boxes.warn = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
        // Answers before returning, so a test can check the outcome right after the call that
        // asked. The answer is read from confirmAnswer at that moment, which lets a test change it
        // between two calls on the same window.
        boxes.confirm = [this] (const juce::String& title, const juce::String&, std::function<void (bool)> done)
        {
            confirmations.add (title);
            done (confirmAnswer);
        };

        window = std::make_unique<MinimalAudioSettingsComponent> (
            rig.context, rig.processor, 0,
            [this] (MinimalAudioSettingsComponent::ApplyCompletion completion)
            {
                // Counts each request, failed ones included, while appliedCalls below counts only
                // what the window reports as applied. Comparing the two shows whether a failure
                // was taken for a success.
                ++applyRequests;
                completion (applySucceeds, applySucceeds ? "" : "Source files are missing.");
            },
            [this] { ++appliedCalls; },
            [this] (bool devicesChosen) { closeRequests.add (devicesChosen); }, boxes);
        // The multiplication comes first, since 573 / 700 alone is 0 in integers. A width of 1050
        // gives a height of 859.
        window->setBounds (0, 0, width, width * 573 / 700);
    }

    // The synchronous notification runs the window's change handler before this returns, so its
    // effect on the device can be checked on the next line without dispatching messages.
    void choose (juce::ComboBox& box, int id) { box.setSelectedId (id, juce::sendNotificationSync); }

    // Held by reference: the rig has to be declared before the fixture, so that it is destroyed
    // after it.
    StudioRig& rig;
    std::unique_ptr<MinimalAudioSettingsComponent> window;
    juce::StringArray warnings, confirmations;
    juce::Array<bool> closeRequests;
    bool confirmAnswer = true, applySucceeds = true;
    int applyRequests = 0, appliedCalls = 0;
};

// Returns zero-based channel numbers. It needs a current device, as the pointer is used without a
// check.
juce::Array<int> activeInputs (StudioRig& rig)
{
    return tanvo::test::setBitsOf (rig.manager.getCurrentAudioDevice()->getActiveInputChannels());
}
} // namespace

//============================================================================== lists
TEST (SettingsLists, DeviceAndChannelRows)
{
    StudioRig rig;
    auto* type = rig.manager.getCurrentDeviceTypeObject();

    // The last argument picks the side: false lists outputs, true lists inputs. Ids are row
    // positions from 1, so "Spare Out" in the second row gives 2.
    const auto outputs = makeDeviceList (type, "Spare Out", false);
    EXPECT_EQ (itemTexts (outputs), juce::StringArray ({ "Interface Out", "Spare Out" }));
    EXPECT_EQ (outputs.selectedId, 2);
    EXPECT_TRUE (outputs.enabled);
    // A name that is not in the list falls back to the first row.
    EXPECT_EQ (makeDeviceList (type, "Gone", false).selectedId, 1);
    EXPECT_EQ (itemTexts (makeDeviceList (nullptr, "", true)), juce::StringArray ("System Default"));
    EXPECT_FALSE (makeDeviceList (nullptr, "", true).enabled);

    // Both calls below pass the same type and the same name; only the input flag differs, so it
    // alone decides whether the list is enabled.
    StudioRig joined (false);
    EXPECT_FALSE (makeDeviceList (joined.manager.getCurrentDeviceTypeObject(), "Interface In", true).enabled)
        << "the input follows the output on a type without separate sides";
    EXPECT_TRUE (makeDeviceList (joined.manager.getCurrentDeviceTypeObject(), "Interface In", false).enabled);

    // The blank second name must be replaced by "Input 2", in the mono row and in both pairs that
    // contain it. Four channels give eight rows: None, four mono and three overlapping pairs.
    const juce::StringArray names { "In 1", " ", "In 3", "In 4" };
    const auto slotList = makeSlotInputList (names, true, { 1, true });
    EXPECT_EQ (itemTexts (slotList), juce::StringArray ({ "None", "Mono 1: In 1", "Mono 2: Input 2", "Mono 3: In 3", "Mono 4: In 4",
                                                          "Stereo 1-2: In 1 / Input 2", "Stereo 2-3: Input 2 / In 3",
                                                          "Stereo 3-4: In 3 / In 4" }));
    // The route starts at channel 1 and is stereo, so its id is 2000 + 1, the row "Stereo 2-3".
    EXPECT_EQ (slotList.selectedId, 2001);

    struct RouteCase
    {
        SlotRoute route;
        bool available;
        const char* shown;
        bool enabled;
    };

    // With four names, mono routes reach channel 3 and stereo routes may start at 2 at most. { 3,
    // true } would need a fifth channel, so it is shown as unavailable. When inputs are not
    // available at all, even the existing channel 2 is shown that way and the whole list is
    // disabled, while -1 stays None.
    const RouteCase routes[] = {
        { { 5, false }, true, "Unavailable: Mono 6 (disabled)", true },
        { { 3, true }, true, "Unavailable: Stereo 4-5 (disabled)", true },
        { { -1, false }, true, "None", true },
        { { 2, false }, false, "Unavailable: Mono 3 (disabled)", false },
        { { -1, false }, false, "None", false },
    };

    for (const auto& c : routes)
    {
        const auto model = makeSlotInputList (names, c.available, c.route);
        // The selected id must belong to a row of the model even for a lost route, otherwise the
        // box would have nothing to show for it.
        const auto* selected = model.find (model.selectedId);
        ASSERT_NE (selected, nullptr) << c.shown;
        EXPECT_EQ (selected->text + (selected->enabled ? "" : " (disabled)"), c.shown);
        EXPECT_EQ (model.enabled, c.enabled) << c.shown;
    }
}

TEST (SettingsLists, OutputSelectionRateAndBuffer)
{
    StudioRig rig;
    auto* device = rig.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    EXPECT_EQ (itemTexts (makeOutputChannelList (device)),
               juce::StringArray ({ "Mono 1: Out 1", "Mono 2: Out 2", "Mono 3: Out 3", "Mono 4: Out 4", "Stereo 1-2: Out 1 / Out 2",
                                    "Stereo 2-3: Out 2 / Out 3", "Stereo 3-4: Out 3 / Out 4" }));

    struct OutputCase
    {
        juce::Array<int> channels;
        int selected;
    };

    // Only exactly two neighbouring channels count as a pair: { 2, 3 } gives 4002. Three channels,
    // or the separated 1 and 3, select the mono row of the lowest one, here 3000 and 3001.
    const OutputCase outputs[] = { { { 0, 1, 2 }, 3000 }, { { 2, 3 }, 4002 }, { { 1 }, 3001 }, { { 1, 3 }, 3001 } };

    for (const auto& c : outputs)
    {
        auto setup = rig.current();
        // While this flag is set, the device manager picks its own output channels and ignores the
        // mask filled in below.
        setup.useDefaultOutputChannels = false;
        setup.outputChannels.clear();

        for (auto channel : c.channels)
            setup.outputChannels.setBit (channel);

        ASSERT_EQ (rig.manager.setAudioDeviceSetup (setup, true), "");
        // The device is asked for anew after each setup, since the manager may replace the object
        // when a setup is applied.
        EXPECT_EQ (makeOutputChannelList (rig.manager.getCurrentAudioDevice()).selectedId, c.selected) << c.selected;
    }

    EXPECT_EQ (itemTexts (makeOutputChannelList (nullptr)), juce::StringArray ("Default Output"));

    const auto following = makeSampleRateList (rig.manager.getCurrentAudioDevice(), true);
    EXPECT_EQ (itemTexts (following), juce::StringArray ({ "FOLLOW INTERFACE", "44100 Hz", "48000 Hz", "96000 Hz" }));
    // Following selects row 1, and the closed box shows the separate shownText with the running
    // rate instead of the row's own text. Without following, the rate itself is the id.
    EXPECT_EQ (following.selectedId, 1);
    EXPECT_EQ (following.shownText, "AUTO 48.0 kHz");
    EXPECT_EQ (makeSampleRateList (rig.manager.getCurrentAudioDevice(), false).selectedId, 48000);
    // The bytes are a UTF-8 dash. They need fromUTF8, because a juce::String built from a plain
    // char pointer expects ASCII.
    EXPECT_EQ (makeSampleRateList (nullptr, true).shownText, juce::String::fromUTF8 ("AUTO \xe2\x80\x94 unavailable"));
    EXPECT_EQ (makeSampleRateList (nullptr, false).shownText, "Unavailable");

    const auto buffers = makeBufferSizeList (rig.manager.getCurrentAudioDevice());
    EXPECT_EQ (buffers.items.size(), 7u);
    EXPECT_EQ (buffers.selectedId, 256);
    EXPECT_FALSE (makeBufferSizeList (nullptr).enabled);
    EXPECT_TRUE (makeBufferSizeList (nullptr).items.empty());

    // Inputs are opened from channel 0 up to the highest one a route uses, not just the used ones.
    // Mono channel 7 therefore gives eight set bits, and a device with four inputs cuts that to
    // four.
    EXPECT_EQ (inputChannelsForRoutes ({ SlotRoute { 2, true }, SlotRoute { 7, false } }, 32).toString (2), "11111111");
    EXPECT_EQ (inputChannelsForRoutes ({ SlotRoute { 2, true }, SlotRoute { 7, false } }, 4).toString (2), "1111");
    EXPECT_TRUE (inputChannelsForRoutes ({}, 4).isZero());
}

//============================================================================== window
TEST (SettingsWindow, OpensEveryInputAndOkAppliesTheRoutes)
{
    StudioRig rig;
    // Both floors start as learned, so the checks after OK can show that a changed input discards
    // what was learned on the old one.
    rig.processor.setNoiseFloor (0, { -50.0f, true });
    rig.processor.setNoiseFloor (1, { -50.0f, true });
    WindowFixture f (rig);

    EXPECT_EQ (activeInputs (rig), juce::Array<int> ({ 0, 1, 2, 3 })) << "every input is open for the meters";
    EXPECT_TRUE (rig.inputMuted) << "opening shows the input mute; only the user lifts it (MUTE INPUT)";

    f.choose (f.window->inputsOutputs.slotInputLists[0], 2002); // Stereo 3-4
    f.choose (f.window->inputsOutputs.slotInputLists[1], 1001); // Mono 2
    EXPECT_EQ (rig.processor.getSlotInfo (0).input, 0) << "the processor waits for OK";

    // Taken just before OK, so that only saves made by confirming count.
    const auto saves = rig.deviceStateSaves;
    ASSERT_TRUE (f.window->confirmOk());
    // Slot 1 now uses channels 2 and 3 and slot 2 uses channel 1. The highest is 3, so all four
    // inputs stay open.
    EXPECT_EQ (activeInputs (rig), juce::Array<int> ({ 0, 1, 2, 3 }));
    EXPECT_EQ (rig.processor.getSlotInfo (0).input, 2);
    EXPECT_TRUE (rig.processor.getSlotInfo (0).stereo);
    EXPECT_EQ (rig.processor.getSlotInfo (1).input, 1);
    EXPECT_FALSE (rig.processor.getSlotInfo (1).stereo);
    EXPECT_FALSE (rig.processor.getNoiseFloor (0).learned);
    EXPECT_FALSE (rig.processor.getNoiseFloor (1).learned);
    EXPECT_GT (rig.deviceStateSaves, saves);
    EXPECT_EQ (f.closeRequests, juce::Array<bool> { true });
}

TEST (SettingsWindow, OkWithoutRouteChangesNarrowsTheInputs)
{
    StudioRig rig;
    WindowFixture f (rig);
    ASSERT_TRUE (f.window->confirmOk());
    EXPECT_EQ (activeInputs (rig), juce::Array<int> { 0 }) << "slot 1 on input 1 is the only route";

    // An interface running at a rate the chosen output cannot follow refuses every device change.
    rig.open ("Spare Out", 48000.0, 256);
    // This rate and the follow flag are set before the window is built, because the window tries
    // to follow the interface while opening. That is why the warning is expected before any
    // control is touched.
    rig.type.findSpec ("Interface In", true)->rateReportedWhileClosed = 96000.0;
    rig.settings.setValue ("followInterfaceSampleRate", true);
    WindowFixture failing (rig);
    EXPECT_TRUE (failing.warnings.joinIntoString ("").contains ("Audio Settings: ")) << failing.warnings.joinIntoString ("; ");
    failing.window->inputsOutputs.slotInputLists[0].setSelectedId (1003, juce::sendNotificationSync);
    // The device is dealt with before the routes reach the processor: when it fails, slot 1 keeps
    // input 0 although Mono 4 was chosen.
    EXPECT_FALSE (failing.window->confirmOk()) << "a failing device keeps the window open";
    EXPECT_TRUE (failing.closeRequests.isEmpty());
    EXPECT_EQ (rig.processor.getSlotInfo (0).input, 0);
}

TEST (SettingsWindow, ADeviceWhoseServerEndedIsReopenedByOkOnceItIsBack)
{
    StudioRig rig;
    rig.processor.setNoiseFloor (0, { -70.0f, true });
    // Stopped before the window exists, so the window finds a current device that is present but
    // not open.
    rig.type.stopServer();

    // Opened while the server is down: nothing is done to the closed device, which keeps its name.
    {
        // The block destroys this window before the server returns, so the reopening below can
        // only come from the second one.
        WindowFixture waiting (rig);
        EXPECT_TRUE (waiting.warnings.isEmpty()) << waiting.warnings.joinIntoString ("; ");
        ASSERT_TRUE (waiting.window->confirmOk());
        EXPECT_TRUE (waiting.warnings.isEmpty()) << waiting.warnings.joinIntoString ("; ");
        EXPECT_FALSE (rig.manager.getCurrentAudioDevice()->isOpen());
        EXPECT_EQ (rig.current().inputDeviceName, "Interface In");
        EXPECT_EQ (rig.current().outputDeviceName, "Interface Out");
    }

    // The server is back: OK opens the same devices again, on the slots' input, and the floor stays.
    rig.type.startServer();
    // The counter tells a real reopening from a device that merely reports itself open.
    const auto opened = rig.type.getDevicesOpened();
    WindowFixture back (rig);
    ASSERT_TRUE (back.window->confirmOk());
    EXPECT_TRUE (back.warnings.isEmpty()) << back.warnings.joinIntoString ("; ");
    ASSERT_TRUE (rig.manager.getCurrentAudioDevice()->isOpen());
    EXPECT_GT (rig.type.getDevicesOpened(), opened);
    EXPECT_EQ (rig.current().inputDeviceName, "Interface In");
    EXPECT_EQ (rig.current().outputDeviceName, "Interface Out");
    EXPECT_EQ (activeInputs (rig), juce::Array<int> { 0 });
    // The slot is back on the same input, so its learned floor must survive, unlike after a route
    // change.
    EXPECT_TRUE (rig.processor.getNoiseFloor (0).learned);
}

TEST (SettingsWindow, OnlyADeviceInUseIsStoredAsTheUsersChoice)
{
    // Closing the window stores the device in force only after OK and only while a device is open;
    // otherwise only the input mute is stored, so that what a failed start left (no device) never
    // replaces the device the user saved.
    struct Case
    {
        const char* name;
        bool deviceOpenAtStart;
        bool userPicksAnOutput;
        bool ok;
        bool deviceStored;
    };

    // A case that starts with a device and picks no output changes the buffer size instead, so the
    // first row confirms a change as well. The last row does open a device through the choice, yet
    // CANCEL must still not store it.
    const Case cases[] = {
        { "OK with the device open", true, false, true, true },
        { "OK after a failed start, nothing chosen", false, false, true, false },
        { "OK after a failed start, an output chosen", false, true, true, true },
        { "CANCEL after choosing another buffer", true, false, false, false },
        { "CANCEL after a failed start and a choice", false, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StudioRig rig;

        if (! c.deviceOpenAtStart)
        {
            // An empty setup names no device, so the manager closes the current one without an
            // error and is left with none, as after a failed start.
            ASSERT_EQ (rig.manager.setAudioDeviceSetup ({}, true), "");
        }

        WindowFixture f (rig);
        EXPECT_EQ (rig.manager.getCurrentAudioDevice() != nullptr, c.deviceOpenAtStart);

        if (c.userPicksAnOutput)
        {
            f.choose (f.window->inputsOutputs.outputDeviceList, 2); // "Spare Out"
            ASSERT_NE (rig.manager.getCurrentAudioDevice(), nullptr);
        }
        else if (c.deviceOpenAtStart)
            f.choose (f.window->rateBuffer.bufferSizeList, 512);

        if (c.ok)
        {
            ASSERT_TRUE (f.window->confirmOk());
        }
        else
        {
            f.window->cancel();
        }

        // Closing makes exactly one kind of save, so the two counters always add up to 1. A device
        // save without the mute save, or the reverse, is what each case checks.
        EXPECT_EQ (rig.deviceStateSaves, c.deviceStored ? 1 : 0);
        EXPECT_EQ (rig.inputMuteSaves, c.deviceStored ? 0 : 1);
    }
}

TEST (SettingsWindow, CancelRevertsDevicesNamingAndValuesAndClosesOnce)
{
    StudioRig rig;
    // Stored before the window opens, since these are the values CANCEL has to bring back. The
    // empty layout must come back as empty too.
    saveExportNaming ("{instrument}_{rr}", "");
    WindowFixture f (rig);

    f.choose (f.window->rateBuffer.bufferSizeList, 512);
    // Device choices take effect at once rather than on OK, which is why CANCEL has to undo them.
    EXPECT_EQ (rig.current().bufferSize, 512);
    f.window->trim.endPadField.setValue (400, true);
    f.window->playback.bpmField.setValue (200, true);
    f.window->tokenEditor->customTextEditor.setText ("_top");
    // Committing writes the template and the layout to the stored naming straight away, so CANCEL
    // must restore both.
    f.window->tokenEditor->commitCustomText();
    EXPECT_EQ (loadExportNamingTemplate(), "{instrument}_{rr}_top");
    EXPECT_TRUE (loadExportNamingLayout().contains ("raw=\"_top\""));
    EXPECT_EQ (rig.processor.getRequestedSettings().autoEndPadMs, 400);

    EXPECT_TRUE (f.window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // The second Escape is still consumed but must not ask to close again, and neither must the
    // direct cancel call after it.
    EXPECT_TRUE (f.window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    f.window->cancel();
    EXPECT_EQ (f.closeRequests, juce::Array<bool> { false }) << "asked to close once";
    EXPECT_EQ (rig.current().bufferSize, 256);
    EXPECT_EQ (rig.processor.getRequestedSettings().autoEndPadMs, 180);
    EXPECT_EQ (rig.processor.previewBpm, 120);
    EXPECT_EQ (loadExportNamingTemplate(), "{instrument}_{rr}");
    EXPECT_EQ (loadExportNamingLayout(), "");
    // Only a plain Escape is handled. Other keys, and Escape with a modifier, return false so that
    // they can be handled elsewhere.
    EXPECT_FALSE (f.window->keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (f.window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
}

TEST (SettingsWindow, SampleRateChoicesAndARefusedRate)
{
    StudioRig rig;
    WindowFixture f (rig);

    f.choose (f.window->rateBuffer.sampleRateList, 44100);
    EXPECT_EQ (rig.current().sampleRate, 44100.0);
    // The default passed here is the opposite of the expected value, so the check also fails if
    // the flag was never written. The checks of this flag below do the same.
    EXPECT_FALSE (rig.settings.getBoolValue ("followInterfaceSampleRate", true));

    // The interface reports no rate while closed, so following it keeps the setup's rate.
    f.choose (f.window->rateBuffer.sampleRateList, 1);
    EXPECT_TRUE (rig.settings.getBoolValue ("followInterfaceSampleRate", false));
    EXPECT_TRUE (f.window->rateBuffer.sampleRateList.getText().startsWith ("AUTO ")) << f.window->rateBuffer.sampleRateList.getText();

    // Following an interface at 96 kHz is refused on an output that cannot run at that rate.
    f.choose (f.window->rateBuffer.sampleRateList, 44100);
    rig.open ("Spare Out", 44100.0, 256);
    rig.type.findSpec ("Interface In", true)->rateReportedWhileClosed = 96000.0;
    // Drops earlier messages, so that the warning checked below must come from the refused choice.
    f.warnings.clear();
    f.choose (f.window->rateBuffer.sampleRateList, 1);
    EXPECT_FALSE (rig.settings.getBoolValue ("followInterfaceSampleRate", true)) << "the previous follow flag is kept";
    EXPECT_EQ (rig.current().sampleRate, 44100.0);
    EXPECT_TRUE (f.warnings.joinIntoString (";").contains ("Audio Settings: ")) << f.warnings.joinIntoString ("; ");
}

TEST (SettingsWindow, TailControlsWriteTheRequestedSettings)
{
    StudioRig rig;
    rig.processor.previewBpm = 125;
    WindowFixture f (rig);
    auto& w = *f.window;

    // The field displays 120 for a stored 125. Merely opening the window must not change the
    // user's tempo.
    EXPECT_EQ (w.playback.bpmField.getShownText(), "120");
    EXPECT_EQ (rig.processor.previewBpm, 125) << "shown snapped, not written back";

    // Slot 1: manual end below the fade-out shortens the fade.
    w.trim.fadeOutField.setValue (800, true);
    w.trim.endModeButton.triggerClick();
    // triggerClick only posts a message. Without dispatching it here, the checks would still see
    // the state before the click.
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (w.trim.endModeButton.getButtonText(), "MAN");
    EXPECT_TRUE (w.trim.endField.isEnabled());
    w.trim.endField.setValue (300, true);
    EXPECT_EQ (rig.processor.getSlotTailSettings (0, false).endMs, 300);
    // The fade of 800 ms cannot be longer than the new end at 300 ms, so it is cut to 300.
    EXPECT_EQ (rig.processor.getSlotTailSettings (0, false).fadeMs, 300);

    // CURVE on slot 1 changes the global curve; on slot 4 only that slot.
    w.trim.curveButton.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (w.trim.curveButton.getButtonText(), "SMOOTH");
    EXPECT_EQ (rig.processor.createStateXml()->getIntAttribute ("sampleFadeCurve"), 1);

    // Each click moves on by one slot, so three clicks lead from index 0 to index 3, the fourth
    // slot.
    for (int i = 0; i < 3; ++i)
        w.trim.slotButton.triggerClick();

    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (w.getSelectedSlot(), 3);
    // Two clicks leave slot 4 on curve 2. That differs from slot 1's curve 1, so the checks can
    // tell the two apart.
    w.trim.curveButton.triggerClick();
    w.trim.curveButton.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (w.trim.curveButton.getButtonText(), "EXPONENTIAL");
    EXPECT_EQ (rig.processor.getSlotTailSettings (3, false).curve, 2);
    EXPECT_EQ (rig.processor.getSlotTailSettings (0, false).curve, 1) << "slot 4's curve leaves the global one";

    w.trim.noiseFloorButton.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_TRUE (w.trim.noiseFloorField.isEnabled());
    // A decimal comma must be read like a point: "-42,5" becomes -42.5.
    w.trim.noiseFloorField.parseTypedText ("-42,5");
    EXPECT_FLOAT_EQ (rig.processor.getRequestedSettings().manualNoiseFloorDb, -42.5f);
    EXPECT_TRUE (w.trim.reloadButton.isEnabled());

    w.resetDefaults();
    const auto requested = rig.processor.getRequestedSettings();
    EXPECT_FALSE (requested.manualNoiseFloorEnabled);
    EXPECT_FALSE (w.trim.noiseFloorField.isEnabled());
    EXPECT_EQ (requested.startOffsetMs, -5);

    // Covers each slot, so the edits made to slots 1 and 4 above must both be gone.
    for (const auto& tail : requested.slots)
    {
        EXPECT_FALSE (tail.manual);
        EXPECT_EQ (tail.endMs, 1000);
        EXPECT_EQ (tail.fadeMs, 150);
        EXPECT_EQ (tail.curve, 0);
    }

    EXPECT_EQ (rig.processor.previewBpm, 125) << "RESET DEFAULTS leaves the preview tempo";
}

TEST (SettingsWindow, ReloadAndApplyAsksAppliesAndMovesTheRevertPoint)
{
    StudioRig rig;
    WindowFixture f (rig);

    f.window->confirmReloadAndApply();
    EXPECT_TRUE (f.confirmations.isEmpty()) << "nothing pending, nothing asked";

    f.window->trim.endPadField.setValue (500, true);
    // Declining the question must stop before the apply callback, which is why no request is
    // counted.
    f.confirmAnswer = false;
    f.window->confirmReloadAndApply();
    EXPECT_EQ (f.applyRequests, 0);

    f.confirmAnswer = true;
    f.applySucceeds = false;
    f.window->confirmReloadAndApply();
    EXPECT_EQ (f.applyRequests, 1);
    // The recorded text is the box's title, a colon and the message passed to the completion. The
    // revert point has to stay at 180, as nothing was applied.
    EXPECT_EQ (f.warnings, juce::StringArray ("SAMPLE SETTINGS: Source files are missing."));
    EXPECT_EQ (f.window->getRevertPoint().autoEndPadMs, 180);

    f.applySucceeds = true;
    f.window->confirmReloadAndApply();
    EXPECT_EQ (f.appliedCalls, 1);
    // Only a successful apply moves the revert point. A later CANCEL therefore returns to 500, not
    // to the 180 the window opened with.
    EXPECT_EQ (f.window->getRevertPoint().autoEndPadMs, 500);

    f.window->cancel();
    EXPECT_EQ (rig.processor.getRequestedSettings().autoEndPadMs, 500) << "CANCEL returns to the applied values";
}

TEST (SettingsWindow, ScaleAndTheButtonsLeftUsableBelow)
{
    StudioRig rig;

    struct Case
    {
        int width;
        float scale;
    };

    // The scale is the width divided by 700, kept between 1 and 2 in these cases: 600 would give
    // about 0.86 and becomes 1, 1050 gives 1.5, and 1600 would give about 2.29 and becomes 2.
    for (const auto& c : { Case { 600, 1.0f }, Case { 1050, 1.5f }, Case { 1600, 2.0f } })
    {
        WindowFixture f (rig, c.width);
        EXPECT_FLOAT_EQ (f.window->getWindowScale(), c.scale);
        // Text grows with the scale but never drops below 11: the three widths give 11, 15 and 20.
        EXPECT_FLOAT_EQ (f.window->playback.bpmField.getFontHeight(), juce::jmax (11.0f, 10.0f * c.scale));
    }

    WindowFixture f (rig, 1050);
    // The margin is 9 pixels on both sides and does not scale: 9 + 1032 + 9 = 1050.
    EXPECT_EQ (f.window->getPanelBounds().getX(), 9);
    EXPECT_EQ (f.window->getPanelBounds().getWidth(), 1032);

    // A false hitTest lets the mouse reach the component underneath. The points are given at scale
    // 1 and multiplied by 1.5, so the first lies at x = (641 + 9) * 1.5 = 975.
    for (const auto x : { 641.0f, 659.0f, 677.0f })
        EXPECT_FALSE (f.window->hitTest (juce::roundToInt ((x + 9.0f) * 1.5f), juce::roundToInt (559.0f * 1.5f))) << x;

    EXPECT_TRUE (f.window->hitTest (juce::roundToInt (630.0f * 1.5f), juce::roundToInt (559.0f * 1.5f)));
    // The point lies outside the panel, within its 9 pixel margin, and still belongs to the
    // window, so clicks there do not fall through.
    EXPECT_TRUE (f.window->hitTest (5, 5));
}

TEST (SettingsWindow, SlotInputRowsMeterTheirInputs)
{
    using tanvo::editor::settings::InputChannelPopupItem;

    // Fast rise, slow fall, silence below -60 dB, a snap to 0 near the floor.
    EXPECT_FLOAT_EQ (InputChannelPopupItem::smoothLevel (0.0f, -80.0f), 0.0f);
    // One step from 0 towards full level covers 0.58, while one step down from 1 loses only 0.12.
    EXPECT_FLOAT_EQ (InputChannelPopupItem::smoothLevel (0.0f, 0.0f), 0.58f);
    EXPECT_FLOAT_EQ (InputChannelPopupItem::smoothLevel (1.0f, -100.0f), 0.88f);
    // Another 0.88 step would leave a tiny remainder, so small levels are set to 0 and the meter
    // comes to rest.
    EXPECT_FLOAT_EQ (InputChannelPopupItem::smoothLevel (0.002f, -100.0f), 0.0f);

    StudioRig rig;
    // Index 2 is the third input, the first channel of the pair below. The fourth is left
    // untouched, so the two levels must differ.
    rig.processor.meters.inputPeakDb[2].store (0.0f);
    InputChannelPopupItem stereo ("Stereo 3-4: In 3 / In 4", &rig.processor, 2, 3, 2.0f, juce::Colours::red, false);
    int w = 0, h = 0;
    stereo.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (285, 44));

    // Called directly instead of waiting for the timer. One call is one smoothing step, hence
    // exactly 0.58.
    stereo.timerCallback();
    EXPECT_FLOAT_EQ (stereo.getFirstLevel(), 0.58f);
    EXPECT_FLOAT_EQ (stereo.getSecondLevel(), 0.0f) << "a silent pair channel";

    // Channel 31 is the last one with a meter, so the pair's second channel, 32, must be caught
    // before the peak array is read.
    InputChannelPopupItem beyond ("x", &rig.processor, 31, 32, 1.0f, juce::Colours::red, false);
    beyond.timerCallback();
    EXPECT_FLOAT_EQ (beyond.getSecondLevel(), 0.0f) << "a channel beyond 31 reads as silence";

    WindowFixture f (rig);
    auto* menu = f.window->inputsOutputs.slotInputLists[0].getRootMenu();
    int metered = 0;

    // Walks the combo box's own menu, as the custom rows live there and not in the item texts.
    for (juce::PopupMenu::MenuItemIterator items (*menu); items.next();)
        if (items.getItem().customComponent != nullptr)
            ++metered;

    EXPECT_EQ (metered, 8) << "None, four mono and three stereo rows";
    // The custom rows must keep their item text, because that is what the closed box displays.
    EXPECT_EQ (f.window->inputsOutputs.slotInputLists[0].getText(), "Mono 1: In 1");
}
