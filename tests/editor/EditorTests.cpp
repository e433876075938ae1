/*
 * Exercises the plug-in editor by building an EditorFixture in each test, calling editor actions
 * or setting processor state directly, then reading back texts, bounds and processor fields. The
 * fixture stops the editor's poll timer and replaces its clock, so the editor's time moves only
 * when a test runs ticks through the fixture. Background operations still use real threads, so
 * waiting for one mixes ticks with real time. The UI scale lives in a settings file that outlasts
 * a fixture; each fixture writes or removes that entry before it builds its editor, so a value
 * meant to carry over has to be passed on.
 */
#include "EditorTestSupport.h"

#include "editor/frame/PollTimerDuties.h"
#include "processor/SyntheticMatrix.h"
#include "support/XvfbSession.h"

#include <thread>

using tanvo::test::EditorFixture;

namespace
{
/** A complete 5 x 5 live matrix, no noise floor learned. */
void fillCompleteMatrix (TanvoAudioProcessor& p)
{
    // Five rows of five values, each row starting 5 above the one before: row 0 runs from -40 to
    // -36, row 4 from -20 to -16. No two of the 25 values are equal.
    std::vector<std::vector<float>> levels;

    for (int c = 0; c < 5; ++c)
        levels.push_back ({ -40.0f + 5.0f * (float) c, -39.0f + 5.0f * (float) c, -38.0f + 5.0f * (float) c,
                            -37.0f + 5.0f * (float) c, -36.0f + 5.0f * (float) c });

    tanvo::test::fillMatrix (p, levels);
}
} // namespace

