/*
 * Stores hand-made takes whose true attack is known, then checks that Auto Trim moves their starts
 * to just before that attack and can take the move back exactly. The tests run one path: analysis
 * fills a plan, the apply carries it out, and the undo restores what the apply replaced. Plan and
 * undo are both tied to the library revision, so the calls must follow one another with no other
 * edit between them. Copies of the samples taken before a step are the reference for what
 * analysis, undo and refused calls must leave alone.
 */
#include <gtest/gtest.h>

#include "RawCaptureLibrary.h"

using tanvo::test::addSample;
using tanvo::test::ProgressRecorder;
using tanvo::test::rawHit;
using tanvo::test::sameAudio;
using Plan = TanvoAudioProcessor::AutoTrimPlan;
using Sample = TanvoAudioProcessor::SampleRecord;

namespace
{
// 48 frames make a millisecond, which the expected texts and frame counts below rely on: 304
// frames are 6.33 ms and 136 frames are 2.83 ms.
constexpr double rate = 48000.0;
constexpr int attack = 4800;            // the true attack of every raw capture
constexpr int proposed = attack - 36;   // half a millisecond and the envelope's length before it

// Takes 4 and 5 share this reason, though one has a manual end that would come too close and the
// other a start inside a fade-out.
const char* const crossing = "Trim would cross a tail/fade boundary; inspect manually";

/** One hand-made take: its anchor, offset and tails, and what happens to its raw capture. */
struct Take
{
    // Raw frame that serves as time zero. The offset and the manual ends are counted from it, so
    // moving it changes their values even where the raw frames they point at stay put.
    int anchor = attack;
    // Shifts the cut away from the anchor: -5 ms cuts 240 frames before it.
    int offsetMs = 0;
    std::function<void (ProcessingSettings&)> tails;
    int searchStart = attack;
    // Runs once the sample is stored, so it changes the record without rendering the audio again.
    std::function<void (Sample&)> after;
};

// A failed ASSERT returns from this helper only, and the calling test carries on; the helper must
// return void for ASSERT to compile.
void addTakes (TanvoAudioProcessor& p, const std::vector<Take>& takes)
{
    // Eight cells for seven takes leave room for the extra hit that one of the refusal cases adds.
    p.setMatrixSize (4, 2);

    for (size_t k = 0; k < takes.size(); ++k)
    {
        // Made anew for each take, so that the tail settings of one do not carry over to the next.
        ProcessingSettings settings;
        settings.startOffsetMs = takes[k].offsetMs;

        // An empty std::function throws when called, and most takes leave this one empty.
        if (takes[k].tails)
            takes[k].tails (settings);

        // Rising peaks keep the cells in library order.
        ASSERT_TRUE (addSample (p, rawHit (2, 24000, attack, 0.1f + 0.1f * (float) k, rate, (unsigned) k + 1),
                                takes[k].searchStart, takes[k].anchor, settings));

        // Relies on addSample appending to the library. Take 2's gain of 0.5 is set here, after
        // its audio was rendered, so it shows only in frames that Auto Trim later fetches from the
        // raw capture.
        if (takes[k].after)
            takes[k].after (p.samples.back());
    }
}

/** Seven takes, one for each thing the analysis can say. */
std::vector<Take> mixedTakes()
{
    // Take 1 is cut at 4700 - 240 = 4460, so reaching 4764 removes 304 frames. Take 2 is cut at
    // 4900 and has to go back 136 frames. Take 4 starts at 4476, 288 frames or 6 ms early, which
    // would leave 25 - 6 = 19 ms before its manual end.
    return {
        { attack - 100, -5, [] (ProcessingSettings& s) { s.slots[1] = { true, 300, 50, 0 }; }, attack, {} },   // remove 6.33 ms
        { attack + 100, 0, {}, attack, [] (Sample& s) { s.layerNormalizationGain = 0.5f; } },                  // restore 2.83 ms
        { proposed, 0, {}, attack, {} },                                                                         // already there
        { proposed - 288, 0, [] (ProcessingSettings& s) { s.slots[0] = { true, 25, 10, 0 }; }, attack, {} },    // manual end would be 19 ms
        { attack - 100, -5, [] (ProcessingSettings& s) { s.slots[1] = { true, 100, 5000, 0 }; }, attack, {} },  // inside slot 1's fade-out
        { attack, 0, {}, 100, {} },                                                                              // declined by the onset proposal
        { attack, 0, {}, attack, [] (Sample& s) { s.rawCapture.setSize (0, 0); } },                              // no raw capture
    };
}

// Searches the cell table backwards from sample to cell, since the plan lists its shifts by cell
// but its starts by sample. Returns -1 when no cell holds the sample.
int cellOfSample (const TanvoAudioProcessor& p, int index)
{
    for (int cell = 0; cell < tanvo::cellCount; ++cell)
        if (p.cellTable[cell] == index)
            return cell;

    return -1;
}

// Compares floats for exact equality, not nearness: undo has to bring back the stored values
// themselves, and measuring or rendering again could differ in the last bits.
void expectSameSample (const Sample& a, const Sample& b)
{
    EXPECT_TRUE (sameAudio (a.audio, b.audio));
    EXPECT_TRUE (sameAudio (a.rawCapture, b.rawCapture));
    EXPECT_EQ (a.peak, b.peak);
    EXPECT_EQ (a.rms, b.rms);
    EXPECT_EQ (a.slotPeaks, b.slotPeaks);
    EXPECT_EQ (a.slotRms, b.slotRms);
    EXPECT_EQ (a.slotWaveformMinimum, b.slotWaveformMinimum);
    EXPECT_EQ (a.slotWaveformMaximum, b.slotWaveformMaximum);
    EXPECT_EQ (a.appliedOffsetSamples, b.appliedOffsetSamples);
    EXPECT_EQ (a.sourceZeroStartSample, b.sourceZeroStartSample);
    EXPECT_EQ (a.autoTrimZeroStartSample, b.autoTrimZeroStartSample);
    EXPECT_EQ (a.requestedOffsetMs, b.requestedOffsetMs);
    EXPECT_EQ (a.requestedEndMs, b.requestedEndMs);
    EXPECT_EQ (a.slotAppliedEndSamples, b.slotAppliedEndSamples);
    EXPECT_EQ (a.slotDetectedEndSamples, b.slotDetectedEndSamples);
    EXPECT_EQ (a.slotAppliedFadeOutSamples, b.slotAppliedFadeOutSamples);
    EXPECT_EQ (a.slotChannelCounts, b.slotChannelCounts);
}

void expectLibraryUnchanged (const std::vector<Sample>& before, const TanvoAudioProcessor& p)
{
    // Must be fatal, because the loop below indexes both vectors by the size of the first.
    ASSERT_EQ (p.samples.size(), before.size());

    for (size_t i = 0; i < before.size(); ++i)
    {
        SCOPED_TRACE ("sample " + std::to_string (i));
        expectSameSample (p.samples[i], before[i]);
    }
}

// The state a refused analysis must leave, so that results of an earlier run cannot be applied by
// mistake.
void expectReset (const Plan& plan)
{
    EXPECT_EQ (plan.libraryRevision, 0);
    EXPECT_TRUE (plan.proposedStarts.empty());
    EXPECT_EQ (plan.proposalCount, 0);
    EXPECT_TRUE (plan.summary.isEmpty());
    EXPECT_TRUE (plan.reviewTakes.isEmpty());

    for (const auto shift : plan.cellShiftMs)
        EXPECT_EQ (shift, 0.0);
}
} // namespace

