// Pictures of the REC button's states and of the take-review buttons, offscreen at 100 % and
// 200 % (whole editor and the header's left column), and in a real window under Xvfb.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"

using tanvo::test::EditorFixture;
using tanvo::test::writeRenderPng;

namespace
{
/** Five takes of a 3 x 3 matrix, paused outside review at the next cell. */
void recPaused (EditorFixture& f)
{
    tanvo::test::addDrumTakes (*f.processor, 3, 3, 5, 1, 0.1f, 0.05f);
    f.runTimer (16.0);
    f.processor->captureArmed = true;
    f.editor->requestRecordingPause();
    f.processor->captureArmed = false;
    f.runTimer (16.0);
}

/** A Punch run armed on a full matrix. */
void recArmed (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 4, 4, 1);
    f.processor->captureArmed = true;
    f.runTimer (16.0);
}

void recReady (EditorFixture&) {}

/** Armed on a 12 x 12 matrix (the longest status line), after a hit came while a take was still running. */
void recHitIgnored (EditorFixture& f)
{
    f.processor->setMatrixSize (12, 12);
    f.processor->captureArmed = true;
    f.runTimer (16.0);
    ++f.processor->ignoredHitCount;
    f.runTimer (16.0);
}

void recFinished (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 4, 4, 1);
    f.runTimer (16.0);
}

void recPlaying (EditorFixture& f)
{
    recFinished (f);
    f.editor->onMainAction();
}

/** A partial record range: the red dot with its brackets eased in. */
void recRange (EditorFixture& f)
{
    recFinished (f);
    f.processor->setClampRange (1, 3, 0, 4);
    f.runTimer (600.0);
}

/** Five takes under review, paused, the newest selected: CONTINUE, RETAKE ... STOP. */
void reviewPaused (EditorFixture& f)
{
    tanvo::test::learnAllFloors (*f.processor);
    tanvo::test::addDrumTakes (*f.processor, 3, 3, 5, 2, 0.1f, 0.05f);
    f.processor->review = true;
    f.processor->lastRecording = 5;
    f.editor->refreshTakeReview();
    f.runTimer (16.0);
}

/** The review capturing its next take: PAUSE in orange. */
void reviewRecording (EditorFixture& f)
{
    reviewPaused (f);
    f.processor->captureArmed = true;
    f.processor->hitInProgress = true;
    f.processor->recordingColumn = 1;
    f.processor->recordingRow = 2;
    f.runTimer (16.0);
}

/** A full matrix under review with FROM HERE chosen: ACCEPT & DISTRIBUTE and the buttons below it. */
void reviewReady (EditorFixture& f)
{
    tanvo::test::learnAllFloors (*f.processor);
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 2);
    f.processor->review = true;
    f.processor->lastRecording = 9;
    f.editor->handleReviewButton (2);
    f.editor->refreshTakeReview();
    f.runTimer (16.0);
}

/** A full 12 x 12 matrix under review with 33 takes a dropout touched (the longest review status line). */
void reviewDropouts (EditorFixture& f)
{
    tanvo::test::learnAllFloors (*f.processor);
    tanvo::test::fillDrumMatrix (*f.processor, 12, 12, 2);

    {
        const std::lock_guard<std::mutex> guard (f.processor->libraryLock);

        for (size_t i = 0; i < f.processor->samples.size(); ++i)
            f.processor->samples[i].touchedByDropout = i % 4 != 3 && i < 44;
    }

    f.processor->touchLibraryRevision();
    f.processor->review = true;
    f.processor->lastRecording = 144;
    f.editor->refreshTakeReview();
    f.runTimer (16.0);
}

struct State
{
    const char* name;
    std::function<void (EditorFixture&)> prepare;
};

const State states[] {
    { "rec-ready", recReady },
    { "rec-armed", recArmed },
    { "rec-paused", recPaused },
    { "rec-finished", recFinished },
    { "rec-playing", recPlaying },
    { "rec-range", recRange },
    { "review-paused", reviewPaused },
    { "review-recording", reviewRecording },
    { "review-ready", reviewReady },
    { "rec-hit-ignored", recHitIgnored },
    { "review-dropouts", reviewDropouts },
};

/** The header's left column: value boxes, REC, PLAYBACK, RESET and the review buttons' places. */
juce::Rectangle<int> leftColumn (const tanvo::editor::EditorLayout& layout)
{
    return layout.retriggerBox.getUnion (layout.clearButton).getUnion (layout.roundRobinBox.translated (77, 33)).expanded (6);
}
} // namespace

TEST (LiveRecordingRenders, RecButtonAndReviewButtonsAtOneAndTwoHundredPercent)
{
    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());

    for (const auto preset : { 0, 2 })
    {
        for (const auto& state : states)
        {
            const auto name = juce::String ("live-") + state.name + (preset == 0 ? "" : "-200");
            SCOPED_TRACE (name);
            EditorFixture f (true, preset);
            f.runTimer (16.0);
            state.prepare (f);
            f.editor->refreshControlStates();

            const auto image = f.snapshot();
            ASSERT_TRUE (writeRenderPng (image, name));
            ASSERT_TRUE (writeRenderPng (image.getClippedImage (f.editor->scaleToUi (leftColumn (f.editor->getLayout()))), name + "-column"));

            // The REC button's face is painted wherever the button shows.
            const auto& rec = TanvoEditorTestAccess::getRecButton (*f.editor);

            if (rec.isVisible())
            {
                const auto icon = rec.getBounds().withSizeKeepingCentre (rec.getHeight() / 2, rec.getHeight() / 2);
                int brightest = 0;

                for (int y = icon.getY(); y < icon.getBottom(); ++y)
                    for (int x = icon.getX(); x < icon.getRight(); ++x)
                        brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getRed(), (int) image.getPixelAt (x, y).getGreen());

                EXPECT_GT (brightest, 30) << "an icon in the middle, dimmed or not";
            }
        }
    }
}

TEST (LiveRecordingWindow, RecordingAndReviewWithTakes)
{
    static tanvo::test::XvfbSession screen ({ 1600, 1300 });
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for its display before the test";

    const std::pair<const char*, std::function<void (EditorFixture&)>> shots[] { { "live-recording-window", reviewRecording },
                                                                                 { "live-review-window", reviewReady },
                                                                                 { "live-review-dropouts-window", reviewDropouts } };

    for (const auto& [name, prepare] : shots)
    {
        EditorFixture f (true, 0);
        f.runTimer (16.0);
        prepare (f);
        f.editor->refreshControlStates();

        EXPECT_TRUE (tanvo::test::screenshotEditorWindow (screen, *f.editor, juce::String ("Tanvo ") + name, name).existsAsFile());
    }
}
