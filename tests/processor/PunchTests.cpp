/*
 * Checks the Punch pass, which re-records a matrix column and keeps only hits whose lead level
 * fits between the neighbouring columns. The first tests cover the arithmetic, medians and fitted
 * trends; the next ones fill a matrix with takes of known peaks and check the corridor, target and
 * limits derived from them. startPunch selects the column, and commitHit then sends synthetic hits
 * through commitSample to see which are kept. The last tests play tone bursts through a CaptureRig
 * and read the hit monitor's reports from its queue.
 */
#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "SyntheticMatrix.h"

using tanvo::test::CaptureRig;
using tanvo::test::fillMatrix;
using tanvo::test::sampleAt;
using Point = TanvoAudioProcessor::PunchFitPoint;

namespace
{
/** Four columns of three takes, 10 dB apart, each spread by 1 dB around its median. */
std::vector<std::vector<float>> fourColumns()
{
    return { { -41.0f, -40.0f, -39.0f }, { -31.0f, -30.0f, -29.0f }, { -21.0f, -20.0f, -19.0f }, { -11.0f, -10.0f, -9.0f } };
}

/** Stores one synthetic hit on one slot (its lead) peaking at the level, as the live capture would. */
bool commitHit (TanvoAudioProcessor& p, float levelDb, int slot = 0)
{
    // A slice of 16 samples is enough, because only its levels matter here. The return value tells
    // whether the hit was kept.
    tanvo::SampleSlice slice;
    slice.audio.setSize (1, 16);
    slice.audio.clear();
    // Decibels to linear peak: -20 dB gives 0.1.
    const auto peak = std::pow (10.0f, levelDb / 20.0f);

    // Only the first sample carries the peak and the rest stay at 0.3 of it, so the measured level
    // is exactly the one asked for.
    for (int i = 0; i < 16; ++i)
        slice.audio.setSample (0, i, peak * (i == 0 ? 1.0f : 0.3f));

    SlotChannelLayout layout;
    // A start of -1 marks a slot without a channel. Only the chosen slot gets one, and it is also
    // the lead, so the level is measured there.
    layout.channelStart.fill (-1);
    layout.channelStart[(size_t) slot] = 0;
    layout.channelCount[(size_t) slot] = 1;
    layout.totalChannels = 1;
    layout.leadSlot = slot;
    slice.peak = peak;
    slice.rms = peak * 0.5f;
    slice.appliedEnds[(size_t) slot] = 16;
    slice.detectedEnds[(size_t) slot] = 16;
    slice.attack = 0;
    const tanvo::SliceRequest request (slice.audio, 16, 0, layout, 48000.0, p.getProcessingSettings (true));
    return p.commitSample (std::move (slice), request, tanvo::RawCapture::none());
}

// Points lying exactly on c0 + c1 x + c2 x squared, so a fit should return the same coefficients.
std::vector<Point> line (const std::vector<double>& xs, double c0, double c1, double c2 = 0.0)
{
    std::vector<Point> points;

    for (const auto x : xs)
        points.push_back ({ x, c0 + c1 * x + c2 * x * x, 0.0 });

    return points;
}
} // namespace

// An even count takes the mean of the two middle values: -10, -8, -6, -2 gives -7. An empty list
// gives -24.
TEST (Punch, MedianOfLevels)
{
    struct Case { std::vector<float> values; float expected; };
    const Case cases[] = { { {}, -24.0f }, { { -3.0f }, -3.0f }, { { -1.0f, -9.0f, -4.0f }, -4.0f }, { { -10.0f, -2.0f, -6.0f, -8.0f }, -7.0f } };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (TanvoAudioProcessor::punchMedianDb (c.values), c.expected);
}