//==============================================================================
TEST (AutoTrim, AnalysisProposesKnownAttacksAndExplainsEveryTake)
{
    TanvoAudioProcessor p;
    addTakes (p, mixedTakes());
    const auto before = p.samples;

    Plan plan;
    ProgressRecorder progress;
    juce::String message;
    ASSERT_TRUE (p.analyseAutoTrim (plan, message, progress.callback())) << message;

    // One entry per library sample, holding the raw frame of the new start. -1 means nothing to
    // move, which covers the take already in place as well as the four that were declined.
    EXPECT_EQ (plan.proposedStarts, (std::vector<int> { proposed, proposed, -1, -1, -1, -1, -1 }));
    EXPECT_EQ (plan.proposalCount, 2);
    EXPECT_EQ (plan.libraryRevision, p.libraryRevision.load());
    EXPECT_EQ (plan.summary, "2 proposed; 1 already at proposed start; 4 need manual review.\n"
                             "Take 1: remove 6.33 ms\n"
                             "Take 2: restore 2.83 ms\n"
                             "Take 3: Already at proposed start\n"
                             "Take 4: " + juce::String (crossing) + "\n"
                             "Take 5: " + juce::String (crossing) + "\n"
                             "Take 6: Insufficient pre-roll\n"
                             "Take 7: Raw source or lead slot unavailable");
    EXPECT_EQ (message, plan.summary);
    // Take numbers count from 1 in library order, so these are samples 3 to 6.
    EXPECT_EQ (plan.reviewTakes, "4, 5, 6, 7");
    EXPECT_EQ (progress.captions.size(), 7);
    EXPECT_EQ (progress.captions[6], "ANALYSING ONSETS");
    // The second of seven reports gives 2/7, so the fraction includes the take being reported.
    EXPECT_FLOAT_EQ (progress.fractions[1], 2.0f / 7.0f);

    for (int cell = 0; cell < tanvo::cellCount; ++cell)
    {
        // The shift runs from anchor to anchor and leaves the offset out: 4700 - 4764 = -64 for
        // the first take, although its audio loses 304 frames, and 4900 - 4764 = 136 for the
        // second.
        const auto expected = cell == cellOfSample (p, 0) ? -64.0 * 1000.0 / rate
                            : cell == cellOfSample (p, 1) ? 136.0 * 1000.0 / rate : 0.0;
        EXPECT_DOUBLE_EQ (plan.cellShiftMs[(size_t) cell], expected) << "cell " << cell;
    }

    expectLibraryUnchanged (before, p);
}

