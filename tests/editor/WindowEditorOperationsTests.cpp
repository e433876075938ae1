// The editor's operations in a real window on a private X display: the lead-stem menu, the
// project shortcuts typed on the keyboard, and screenshots of the import and export states.

#include "AudioSetupTestSupport.h"
#include "EditorTestAccess.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"

#include "analysis/StemsFixture.h"
#include "editor/settings/PopupMenuItems.h"
#include "support/HostWindow.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

#include <atomic>
#include <thread>

using tanvo::test::EditorFixture;
using tanvo::test::pumpMessages;
using tanvo::test::pumpMessagesUntil;
using tanvo::test::XvfbSession;

namespace
{
void collectLeadStemRows (juce::Component& c, juce::StringArray& names)
{
    if (auto* row = dynamic_cast<tanvo::editor::settings::LeadStemPopupItem*> (&c))
        names.add (row->getName());

    for (auto* child : c.getChildren())
        collectLeadStemRows (*child, names);
}

/** The desktop windows that show lead-stem rows (the open menu). */
juce::Array<juce::Component*> leadStemMenuWindows()
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        juce::StringArray names;
        collectLeadStemRows (*desktop.getComponent (i), names);

        if (! names.isEmpty())
            windows.add (desktop.getComponent (i));
    }

    return windows;
}

juce::StringArray shownLeadStemRows()
{
    juce::StringArray names;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        collectLeadStemRows (*desktop.getComponent (i), names);

    return names;
}

bool typeKeys (const juce::String& keys)
{
    juce::ChildProcess xdotool;
    return xdotool.start (juce::StringArray { "xdotool", "key", "--clearmodifiers", keys }, 0) && xdotool.waitForProcessToFinish (5000)
           && xdotool.getExitCode() == 0;
}

/** Holds an operation under its overlay until released, and shows the given stage. */
std::shared_ptr<std::atomic<bool>> holdOperation (EditorFixture& f, const juce::String& title, float fraction, const juce::String& stage)
{
    auto release = std::make_shared<std::atomic<bool>> (false);
    f.editor->startBackgroundOperation (title, [release, fraction, stage] (BackgroundOperationProgress& progress, juce::String&)
    {
        progress (fraction, stage);

        while (! release->load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return true;
    }, {}, false, nullptr);

    pumpMessagesUntil ([&] { f.runTimer (4.0); return f.editor->getProcessingOverlayState().progress > fraction - 0.01f; }, 5000);
    return release;
}
} // namespace