// The second argument is the degree and the third the last column, up to which the curve has to
// rise. That is why -40 + 6 x - 0.6 x squared is refused at the end: its slope 6 - 1.2 x is still
// positive at 0 but -2.4 at column 7.
TEST (Punch, PolynomialFitFollowsTheTrend)
{
    // Column 3 is left out, as the column being punched is, and the fit has to bridge it.
    const std::vector<double> xs { 0, 1, 2, 4, 5, 6, 7 };

    const auto straight = TanvoAudioProcessor::fitPunchPolynomial (line (xs, -40.0, 3.0), 1, 7);
    ASSERT_TRUE (straight.ok);
    EXPECT_NEAR (straight.c0, -40.0, 1.0e-6);
    EXPECT_NEAR (straight.c1, 3.0, 1.0e-6);

    const auto bent = TanvoAudioProcessor::fitPunchPolynomial (line (xs, -40.0, 2.0, 0.3), 2, 7);
    ASSERT_TRUE (bent.ok);
    EXPECT_NEAR (bent.c0, -40.0, 1.0e-6);
    EXPECT_NEAR (bent.c1, 2.0, 1.0e-6);
    EXPECT_NEAR (bent.c2, 0.3, 1.0e-6);

    // One wild column barely moves the robust line.
    auto outlier = line (xs, -40.0, 3.0);
    // Index 3 is column 4, because 3 is absent from the list: its level goes from -28 to -13.
    // Plain least squares would follow that point much further.
    outlier[3].y += 15.0;
    const auto robust = TanvoAudioProcessor::fitPunchPolynomial (outlier, 1, 7);
    ASSERT_TRUE (robust.ok);
    EXPECT_NEAR (robust.c1, 3.0, 0.3);
    EXPECT_NEAR (robust.at (3.0), -31.0, 1.0);

    // A falling curve, too few points or coincident columns give no fit.
    EXPECT_FALSE (TanvoAudioProcessor::fitPunchPolynomial (line (xs, -10.0, -1.0), 1, 7).ok);
    // Two points are too few even for a straight line here, although they would define one.
    EXPECT_FALSE (TanvoAudioProcessor::fitPunchPolynomial (line ({ 0, 1 }, -10.0, 1.0), 1, 7).ok);
    // Three levels on one column leave the slope undefined.
    EXPECT_FALSE (TanvoAudioProcessor::fitPunchPolynomial ({ { 2, -10, 0 }, { 2, -11, 0 }, { 2, -9, 0 } }, 1, 7).ok);
    // Rising at the start but falling at the last column.
    EXPECT_FALSE (TanvoAudioProcessor::fitPunchPolynomial (line (xs, -40.0, 6.0, -0.6), 2, 7).ok);
}

// The trend first tries a polynomial where there are enough columns and otherwise takes the median
// of all pairwise slopes. In the first case these are 20/2, 10/1 and 30/3, all 10 dB per column,
// which puts the intercept at -40.
TEST (Punch, TrendFallsBackToTheTheilSenLine)
{
    // Three points: no polynomial is tried; the median pairwise slope is used when it rises.
    const auto three = TanvoAudioProcessor::fitPunchTrend ({ { 0, -40, 1 }, { 2, -20, 1 }, { 3, -10, 1 } }, 3);
    ASSERT_TRUE (three.ok);
    EXPECT_NEAR (three.c1, 10.0, 1.0e-4);
    EXPECT_NEAR (three.c0, -40.0, 1.0e-4);
    EXPECT_EQ (three.c2, 0.0);

    // All pairwise slopes are negative here. Louder columns have to come later, so a falling line
    // is no trend.
    EXPECT_FALSE (TanvoAudioProcessor::fitPunchTrend ({ { 0, -10, 1 }, { 1, -20, 1 }, { 3, -30, 1 } }, 3).ok);
    // A single point has no pair and so no slope.
    EXPECT_FALSE (TanvoAudioProcessor::fitPunchTrend ({ { 0, -10, 1 } }, 3).ok);

    // Enough columns on a clean line: the fitted trend predicts the missing column.
    const auto many = TanvoAudioProcessor::fitPunchTrend (line ({ 0, 1, 2, 4, 5, 6, 7, 8 }, -45.0, 4.0), 8);
    ASSERT_TRUE (many.ok);
    // Column 3 was not among the points; the line gives -45 + 3 x 4 = -33 for it.
    EXPECT_NEAR (many.at (3.0), -33.0, 0.05);
}