TEST (Editor, BuildsItsHeaderForTheWrapper)
{
    {
        // No scale is passed, so the fixture removes any stored one and the editor opens at its
        // unscaled size, 700 x 573.
        EditorFixture plugin;
        auto& e = *plugin.editor;
        EXPECT_EQ (e.getWidth(), 700);
        EXPECT_EQ (e.getHeight(), 573);
        EXPECT_TRUE (TanvoEditorTestAccess::getRecButton (e).isVisible());
        EXPECT_FALSE (TanvoEditorTestAccess::getSourceSelector (e).isVisible());
        EXPECT_FALSE (TanvoEditorTestAccess::getProcessingOverlay (e).isVisible());
        EXPECT_EQ (TanvoEditorTestAccess::getStatusLineText (e), "READY   0 / 25   IN -60.0 dBFS");
    }

    EditorFixture standalone (true);
    auto& e = *standalone.editor;
    EXPECT_TRUE (TanvoEditorTestAccess::getSourceSelector (e).isVisible());
    EXPECT_EQ (TanvoEditorTestAccess::getSourceSelector (e).getBounds(), juce::Rectangle<int> (483, 14, 200, 27));

    juce::StringArray visibleTexts;
    // Only direct children that are visible text buttons count, so a button that exists but is
    // hidden for this wrapper would fail the check below.
    for (auto* child : e.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
            visibleTexts.add (button->getButtonText());

    // The project button names the project: an untitled one at first.
    for (const auto& text : { juce::String ("RESET"), juce::String ("SLOTS 1-5"), juce::String ("SLOTS 6-10"),
                             juce::String::fromUTF8 ("Untitled \xe2\x96\xbe"), juce::String ("EXPORT"), juce::String ("LIVE"),
                             juce::String ("INSTR"), juce::String ("?") })
        EXPECT_TRUE (visibleTexts.contains (text)) << text;
}

TEST (Editor, StartsAtTheStoredScaleAndKeepsItOnASmallerDisplay)
{
    // Preset 1 is 150 %, so the width is 700 x 1.5 = 1050. Presets 0 and 2 are 100 % and 200 %.
    EditorFixture stored (false, 1);
    EXPECT_EQ (TanvoEditorTestAccess::getUiScalePreset (*stored.editor), 1);
    EXPECT_EQ (stored.editor->getWidth(), 1050);
    EXPECT_EQ (stored.processor->uiScalePreset, 1);
    EXPECT_EQ (TanvoEditorTestAccess::getSourceSelector (*stored.editor).getBounds().getWidth(), 0);   // plug-in: no selector

    stored.editor->applyUiScale (2, true);
    EXPECT_EQ (stored.editor->getHeight(), 1146);
    // The file is opened anew, which shows that the choice reached the disk and not just the
    // running editor.
    EXPECT_EQ (tanvo::openUiSettingsFile()->getIntValue ("uiScalePreset"), 2);
    EXPECT_EQ (TanvoEditorTestAccess::getRecButton (*stored.editor).getBounds(), juce::Rectangle<int> (168, 568, 146, 58));

    // A display too small for the stored 200 %: this start shows 150 %, which fits, and the
    // choice stays stored, also when the display then shrinks under the running editor.
    tanvo::editor::DisplayRoom room;
    room.known = true;
    room.userWidth = 1280;
    room.userHeight = 1000;
    const auto storedNow = [] { return tanvo::openUiSettingsFile()->getIntValue ("uiScalePreset", -1); };

    {
        // 200 % needs 1400 x 1146 and exceeds 1280 x 1000; 150 % needs 1050 x 860 and fits. The
        // editor therefore shows preset 1 while the processor and the file still hold 2.
        EditorFixture small (false, 2, room);
        EXPECT_EQ (TanvoEditorTestAccess::getUiScalePreset (*small.editor), 1);
        EXPECT_EQ (small.editor->getWidth(), 1050);
        EXPECT_EQ (small.processor->uiScalePreset, 2);
        EXPECT_EQ (storedNow(), 2);
        EXPECT_FALSE (small.editor->uiScaleFitsDisplay (2));

        room.userWidth = 1024;
        room.userHeight = 768;
        // Declared after the fixture, so it is destroyed first and the nested display rooms unwind
        // in reverse order.
        const tanvo::editor::ScopedDisplayRoom smaller (room);
        // The running editor notices the smaller room only from its poll, so ticks are needed. At
        // 1024 x 768 even the 1050 of 150 % is too wide, which leaves preset 0.
        ASSERT_TRUE (small.runTimerUntil ([&] { return TanvoEditorTestAccess::getUiScalePreset (*small.editor) == 0; }));
        EXPECT_EQ (small.editor->getWidth(), 700);
        EXPECT_EQ (storedNow(), 2);
    }

    // Back on a large display the next start opens at the stored choice.
    EditorFixture large (false, storedNow());
    // The stored value was read before this fixture was built and handed to it. Without that
    // argument the constructor would have removed the entry and the editor would open at 100 %.
    EXPECT_EQ (TanvoEditorTestAccess::getUiScalePreset (*large.editor), 2);
    EXPECT_EQ (large.editor->getWidth(), 1400);
}

TEST (Editor, RecOnACompleteMatrixPlaysItWithoutAskingForANoiseFloor)
{
    EditorFixture f;
    fillCompleteMatrix (*f.processor);
    // The poll timer is stopped, so the controls are brought up to date with the filled matrix by
    // hand.
    f.editor->refreshControlStates();

    f.editor->onMainAction();
    EXPECT_TRUE (f.editor->isMatrixPlaybackActive());
    EXPECT_FALSE (f.processor->isCaptureArmed());
    EXPECT_NE (f.editor->statusMessage.getText(), "LEARN NOISE FLOOR FIRST");
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("PLAYBACK RAND")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);

    // The same action is a toggle here: while playback runs, a second call stops it.
    f.editor->onMainAction();
    EXPECT_FALSE (f.editor->isMatrixPlaybackActive());
    EXPECT_EQ (f.editor->statusMessage.getText(), "PLAYBACK STOPPED");
}

TEST (Editor, RecOnAnEmptyMatrixAsksForTheNoiseFloorFirst)
{
    EditorFixture f;
    f.editor->onMainAction();
    EXPECT_FALSE (f.processor->isCaptureArmed());
    EXPECT_EQ (f.editor->statusMessage.getText(), "LEARN NOISE FLOOR FIRST");
}

TEST (Editor, RecDuringAVirtualSamplingRunCancelsIt)
{
    EditorFixture f (true);
    // The state of a run is set directly through the mode and the flag, so no instrument has to be
    // loaded or played.
    f.processor->sourceMode = 2;
    f.processor->instrumentCaptureActive = true;

    f.editor->onMainAction();
    EXPECT_FALSE (f.processor->getVirtualInstrumentStatus().running);
    EXPECT_EQ (f.editor->statusMessage.getText(), "VIRTUAL SAMPLING CANCELLED");
}