TEST (AutoTrim, ApplyMovesStartsAndManualEndsAndUndoRestoresExactly)
{
    TanvoAudioProcessor p;
    addTakes (p, mixedTakes());
    const auto before = p.samples;
    Plan plan;
    juce::String message;
    ASSERT_TRUE (p.analyseAutoTrim (plan, message, {}));

    ProgressRecorder progress;
    ASSERT_TRUE (p.applyAutoTrim (plan, message, progress.callback())) << message;
    EXPECT_EQ (message, "AUTO TRIM: 2 CELLS. RAW RETAINED.");
    // One report for each of the two takes that change, not for all seven.
    EXPECT_EQ (progress.captions, (juce::StringArray { "APPLYING AUTO TRIM", "APPLYING AUTO TRIM" }));
    EXPECT_EQ (p.libraryRevision.load(), plan.libraryRevision + 1);
    // Undo is open only while these two revisions agree; a later edit advances the library's and
    // so closes it.
    EXPECT_EQ (p.autoTrimUndoRevision, p.libraryRevision.load());
    EXPECT_TRUE (p.unexportedChanges.load());
    EXPECT_TRUE (p.canUndoAutoTrim());

    // Start 304 frames later: the audio loses its first 304 frames, the ends come closer by as
    // much, and the manual end keeps its raw frame (300 ms - 1.33 ms, rounded).
    {
        const auto& trimmed = p.samples[0];
        const auto& old = before[0];
        // Also keeps the loop below in bounds, as it reads the old audio 304 frames further on.
        ASSERT_EQ (trimmed.audio.getNumSamples(), old.audio.getNumSamples() - 304);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < trimmed.audio.getNumSamples(); i += 97)
                ASSERT_EQ (trimmed.audio.getSample (c, i), old.audio.getSample (c, i + 304));

        EXPECT_EQ (trimmed.sourceZeroStartSample, proposed);
        EXPECT_EQ (trimmed.autoTrimZeroStartSample, proposed);
        // The new anchor is the cut itself, so the old -5 ms must go; if it stayed, the next
        // processing would cut 240 frames too early.
        EXPECT_EQ (trimmed.requestedOffsetMs, 0);
        EXPECT_EQ (trimmed.appliedOffsetSamples, 0);
        // Manual ends count from the anchor, which moved by 64 frames, not from the cut, which
        // moved by 304. The end at raw frame 4700 + 14400 = 19100 is now 14336 frames, or 298.67
        // ms, after the anchor.
        EXPECT_EQ (trimmed.requestedEndMs[1], 299);
        EXPECT_EQ (trimmed.requestedEndMs[0], old.requestedEndMs[0]);
        // Applied and detected ends count from the start of the processed audio, so they shift by
        // the full 304 frames.
        EXPECT_EQ (trimmed.slotAppliedEndSamples[0], old.slotAppliedEndSamples[0] - 304);
        EXPECT_EQ (trimmed.slotDetectedEndSamples[1], old.slotDetectedEndSamples[1] - 304);
        EXPECT_EQ (trimmed.slotAppliedFadeOutSamples, old.slotAppliedFadeOutSamples);
        EXPECT_TRUE (sameAudio (trimmed.rawCapture, old.rawCapture));
    }

    // Start 136 frames earlier: those frames come from the raw capture at the layer's gain.
    {
        const auto& restored = p.samples[1];
        const auto& old = before[1];
        ASSERT_EQ (restored.audio.getNumSamples(), old.audio.getNumSamples() + 136);

        for (int c = 0; c < 2; ++c)
        {
            // Covers raw frames 4764 to 4899, which the old cut at 4900 had left out.
            for (int i = 0; i < 136; ++i)
                ASSERT_EQ (restored.audio.getSample (c, i), old.rawCapture.getSample (c, proposed + i) * 0.5f);

            for (int i = 0; i < old.audio.getNumSamples(); i += 97)
                ASSERT_EQ (restored.audio.getSample (c, i + 136), old.audio.getSample (c, i));
        }

        EXPECT_EQ (restored.sourceZeroStartSample, proposed);
        EXPECT_EQ (restored.slotAppliedEndSamples[0], old.slotAppliedEndSamples[0] + 136);
        EXPECT_EQ (restored.slotDetectedEndSamples[0], old.slotDetectedEndSamples[0] + 136);
        // The old audio began 100 frames past the attack. The restored frames bring the attack
        // back in, so the waveform has to be measured again.
        EXPECT_NE (restored.slotWaveformMaximum[0], old.slotWaveformMaximum[0]);
    }

    // Only the first two samples had a proposal.
    for (size_t i = 2; i < before.size(); ++i)
        EXPECT_TRUE (sameAudio (p.samples[i].audio, before[i].audio)) << "sample " << i;

    // The plan is spent: the apply advanced the revision.
    EXPECT_FALSE (p.applyAutoTrim (plan, message, {}));
    EXPECT_EQ (message, "No proposals, or matrix changed. Analyse again.");

    ASSERT_TRUE (p.undoAutoTrim (message));
    EXPECT_EQ (message, "AUTO TRIM UNDONE");
    expectLibraryUnchanged (before, p);
    // Undo is spent once used: revision 0 and an empty store mark that there is none, so the
    // second call below is refused.
    EXPECT_EQ (p.autoTrimUndoRevision, 0);
    EXPECT_TRUE (p.autoTrimUndo.empty());
    EXPECT_FALSE (p.canUndoAutoTrim());

    EXPECT_FALSE (p.undoAutoTrim (message));
    EXPECT_EQ (message, "Auto Trim undo unavailable after other sample edits.");
}