// Follows one model through by hand, first for the column being punched and then for a column
// outside the pass.
TEST (Punch, ModelLevelsBoundsAndSuggestion)
{
    TanvoAudioProcessor p;
    // The steps between the medians are deliberately uneven (20, 10 and 9 dB), so the trend and
    // the column's own level differ and cannot be confused.
    fillMatrix (p, { { -41.0f, -40.0f, -39.0f }, { -21.0f, -20.0f, -19.0f }, { -11.0f, -10.0f, -9.0f }, { -1.5f, -1.0f, -0.5f } });
    ASSERT_TRUE (p.startPunch (1, 0));
    EXPECT_EQ (p.recordingMode.load(), 1);

    const auto& m = p.punchModel;
    EXPECT_NEAR (m.current[1], -20.0f, 1.0e-3f);
    // Bounds come from the neighbour columns' extreme takes, whatever the trend says.
    EXPECT_NEAR (m.lowerBound[1], -38.9f, 1.0e-3f);
    // Each bound keeps 0.1 dB away from the neighbour's nearest take: -39 + 0.1 below and -11 -
    // 0.1 above.
    EXPECT_NEAR (m.upperBound[1], -11.1f, 1.0e-3f);
    EXPECT_TRUE (m.valid[1]);
    EXPECT_TRUE (m.editable[1]);
    // Spreads 1.4826 (three columns) and 0.7413: limit 2 x median = 2.9652.
    EXPECT_NEAR (m.halfWidth[1], 2.9652f, 1.0e-3f);
    // Theil-Sen through columns 0, 2 and 3 (slopes 15, 13, 9; intercepts -40, -36, -40): -27 here.
    EXPECT_TRUE (m.suggested[1]);
    EXPECT_NEAR (m.suggestion[1], -27.0f, 0.01f);
    // The suggestion becomes the target unchanged, because -27 plus or minus 2.97 lies well inside
    // the corridor from -38.9 to -11.1.
    EXPECT_NEAR (m.target[1], m.suggestion[1], 1.0e-4f);
    EXPECT_NEAR (m.maximum[1] - m.minimum[1], 2.0f * m.halfWidth[1], 1.0e-4f);
    EXPECT_TRUE (p.selectedValid);
    // The selected values mirror the model's entry for the column being punched.
    EXPECT_FLOAT_EQ (p.selectedTarget, m.target[1]);
    // Column 0 is outside the pass: its kept median (-40) is held inside the corridor that the trend
    // (Theil-Sen through columns 1..3: -29.5 + 9.5 x, rising 9.5 dB per column) leaves below column 1.
    EXPECT_FALSE (m.editable[0]);
    // The trend stands at -29.5 in column 0, and one step of 9.5 below that gives -39.
    EXPECT_NEAR (m.lowerBound[0], -39.0f, 1.0e-3f);
    // The target keeps a half width of distance from the bound, so that the whole range of
    // accepted levels stays inside the corridor.
    EXPECT_NEAR (m.target[0], -39.0f + m.halfWidth[0], 1.0e-3f);
    // With one neighbour only, it is uncertain.
    EXPECT_TRUE (m.uncertain[0]);
}

