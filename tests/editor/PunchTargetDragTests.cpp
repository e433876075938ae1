// The Punch target dragged on the TUNER through the editor's own mouse handling, then hits fed to
// the processor as a device would feed them: each is judged against the dragged target.

#include "EditorTestSupport.h"
#include "ImageProbes.h"
#include "editor/infopanel/PunchTuner.h"
#include "processor/CaptureTestSupport.h"
#include "processor/ProcessorTestSupport.h"
#include "processor/SyntheticMatrix.h"

using tanvo::test::EditorFixture;
namespace pt = tanvo::editor::infopanel::punchtuner;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** An editor on a processor prepared for a one-input device, slot 1 on it with its floor learned. */
struct PunchSession
{
    PunchSession()
    {
        auto& p = *f.processor;
        p.setPlayConfigDetails (1, 2, rate, block);
        juce::BigInteger inputs;
        inputs.setRange (0, 1, true);
        p.buildInputChannelMap (inputs);
        tanvo::test::setSlotInputs (p, { { 0, false } });
        tanvo::test::learnAllFloors (p, -80.0f);
        p.prepareToPlay (rate, block);
    }

    juce::MouseEvent at (juce::Point<float> design) const
    {
        return tanvo::test::mouseEventAt (*f.editor, design * f.editor->getUiScaleFactor());
    }

    /** The design points of the info panel whose hover text is the given one. */
    std::vector<juce::Point<float>> pointsWithHoverText (const juce::String& text)
    {
        std::vector<juce::Point<float>> points;
        const auto panel = f.editor->getLayout().infoPanel;

        for (auto y = panel.getY(); y < panel.getBottom(); ++y)
            for (auto x = panel.getX(); x < panel.getRight(); ++x)
                if (const juce::Point<float> q ((float) x + 0.5f, (float) y + 0.5f); f.editor->getInfoPanelHelpText (q) == text)
                    points.push_back (q);

        return points;
    }

    /** One drum hit peaking at the level, then silence until the capture has ended; the editor's
        timer runs afterwards. */
    void hit (float levelDb)
    {
        juce::AudioBuffer<float> signal (1, (int) (rate * 0.8));
        signal.clear();
        tanvo::test::addBurst (signal, 0, (int) (rate * 0.05), juce::Decibels::decibelsToGain (levelDb), rate, 0.02, (unsigned) ++seed);
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            buffer.copyFrom (0, 0, signal, 0, start, n);
            f.processor->processBlock (buffer, midi);
        }

        // Finished hits are judged and stored on the capture worker.
        f.processor->waitForCapturedHits();
        f.runTimer (16.0);
    }

    float levelAt (int column, int row)
    {
        const std::lock_guard<std::mutex> guard (f.processor->libraryLock);
        const auto* take = tanvo::test::sampleAt (*f.processor, column, row);
        return take != nullptr ? tanvo::test::leadLevelDb (*take) : -200.0f;
    }

    EditorFixture f { true, 0 };
    unsigned seed = 0;
};
} // namespace