TEST (AutoTrim, UndoIsRefusedAfterAnotherEditAndOnlyTheLatestApplyCanBeUndone)
{
    TanvoAudioProcessor p;
    addTakes (p, mixedTakes());
    Plan plan;
    juce::String message;
    ASSERT_TRUE (p.analyseAutoTrim (plan, message, {}));
    ASSERT_TRUE (p.applyAutoTrim (plan, message, {}));

    // Another edit: the first take is cut again 5 ms before its new anchor.
    TanvoAudioProcessor::CellProcessingEdits edits;
    edits.updateOffset = true;
    // Moves the cut to 4764 - 240 = 4524, which is why the second analysis offers to remove 5.00
    // ms.
    edits.editOffset = -5;
    const auto cell = cellOfSample (p, 0);
    ASSERT_TRUE (p.applyCellProcessing (tanvo::cellColumn (cell), tanvo::cellRow (cell), false, edits, message, {})) << message;
    EXPECT_EQ (p.samples[0].sourceZeroStartSample, proposed) << "per-cell processing keeps the Auto Trim anchor";
    EXPECT_FALSE (p.canUndoAutoTrim());

    // The reference for the second undo too: it must return to this state, not to the library
    // before the first apply.
    const auto edited = p.samples;
    EXPECT_FALSE (p.undoAutoTrim (message));
    EXPECT_EQ (message, "Auto Trim undo unavailable after other sample edits.");
    expectLibraryUnchanged (edited, p);

    // A second run trims that take again; undoing it returns to the edited library, not further.
    ASSERT_TRUE (p.analyseAutoTrim (plan, message, {}));
    // Take 2 is still where the first apply put it, so only the edited take has somewhere to go.
    EXPECT_EQ (plan.proposalCount, 1);
    EXPECT_TRUE (plan.summary.contains ("Take 1: remove 5.00 ms")) << plan.summary;
    EXPECT_TRUE (plan.summary.contains ("Take 2: Already at proposed start")) << plan.summary;
    ASSERT_TRUE (p.applyAutoTrim (plan, message, {}));
    EXPECT_EQ (message, "AUTO TRIM: 1 CELLS. RAW RETAINED.");
    EXPECT_EQ (p.samples[0].requestedOffsetMs, 0);
    ASSERT_TRUE (p.undoAutoTrim (message));
    expectLibraryUnchanged (edited, p);
}

