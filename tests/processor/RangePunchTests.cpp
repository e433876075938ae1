// A Punch run over part of a complete matrix, fed through processBlock as a device would feed it:
// which hits are kept, where they land, and how the run ends at the end of the record range.

#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "RawCaptureLibrary.h"
#include "SyntheticMatrix.h"

using tanvo::test::CaptureRig;
using tanvo::test::fillMatrix;
using tanvo::test::sampleAt;

namespace
{
/** Four columns of three takes, 10 dB apart: column c holds takes 1 dB apart around -36 + 10 c. */
const std::vector<std::vector<float>> levels { { -37.0f, -36.0f, -35.0f },
                                               { -27.0f, -26.0f, -25.0f },
                                               { -17.0f, -16.0f, -15.0f },
                                               { -7.0f, -6.0f, -5.0f } };

/** A rig with slot 0 on input 0 (floor learned) and the matrix above, not under review. */
struct RangeRig
{
    RangeRig()
    {
        rig.useSlots (1);
        fillMatrix (rig.processor, levels);
    }

    /** One drum hit peaking at the level, then enough silence for the capture to end. */
    void hit (float levelDb)
    {
        juce::AudioBuffer<float> signal (2, (int) (rig.sampleRate * 0.8));
        signal.clear();
        tanvo::test::addBurst (signal, 0, (int) (rig.sampleRate * 0.05), juce::Decibels::decibelsToGain (levelDb), rig.sampleRate, 0.02,
                               (unsigned) ++seed);
        rig.play (signal);
    }

    float levelAt (int column, int row)
    {
        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        const auto* take = sampleAt (rig.processor, column, row);
        return take != nullptr ? tanvo::test::leadLevelDb (*take) : -200.0f;
    }

    bool punchRecordedAt (int column, int row)
    {
        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        const auto* take = sampleAt (rig.processor, column, row);
        return take != nullptr && take->punchRecorded;
    }

    CaptureRig rig { 48000.0, 2, 256 };
    unsigned seed = 0;
};
} // namespace