// When the neighbours overlap, no level fits between them and the pass has to be refused.
TEST (Punch, OverlappingNeighboursLeaveTheColumnWithoutCorridor)
{
    TanvoAudioProcessor p;
    fillMatrix (p, fourColumns());

    {
        // Column 0 ends up louder than column 2.
        const std::lock_guard<std::mutex> guard (p.libraryLock);
        // The loudest take of column 0 goes from -39 to -14 dB, above the -21 of column 2's
        // quietest one. The lower bound would then lie above the upper one.
        sampleAt (p, 0, 2)->audio.applyGain (std::pow (10.0f, 25.0f / 20.0f));
        // The stored levels do not follow the audio by themselves, so they are computed again
        // before the model is rebuilt from them. All of this happens under the library lock.
        sampleAt (p, 0, 2)->computeLevelsAndOverview();
        p.updatePunchModel();
    }

    EXPECT_FALSE (p.punchModel.valid[1]);
    EXPECT_EQ (p.punchModel.halfWidth[1], 0.0f);
    EXPECT_FALSE (p.punchModel.suggested[1]);
    // No corridor: the target is the column's own level, minimum and maximum collapse onto it.
    EXPECT_NEAR (p.punchModel.target[1], -30.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (p.punchModel.minimum[1], p.punchModel.target[1]);
    EXPECT_FALSE (p.startPunch (1, 0));
}

// Sends two hits just outside the limits and two inside, and checks verdict, counters and the
// cells they land in.
TEST (Punch, PassKeepsOnlyHitsInsideTheCorridor)
{
    TanvoAudioProcessor p;
    fillMatrix (p, fourColumns());
    ASSERT_TRUE (p.startPunch (1, 0));

    // The limits are copied before the first hit, so every case is measured against those the pass
    // started with.
    const auto low = p.selectedMinimum, high = p.selectedMaximum;
    // Theil-Sen through the other columns gives exactly the column's own median.
    EXPECT_NEAR (p.selectedTarget, -30.0f, 0.01f);
    EXPECT_NEAR (p.punchModel.lowerBound[1], -38.9f, 1.0e-3f);
    EXPECT_NEAR (p.punchModel.upperBound[1], -21.1f, 1.0e-3f);

    struct Case { float levelDb; bool kept; int verdict; };
    // Verdict 1 means kept, 2 too quiet and 3 too loud.
    const Case cases[] = { { low - 1.0f, false, 2 }, { high + 1.0f, false, 3 }, { -30.5f, true, 1 }, { -29.5f, true, 1 } };
    int accepted = 0, rejected = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        EXPECT_EQ (commitHit (p, c.levelDb), c.kept);
        EXPECT_EQ (p.lastPunchVerdict.load(), c.verdict);
        // The level is reported for rejected hits as well, so the player can see how far off the
        // hit was.
        EXPECT_NEAR (p.lastHitLevelDb.load(), c.levelDb, 1.0e-3f);
        (c.kept ? accepted : rejected)++;
        EXPECT_EQ (p.punchAcceptedCount.load(), accepted);
        EXPECT_EQ (p.punchRejectedCount.load(), rejected);
    }

    const std::lock_guard<std::mutex> guard (p.libraryLock);
    ASSERT_NE (sampleAt (p, 1, 0), nullptr);
    EXPECT_TRUE (sampleAt (p, 1, 0)->punchRecorded);
    // The two kept hits fill rows 0 and 1 in the order they came. The rejected ones before them
    // used up no row, which is why the next capture goes to row 2.
    EXPECT_NEAR (tanvo::test::leadLevelDb (*sampleAt (p, 1, 0)), -30.5f, 1.0e-3f);
    EXPECT_NEAR (tanvo::test::leadLevelDb (*sampleAt (p, 1, 1)), -29.5f, 1.0e-3f);
    EXPECT_EQ (p.captureColumn.load(), 1);
    EXPECT_EQ (p.captureRow.load(), 2);
}

