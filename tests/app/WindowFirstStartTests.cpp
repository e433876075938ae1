// A first start in the main window on a private X display: the holder mutes every audio input,
// and LEARN and REC refuse until the user unmutes in the program's own settings window.

#include <gtest/gtest.h>

#include "app/MainWindowSteps.h"
#include "app/NativeStandaloneWindow.h"
#include "app/PluginHolderStart.h"
#include "app/StudioInterface.h"
#include "editor/EditorTestAccess.h"
#include "editor/ImageProbes.h"
#include "editor/frame/LearnHintBubble.h"
#include "editor/frame/StatusLine.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

using namespace tanvo;
using namespace tanvo::test;

namespace
{
void clickAt (TanvoAudioProcessorEditor& editor, juce::Point<float> design)
{
    const auto at = mouseEventAt (editor, design * editor.getUiScaleFactor());
    editor.mouseDown (at);
    editor.mouseUp (at);
}
} // namespace

TEST (WindowFirstStart, MutedInputRefusesLearnAndRecUntilUnmutedInSettings)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    // No settings file yet: the holder takes its default, a muted input.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("first-start", ".settings");
    SharedPropertiesFile settings (file, makeApplicationSettingsOptions());

    auto start = createPluginHolder (settings, useStudioInterfaceOnly);

    ASSERT_EQ (start.deviceError, "");
    auto* holder = start.holder.get();
    const ScopedHolder scopedHolder (holder);
    auto window = std::make_unique<NativeStandaloneWindow> ("Tanvo", juce::Colours::black, std::move (start.holder));
    window->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }, 5000));
    ASSERT_TRUE (window->isMutedInputBarVisible());

    auto* editor = window->getProductEditor();
    ASSERT_NE (editor, nullptr);
    auto& processor = dynamic_cast<TanvoAudioProcessor&> (*editor->getAudioProcessor());
    ASSERT_TRUE (processor.canLearnNoiseFloor());
    const auto learn = tanvo::editor::noiseFloorClickArea (editor->getLayout().headerDisplayTab).getCentre();

    // Hover help on, as a user turns it on with "?".
    TanvoEditorTestAccess::getHelpButton (*editor).triggerClick();
    pumpMessages (100);
    ASSERT_TRUE (editor->isHoverHelpEnabled());

    // LEARN: refused, nothing measured from the silence of the mute.
    clickAt (*editor, learn);
    EXPECT_EQ (editor->statusMessage.getText(), tanvo::editor::inputMutedMessage);
    pumpMessages (300);
    EXPECT_FALSE (processor.getNoiseFloorStatus (0).measuring);
    EXPECT_FALSE (processor.getNoiseFloor (0).learned);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*editor).startsWith (tanvo::editor::inputMutedMessage)) << TanvoEditorTestAccess::getStatusLineText (*editor);
    EXPECT_EQ (editor->getHoverHelpText (learn), tanvo::editor::inputMutedMessage);

    // REC: refused too, even with a floor a muted input would have learned.
    processor.setNoiseFloor (0, { -80.0f, true });
    editor->statusMessage = juce::String();
    TanvoEditorTestAccess::getRecButton (*editor).triggerClick();
    pumpMessages (300);
    EXPECT_FALSE (processor.isCaptureArmed());
    EXPECT_EQ (editor->statusMessage.getText(), tanvo::editor::inputMutedMessage);
    EXPECT_EQ (editor->getHoverHelpText (editor->toDesignRect (TanvoEditorTestAccess::getRecButton (*editor).getBounds()).getCentre()),
               tanvo::editor::inputMutedMessage);
    processor.setNoiseFloor (0, {});

    editor->repaint();
    pumpMessages (300);
    EXPECT_TRUE (screen.takeScreenshot ("first-start-muted-refusal", window->getBounds()).existsAsFile());

    // The bar's "Settings..." opens the program's settings window, which shows the mute.
    auto* barButton = window->getMutedInputBarSettingsButton();
    ASSERT_NE (barButton, nullptr);
    barButton->triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getSettingsWindow (*editor) != nullptr; }, 5000));
    auto* settingsWindow = TanvoEditorTestAccess::getSettingsWindow (*editor);
    EXPECT_TRUE (settingsWindow->inputsOutputs.muteInputToggle.getToggleState());
    EXPECT_TRUE ((bool) holder->getMuteInputValue().getValue()) << "opening does not lift the mute by itself";

    pumpMessages (300);
    EXPECT_TRUE (screen.takeScreenshot ("first-start-settings-muted", window->getBounds()).existsAsFile());

    // The user unmutes and presses OK: the bar goes, the choice is stored with the device state.
    ASSERT_NO_FATAL_FAILURE (unmuteAndPressOk (*window, *settingsWindow));
    EXPECT_FALSE (settings.getBoolValue (appSettingsKeys::shouldMuteInput, true));

    // The refusal ends with the mute: the status line no longer asks to unmute.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! TanvoEditorTestAccess::getStatusLineText (*editor).contains (tanvo::editor::inputMutedMessage); }, 5000))
        << TanvoEditorTestAccess::getStatusLineText (*editor);
    EXPECT_NE (editor->statusMessage.getText(), tanvo::editor::inputMutedMessage);
    EXPECT_TRUE (screenshotOfWindow (screen, *window, "first-start-unmuted").existsAsFile());

    // Now LEARN measures.
    clickAt (*editor, learn);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return (bool) processor.getNoiseFloorStatus (0).measuring; }, 5000));
    EXPECT_NE (editor->getHoverHelpText (learn), tanvo::editor::inputMutedMessage);

    // The device confirmed with OK is the user's choice and outlives the run.
    const auto confirmed = holder->deviceManager.createStateXml();
    ASSERT_NE (confirmed, nullptr);
    destroyHolderKeepingChosenDevice (settings, [&window] { window = nullptr; });
    const auto kept = settings.getXmlValue (appSettingsKeys::audioSetup);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getStringAttribute ("audioInputDeviceName"), "Interface");
    EXPECT_TRUE (kept->isEquivalentTo (confirmed.get(), false)) << kept->toString();
    file.deleteFile();
}