TEST (RangePunch, HitsFillTheRangeColumnByColumnAndTheRunEndsAtItsLastCell)
{
    RangeRig r;
    auto& p = r.rig.processor;
    ASSERT_TRUE (p.matrixFull.load());

    // Columns 2 and 3, rows 2 and 3 (0-based 1..2): the range's last cell is the matrix's last row.
    p.setClampRange (1, 3, 1, 3);
    ASSERT_TRUE (p.startPunch (1, 1));
    p.setCaptureArmed (true);
    ASSERT_TRUE (p.isCaptureArmed());
    ASSERT_EQ (p.captureColumn.load(), 1);
    ASSERT_EQ (p.captureRow.load(), 1);

    // Rows outside the range keep their takes, so a column's target is the median of what stays.
    const auto status = p.getPunchStatus();
    EXPECT_FALSE (status.editable);
    EXPECT_NEAR (status.target, -27.0f, 1.0e-3f);

    struct Step
    {
        float levelDb;
        int verdict;                        // 1 kept, 2 too quiet, 3 too loud
        juce::Point<int> landedAt;          // the cell it replaced; (-1, -1) when rejected
        juce::Point<int> nextCell;          // the capture position afterwards
    };

    const Step steps[] {
        { -12.0f, 3, { -1, -1 }, { 1, 1 } },    // far above column 2's corridor: nothing moves
        { -32.0f, 2, { -1, -1 }, { 1, 1 } },    // below it
        { -27.5f, 1, { 1, 1 }, { 1, 2 } },
        { -26.5f, 1, { 1, 2 }, { 2, 1 } },      // the range's rows only: row 1 of the next column follows
        { -22.0f, 2, { -1, -1 }, { 2, 1 } },    // column 3 is judged against its own corridor
        { -17.5f, 1, { 2, 1 }, { 2, 2 } },
        { -16.5f, 1, { 2, 2 }, { -1, -1 } },    // the last cell of the range ends the run
    };

    int accepted = 0, rejected = 0;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.levelDb);
        r.hit (step.levelDb);
        EXPECT_EQ (p.lastPunchVerdict.load(), step.verdict);
        EXPECT_NEAR (p.lastHitLevelDb.load(), step.levelDb, 0.1f);
        (step.verdict == 1 ? accepted : rejected)++;
        EXPECT_EQ (p.punchAcceptedCount.load(), accepted);
        EXPECT_EQ (p.punchRejectedCount.load(), rejected);

        if (step.verdict == 1)
        {
            EXPECT_NEAR (r.levelAt (step.landedAt.x, step.landedAt.y), step.levelDb, 0.1f);
        }

        EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), step.nextCell);
    }

    // The run is over: disarmed, Punch off, the range back to the whole matrix, the run counted.
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (p.recordingMode.load(), 0);
    EXPECT_FALSE (p.punchModelValid.load());
    EXPECT_EQ (p.completedPunchRuns.load(), 1);
    const auto range = p.getClampRange();
    EXPECT_EQ (range.velocityStart, 0);
    EXPECT_EQ (range.velocityEnd, 4);
    EXPECT_EQ (range.roundRobinStart, 0);
    EXPECT_EQ (range.roundRobinEnd, 3);
    EXPECT_TRUE (p.matrixFull.load());

    // Only the range's four cells were recorded again; every other cell holds its old take.
    for (int c = 0; c < 4; ++c)
    {
        for (int row = 0; row < 3; ++row)
        {
            SCOPED_TRACE (juce::String (c) + "/" + juce::String (row));
            const auto inside = c >= 1 && c < 3 && row >= 1;
            EXPECT_EQ (r.punchRecordedAt (c, row), inside);

            if (! inside)
            {
                EXPECT_NEAR (r.levelAt (c, row), levels[(size_t) c][(size_t) row], 1.0e-3f);
            }
        }
    }

    // A further hit after the run is not captured anywhere.
    const auto revision = p.libraryRevision.load();
    r.hit (-26.0f);
    EXPECT_EQ (p.libraryRevision.load(), revision);
    EXPECT_EQ (p.punchAcceptedCount.load(), accepted);
}

TEST (RangePunch, AStartOutsideTheRangeBeginsAtItsFirstCell)
{
    RangeRig r;
    auto& p = r.rig.processor;
    p.setClampRange (2, 3, 0, 3);
    ASSERT_TRUE (p.startPunch (0, 0));
    EXPECT_EQ (juce::Point<int> (p.captureColumn.load(), p.captureRow.load()), juce::Point<int> (2, 0));
    p.setCaptureArmed (true);
    ASSERT_TRUE (p.isCaptureArmed());

    for (const auto level : { -16.5f, -16.0f, -15.5f })
        r.hit (level);

    EXPECT_EQ (p.punchAcceptedCount.load(), 3);
    EXPECT_FALSE (p.isCaptureArmed());
    EXPECT_EQ (p.completedPunchRuns.load(), 1);

    for (int row = 0; row < 3; ++row)
    {
        EXPECT_TRUE (r.punchRecordedAt (2, row));
        EXPECT_FALSE (r.punchRecordedAt (1, row));
        EXPECT_FALSE (r.punchRecordedAt (3, row));
    }

    EXPECT_NEAR (r.levelAt (2, 0), -16.5f, 0.1f);
    EXPECT_NEAR (r.levelAt (2, 2), -15.5f, 0.1f);
}

namespace
{
/** Milliseconds from a take's first frame to the first frame of its lead channel at half its peak:
    where the hit sounds in the take, which must be the same in every cell for a kit not to flam. */
double halfPeakMs (const TanvoAudioProcessor::SampleRecord& take)
{
    const auto& audio = take.audio;
    const auto peak = audio.getMagnitude (0, 0, audio.getNumSamples());

    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) >= 0.5f * peak)
            return i * 1000.0 / take.sampleRate;

    return -1.0;
}