// With the lead slot switched off, another slot leads in the live layout. Model, Dynamics and the
// check on new hits must all measure on that same slot, or hits would be compared with levels of
// another microphone.
TEST (Punch, LeadSlotSwitchedOffMeasuresOnTheLayoutsLead)
{
    TanvoAudioProcessor p;
    // Two microphones: slot 1 sits 6 dB above slot 0 in every take.
    fillMatrix (p, fourColumns(), { 6.0f });
    p.slots[0].input = 0;
    p.slots[1].input = 1;
    p.slots[1].enabled = true;
    p.slots[0].enabled = false;
    ASSERT_EQ (p.getLiveChannelLayout().leadSlot, 1);
    ASSERT_TRUE (p.startPunch (1, 0));

    // Takes, corridor and Dynamics all speak of slot 1.
    EXPECT_NEAR (p.punchModel.current[1], -24.0f, 1.0e-3f);
    EXPECT_NEAR (p.punchModel.lowerBound[1], -32.9f, 1.0e-3f);
    EXPECT_EQ (p.getDynamicsEvaluation().leadSlot, 1);
    EXPECT_NEAR (p.getDynamicsEvaluation().measuredMedianDb[1], p.punchModel.current[1], 1.0e-3f);

    // A hit at the column's own level on the lead in use is kept.
    EXPECT_TRUE (commitHit (p, -24.0f, 1));
    EXPECT_EQ (p.lastPunchVerdict.load(), 1);
    EXPECT_NEAR (p.lastHitLevelDb.load(), -24.0f, 1.0e-3f);
}

// The target is dragged at the level heard after the lead's output gain but stored as recorded,
// because hits arrive without that gain.
TEST (Punch, TargetDragTakesTheLeadGainOff)
{
    TanvoAudioProcessor p;
    fillMatrix (p, fourColumns());
    ASSERT_TRUE (p.startPunch (1, 0));
    p.setSlotOutputGainDb (0, 6.0f);

    // -27 less the gain of 6 dB is stored as -33, and the status adds the gain back for display.
    ASSERT_TRUE (p.setPunchTargetDb (-27.0f));
    EXPECT_NEAR (p.selectedTarget, -33.0f, 1.0e-3f);
    EXPECT_NEAR (p.getPunchStatus().target, -27.0f, 1.0e-3f);

    // Far above the corridor: held at the upper bound less the half width.
    ASSERT_TRUE (p.setPunchTargetDb (0.0f));
    EXPECT_NEAR (p.selectedTarget, p.punchModel.upperBound[1] - p.punchModel.halfWidth[1], 1.0e-4f);
    EXPECT_NEAR (p.selectedMaximum, p.punchModel.upperBound[1], 1.0e-4f);

    const auto before = p.selectedTarget;
    // A value that is not finite and any drag during an armed capture are refused, and the target
    // stays as it was.
    EXPECT_FALSE (p.setPunchTargetDb (std::numeric_limits<float>::infinity()));
    p.captureArmed = true;
    EXPECT_FALSE (p.setPunchTargetDb (-30.0f));
    p.captureArmed = false;
    EXPECT_FLOAT_EQ (p.selectedTarget, before);
}

// While a Dynamics change waits to be applied, the status describes the corridor the column will
// have afterwards, not the one of the takes as they are.
TEST (Punch, PendingDynamicsCorridorInTheStatus)
{
    TanvoAudioProcessor p;
    fillMatrix (p, fourColumns());
    ASSERT_TRUE (p.startPunch (0, 0));

    TanvoAudioProcessor::DynamicsSettings settings;
    // A low of -42 places column 0 there, which is why it returns as the suggested target.
    settings.initialised = true;
    settings.low = -42.0f;
    settings.high = -12.0f;
    settings.amount = 1.0f;
    ASSERT_TRUE (p.setDynamicsSettings (settings));

    const auto e = p.getDynamicsEvaluation();
    const auto status = p.getPunchStatus();
    EXPECT_TRUE (status.dynamicsPending);
    EXPECT_TRUE (status.corridorOpen);
    // Column 0: its own target minus the median step of the other layers (10 dB), up to the next layer's quietest take.
    EXPECT_NEAR (status.corridorLow, -52.0f, 1.0e-3f);
    // The top of the corridor uses the next layer's resulting level, again with 0.1 dB of
    // distance.
    EXPECT_NEAR (status.corridorHigh, e.resultMinDb[1] - 0.1f, 1.0e-3f);
    EXPECT_NEAR (status.halfWidth, e.neighbourLimitDb, 1.0e-4f);
    EXPECT_NEAR (status.suggestedTarget, -42.0f, 1.0e-3f);
}