TEST (Editor, AnOperationKeepsTheCaptureArmedOnlyWhenAskedAndAlwaysUntogglesRec)
{
    // Both values take the same path: only the armed state may differ between the two rounds,
    // while REC is untoggled in each.
    for (const auto keepArmed : { true, false })
    {
        EditorFixture f;
        f.processor->captureArmed = true;
        // Set without notification, so the button shows as pressed without its click handler
        // acting on the processor.
        TanvoEditorTestAccess::getRecButton (*f.editor).setToggleState (true, juce::dontSendNotification);
        bool completed = false;

        f.editor->startBackgroundOperation ("SAVING PROJECT", [] (BackgroundOperationProgress& progress, juce::String&)
                                            {
                                                progress (0.5f, "writing");
                                                return true;
                                            },
                                            [&] (bool ok, juce::String&) { completed = ok; }, keepArmed, nullptr);

        // Checked straight after the start, with no message or tick delivered in between:
        // disarming, untoggling and showing the overlay must all happen inside the call itself.
        EXPECT_EQ (f.processor->isCaptureArmed(), keepArmed);
        EXPECT_FALSE (TanvoEditorTestAccess::getRecButton (*f.editor).getToggleState());
        EXPECT_TRUE (TanvoEditorTestAccess::getProcessingOverlay (*f.editor).isVisible());
        EXPECT_TRUE (f.editor->isOperationRunning());

        // A second request while it runs is dropped.
        bool secondRan = false;
        f.editor->startBackgroundOperation ("EXPORTING AUDIO", [&] (BackgroundOperationProgress&, juce::String&) { secondRan = true; return true; },
                                            {}, false, nullptr);

        // Each check of the condition runs one 4 ms tick, because the completion callback is
        // reached through the poll and the message queue, not from this loop.
        ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { f.runTimer (4.0); return completed; }));
        EXPECT_FALSE (TanvoEditorTestAccess::getProcessingOverlay (*f.editor).isVisible());
        EXPECT_FALSE (f.editor->isOperationRunning());
        // Looked at only after the first operation has ended, so a second request that was started
        // alongside it would have left its mark.
        EXPECT_FALSE (secondRan);
    }
}

TEST (Editor, ClosingDuringAnOperationWaitsForItsWorker)
{
    EditorFixture f;
    // Atomic because the worker thread writes it and the test thread reads it. The worker holds it
    // by reference, so it must not outlive this test.
    std::atomic<bool> saveFinished { false };
    auto cancel = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> cancelSeen { false };

    f.editor->startBackgroundOperation ("SAVING PROJECT", [&] (BackgroundOperationProgress& progress, juce::String&)
                                        {
                                            // Long enough that the worker is still busy when the
                                            // editor is destroyed below.
                                            std::this_thread::sleep_for (std::chrono::milliseconds (150));
                                            progress (0.9f, "VERIFYING");
                                            saveFinished = true;
                                            return true;
                                        },
                                        {}, true, nullptr);
    // No cancel flag was given, so the destructor has to wait for the worker to finish by itself.
    // If it returned early, saveFinished would still be false here.
    f.editor.reset();
    EXPECT_TRUE (saveFinished.load());

    // Built without the fixture's constructor, so the poll timer has to be stopped again. The
    // processor is the same one and outlives both editors.
    f.editor = std::make_unique<TanvoAudioProcessorEditor> (*f.processor);
    f.editor->stopPollTimer();
    f.editor->startBackgroundOperation ("EXPORTING AUDIO", [&, cancel] (BackgroundOperationProgress&, juce::String&)
                                        {
                                            // Nothing in the test sets this flag. The worker ends
                                            // only because destroying the editor sets it;
                                            // otherwise the reset below would wait forever.
                                            while (! cancel->load())
                                                std::this_thread::sleep_for (std::chrono::milliseconds (1));

                                            cancelSeen = true;
                                            return false;
                                        },
                                        {}, false, cancel);
    f.editor.reset();
    EXPECT_TRUE (cancelSeen.load());
    // Delivers whatever is still queued now that both editors are gone, so a callback that relies
    // on a destroyed editor would run here and not in a later test.
    tanvo::test::dispatchPendingMessages();
}

TEST (Editor, StatusLineFollowsTheTimerAndAFreshFailureShowsOverFull)
{
    EditorFixture f;
    fillCompleteMatrix (*f.processor);
    // Four ticks of 4 ms; the status text is rebuilt by the poll, not by filling the matrix.
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("FULL   25 / 25")) << TanvoEditorTestAccess::getStatusLineText (*f.editor);

    f.editor->statusMessage = "SAVE FAILED: Pause capture before saving";
    f.runTimer (16.0);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("SAVE FAILED: Pause capture before saving   25 / 25"));

    // Together with the 16 ms above, the clock is now past the fresh period, so the failure gives
    // way to the matrix state again.
    f.runTimer (tanvo::editor::StatusMessage::freshPeriodMs);
    EXPECT_TRUE (TanvoEditorTestAccess::getStatusLineText (*f.editor).startsWith ("FULL"));
}

