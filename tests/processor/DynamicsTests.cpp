/*
 * Checks how the processor evaluates, limits, applies, undoes and resets the gains that reshape
 * the levels of a matrix of takes, with velocity columns (V) and round-robin rows (RR). The tests
 * fill the matrix with known levels, then either hand settings straight to evaluateDynamics or go
 * through setDynamicsSettings, applyDynamics, undoDynamics and resetDynamics. Expected figures
 * follow from the column medians, the low to high target range and the spread within a column.
 * Status texts are compared literally, so rewording one means changing it here too. libraryLock is
 * held for direct access to takes and for canUndoDynamics, and released before calls such as
 * getDynamicsEvaluation and undoDynamics.
 */
#include <gtest/gtest.h>

#include "processor/SyntheticMatrix.h"

using tanvo::test::fillMatrix;
using tanvo::test::sampleAt;
using Settings = TanvoAudioProcessor::DynamicsSettings;
using Evaluation = TanvoAudioProcessor::DynamicsEvaluation;

namespace
{
/** Rows at median - 1, median, median + 1 dB for each column median. */
std::vector<std::vector<float>> columnsAround (const std::vector<float>& medians, float halfSpread = 1.0f)
{
    // The outer vector holds the velocity columns and the inner ones their takes from quiet to
    // loud, so row 1 is the median take of a column.
    std::vector<std::vector<float>> levels;

    for (const auto m : medians)
        levels.push_back ({ m - halfSpread, m, m + halfSpread });

    return levels;
}

// Evaluates the given settings without storing them through setDynamicsSettings. It takes
// libraryLock itself, and std::mutex is not recursive, so it must not be called where that lock is
// already held.
Evaluation evaluate (TanvoAudioProcessor& p, const Settings& settings)
{
    Evaluation e;
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.evaluateDynamics (e, &settings);
    return e;
}

// Marks the settings as initialised so that low and high count as given; uninitialised settings
// take their range from the measured outer columns instead.
Settings shaped (float low, float high, float amount, float tightness, int curve = 0, bool adaptive = true)
{
    Settings s;
    s.initialised = true;
    s.low = low;
    s.high = high;
    s.amount = amount;
    s.tightness = tightness;
    s.curve = curve;
    s.adaptiveRr = adaptive;
    return s;
}
} // namespace