/** A live matrix of three columns of two takes recorded through the input, accepted from the
    review as ACCEPT & DISTRIBUTE does, and auto-trimmed when asked; then column 2 punched again. */
struct PunchedMatrix
{
    explicit PunchedMatrix (bool autoTrim)
    {
        rig.useSlots (1);
        auto& p = rig.processor;
        p.setMatrixSize (3, 2);
        p.setCaptureArmed (true);

        for (const auto level : { -27.0f, -26.0f, -17.0f, -16.0f, -7.0f, -6.0f })
            hit (level);

        EXPECT_TRUE (p.isReviewingTakes());
        EXPECT_TRUE (p.acceptReviewedTakes());
        EXPECT_TRUE (p.matrixFull.load());

        if (autoTrim)
        {
            TanvoAudioProcessor::AutoTrimPlan plan;
            juce::String message;
            EXPECT_TRUE (p.analyseAutoTrim (plan, message, {})) << message;
            EXPECT_EQ (plan.proposalCount, 6) << message;
            EXPECT_TRUE (p.applyAutoTrim (plan, message, {})) << message;
        }

        p.setClampRange (1, 2, 0, 2);
        EXPECT_TRUE (p.startPunch (1, 0));
        p.setCaptureArmed (true);

        for (const auto level : { -17.5f, -16.5f })
            hit (level);

        EXPECT_EQ (p.punchAcceptedCount.load(), 2);
        EXPECT_FALSE (p.isCaptureArmed());
    }

    /** A hit of a damped tone rising out of faint noise, then silence until the capture ends. */
    void hit (float levelDb)
    {
        rig.play (tanvo::test::rawHit (2, (int) (rig.sampleRate * 0.8), (int) (rig.sampleRate * 0.1),
                                       juce::Decibels::decibelsToGain (levelDb), rig.sampleRate, ++seed));
    }

    CaptureRig rig { 48000.0, 2, 256 };
    unsigned seed = 0;
};
} // namespace

TEST (RangePunch, APunchedTakeIsTrimmedLikeTheAutoTrimmedTakesAroundIt)
{
    PunchedMatrix m (true);
    auto& p = m.rig.processor;
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE (row);
        const auto* left = sampleAt (p, 0, row);
        const auto* punched = sampleAt (p, 1, row);
        const auto* right = sampleAt (p, 2, row);
        ASSERT_TRUE (left != nullptr && punched != nullptr && right != nullptr);
        ASSERT_TRUE (punched->punchRecorded);

        EXPECT_GE (punched->autoTrimZeroStartSample, 0);
        EXPECT_EQ (punched->sourceZeroStartSample, punched->autoTrimZeroStartSample);
        EXPECT_EQ (punched->requestedOffsetMs, 0);
        EXPECT_EQ (punched->appliedOffsetSamples, 0);

        // The hit sounds at the same moment in the punched take as in its neighbours.
        EXPECT_NEAR (halfPeakMs (*punched), halfPeakMs (*left), 0.1);
        EXPECT_NEAR (halfPeakMs (*punched), halfPeakMs (*right), 0.1);
        EXPECT_LT (halfPeakMs (*punched), 2.0);
    }
}

TEST (RangePunch, APunchedTakeInAMatrixWithoutAutoTrimStaysAsCut)
{
    PunchedMatrix m (false);
    auto& p = m.rig.processor;
    const std::lock_guard<std::mutex> guard (p.libraryLock);

    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE (row);
        const auto* left = sampleAt (p, 0, row);
        const auto* punched = sampleAt (p, 1, row);
        ASSERT_TRUE (left != nullptr && punched != nullptr);
        EXPECT_EQ (punched->autoTrimZeroStartSample, -1);
        EXPECT_NEAR (halfPeakMs (*punched), halfPeakMs (*left), 0.1);
    }
}