// One processor runs through all rows, so the settings add up and the order matters. In the
// "applied manual" row the requested floor of -50 is still on, yet the result is the applied -5
// held at -10. A slot index outside the range gives -80, even with both manual floors on.
TEST (Punch, LiveNoiseFloorGain)
{
    TanvoAudioProcessor p;
    struct Case
    {
        const char* name;
        std::function<void (TanvoAudioProcessor&)> set;
        int slot;
        float expectedDb;
    };

    const Case cases[] = {
        { "learned floor", [] (TanvoAudioProcessor& q) { q.setNoiseFloor (2, { -60.0f, false }); }, 2, -60.0f },
        { "loud floor", [] (TanvoAudioProcessor& q) { q.setNoiseFloor (2, { -12.0f, false }); }, 2, -30.0f },
        { "very quiet floor", [] (TanvoAudioProcessor& q) { q.setNoiseFloor (2, { -130.0f, false }); }, 2, -96.0f },
        { "requested manual", [] (TanvoAudioProcessor& q) { q.requestedSettings.manualNoiseFloorEnabled = true;
                                                            q.requestedSettings.manualNoiseFloorDb = -50.0f; }, 2, -50.0f },
        { "applied manual", [] (TanvoAudioProcessor& q) { q.appliedSettings.manualNoiseFloorEnabled = true;
                                                          q.appliedSettings.manualNoiseFloorDb = -5.0f; }, 2, -10.0f },
        { "no slot", [] (TanvoAudioProcessor&) {}, 10, -80.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.set (p);
        // The processor returns a linear gain, converted back here for comparison in decibels.
        EXPECT_NEAR (20.0f * std::log10 (p.getLiveNoiseFloorGain (c.slot)), c.expectedDb, 1.0e-3f);
    }
}

namespace
{
/** A 4 kHz tone burst (whole periods per 1 ms window at 48 kHz, so window levels are steady). */
void addTone (juce::AudioBuffer<float>& signal, double rate, double onsetSeconds, float peak, double attackSeconds,
              double decaySeconds, double lengthSeconds)
{
    const auto onset = (int) (onsetSeconds * rate);
    // The burst is cut at the end of the buffer, so it may be asked for longer than the room left.
    const auto length = juce::jmin (signal.getNumSamples() - onset, (int) (lengthSeconds * rate));

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / rate;
        // A straight rise to full level, then an exponential decay: one decay time after the
        // attack about 37 percent is left.
        const auto envelope = t < attackSeconds ? t / attackSeconds : std::exp (-(t - attackSeconds) / decaySeconds);
        // A period has 12 samples. With the phase of 0.3 the sample nearest the crest reaches
        // 0.975, about 0.2 dB below the envelope, which the tolerance of 0.5 dB in the tests
        // allows for. Samples are added, so several bursts can share a buffer.
        signal.addSample (0, onset + i, (float) (peak * envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 4000.0 * t + 0.3)));
    }
}

// Empties the queue, so a second call returns only what was posted since.
std::vector<TanvoAudioProcessor::PunchHitEvent> drain (TanvoAudioProcessor& p)
{
    std::vector<TanvoAudioProcessor::PunchHitEvent> events;
    TanvoAudioProcessor::PunchHitEvent event;

    while (p.popPunchHitEvent (event))
        events.push_back (event);

    return events;
}
} // namespace