TEST (Editor, PlaybackOrderButtonCyclesOutsideReview)
{
    EditorFixture f;
    fillCompleteMatrix (*f.processor);
    f.editor->cyclePlaybackOrder();
    EXPECT_EQ (f.editor->getPlaybackOrderName(), "VV");
    EXPECT_EQ (f.editor->statusMessage.getText(), "PLAYBACK VV");
    // VV was the first step; two more pass one further order and arrive at RAND.
    f.editor->cyclePlaybackOrder();
    f.editor->cyclePlaybackOrder();
    EXPECT_EQ (f.editor->getPlaybackOrderName(), "RAND");
}

TEST (Editor, SourceCarouselWalksTheRing)
{
    EditorFixture f (true);
    auto& selector = TanvoEditorTestAccess::getSourceSelector (*f.editor);

    // The ring runs 0, 2, 1, export, so stepping forward does not follow the numeric order of
    // sourceMode.
    f.editor->cycleSource (1);
    EXPECT_EQ (f.processor->sourceMode.load(), 2);
    f.editor->cycleSource (1);
    EXPECT_EQ (f.processor->sourceMode.load(), 1);
    f.editor->cycleSource (1);
    // Export is a position of the selector only: the processor keeps source mode 1 while it shows.
    EXPECT_TRUE (selector.showsExport);
    EXPECT_EQ (f.processor->sourceMode.load(), 1);
    f.editor->cycleSource (-1);
    EXPECT_FALSE (selector.showsExport);
    // The step before only left export and landed on mode 1. These two go through 2 to 0.
    f.editor->cycleSource (-1);
    f.editor->cycleSource (-1);
    EXPECT_EQ (f.processor->sourceMode.load(), 0);
}

/** On a private 1100 x 900 display: 150 % (1050 x 860 plus the window frame) does not fit. The
    editor starts at 100 % and the stored 150 % stays the user's choice. */
TEST (WindowEditorUiScale, OnlyOneHundredPercentFitsAndALargerStoredScaleIsKept)
{
    // Kept for the whole process: JUCE keeps its connection to the display until the process ends.
    static tanvo::test::XvfbSession screen ({ 1100, 900 });
    TANVO_SKIP_WITHOUT_XVFB (screen);
    // Has to come before the first use of Desktop below, since JUCE stays with the display it
    // first connects to.
    screen.showThisProcess();

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    if (display == nullptr || display->userArea.getWidth() != 1100)
        GTEST_SKIP() << "this process looked for its display before the test";

    ASSERT_EQ (display->userArea.getHeight(), 900);

    // With nullopt the fixture installs no display room of its own, so the editor measures the
    // real private screen.
    EditorFixture f (false, 1, std::nullopt);
    EXPECT_EQ (TanvoEditorTestAccess::getUiScalePreset (*f.editor), 0);
    EXPECT_EQ (f.editor->getWidth(), 700);
    EXPECT_EQ (f.processor->uiScalePreset, 1);
    EXPECT_EQ (tanvo::openUiSettingsFile()->getIntValue ("uiScalePreset", -1), 1);
    // A tick is 4 ms, so this covers 120 slow passes. The checks must not replace the stored 150 %
    // with the 100 % on show.
    f.runTimer (4.0 * tanvo::editor::ticksPerSlowPass * 120); // two of the poll's fit checks
    EXPECT_EQ (tanvo::openUiSettingsFile()->getIntValue ("uiScalePreset", -1), 1);
    EXPECT_TRUE (f.editor->uiScaleFitsDisplay (0));
    EXPECT_FALSE (f.editor->uiScaleFitsDisplay (1));
    EXPECT_FALSE (f.editor->uiScaleFitsDisplay (2));

    // Asking for 200 % explicitly does not get round the limit: neither it nor 150 % fits, so the
    // editor stays at 100 %.
    f.editor->applyUiScale (2, true);
    EXPECT_EQ (TanvoEditorTestAccess::getUiScalePreset (*f.editor), 0);
}