TEST (AutoTrim, LibraryAlreadyAtItsProposalsHasNothingToApply)
{
    TanvoAudioProcessor p;
    const Take atProposal { proposed, 0, {}, attack, {} };
    addTakes (p, { atProposal, atProposal, atProposal });
    Plan plan;
    juce::String message;
    ASSERT_TRUE (p.analyseAutoTrim (plan, message, {}));
    EXPECT_EQ (plan.proposalCount, 0);
    EXPECT_TRUE (plan.summary.startsWith ("0 proposed; 3 already at proposed start; 0 need manual review.\n")) << plan.summary;
    EXPECT_TRUE (plan.reviewTakes.isEmpty());

    // An analysis that succeeds can still give a plan with nothing in it, and applying that is
    // refused with the same message as a stale plan.
    EXPECT_FALSE (p.applyAutoTrim (plan, message, {}));
    EXPECT_EQ (message, "No proposals, or matrix changed. Analyse again.");
}

TEST (AutoTrim, EveryRefusalLeavesTheLibraryAsItWas)
{
    enum class Step { analyse, apply, undo };

    struct Case
    {
        const char* name;
        // The call that must be refused. For apply and undo a good analysis comes first; for
        // analyse the spoiling comes before any analysis.
        Step step;
        std::function<void (TanvoAudioProcessor&, Plan&)> spoil;  // after the analysis
        const char* message;
        bool changeDuringStaging = false;
    };

    const auto idle = "Auto Trim requires recorded samples in an idle matrix.";
    const auto stale = "No proposals, or matrix changed. Analyse again.";

    // The unsafe cases change a sample or the plan without advancing the revision, so they get
    // past the stale check. A detected end at frame 100 cannot survive the loss of 304 frames, and
    // start 24000 is one past the last raw frame. The empty plan is given the current revision, so
    // that its lack of proposals alone must refuse it.
    const Case cases[] = {
        { "armed", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.captureArmed = true; }, idle },
        { "hit in progress", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.hitInProgress = true; }, idle },
        { "take review", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.review = true; }, idle },
        { "empty library", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.clearLibrary(); }, idle },
        { "instrument run", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.instrumentCaptureActive = true; }, idle },
        { "instrument pre-run", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.preRunActive = true; }, idle },
        { "instrument job", Step::analyse, [] (TanvoAudioProcessor& p, Plan&) { p.offlineJobActive = true; }, idle },
        { "new hit after analysis", Step::apply,
          [] (TanvoAudioProcessor& p, Plan&) { addSample (p, rawHit (2, 24000, attack, 0.9f, rate, 77), attack, -1, ProcessingSettings()); }, stale },
        { "empty plan", Step::apply, [] (TanvoAudioProcessor& p, Plan& plan) { plan = Plan(); plan.libraryRevision = p.libraryRevision.load(); }, stale },
        { "plan of another size", Step::apply, [] (TanvoAudioProcessor&, Plan& plan) { plan.proposedStarts.push_back (-1); }, stale },
        { "armed at apply", Step::apply, [] (TanvoAudioProcessor& p, Plan&) { p.captureArmed = true; }, stale },
        { "review at apply", Step::apply, [] (TanvoAudioProcessor& p, Plan&) { p.review = true; }, stale },
        { "past a detected end", Step::apply, [] (TanvoAudioProcessor& p, Plan&) { p.samples[0].slotDetectedEndSamples[1] = 100; },
          "Unsafe trim proposal. Nothing was applied." },
        { "start beyond the raw capture", Step::apply, [] (TanvoAudioProcessor&, Plan& plan) { plan.proposedStarts[0] = 24000; },
          "Unsafe trim proposal. Nothing was applied." },
        { "raw and processed channels differ", Step::apply, [] (TanvoAudioProcessor& p, Plan&) { p.samples[0].rawCapture.setSize (1, 24000, true); },
          "Unsafe trim proposal. Nothing was applied." },
        { "library changed while staging", Step::apply, {}, "Matrix changed. Nothing was applied.", true },
        { "nothing to undo", Step::undo, {}, "Auto Trim undo unavailable after other sample edits." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TanvoAudioProcessor p;
        addTakes (p, mixedTakes());
        Plan plan;
        juce::String message;

        if (c.step != Step::analyse)
            ASSERT_TRUE (p.analyseAutoTrim (plan, message, {}));
        else
            plan.proposalCount = 5; // a stale plan must be reset

        // Cases without a spoil step leave the function empty, and calling it would throw.
        if (c.spoil)
            c.spoil (p, plan);

        // Copied after the spoiling, so the case's own changes belong to the expected state.
        const auto before = p.samples;
        // Starts as true so that the check below passes only if the call itself returned false.
        bool result = true;

        if (c.step == Step::analyse)
        {
            result = p.analyseAutoTrim (plan, message, {});
            expectReset (plan);
        }
        else if (c.step == Step::apply)
        {
            // A change arriving between staging and commit, as an atomic flag or counter would.
            result = p.applyAutoTrim (plan, message, [&] (float, const juce::String&)
            {
                // The progress callback runs inside the apply, after its first revision check, so
                // only a second check before the commit can notice this change.
                if (c.changeDuringStaging)
                    p.libraryRevision.fetch_add (1);
            });
        }
        else
        {
            result = p.undoAutoTrim (message);
        }

        EXPECT_FALSE (result);
        EXPECT_EQ (message, c.message);
        // A refused call must not leave undo data behind, or a later undo could restore samples
        // that were not replaced.
        EXPECT_TRUE (p.autoTrimUndo.empty());
        EXPECT_FALSE (p.canUndoAutoTrim());
        expectLibraryUnchanged (before, p);
    }
}