// A hit that is still getting louder is reported again under the same number, each time with a
// higher peak; the decay after it adds no report.
TEST (Punch, HitMonitorReportsEachHitOnceThenItsGrowingPeak)
{
    CaptureRig rig (48000.0, 2, 128);
    rig.useSlots (1);
    // The flag alone switches the monitor on, so no matrix has to be filled.
    rig.processor.punchModelValid = true;

    juce::AudioBuffer<float> ringing (2, 48000);
    ringing.clear();
    // The attack of 8 ms lasts 384 samples, long enough for the peak to grow over several reports.
    addTone (ringing, 48000.0, 0.1, 0.5f, 0.008, 0.1, 0.3);
    rig.play (ringing);

    const auto events = drain (rig.processor);
    ASSERT_GE (events.size(), 2u);

    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].hitNumber, 1);

        if (i > 0)
        {
            EXPECT_GT (events[i].peakDb, events[i - 1].peakDb);
        }
    }

    // The sampled tone peaks a little below its envelope.
    EXPECT_NEAR (events.back().peakDb, 20.0f * std::log10 (0.5f), 0.5f);
    EXPECT_EQ (rig.processor.getLastMonitoredHit().hitNumber, 1);
    EXPECT_FLOAT_EQ (rig.processor.getLastMonitoredHit().peakDb, events.back().peakDb);
    EXPECT_FLOAT_EQ (rig.processor.punchMonitor.monitoredHitLevelDb.load(), events.back().peakDb);
}

// A second burst 30 ms after the first belongs to the same hit and only raises its peak; after 60
// ms it counts as a new hit. The last report carries the louder burst's peak either way.
TEST (Punch, HitMonitorHoldsRetriggersFor50Ms)
{
    struct Case { double gapSeconds; int hits; };
    const Case cases[] = { { 0.03, 1 }, { 0.06, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gapSeconds);
        CaptureRig rig (48000.0, 2, 256);
        rig.useSlots (1);
        rig.processor.punchModelValid = true;

        juce::AudioBuffer<float> signal (2, 24000);
        signal.clear();
        // The first burst is quieter and has died away within 10 ms, so there is a clear new onset
        // in both cases.
        addTone (signal, 48000.0, 0.05, 0.2f, 0.0005, 0.002, 0.01);
        addTone (signal, 48000.0, 0.05 + c.gapSeconds, 0.6f, 0.0005, 0.01, 0.05);
        rig.play (signal);

        const auto events = drain (rig.processor);
        ASSERT_FALSE (events.empty());
        EXPECT_EQ (events.back().hitNumber, c.hits);
        EXPECT_NEAR (events.back().peakDb, 20.0f * std::log10 (0.6f), 0.5f);
    }
}

// Without a valid model the burst leaves no report. The second half posts directly and overfills
// the queue without reading it.
TEST (Punch, HitMonitorIsIdleWithoutAModelAndQueueDropsWhenFull)
{
    CaptureRig rig (48000.0, 2, 256);
    rig.useSlots (1);
    juce::AudioBuffer<float> signal (2, 9600);
    signal.clear();
    addTone (signal, 48000.0, 0.05, 0.5f, 0.001, 0.02, 0.1);
    rig.play (signal);
    EXPECT_TRUE (drain (rig.processor).empty());

    auto& p = rig.processor;

    for (int n = 1; n <= 300; ++n)
        p.postPunchHitLevel (n, 0.1f);

    const auto events = drain (p);
    ASSERT_EQ (events.size(), (size_t) TanvoAudioProcessor::punchHitQueueSize);
    EXPECT_EQ (events.front().hitNumber, 1);
    // Hits 1 to 256 stay and 257 to 300 are dropped: a full queue refuses new entries rather than
    // overwriting old ones.
    EXPECT_EQ (events.back().hitNumber, 256);
    EXPECT_NEAR (events.back().peakDb, -20.0f, 1.0e-4f);
    // The newest report survives the full queue.
    EXPECT_EQ (p.getLastMonitoredHit().hitNumber, 300);

    // Silence has no finite level in decibels, so it is reported as -100. The entry also shows
    // that the emptied queue accepts reports again.
    p.postPunchHitLevel (301, 0.0f);
    const auto last = drain (p);
    ASSERT_EQ (last.size(), 1u);
    EXPECT_EQ (last.front().peakDb, -100.0f);
}