TEST (WindowEditorOperations, LeadStemMenuShortcutsAndOperationStates)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    EditorFixture f (true, 0, std::nullopt);
    std::vector<TanvoAudioProcessorEditor::FileChooserRequest> requests;
    TanvoEditorTestAccess::setFileChooserLauncher (*f.editor, [&requests] (const TanvoAudioProcessorEditor::FileChooserRequest& request,
                                                   std::function<void (juce::String)>)
    {
        requests.push_back (request);
    });

    tanvo::test::HostWindow window (*f.editor, "Tanvo ops");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));
    const auto shown = screen.waitForWindow ("Tanvo ops", 10000);
    ASSERT_TRUE (shown.has_value());
    pumpMessages (300);

    // A menu opened before the window has the focus takes itself down at once, and typed keys
    // go elsewhere.
    const auto focusWindow = [&] { return tanvo::test::focusWindowOf (screen, *f.editor); };

    // Three stems: the menu lists them by name, without their folders and extensions, one in
    // another script. A menu opened before the window has the focus is taken down at once.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lead-stems");
    folder.createDirectory();
    juce::Array<juce::File> stems;

    const auto drumTop = juce::String::fromUTF8 ("\xe9\xbc\x93_\xe4\xb8\x8a"); // 鼓_上

    for (const auto& name : { juce::String ("Snare Top.wav"), juce::String ("Snare Bottom.in.flac"), drumTop + ".wav" })
        stems.add (folder.getChildFile (name));

    ASSERT_TRUE (focusWindow()) << "the window got the focus";
    f.editor->showLeadStemMenu (stems);
    ASSERT_TRUE (pumpMessagesUntil ([] { return shownLeadStemRows().size() == 3; }, 5000));
    EXPECT_EQ (shownLeadStemRows(), (juce::StringArray { "Snare Top", "Snare Bottom.in", drumTop }));
    pumpMessages (500);

    // The window manager stacks its own window frame over the menu's window when the main window
    // takes the focus, so the menu, though open, would not be in the picture: raise it first. On a
    // busy machine a focus change may take the menu down meanwhile; then it is opened again.
    bool pictured = false;

    for (int attempt = 0; attempt < 3 && ! pictured; ++attempt)
    {
        if (shownLeadStemRows().size() != 3)
        {
            focusWindow();
            f.editor->showLeadStemMenu (stems);
            pumpMessagesUntil ([] { return shownLeadStemRows().size() == 3; }, 5000);
            pumpMessages (300);
        }

        for (auto* menuWindow : leadStemMenuWindows())
            menuWindow->toFront (false);

        pumpMessages (300);

        if (shownLeadStemRows().size() == 3)   // the menu may reach past the window: the whole screen
            pictured = screen.takeScreenshot ("editor-lead-stem-menu").existsAsFile() && shownLeadStemRows().size() == 3;
    }

    EXPECT_TRUE (pictured) << "the menu stayed open for the picture";
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (300);
    folder.deleteRecursively();

    // The project shortcuts, typed on the keyboard once the window has the X focus back from the menu.
    const auto type = [&] (const juce::String& keys, size_t expectedRequests)
    {
        for (int attempt = 0; attempt < 3 && requests.size() < expectedRequests; ++attempt)
        {
            focusWindow();
            EXPECT_TRUE (typeKeys (keys));
            // Typing again before a slow key arrives would ask twice.
            pumpMessagesUntil ([&] { return requests.size() >= expectedRequests; }, 15000);
        }

        return requests.size() == expectedRequests;
    };

    ASSERT_TRUE (type ("ctrl+s", 1));
    EXPECT_EQ (requests[0].title, "Save Tanvo project");
    ASSERT_TRUE (type ("ctrl+o", 2));
    EXPECT_EQ (requests[1].title, "Open Tanvo project");

    // The overlay of a stems analysis and of an export, as the user sees them.
    for (const auto& [title, stage, name] : { std::make_tuple ("ANALYZING FILES", "DETECTING HITS", "editor-import-analysing"),
                                              std::make_tuple ("EXPORTING AUDIO", "EXPORTING ACTIVE SLOTS", "editor-export-running") })
    {
        auto release = holdOperation (f, title, 0.4f, stage);
        pumpMessages (200);
        TanvoEditorTestAccess::getProcessingOverlay (*f.editor).repaint();
        pumpMessages (200);
        EXPECT_TRUE (screen.takeScreenshot (name, shown->requestedBounds()).existsAsFile());
        release->store (true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { f.runTimer (8.0); return ! f.editor->isOperationRunning(); }, 30000));
    }

    // The review of an analysed stem.
    {
        const auto performance = tanvo::test::Performance::layered (3, 2);
        tanvo::test::ScratchFolder stemFolder;
        const auto stem = stemFolder.file ("Snare.wav");
        ASSERT_TRUE (tanvo::test::writeStem (stem, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate));
        f.editor->startImportAnalysis ({ stem }, 0);
        ASSERT_TRUE (pumpMessagesUntil ([&] { f.runTimer (8.0); return ! f.editor->isOperationRunning(); }, 20000));
        ASSERT_NE (TanvoEditorTestAccess::getImportAnalysis (*f.editor), nullptr);
        pumpMessages (300);
        EXPECT_EQ (TanvoEditorTestAccess::getImportAnalysis (*f.editor)->getBounds(), f.editor->getLocalBounds());
        EXPECT_TRUE (screen.takeScreenshot ("editor-import-review", shown->requestedBounds()).existsAsFile());
        f.editor->closeImportAnalysis();
    }
}