TEST (AutoTrim, UndoBringsBackASlotThatTheTrimLeftSilent)
{
    // Slot 1 holds one click in the frames that the trim removes, and digital silence elsewhere.
    TanvoAudioProcessor p;
    p.setMatrixSize (2, 1);
    auto raw = rawHit (2, 24000, attack, 0.5f, rate, 5);
    // Channel 0 keeps its hit, so there is still an attack to propose a start from.
    raw.clear (1, 0, raw.getNumSamples());
    // Frame 4470 lies before the proposed start of 4764, so the trim removes the click, but inside
    // the first cut, as the channel count checked below confirms.
    raw.setSample (1, attack - 340 + 10, 0.5f);

    ProcessingSettings settings;
    settings.slots[1] = { true, 300, 10, 0 };
    ASSERT_TRUE (addSample (p, raw, attack, attack - 100, settings));
    const auto before = p.samples;
    // Without this the test would prove nothing: the slot must count as sounding before the trim
    // for its loss and return to show.
    ASSERT_EQ (before[0].slotChannelCounts[1], 1);

    Plan plan;
    juce::String message;
    ASSERT_TRUE (p.analyseAutoTrim (plan, message, {}));
    ASSERT_EQ (plan.proposalCount, 1) << plan.summary;
    ASSERT_TRUE (p.applyAutoTrim (plan, message, {})) << message;
    EXPECT_EQ (p.samples[0].slotChannelCounts[1], 0) << "measuring the trimmed audio drops the silent slot";

    // The trimmed audio holds no trace of the click, so the slot's channel count and measurements
    // have to come from what the apply saved.
    ASSERT_TRUE (p.undoAutoTrim (message));
    expectLibraryUnchanged (before, p);
}