TEST (PunchTargetDrag, TheNextTakeIsJudgedAgainstTheDraggedTarget)
{
    PunchSession s;
    auto& p = *s.f.processor;
    // Whole columns 2 and 3 of four in the range: their targets can be edited.
    tanvo::test::fillMatrix (p, { { -37.0f, -36.0f, -35.0f }, { -27.0f, -26.0f, -25.0f }, { -17.0f, -16.0f, -15.0f }, { -7.0f, -6.0f, -5.0f } });
    p.setClampRange (1, 3, 0, 3);
    ASSERT_TRUE (p.startPunch (1, 0));
    s.f.runTimer (16.0);
    s.f.snapshot();   // the paint lays out the tuner's boxes
    ASSERT_TRUE (s.f.editor->isPunchInMode());

    const auto before = p.getPunchStatus();
    ASSERT_TRUE (before.editable);
    ASSERT_NEAR (before.target, -26.0f, 0.05f);

    const auto handle = s.pointsWithHoverText ("Drag to adjust TARGET. Double-click to return it to SUGGESTED.");
    const auto gauge = s.pointsWithHoverText ("Match your hit level to the target band for a consistent replacement take.");
    ASSERT_FALSE (handle.empty());
    ASSERT_FALSE (gauge.empty());
    const auto [left, right] = std::minmax_element (gauge.begin(), gauge.end(), [] (auto a, auto b) { return a.x < b.x; });
    const auto gaugeWidth = right->x - left->x + 1.0f;
    const auto bounds = pt::boundsShown (before);
    const auto dbPerUnit = pt::dbPerUnit (pt::scaleFor (bounds.low, bounds.high), gaugeWidth);

    // Press on the handle, drag right: the target follows the pointer on the frozen scale.
    const auto press = handle[handle.size() / 2];
    const auto travel = std::round (4.5f / dbPerUnit);
    s.f.editor->mouseDown (s.at (press));
    s.f.editor->mouseDrag (s.at (press.translated (travel * 0.5f, 0.0f)));
    s.f.snapshot();
    s.f.editor->mouseDrag (s.at (press.translated (travel, 0.0f)));
    s.f.editor->mouseUp (s.at (press.translated (travel, 0.0f)));

    const auto dragged = p.getPunchStatus();
    EXPECT_NEAR (dragged.target, before.target + travel * dbPerUnit, 0.02f);
    EXPECT_NEAR (dragged.maximum - dragged.minimum, before.maximum - before.minimum, 1.0e-3f);
    // The old target now lies below the corridor.
    ASSERT_LT (before.target, dragged.minimum);

    // Armed, a hit at the old target is refused as too quiet and the capture stays on V02 RR01.
    p.setCaptureArmed (true);
    ASSERT_TRUE (p.isCaptureArmed());
    s.hit (before.target);
    EXPECT_EQ (p.lastPunchVerdict.load(), 2);
    EXPECT_EQ (p.punchAcceptedCount.load(), 0);
    EXPECT_NEAR (s.levelAt (1, 0), -27.0f, 1.0e-3f);
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (1, 0));

    // A hit at the dragged target is kept in that cell, and the run moves on to its next row.
    s.hit (dragged.target);
    EXPECT_EQ (p.lastPunchVerdict.load(), 1);
    EXPECT_EQ (p.punchAcceptedCount.load(), 1);
    EXPECT_NEAR (s.levelAt (1, 0), dragged.target, 0.1f);
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (1, 1));

    // While armed the tuner refuses a new drag and the target stays.
    s.f.snapshot();
    const auto again = s.pointsWithHoverText ("Drag to adjust TARGET. Double-click to return it to SUGGESTED.");
    ASSERT_FALSE (again.empty());
    s.f.editor->mouseDown (s.at (again.front()));
    s.f.editor->mouseDrag (s.at (again.front().translated (-travel, 0.0f)));
    s.f.editor->mouseUp (s.at (again.front()));
    EXPECT_EQ (s.f.editor->statusMessage.getText(), "PAUSE TO CHANGE TARGET");
    EXPECT_NEAR (p.getPunchStatus().target, dragged.target, 1.0e-4f);

    // Hits at each column's target fill the rest of the range; the editor then finishes the retake.
    for (int i = 0; i < 8 && p.isCaptureArmed(); ++i)
        s.hit (p.getPunchStatus().target);

    EXPECT_EQ (p.punchAcceptedCount.load(), 6);
    EXPECT_EQ (p.completedPunchRuns.load(), 1);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (s.f.editor->statusMessage.getText(), "RETAKE FINISHED");
    EXPECT_FALSE (s.f.editor->isPunchInMode());
    EXPECT_NEAR (s.levelAt (1, 2), dragged.target, 0.1f);
    EXPECT_NEAR (s.levelAt (0, 0), -37.0f, 1.0e-3f);
    EXPECT_NEAR (s.levelAt (3, 2), -5.0f, 1.0e-3f);
}