// Breaks one requirement at a time: at least two columns, a take in each cell, and a lead slot
// that has channels and a measurable peak. A matrix that fails one of them must refuse edits as
// well as evaluation.
TEST (Dynamics, IncompleteMatrixIsRefusedEverywhere)
{
    struct Case
    {
        const char* name;
        std::function<void (TanvoAudioProcessor&)> spoil;
        int columns;
    };

    const Case cases[] = {
        { "one column", [] (TanvoAudioProcessor&) {}, 1 },
        { "empty cell", [] (TanvoAudioProcessor& p) { p.cellTable[tanvo::cellIndex (1, 2)] = -1; }, 3 },
        { "lead peak at 1e-9", [] (TanvoAudioProcessor& p) { sampleAt (p, 2, 0)->slotPeaks[0] = 1.0e-9f; }, 3 },
        { "no lead channels", [] (TanvoAudioProcessor& p) { sampleAt (p, 0, 1)->slotChannelCounts[0] = 0; }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        std::vector<float> medians;

        for (int i = 0; i < c.columns; ++i)
            medians.push_back (-40.0f + 10.0f * (float) i);

        // The second slot lies 6 dB below the lead and keeps its signal in the two lead cases, so
        // sound in another slot does not make up for a lead that cannot be measured.
        fillMatrix (p, columnsAround (medians), { -6.0f });

        {
            const std::lock_guard<std::mutex> guard (p.libraryLock);
            c.spoil (p);
        }

        const auto e = p.getDynamicsEvaluation();
        EXPECT_FALSE (e.valid);
        EXPECT_EQ (e.status, juce::String ("COMPLETE MATRIX REQUIRED / SAME LEAD SLOT"));

        auto settings = shaped (-40.0f, -10.0f, 1.0f, 0.5f);
        // Read before the refused calls, to show that none of them counts as a change of the
        // library.
        const auto revision = p.libraryRevision.load();
        EXPECT_FALSE (p.setDynamicsSettings (settings));
        EXPECT_FALSE (p.applyDynamics());
        EXPECT_FALSE (p.resetDynamics());
        EXPECT_FALSE (p.hasPendingDynamics());
        EXPECT_EQ (p.libraryRevision.load(), revision);
    }
}

TEST (Dynamics, NeutralSettingsChangeNothing)
{
    TanvoAudioProcessor p;
    // In a column with takes at -1, 0 and +1 dB around the median, the absolute deviations 1, 0
    // and 1 have the median 1. Scaled by 1.4826 and doubled, this gives the neighbour limit of
    // about 2.97 dB expected below.
    fillMatrix (p, columnsAround ({ -40.0f, -30.0f, -20.0f, -10.0f }));

    const auto e = p.getDynamicsEvaluation();
    ASSERT_TRUE (e.valid);
    EXPECT_FALSE (e.changed);
    EXPECT_FALSE (e.canApply);
    EXPECT_FALSE (e.overlap);
    EXPECT_FALSE (e.clipping);
    EXPECT_EQ (e.status, juce::String ("APPLIED / NO GAIN CHANGE"));

    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR (e.cellGainDb[(size_t) tanvo::cellIndex (c, r)], 0.0f, 1.0e-4f);

    // Not initialised: the range is measured from the outer columns.
    EXPECT_NEAR (e.settings.low, -40.0f, 1.0e-3f);
    EXPECT_NEAR (e.settings.high, -10.0f, 1.0e-3f);
    EXPECT_NEAR (e.measuredMedianDb[1], -30.0f, 1.0e-3f);
    EXPECT_NEAR (e.measuredMinDb[1], -31.0f, 1.0e-3f);
    EXPECT_NEAR (e.measuredMaxDb[1], -29.0f, 1.0e-3f);
    // Robust spread of -1, 0, +1 is 1.4826; the limit is twice that.
    EXPECT_NEAR (e.neighbourLimitDb, 2.0f * 1.4826f, 1.0e-3f);
}

TEST (Dynamics, CurvesAtTheMiddleColumn)
{
    TanvoAudioProcessor p;
    fillMatrix (p, columnsAround ({ -40.0f, -33.0f, -25.0f, -18.0f, -10.0f }));

    // t is the share of the low to high range that the curve reaches at the middle column, which
    // lies half way both by index and by level (-25 between -40 and -10).
    struct Case { int curve; float t; };
    const Case cases[] = { { 0, 0.5f }, { 1, 0.2689f }, { 2, 0.7169f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.curve);
        // Full amount and tightness: every take of a column lands on the curve's target.
        const auto e = evaluate (p, shaped (-50.0f, -10.0f, 1.0f, 1.0f, c.curve));
        // For a range of -50 to -10 dB, curve 0 gives -50 + 40 * 0.5 = -30, curve 1 about -39.24
        // and curve 2 about -21.32.
        const auto expected = -50.0f + 40.0f * c.t;
        EXPECT_NEAR (e.targetDb[2], expected, 0.01f);
        EXPECT_NEAR (e.resultMedianDb[2], expected, 0.01f);
        EXPECT_NEAR (e.resultMinDb[2], expected, 0.01f);
        EXPECT_NEAR (e.resultMaxDb[2], expected, 0.01f);
        // The outer columns land on low and high whichever curve is chosen; only the columns
        // between them move with it.
        EXPECT_NEAR (e.targetDb[0], -50.0f, 1.0e-4f);
        EXPECT_NEAR (e.targetDb[4], -10.0f, 1.0e-4f);

        for (int r = 0; r < 3; ++r)
        {
            // The takes measure -26, -25 and -24 dB, so with curve 0 and its target of -30 their
            // gains are -4, -5 and -6 dB.
            const auto measured = -25.0f + (float) (r - 1);
            EXPECT_NEAR (e.cellGainDb[(size_t) tanvo::cellIndex (2, r)], expected - measured, 0.01f);
        }
    }
}

// Amount moves the column medians towards their targets, and tightness narrows the takes around
// the median. The blocks set them separately and together, so that an effect of one on the other
// would show.
TEST (Dynamics, AmountAndTightnessExtremes)
{
    TanvoAudioProcessor p;
    // Spreads 2, 2 and 4 dB: the median spread is 2, so the last column is twice as wide as usual.
    fillMatrix (p, { { -41.0f, -40.0f, -39.0f }, { -31.0f, -30.0f, -29.0f }, { -22.0f, -20.0f, -18.0f } });

    {
        // With both at zero nothing moves: the median stays at -30 although its target is -25, and
        // the wide column keeps its 4 dB.
        const auto e = evaluate (p, shaped (-45.0f, -5.0f, 0.0f, 0.0f));
        EXPECT_NEAR (e.resultMedianDb[1], -30.0f, 1.0e-4f);
        EXPECT_NEAR (e.resultMaxDb[2] - e.resultMinDb[2], 4.0f, 1.0e-3f);
    }
    {
        // At full amount the medians reach the targets -45, -25 and -5, while the takes move
        // together and keep their 2 dB spread.
        const auto e = evaluate (p, shaped (-45.0f, -5.0f, 1.0f, 0.0f));
        EXPECT_NEAR (e.resultMedianDb[0], -45.0f, 1.0e-4f);
        EXPECT_NEAR (e.resultMedianDb[1], -25.0f, 1.0e-4f);
        EXPECT_NEAR (e.resultMedianDb[2], -5.0f, 1.0e-4f);
        EXPECT_NEAR (e.resultMaxDb[0] - e.resultMinDb[0], 2.0f, 1.0e-3f);
    }
    {
        // Half the amount takes the middle median half way from -30 to -25, which is -27.5. Full
        // tightness leaves no spread, even in the wide column.
        const auto e = evaluate (p, shaped (-45.0f, -5.0f, 0.5f, 1.0f));
        EXPECT_NEAR (e.resultMedianDb[1], -27.5f, 1.0e-4f);

        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (e.resultMaxDb[(size_t) c] - e.resultMinDb[(size_t) c], 0.0f, 1.0e-4f);
    }
    {
        // Half tightness: adaptive round robins tighten the wide column by 1/3, the others by 1/2.
        const auto adaptive = evaluate (p, shaped (-45.0f, -5.0f, 0.0f, 0.5f, 0, true));
        // A column of the usual width keeps half its spread, 2 to 1 dB. The one twice as wide
        // keeps only a third, 4 to 1.33 dB, so adaptive mode pulls unusually wide columns in
        // harder.
        EXPECT_NEAR (adaptive.resultMaxDb[0] - adaptive.resultMinDb[0], 1.0f, 1.0e-3f);
        EXPECT_NEAR (adaptive.resultMaxDb[2] - adaptive.resultMinDb[2], 4.0f / 3.0f, 1.0e-3f);

        // With adaptive mode off the wide column keeps half its spread like the others, 4 to 2 dB.
        const auto plain = evaluate (p, shaped (-45.0f, -5.0f, 0.0f, 0.5f, 0, false));
        EXPECT_NEAR (plain.resultMaxDb[2] - plain.resultMinDb[2], 2.0f, 1.0e-3f);
    }
}

TEST (Dynamics, OverlapStatusLines)
{
    {
        TanvoAudioProcessor p;
        fillMatrix (p, { { -30.0f, -20.0f }, { -19.0f, -9.0f } });
        // Both columns pulled next to each other with their full 10 dB spread.
        const auto e = evaluate (p, shaped (-25.0f, -24.0f, 1.0f, 0.0f));
        // The medians of the two-take columns are -25 and -14, and move to -25 and -24. V1 then
        // spans -30 to -20 and V2 spans -29 to -19, so V1's loudest take lies 9 dB above V2's
        // quietest.
        EXPECT_TRUE (e.overlap);
        EXPECT_FALSE (e.canApply);
        EXPECT_EQ (e.status, juce::String ("V1 / V2: OVERLAP 9.00 dB - INCREASE RR OR WIDEN CURVE"));
        // The cells marked are the two that collide: the louder take of V1 and the quieter take of
        // V2.
        EXPECT_TRUE (e.cellOverlap[(size_t) tanvo::cellIndex (0, 1)]);
        EXPECT_TRUE (e.cellOverlap[(size_t) tanvo::cellIndex (1, 0)]);
    }
    {
        TanvoAudioProcessor p;
        fillMatrix (p, columnsAround ({ -40.0f, -30.0f, -20.0f }));
        // Targets -25, -24.973, -24.9: both pairs closer than 0.1 dB, the first one more so.
        const auto e = evaluate (p, shaped (-25.0f, -24.9f, 1.0f, 1.0f, 1));
        // The gaps are about 0.027 and 0.073 dB. The first lacks 0.1 - 0.027 = 0.073 dB, the
        // larger shortfall, so its pair is named with 0.07 dB and the other only adds to the
        // count.
        EXPECT_TRUE (e.overlap);
        EXPECT_EQ (e.status, juce::String ("V1 / V2: GAP NEEDED 0.07 dB (2 PAIRS) - WIDEN CURVE"));
    }
    {
        TanvoAudioProcessor p;
        fillMatrix (p, columnsAround ({ -40.0f, -30.0f, -20.0f }));
        // Columns 0.2 dB apart once tightened: no overlap.
        const auto e = evaluate (p, shaped (-25.0f, -24.6f, 1.0f, 1.0f));
        EXPECT_FALSE (e.overlap);
        EXPECT_TRUE (e.canApply);
    }
}

TEST (Dynamics, ClippingStatusLines)
{
    {
        TanvoAudioProcessor p;
        // Slot 1 peaks 3 dB above the lead slot on row 0 and 2 dB above on row 1.
        fillMatrix (p, { { -30.0f, -29.0f }, { -20.0f, -19.0f } }, { 3.0f });
        {
            const std::lock_guard<std::mutex> guard (p.libraryLock);
            auto* quieter = sampleAt (p, 1, 1);
            quieter->audio.applyGain (1, 0, quieter->audio.getNumSamples(), std::pow (10.0f, -1.0f / 20.0f));
            // The channel was scaled by hand, so the stored levels have to be measured again
            // before the evaluation reads them.
            quieter->computeLevelsAndOverview();
        }
        p.setSlotName (1, "OVERHEAD ROOM MICROPHONE LEFT");

        const auto e = evaluate (p, shaped (-20.0f, -1.0f, 1.0f, 1.0f));
        EXPECT_TRUE (e.clipping);
        EXPECT_FALSE (e.overlap);
        EXPECT_FALSE (e.canApply);
        // V2's lead takes land on -1 dBFS, so slot 2 reaches -1 + 3 = +2 dBFS in RR1 and +1 in
        // RR2; the higher one is reported. The slot name is cut to its first 20 characters.
        EXPECT_EQ (e.status, juce::String ("CLIPPING: SL2 / OVERHEAD ROOM MICROP - V2 / RR1 - +2.00 dBFS"));

        // Without tightening, the columns keep their 1 dB spread around medians only 0.05 dB
        // apart, so they overlap while slot 2 still clips. The clipping line comes first and the
        // overlap is appended to it.
        const auto both = evaluate (p, shaped (-1.05f, -1.0f, 1.0f, 0.0f));
        EXPECT_TRUE (both.overlap);
        EXPECT_TRUE (both.status.endsWith (" dBFS | VV OVERLAP"));
    }
    {
        TanvoAudioProcessor p;
        fillMatrix (p, { { -100.0f, -90.0f, -80.0f }, { -20.0f, -19.0f, -18.0f } });
        {
            // A take peaking at +120 dBFS amid quiet ones: its gain to the column median is far below -120 dB.
            const std::lock_guard<std::mutex> guard (p.libraryLock);
            auto* loud = sampleAt (p, 0, 2);
            loud->slotPeaks[0] = 1.0e6f;
            sampleAt (p, 0, 1)->slotPeaks[0] = 1.0e-5f;
        }
        // The peaks of the first column are now -100, -100 and +120 dBFS, with the median -100.
        // Full tightness asks for a gain of -100 - 120 = -220 dB on the loud take.
        const auto e = evaluate (p, shaped (-60.0f, -20.0f, 0.0f, 1.0f));
        EXPECT_TRUE (e.clipping);
        EXPECT_EQ (e.status, juce::String ("DYNAMICS GAIN EXCEEDS 120 dB"));
    }
}

// A recording in progress outranks clipping and overlap, an overlap outranks pending changes, and
// the neutral line appears when none of these holds. canApply is checked separately, as it can be
// false under the same text.
TEST (Dynamics, StatusLinePrecedence)
{
    const auto neutral = shaped (-40.0f, -20.0f, 0.0f, 0.0f);
    const auto overlapping = shaped (-25.0f, -24.0f, 1.0f, 0.0f);
    const auto clipping = shaped (-2.0f, 5.0f, 1.0f, 1.0f);

    struct Case
    {
        const char* name;
        Settings settings;
        bool pending, review, hit, armed;
        int mode;
        const char* status;  // null: the overlap detail line
        bool canApply;
    };

    const Case cases[] = {
        { "pending", neutral, true, false, false, false, 0, "APPLY OR CANCEL DYNAMICS CHANGES", true },
        { "nothing to do", neutral, false, false, false, false, 0, "APPLIED / NO GAIN CHANGE", false },
        { "overlap while pending", overlapping, true, false, false, false, 0, nullptr, false },
        { "overlap in take review", overlapping, true, true, false, false, 0, "PAUSE RECORDING TO EDIT", false },
        { "clipping during a hit", clipping, true, false, true, false, 0, "PAUSE RECORDING TO EDIT", false },
        { "armed outside Punch", neutral, true, false, false, true, 0, "PAUSE RECORDING TO EDIT", false },
        // A Punch pass is not recording for the status, but nothing is applied while it is armed.
        { "armed in Punch", neutral, true, false, false, true, 1, "APPLY OR CANCEL DYNAMICS CHANGES", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        fillMatrix (p, columnsAround ({ -40.0f, -30.0f, -20.0f }));
        // The state is set through the fields directly, so that combinations can be tried without
        // running a capture.
        p.dynamicsPending = c.pending;
        p.review = c.review;
        p.hitInProgress = c.hit;
        p.captureArmed = c.armed;
        p.recordingMode = c.mode;

        const auto e = evaluate (p, c.settings);
        EXPECT_EQ (e.canApply, c.canApply);

        if (c.status != nullptr)
            EXPECT_EQ (e.status, juce::String (c.status));
        else
            EXPECT_TRUE (e.status.startsWith ("V1 / V2: OVERLAP ")) << e.status;

        p.captureArmed = false;
        p.hitInProgress = false;
        p.review = false;
    }
}

TEST (Dynamics, SettingsAreLimitedAndComparedWithTheAppliedOnes)
{
    TanvoAudioProcessor p;
    fillMatrix (p, columnsAround ({ -40.0f, -30.0f, -20.0f }));

    // The settings are passed by reference and limited in place, so the checks below read the
    // corrected values from the same variable.
    auto loud = shaped (30.0f, 10.0f, 2.0f, -1.0f, 5);
    ASSERT_TRUE (p.setDynamicsSettings (loud));
    // Low is held at 23.9 so that high, which ends at 24, can stay 0.1 dB above it.
    EXPECT_FLOAT_EQ (loud.low, 23.9f);
    EXPECT_FLOAT_EQ (loud.high, 24.0f);
    EXPECT_FLOAT_EQ (loud.amount, 1.0f);
    EXPECT_FLOAT_EQ (loud.tightness, 0.0f);
    EXPECT_EQ (loud.curve, 2);
    EXPECT_TRUE (p.hasPendingDynamics());

    auto inverted = shaped (-30.0f, -50.0f, 0.5f, 0.5f);
    ASSERT_TRUE (p.setDynamicsSettings (inverted));
    // Low wins over an inverted range: high is raised to low plus 0.1 dB, here from -50 to -29.9.
    EXPECT_FLOAT_EQ (inverted.high, -29.9f);

    const auto before = p.pendingDynamics;
    const auto revision = p.libraryRevision.load();
    // A value that is not a number cannot be limited, so the whole edit is refused and the earlier
    // pending settings stay as they were.
    auto broken = shaped (-30.0f, -10.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_FALSE (p.setDynamicsSettings (broken));
    EXPECT_FLOAT_EQ (p.pendingDynamics.high, before.high);
    EXPECT_EQ (p.libraryRevision.load(), revision);

    // The applied defaults measure low -40 and high -20: setting exactly those is no change.
    auto same = shaped (-40.0f, -20.0f, 0.0f, 0.0f);
    // The edit is accepted and raises the revision, because it replaces the pending settings from
    // above, even though nothing is left to apply.
    ASSERT_TRUE (p.setDynamicsSettings (same));
    EXPECT_FALSE (p.hasPendingDynamics());
    EXPECT_GT (p.libraryRevision.load(), revision);

    // While a capture is armed outside Punch, editing is refused and the status says why.
    p.captureArmed = true;
    auto during = shaped (-40.0f, -10.0f, 1.0f, 0.0f);
    EXPECT_FALSE (p.setDynamicsSettings (during));
    EXPECT_EQ (p.getDynamicsEvaluation().status, juce::String ("PAUSE RECORDING TO EDIT"));
    p.captureArmed = false;
}

TEST (Dynamics, ApplyUndoAndReset)
{
    TanvoAudioProcessor p;
    fillMatrix (p, columnsAround ({ -40.0f, -30.0f, -20.0f }));

    auto settings = shaped (-45.0f, -15.0f, 1.0f, 0.5f);
    ASSERT_TRUE (p.setDynamicsSettings (settings));
    ASSERT_TRUE (p.getDynamicsEvaluation().canApply);
    // Kept from before the apply, as the evaluation afterwards reports no gain change.
    const auto expected = p.getDynamicsEvaluation();
    ASSERT_TRUE (p.applyDynamics());
    EXPECT_FALSE (p.hasPendingDynamics());
    EXPECT_TRUE (p.unexportedChanges.load());

    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        // The first column goes from -41, -40, -39 to -45.5, -45, -44.5 dB: the median moves by -5
        // and the spread is halved, so the gains are -4.5, -5 and -5.5 dB.
        EXPECT_FLOAT_EQ (sampleAt (p, 0, 0)->dynamicsGainDb, expected.cellGainDb[(size_t) tanvo::cellIndex (0, 0)]);
        EXPECT_NEAR (sampleAt (p, 0, 1)->dynamicsGainDb, -5.0f, 1.0e-4f);
        EXPECT_TRUE (p.canUndoDynamics());
    }

    const auto after = p.getDynamicsEvaluation();
    EXPECT_EQ (after.status, juce::String ("APPLIED / NO GAIN CHANGE"));
    EXPECT_NEAR (after.currentMedianDb[0], -45.0f, 1.0e-3f);

    // A later edit of one gain guards the undo until the library matches again.
    float stored;
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        stored = sampleAt (p, 2, 2)->dynamicsGainDb;
        // Undo is allowed only while the takes still carry the gains that the last step left, so a
        // single gain that is 1 dB off blocks it. Putting back the exact stored value allows it
        // again.
        sampleAt (p, 2, 2)->dynamicsGainDb = stored + 1.0f;
        EXPECT_FALSE (p.canUndoDynamics());
    }
    EXPECT_FALSE (p.undoDynamics());
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        sampleAt (p, 2, 2)->dynamicsGainDb = stored;
        EXPECT_TRUE (p.canUndoDynamics());
    }

    ASSERT_TRUE (p.undoDynamics());
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);

        for (const auto& take : p.samples)
            EXPECT_EQ (take.dynamicsGainDb, 0.0f);

        EXPECT_FALSE (p.canUndoDynamics());
    }
    // Undo brings back the settings together with the gains, here the uninitialised ones from
    // before the first apply.
    EXPECT_FALSE (p.appliedDynamics.initialised);
    EXPECT_FALSE (p.pendingDynamics.initialised);

    // A reset on zero gains adds no undo level but still resets both settings.
    ASSERT_TRUE (p.setDynamicsSettings (settings));
    ASSERT_TRUE (p.resetDynamics());
    EXPECT_FALSE (p.hasPendingDynamics());
    EXPECT_TRUE (p.dynamicsGainUndoStack.empty());
    EXPECT_FALSE (p.pendingDynamics.initialised);
    // Although the settings are uninitialised again, low holds the measured median of the first
    // column rather than the -45 set before.
    EXPECT_FLOAT_EQ (p.pendingDynamics.low, -40.0f);

    // A reset of applied gains can be undone.
    ASSERT_TRUE (p.setDynamicsSettings (settings));
    ASSERT_TRUE (p.applyDynamics());
    ASSERT_TRUE (p.resetDynamics());
    // One level comes from the apply and one from the reset. Undoing the reset brings back the
    // applied gains and settings, not the zero gains before them.
    EXPECT_EQ (p.dynamicsGainUndoStack.size(), 2u);
    ASSERT_TRUE (p.undoDynamics());
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        EXPECT_NEAR (sampleAt (p, 0, 1)->dynamicsGainDb, -5.0f, 1.0e-4f);
    }
    EXPECT_TRUE (p.appliedDynamics.initialised);

    // Removing a take disables the undo.
    {
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        // The undo level left from the apply was stored for a library with one take more, so it no
        // longer fits.
        p.samples.pop_back();
        EXPECT_FALSE (p.canUndoDynamics());
    }
    EXPECT_FALSE (p.undoDynamics());

    p.clearLibrary();
    EXPECT_TRUE (p.dynamicsGainUndoStack.empty());
    EXPECT_TRUE (p.dynamicsSettingsUndoStack.empty());
}
