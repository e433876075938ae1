// The file-name token editor and the export settings dialog in a real window on a private X
// display: a chip dragged into the pattern with the pointer, and screenshots of both.

#include "AudioSetupTestSupport.h"
#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "editor/frame/UiSettings.h"
#include "support/MessagePump.h"

#include <algorithm>

using tanvo::test::EditorFixture;
using tanvo::test::StudioRig;

// Drags a chip of the file-name token editor into the pattern with a real pointer, checks the
// naming template saved by the drop, then pictures the export settings dialog. Xdotool moves and
// presses the pointer on the private display while the test pumps messages, so the editor gets the
// drag as window events. The starting template is stored before the editor exists, and the
// settings window must have closed before the export dialog is opened.
TEST (WindowExportNaming, ChipDraggedWithThePointerAndTheExportDialog)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    const auto xdotool = juce::File ("/usr/bin/xdotool");

    if (! xdotool.existsAsFile())
        GTEST_SKIP() << "xdotool is not installed";

    const auto pointer = [&] (const juce::StringArray& arguments)
    {
        tanvo::test::TestProcess run (xdotool, arguments, screen.environment(),
                                      juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("xdotool.log"));
        // A run that gives no exit code in time counts as -1 and so fails like any other non-zero
        // exit, with the tool's output in the message.
        const auto exit = run.waitForExit (tanvo::test::toolPatience);
        EXPECT_EQ (exit.value_or (-1), 0) << run.readOutput();
        // Lets the editor handle this pointer event before the next command is sent; otherwise
        // presses and moves could pile up unseen.
        tanvo::test::pumpMessages (120);
    };

    tanvo::editor::saveExportNaming ("{instrument}_{slot_name}_{rr:02}", {});
    StudioRig rig;
    // Declared before the fixture, so the rig's context is still in place while the editor is
    // destroyed.
    tanvo::editor::settings::ScopedAudioSetupContext scoped (rig.context);
    EditorFixture f (true, 0);
    f.runTimer (16.0);

    const juce::String title ("Tanvo export naming");
    tanvo::test::EditorWindow window (*f.editor, title);
    const auto info = window.waitUntilShown (screen);
    ASSERT_TRUE (info.has_value());

    f.editor->openSettingsWindow();
    auto* settings = TanvoEditorTestAccess::getSettingsWindow (*f.editor);
    ASSERT_NE (settings, nullptr);
    auto& tokens = *settings->tokenEditor;
    tanvo::test::pumpMessages (300);

    // The V01 chip, pressed and carried over the separator before RR01.
    const auto chips = tokens.getAvailableChipList();
    const auto chip = (int) std::distance (chips.begin(), std::find_if (chips.begin(), chips.end(),
                                                                        [] (const tanvo::editor::settings::NamingPart& c) { return c.raw == "{velocity:02}"; }));
    // When no chip matches, the search gives the list's size, which must not be used as an index
    // into the chip bounds.
    ASSERT_LT (chip, (int) chips.size());
    const auto from = tokens.localPointToGlobal (tokens.getChipBounds()[(size_t) chip].getCentre().toInt());
    // The template's parts are instrument, separator, slot name, separator, rr, so target 3 is the
    // second separator. Two pixels inside its left edge means a drop before it, which is why the
    // saved template has the velocity directly after the slot name.
    const auto separator = tokens.getPartTargets()[3];
    const auto to = tokens.localPointToGlobal (juce::Point<int> ((int) separator.getX() + 2, (int) separator.getCentreY()));

    pointer ({ "mousemove", "--sync", juce::String (from.x), juce::String (from.y) });
    pointer ({ "mousedown", "1" });

    for (int step = 1; step <= 6; ++step)
    {
        // Multiplying before dividing makes the last step land exactly on the target: over 100
        // pixels step 6 gives 100, while dividing first would stop at 96.
        const auto p = from + (to - from) * step / 6;
        pointer ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y) });
    }

    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return tokens.getDropIndex() == 3; }, 5000));
    tanvo::test::pumpMessages (300);
    EXPECT_TRUE (screen.takeScreenshot ("token-editor-drag", info->requestedBounds()).existsAsFile());

    pointer ({ "mouseup", "1" });
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return ! tokens.isDragInProgress(); }, 5000));
    EXPECT_EQ (tanvo::editor::loadExportNamingTemplate(), "{instrument}_{slot_name}{velocity:02}_{rr:02}");
    EXPECT_TRUE (tanvo::editor::loadExportNamingLayout().contains ("{velocity:02}"));
    tanvo::test::pumpMessages (400);
    EXPECT_TRUE (screen.takeScreenshot ("token-editor-dropped", info->requestedBounds()).existsAsFile());

    // If the settings do not accept OK, the window is toggled shut instead, so the export dialog
    // is not opened over it.
    if (! settings->confirmOk())
        f.editor->toggleSettingsWindow();

    tanvo::test::pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getSettingsWindow (*f.editor) == nullptr; }, 5000);

    f.editor->showExportSettings();
    ASSERT_NE (TanvoEditorTestAccess::getExportSettingsDialog (*f.editor), nullptr);
    tanvo::test::pumpMessages (400);
    EXPECT_TRUE (screen.takeScreenshot ("export-dialog", info->requestedBounds()).existsAsFile());
}
