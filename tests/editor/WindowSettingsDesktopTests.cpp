// The settings window and the UI scale on a real screen: the player-instrument key that a QVI
// export then uses, screenshots of the window at 100 % and 200 %, and the scale menu of a
// maximised window.

#include "AudioSetupTestSupport.h"
#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"

#include "editor/frame/PollTimerDuties.h"
#include "editor/frame/StatusLine.h"
#include "export/PlayerInstrumentWriter.h"
#include "processor/SyntheticMatrix.h"
#include "analysis/StemsFixture.h"
#include "support/ScratchFolder.h"
#include "support/XvfbSession.h"

#include <sys/stat.h>

using tanvo::test::EditorFixture;
using tanvo::test::StudioRig;

namespace
{
void pressAndRun (EditorFixture& f, juce::Button& button)
{
    button.triggerClick();
    f.runTimer (40.0);
}

/** A rig whose input is not muted, installed for the editor as the running program's holder. */
struct UnmutedRig
{
    UnmutedRig()
    {
        rig.inputMuted = false;
        rig.context.getInputMuted = [this] { return rig.inputMuted; };
    }

    StudioRig rig;
    tanvo::editor::settings::ScopedAudioSetupContext scoped { rig.context };
};

int fileMode (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}
} // namespace

TEST (WindowSettingsKey, PlayerKeyEnteredInSettingsLetsTheQviExportRun)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    tanvo::getUiSettingsFile().deleteFile();
    tanvo::test::ScratchFolder scratch;
    UnmutedRig setup;

    // The window at both scales, with the rows this change added, for a look.
    for (const auto preset : { 0, 2 })
    {
        EditorFixture shown (true, preset);
        tanvo::test::EditorWindow window (*shown.editor, "Tanvo Settings " + juce::String (preset));
        const auto info = window.waitUntilShown (screen);
        ASSERT_TRUE (info.has_value());
        shown.editor->toggleSettingsWindow();
        TanvoEditorTestAccess::getSettingsWindow (*shown.editor)->playerKey.field.setText ("0123", false);
        shown.runTimer (40.0);
        tanvo::test::pumpMessages (500);
        EXPECT_TRUE (screen.takeScreenshot (preset == 0 ? "settings-window-100" : "settings-window-200", info->requestedBounds()).existsAsFile());
        TanvoEditorTestAccess::getSettingsWindow (*shown.editor)->cancel();
        shown.runTimer (40.0);
    }

    EditorFixture f (true);
    tanvo::test::fillMatrix (*f.processor, { { -30.0f, -29.0f }, { -20.0f, -19.0f } });
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&] (const TanvoAudioProcessorEditor::FileChooserRequest&, std::function<void (juce::String)> callback)
                                      { callback (scratch.file ("Snare Kit").getFullPathName()); });
    TanvoAudioProcessor::ExportSettings qvi;
    qvi.exportFormat = 2;

    // Without a key: refused, and the refusal says where the key goes.
    f.editor->chooseExportDestination (qvi);
    ASSERT_TRUE (f.runUntilIdle());
    EXPECT_EQ (f.editor->statusMessage.getText(), tanvo::editor::playerKeyMissingMessage);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith (tanvo::editor::playerKeyMissingMessage)) << TanvoEditorTestAccess::getStatusLineText (*f.editor);
    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, true, "*.qvi").size(), 0);

    // The key typed into SETTINGS: a mistyped one is refused, the right one stored privately.
    f.editor->toggleSettingsWindow();
    auto* settings = TanvoEditorTestAccess::getSettingsWindow (*f.editor);
    ASSERT_NE (settings, nullptr);
    settings->playerKey.field.grabKeyboardFocus();
    settings->playerKey.field.setText ("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEF", false);
    settings->playerKey.field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    f.runTimer (40.0);
    EXPECT_EQ (settings->playerKey.status.getText(), "KEY NEEDS 64 HEX DIGITS");
    EXPECT_FALSE (morvel::qvi::hasQviWrappingKey());

    settings->playerKey.field.setText ("00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF", false);
    settings->playerKey.field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    f.runTimer (40.0);
    EXPECT_EQ (settings->playerKey.status.getText(), "PLAYER KEY SET");
    EXPECT_TRUE (settings->playerKey.field.isEmpty());
    EXPECT_EQ (fileMode (tanvo::getUiSettingsFile()), 0600);
    pressAndRun (f, settings->okButton);

    // The export now writes the instrument.
    f.editor->chooseExportDestination (qvi);
    ASSERT_TRUE (f.runUntilIdle());
    EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, true, "*.qvi").size(), 1) << f.editor->statusMessage.getText();
    tanvo::getUiSettingsFile().deleteFile();
}