// While a dialog is open only its own keys act: the project shortcuts do nothing behind it (no
// chooser, no new project, no prompt of their own), and Escape leaves it as its CANCEL (or the
// button that closes it) does, the project behind it unchanged.
TEST (WindowEditorOperations, BehindADialogTheShortcutsRestAndEscapeCancelsIt)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    // The settings window works on this device.
    tanvo::test::StudioRig rig;
    rig.inputMuted = false;
    const tanvo::editor::settings::ScopedAudioSetupContext scopedRig { rig.context };

    EditorFixture f (true);
    auto& e = *f.editor;
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 2);
    e.syncAfterSettingsApplied();
    e.cyclePlaybackOrder(); // a change: a new project would first ask to save it
    ASSERT_TRUE (e.hasUnsavedChanges());

    std::vector<TanvoAudioProcessorEditor::FileChooserRequest> requests;
    TanvoEditorTestAccess::setFileChooserLauncher (e, [&] (const TanvoAudioProcessorEditor::FileChooserRequest& request,
                                                           std::function<void (juce::String)>) { requests.push_back (request); });

    tanvo::test::HostWindow window (e, "Tanvo dialog keys");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }, 5000));
    ASSERT_TRUE (screen.waitForWindow ("Tanvo dialog keys", 10000).has_value());
    ASSERT_TRUE (tanvo::test::focusWindowOf (screen, e));

    const struct
    {
        const char* name;
        std::function<void()> open;
        std::function<bool()> shown;
    } dialogs[] {
        { "EXPORT SETTINGS", [&] { e.showExportSettings(); }, [&] { return TanvoEditorTestAccess::getExportSettingsDialog (e) != nullptr; } },
        { "UNSAVED PROJECT", [&] { e.newProject(); },
          [&] { auto* prompt = TanvoEditorTestAccess::getProjectPrompt (e); return prompt != nullptr && prompt->getTitle() == "UNSAVED PROJECT"; } },
        { "PRESET FALLBACK", [&] { e.showPresetFallbackDialog ({ "Interface \"Studio\" is not available." }); },
          [&] { return TanvoEditorTestAccess::getPresetFallbackDialog (e) != nullptr; } },
        { "RESET", [&] { e.showResetDialog(); }, [&] { return TanvoEditorTestAccess::getResetDialog (e) != nullptr; } },
        { "preset name", [&] { e.showTextInputDialog ("PRESET NAME", "Name?", "Kit", nullptr, [&] { e.closeTextInputDialog(); }); },
          [&] { return TanvoEditorTestAccess::getTextInputDialog (e) != nullptr; } },
        { "SETTINGS", [&] { e.toggleSettingsWindow(); }, [&] { return TanvoEditorTestAccess::getSettingsWindow (e) != nullptr; } },
        { "ABOUT", [&] { e.openAboutOverlay(); }, [&] { return TanvoEditorTestAccess::getAboutOverlay (e).isOpen(); } },
    };

    for (const auto& dialog : dialogs)
    {
        SCOPED_TRACE (dialog.name);
        dialog.open();
        ASSERT_TRUE (pumpMessagesUntil (dialog.shown, 5000));

        for (const auto letter : { 'n', 's', 'o' })
        {
            tanvo::test::pressKey (e, juce::KeyPress (letter, juce::ModifierKeys::ctrlModifier, 0));
            f.runTimer (40.0);
        }

        tanvo::test::pressKey (e, juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0));
        f.runTimer (40.0);
        EXPECT_TRUE (requests.empty()) << requests.size() << " choosers, the first " << requests.front().title;
        EXPECT_TRUE (dialog.shown()) << "the dialog stays";
        EXPECT_TRUE (f.processor->hasRecordedSamples()) << "the project stays";

        tanvo::test::pressKey (e, juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_TRUE (pumpMessagesUntil ([&] { f.runTimer (8.0); return ! dialog.shown(); }, 5000)) << "Escape closes it";
        EXPECT_EQ (e.getFrontDialog(), nullptr);
        EXPECT_TRUE (f.processor->hasRecordedSamples());
        EXPECT_TRUE (e.hasUnsavedChanges());
    }

    // With no dialog open the shortcuts act again.
    tanvo::test::pressKey (e, juce::KeyPress ('o', juce::ModifierKeys::ctrlModifier, 0));
    ASSERT_TRUE (pumpMessagesUntil ([&] { f.runTimer (8.0); return ! requests.empty(); }, 5000));
    EXPECT_EQ (requests.front().title, "Open Tanvo project");
}
