// What opening the settings window, metering every input and closing it leave of the learned
// noise floors: only a route, device or rate the user changes makes them be learned again.

#include "AudioSetupTestSupport.h"
#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"

#include "app/AudioDeviceRestore.h"
#include "editor/settings/MinimalAudioSettingsComponent.h"
#include "support/XvfbSession.h"

using namespace tanvo::editor;
using tanvo::editor::settings::MinimalAudioSettingsComponent;
using tanvo::test::EditorFixture;
using tanvo::test::StudioRig;

namespace
{
/** A settings window on a rig, sized like the editor at 100 %, its messages recorded. */
struct SettingsOnRig
{
    void open()
    {
        MinimalAudioSettingsComponent::MessageBoxes boxes;
        boxes.warn = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
        window = std::make_unique<MinimalAudioSettingsComponent> (
            rig.context, rig.processor, 0, [] (MinimalAudioSettingsComponent::ApplyCompletion done) { done (true, {}); }, [] {},
            [] (bool) {}, boxes);
        window->setBounds (0, 0, 700, 573);
    }

    StudioRig rig;
    std::unique_ptr<MinimalAudioSettingsComponent> window;
    juce::StringArray warnings;
};

void pressAndRun (EditorFixture& f, juce::Button& button)
{
    button.triggerClick();
    f.runTimer (40.0);
}
} // namespace

TEST (SettingsWindow, OpeningMeteringAndClosingKeepTheLearnedNoiseFloors)
{
    SettingsOnRig f;
    auto& p = f.rig.processor;

    // As the editor leaves it: inputs 0 up to the highest routed one, the floors learned there.
    p.slots[1].input = 1;
    auto narrowed = f.rig.current();
    tanvo::applySlotInputChannels (p, narrowed);
    ASSERT_EQ (f.rig.manager.setAudioDeviceSetup (narrowed, true), "");
    tanvo::passDeviceInputChannels (p, f.rig.manager);
    p.setNoiseFloor (0, { -80.0f, true });
    p.setNoiseFloor (1, { -72.0f, true });

    for (const auto ending : { "cancel", "ok", "ok after a meter row was tried" })
    {
        SCOPED_TRACE (ending);
        f.open();
        EXPECT_EQ (tanvo::test::setBitsOf (f.rig.manager.getCurrentAudioDevice()->getActiveInputChannels()), juce::Array<int> ({ 0, 1, 2, 3 }));

        if (juce::String (ending).contains ("tried"))
        {
            // Choosing a route and choosing it back: the slot's route is unchanged.
            f.window->inputsOutputs.slotInputLists[1].setSelectedId (settings::listIds::monoInput + 3, juce::sendNotificationSync);
            f.window->inputsOutputs.slotInputLists[1].setSelectedId (settings::listIds::monoInput + 1, juce::sendNotificationSync);
        }

        if (juce::String (ending) == "cancel")
            f.window->cancel();
        else
            ASSERT_TRUE (f.window->confirmOk());

        EXPECT_EQ (tanvo::test::setBitsOf (f.rig.manager.getCurrentAudioDevice()->getActiveInputChannels()), juce::Array<int> ({ 0, 1 }));
        EXPECT_TRUE (p.getNoiseFloor (0).learned);
        EXPECT_EQ (p.getNoiseFloor (0).dB, -80.0f);
        EXPECT_TRUE (p.getNoiseFloor (1).learned);
        f.window = nullptr;
    }

    EXPECT_TRUE (f.warnings.isEmpty()) << f.warnings.joinIntoString ("\n");

    // A slot that really moves loses its floor.
    f.open();
    f.window->inputsOutputs.slotInputLists[1].setSelectedId (settings::listIds::monoInput + 2, juce::sendNotificationSync);
    ASSERT_TRUE (f.window->confirmOk());
    EXPECT_TRUE (p.getNoiseFloor (0).learned);
    EXPECT_FALSE (p.getNoiseFloor (1).learned);
}

TEST (WindowSettingsFloors, OpeningAndCancellingKeepTheLearnedNoiseFloors)
{
    auto& screen = tanvo::test::XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the window system of this process started without a display";

    StudioRig rig;
    tanvo::editor::settings::ScopedAudioSetupContext scoped (rig.context);
    EditorFixture f (true);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo Floors Test");
    ASSERT_TRUE (window.waitUntilShown (screen).has_value());

    auto& p = *f.processor;
    p.setNoiseFloor (0, { -80.0f, true });
    f.runTimer (1000.0);
    ASSERT_TRUE (p.getNoiseFloor (0).learned) << "route checks with nothing changed";

    // SETTINGS, a while with every input open for the meters, then CANCEL.
    f.editor->toggleSettingsWindow();
    ASSERT_NE (TanvoEditorTestAccess::getSettingsWindow (*f.editor), nullptr);
    f.runTimer (1500.0);
    pressAndRun (f, TanvoEditorTestAccess::getSettingsWindow (*f.editor)->cancelButton);
    f.runTimer (1500.0);
    EXPECT_EQ (TanvoEditorTestAccess::getSettingsWindow (*f.editor), nullptr);
    EXPECT_TRUE (p.getNoiseFloor (0).learned) << "NF -80dB stays";
    EXPECT_EQ (p.getNoiseFloor (0).dB, -80.0f);

    // REC arms on the floor learned before.
    pressAndRun (f, TanvoEditorTestAccess::getRecButton (*f.editor));
    EXPECT_TRUE (p.isCaptureArmed()) << f.editor->statusMessage.getText().toStdString();
    pressAndRun (f, TanvoEditorTestAccess::getRecButton (*f.editor));
    p.setCaptureArmed (false);

    // OK with nothing changed keeps them too.
    f.editor->toggleSettingsWindow();
    f.runTimer (600.0);
    pressAndRun (f, TanvoEditorTestAccess::getSettingsWindow (*f.editor)->okButton);
    f.runTimer (1000.0);
    EXPECT_TRUE (p.getNoiseFloor (0).learned);

    // A sample rate the user chooses is a new route: the floors are learned again.
    f.editor->toggleSettingsWindow();
    TanvoEditorTestAccess::getSettingsWindow (*f.editor)->rateBuffer.sampleRateList.setSelectedId (44100, juce::sendNotificationSync);
    pressAndRun (f, TanvoEditorTestAccess::getSettingsWindow (*f.editor)->okButton);
    f.runTimer (1000.0);
    EXPECT_FALSE (p.getNoiseFloor (0).learned);
    pressAndRun (f, TanvoEditorTestAccess::getRecButton (*f.editor));
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (f.editor->statusMessage.getText(), "LEARN NOISE FLOOR FIRST");
}