TEST (WindowUiScale, AMaximisedWindowOffersTheScalesThatFitTheScreen)
{
    // 1600 x 1300: 200 % (1400 x 1146) fits with the window's frame. matchbox gives the window
    // the whole screen, far more than the editor at 100 %.
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    EditorFixture f (true, 0, std::nullopt);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo Scale Test");
    ASSERT_TRUE (window.waitUntilShown (screen).has_value());
    auto* top = f.editor->getTopLevelComponent();
    const auto maximised = [top] { return top->getWidth() > 1400; };

    // On a busy machine the window manager's maximise may come late: do what it does.
    if (! tanvo::test::pumpMessagesUntil (maximised, 5000))
        top->setBounds (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil (maximised, 5000)) << "the window is maximised";

    const auto menu = f.editor->buildUiScaleMenu();
    juce::StringArray enabled;

    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        if (item.getItem().isEnabled)
            enabled.add (item.getItem().text);

    EXPECT_EQ (enabled, juce::StringArray ({ "100%", "150%", "200%" }));

    // The menu on screen, as the UI-scale button shows it.
    f.editor->showUiScaleMenu();
    tanvo::test::pumpMessages (500);
    EXPECT_TRUE (screen.takeScreenshot ("ui-scale-menu-maximised").existsAsFile());
    juce::PopupMenu::dismissAllActiveMenus();
    tanvo::test::pumpMessages (200);

    // Choosing 200 % keeps it: the poll's fit check does not take it back.
    f.editor->applyUiScale (2, true);
    f.runTimer (600.0);
    EXPECT_EQ (TanvoEditorTestAccess::getUiScalePreset (*f.editor), 2);
    EXPECT_EQ (f.editor->getWidth(), 1400);
}

// The UI scale is the user's, not the project's: 150 % chosen from the scale menu (keys in the
// open menu) leaves a saved project without the unsaved mark, and a quit would not ask to save it.
TEST (WindowUiScale, AScaleChosenFromTheMenuLeavesTheProjectUnchanged)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    const auto folder = tanvo::test::makeScratchFolder ("scale-unchanged");
    const auto project = folder.getChildFile ("kit.tanvo");
    EditorFixture f (true, 0, std::nullopt);
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
    f.editor->syncAfterSettingsApplied();
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [project] (const TanvoAudioProcessorEditor::FileChooserRequest&,
                                                                         std::function<void (juce::String)> callback) {
        juce::MessageManager::callAsync ([callback, project] { callback (project.getFullPathName()); });
    });

    tanvo::test::EditorWindow window (*f.editor, "Tanvo scale and project");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, *f.editor)) << "the window got the focus";
    auto& e = *f.editor;

    // The caption as the poll writes it, at its check of every 240th slow pass of 4 ms ticks.
    const auto caption = [&] {
        f.runTimer (4.0 * tanvo::editor::ticksPerSlowPass * 240);
        return TanvoEditorTestAccess::getProjectButton (e).getButtonText();
    };

    tanvo::test::pressKey (e, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_TRUE (f.runTimerUntil ([&] { return e.statusMessage.getText() == "PROJECT SAVED"; }));
    const auto saved = caption();
    ASSERT_FALSE (saved.contains ("*")) << saved;

    e.showUiScaleMenu();
    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return modal.getNumModalComponents() > 0 && modal.getModalComponent (0)->isShowing(); }));
    tanvo::test::pressKey (e, juce::KeyPress (juce::KeyPress::downKey));
    tanvo::test::pressKey (e, juce::KeyPress (juce::KeyPress::downKey));
    tanvo::test::pressKey (e, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (f.runTimerUntil ([&] { return TanvoEditorTestAccess::getUiScalePreset (e) == 1; })) << "150 % was chosen";

    EXPECT_FALSE (e.hasUnsavedChanges());
    const auto scaled = caption();
    EXPECT_FALSE (scaled.contains ("*")) << scaled;
    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
    EXPECT_TRUE (tanvo::test::writeRenderPng (f.snapshot(), "ui-scale-150-saved-project"));

    // A change of the project is still marked.
    e.cyclePlaybackOrder();
    EXPECT_TRUE (e.hasUnsavedChanges());
    const auto changed = caption();
    EXPECT_TRUE (changed.contains ("*")) << changed;

    folder.deleteRecursively();
}
