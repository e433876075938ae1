/*
 * Moves the start of recorded samples to the attack found in their raw capture, and takes that
 * move back on request. analyseAutoTrim() changes no sample: it fills a plan with one proposed raw
 * frame per sample, stamped with the library revision. applyAutoTrim() accepts the plan while that
 * revision holds, builds the trimmed audio beside the library and swaps it in once every planned
 * trim has passed its checks. The old audio and values move into autoTrimUndo, which
 * undoAutoTrim() puts back if the revision has not moved on since. Library access runs under
 * libraryLock, which trimLikeAutoTrimmedLibrary() expects its caller to hold.
 */
#include "processor/TanvoAudioProcessor.h"
#include "analysis/OnsetProposal.h"
#include "platform/ThreadChecks.h"

#include <algorithm>
#include <new>

namespace
{
using SampleRecord = TanvoAudioProcessor::SampleRecord;

constexpr const char* alreadyAtStart = "Already at proposed start";

/** Where the processed audio starts in the raw capture. */
int processedStartFrame (const SampleRecord& sample) noexcept
{
    // The anchor is a raw frame and the applied offset is counted from it: anchor 4800 with offset
    // -240 means the processed audio begins at raw frame 4560.
    return sample.sourceZeroStartSample + sample.appliedOffsetSamples;
}

/** How far end times measured from the attack move when the anchor moves to the proposed start. */
double shiftMsOf (const SampleRecord& sample, int proposedStart) noexcept
{
    // Measured from the anchor, not from processedStartFrame(), because manual ends count from the
    // anchor. Moving it from 4800 to 4320 at 48 kHz gives +10 ms: an earlier anchor makes the same
    // end time longer.
    return (double) (sample.sourceZeroStartSample - proposedStart) * 1000.0 / sample.sampleRate;
}

/** A start moved by delta frames must stay before every slot's fade-out and detected end, and
    keep every manual end inside the tail-end range when re-measured from the new anchor. */
bool isSafeTrim (const SampleRecord& sample, int delta, double shiftMs) noexcept
{
    // A cut as long as the audio would leave no frames. A negative delta lengthens the audio and
    // passes here.
    if (delta >= sample.audio.getNumSamples())
        return false;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        // Unused slots are skipped so that their leftover end values cannot block a trim.
        if (sample.slotChannelCounts[s] <= 0)
            continue;

        if (sample.requestedManualEnd[s])
        {
            const auto end = shiftMs + sample.requestedEndMs[s];

            // The limits apply before installTrim() rounds to whole milliseconds. A manual end of
            // 300 ms with a shift of -285 ms would land at 15 ms, so the trim is refused.
            if (end < 20.0 || end > 5000.0)
                return false;
        }

        // The new start has to fall before the fade begins. With an applied end of 24000 and a
        // fade of 480 frames, a delta of 23519 passes and 23520 does not.
        if (delta >= sample.slotAppliedEndSamples[s] - sample.slotAppliedFadeOutSamples[s])
            return false;

        if (delta >= sample.slotDetectedEndSamples[s])
            return false;
    }

    return true;
}

/** One sample's line of the Auto Trim plan. */
struct TrimProposal
{
    int proposedStart = -1;     // set only for a safe trim that moves the start
    // Separates a sample that needs no change from one that needs manual review, since both leave
    // proposedStart at -1.
    bool alreadyAtStart = false;
    juce::String text;
};

/** Proposes where the sample's lead slot attack starts in its raw capture and checks that the
    sample can be trimmed there. */
TrimProposal proposeTrim (const SampleRecord& sample)
{
    TrimProposal result;
    // Stands as the reason when the checks below fail; once the onset search has run, its verdict
    // replaces it.
    result.text = "Raw source or lead slot unavailable";
    const auto lead = (size_t) tanvo::clampSlot (sample.sourceLeadSlot);
    const auto first = sample.slotChannelStarts[lead];
    const auto channelCount = sample.slotChannelCounts[lead];
    int proposed = -1;

    // The lead slot's channels must lie wholly inside the raw capture, as read pointers are taken
    // from them. The sample rate is a divisor later on, so zero is ruled out here too.
    if (first >= 0 && channelCount > 0 && first + channelCount <= sample.rawCapture.getNumChannels()
        && sample.sourceZeroStartSample >= 0 && sample.sampleRate > 0.0)
    {
        std::array<const float*, tanvo::maxLayoutChannels> channels {};

        for (int c = 0; c < channelCount && c < tanvo::maxLayoutChannels; ++c)
            channels[(size_t) c] = sample.rawCapture.getReadPointer (first + c);

        const auto onset = proposeOnset (channels.data(), juce::jmin (channelCount, tanvo::maxLayoutChannels),
                                         sample.rawCapture.getNumSamples(), sample.sampleRate,
                                         sample.liveSourceStartSearchSample);
        result.text = onset.verdict;
        proposed = onset.startFrame;
    }

    if (proposed < 0)
        return result;

    // Compared with the processed start rather than the anchor, so an applied offset counts. With
    // anchor 4800 and offset -240, a proposal of 4560 gives delta 0 although the anchor itself is
    // elsewhere.
    const auto delta = proposed - processedStartFrame (sample);

    if (delta == 0)
    {
        result.text = alreadyAtStart;
        result.alreadyAtStart = true;
    }
    else if (isSafeTrim (sample, delta, shiftMsOf (sample, proposed)))
    {
        result.proposedStart = proposed;
        // The sign picks the word and the size is shown without it: delta -240 at 48 kHz reads
        // "restore 5.00 ms".
        result.text = (delta > 0 ? "remove " : "restore ")
                      + juce::String (std::abs (delta) * 1000.0 / sample.sampleRate, 2) + " ms";
    }
    else
    {
        result.text = "Trim would cross a tail/fade boundary; inspect manually";
    }

    return result;
}

/** One proposal made ready while nothing in the library has changed yet. */
struct StagedTrim
{
    // Index into samples, or -1 for a take that is not in the library.
    juce::int64 sampleIndex = 0;
    int proposedStart = 0;
    int delta = 0;          // frames the start moves later; negative when it moves earlier
    // Applies to manual ends and can differ from delta when an offset was applied: anchor 4800,
    // offset -240 and proposal 4800 give delta 240 but a shift of 0 ms.
    double shiftMs = 0.0;
    tanvo::SharedAudioBuffer audio;
};

using AutoTrimUndoEntry = TanvoAudioProcessor::AutoTrimUndoEntry;

/** Whether a planned start can still be applied to the sample as it is now. */
bool canApplyProposal (const SampleRecord& sample, int proposed) noexcept
{
    const auto& raw = sample.rawCapture;
    const auto zero = processedStartFrame (sample);

    // trimSample() copies channel c of the raw capture into channel c of the audio, so the channel
    // counts must match. Both the old and the new start must lie below the raw length, which keeps
    // the restored stretch between them inside the capture. Callers have already turned away
    // negative proposals.
    return proposed < raw.getNumSamples() && proposed != zero && zero >= 0 && zero < raw.getNumSamples()
           && raw.getNumChannels() == sample.audio.getNumChannels() && sample.sampleRate > 0.0
           && isSafeTrim (sample, proposed - zero, shiftMsOf (sample, proposed));
}

/** The sample's processed audio starting at the proposed frame: cut at the front, or lengthened
    with raw frames levelled as the rest. Touches nothing but its result. */
StagedTrim trimSample (const SampleRecord& sample, juce::int64 sampleIndex, int proposed)
{
    const auto& raw = sample.rawCapture;
    const auto& current = sample.audio;

    StagedTrim trim;
    trim.sampleIndex = sampleIndex;
    trim.proposedStart = proposed;
    trim.delta = proposed - processedStartFrame (sample);
    trim.shiftMs = shiftMsOf (sample, proposed);

    const auto delta = trim.delta;
    const auto channels = current.getNumChannels();
    // Subtracting a negative delta lengthens the result: 10000 frames become 9760 for delta 240
    // and 10240 for delta -240. isSafeTrim() has ensured that at least one frame remains.
    const auto length = current.getNumSamples() - delta;
    trim.audio.setSize (channels, length);
    trim.audio.clear();

    for (int c = 0; c < channels; ++c)
    {
        if (delta > 0)
        {
            // A source flagged as cleared holds silence, which the cleared result already has, so
            // the copy can be left out.
            if (! current.hasBeenCleared())
                trim.audio.copyFrom (c, 0, current, c, delta, length);
        }
        else
        {
            // The frames before the old start come back from the raw capture, levelled as the rest.
            const auto restored = -delta;

            if (! raw.hasBeenCleared())
            {
                trim.audio.copyFrom (c, 0, raw, c, proposed, restored);
                // Raw frames have not had this gain yet; without it the level would jump where
                // they meet the processed audio.
                trim.audio.applyGain (c, 0, restored, sample.layerNormalizationGain);
            }

            if (! current.hasBeenCleared())
                trim.audio.copyFrom (c, restored, current, c, 0, current.getNumSamples());
        }
    }

    return trim;
}

/** What undoing a trim puts back (the audio is swapped in when the trim is installed). */
AutoTrimUndoEntry undoEntryOf (const SampleRecord& sample, juce::int64 sampleIndex)
{
    // Must be filled before installTrim() runs. A field that installTrim() learns to change also
    // has to be saved here and put back in restoreFromUndo(), or undo would leave it at its
    // trimmed value.
    AutoTrimUndoEntry entry;
    entry.sampleIndex = sampleIndex;
    entry.peak = sample.peak;
    entry.rms = sample.rms;
    entry.slotPeaks = sample.slotPeaks;
    entry.slotRms = sample.slotRms;
    entry.slotWaveformMinimum = sample.slotWaveformMinimum;
    entry.slotWaveformMaximum = sample.slotWaveformMaximum;
    entry.appliedOffsetSamples = sample.appliedOffsetSamples;
    entry.sourceZeroStartSample = sample.sourceZeroStartSample;
    entry.autoTrimZeroStartSample = sample.autoTrimZeroStartSample;
    entry.requestedOffsetMs = sample.requestedOffsetMs;
    entry.requestedEndMs = sample.requestedEndMs;
    entry.slotAppliedEndSamples = sample.slotAppliedEndSamples;
    entry.slotDetectedEndSamples = sample.slotDetectedEndSamples;
    entry.slotChannelCounts = sample.slotChannelCounts;
    entry.slotAppliedFadeOutSamples = sample.slotAppliedFadeOutSamples;
    return entry;
}

// Swapping leaves the trimmed audio in the entry, so the caller decides when it is freed. Levels
// and waveform overview come back from the saved values and are not computed again.
void restoreFromUndo (SampleRecord& sample, AutoTrimUndoEntry& entry)
{
    std::swap (sample.audio, entry.audio);
    sample.peak = entry.peak;
    sample.rms = entry.rms;
    sample.slotPeaks = entry.slotPeaks;
    sample.slotRms = entry.slotRms;
    sample.slotWaveformMinimum = entry.slotWaveformMinimum;
    sample.slotWaveformMaximum = entry.slotWaveformMaximum;
    sample.appliedOffsetSamples = entry.appliedOffsetSamples;
    sample.sourceZeroStartSample = entry.sourceZeroStartSample;
    sample.autoTrimZeroStartSample = entry.autoTrimZeroStartSample;
    sample.requestedOffsetMs = entry.requestedOffsetMs;
    sample.requestedEndMs = entry.requestedEndMs;
    sample.slotAppliedEndSamples = entry.slotAppliedEndSamples;
    sample.slotDetectedEndSamples = entry.slotDetectedEndSamples;
    sample.slotChannelCounts = entry.slotChannelCounts;
    sample.slotAppliedFadeOutSamples = entry.slotAppliedFadeOutSamples;
}

/** Stages every planned trim against the library (the caller holds libraryLock); empty text
    when all of them are safe, else why nothing may be applied. Throws std::bad_alloc. */
juce::String snapshotTrimTargets (const std::vector<SampleRecord>& samples, const TanvoAudioProcessor::AutoTrimPlan& plan,
                                  std::vector<StagedTrim>& staged, std::vector<AutoTrimUndoEntry>& undo,
                                  const tanvo::ProgressReporter& report)
{
    const auto count = (int) samples.size();
    staged.reserve ((size_t) plan.proposalCount);
    undo.reserve ((size_t) plan.proposalCount);

    for (int i = 0; i < count; ++i)
    {
        // Safe to index because applyAutoTrim() has checked that the plan holds exactly one start
        // per sample.
        const auto proposed = plan.proposedStarts[(size_t) i];

        if (proposed < 0)
            continue;

        const auto& sample = samples[(size_t) i];

        // One failing sample refuses the whole plan. The samples are const here, so returning
        // halfway leaves the library as it was.
        if (! canApplyProposal (sample, proposed))
            return "Unsafe trim proposal. Nothing was applied.";

        // Both lists grow together, so entry t of each belongs to the same sample; the install
        // loop relies on that pairing.
        staged.push_back (trimSample (sample, i, proposed));
        undo.push_back (undoEntryOf (sample, i));
        report ((double) (i + 1) / count, "APPLYING AUTO TRIM");
    }

    return {};
}

/** Puts a staged trim into its sample; the sample's old audio moves into the undo entry. */
void installTrim (SampleRecord& sample, StagedTrim& trim, AutoTrimUndoEntry& undo)
{
    // Two swaps move the buffers without copying frames: the old audio goes to the undo entry,
    // then the trimmed audio takes its place. The entry must arrive with an empty buffer.
    std::swap (undo.audio, sample.audio);
    std::swap (sample.audio, trim.audio);

    // An end of 300 ms with a shift of +10 ms becomes 310 ms. Rounding to whole milliseconds can
    // move it by up to half a millisecond.
    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
        if (sample.slotChannelCounts[s] > 0 && sample.requestedManualEnd[s])
            // Re-measured from the new anchor, the manual end stays at the same raw frame.
            sample.requestedEndMs[s] = (int) std::nearbyint (sample.requestedEndMs[s] + trim.shiftMs);

    // A value of zero or more also marks the sample as auto trimmed, which
    // trimLikeAutoTrimmedLibrary() looks for.
    sample.autoTrimZeroStartSample = trim.proposedStart;
    sample.sourceZeroStartSample = trim.proposedStart;
    // The old offset is already part of the proposed frame. Keeping it would make
    // processedStartFrame() count it twice.
    sample.requestedOffsetMs = 0;
    sample.appliedOffsetSamples = 0;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        if (sample.slotChannelCounts[s] > 0)
        {
            // These ends count frames from the start of the processed audio, so they move against
            // the start: end 24000 becomes 23760 for delta 240 and 24240 for delta -240.
            sample.slotAppliedEndSamples[s] -= trim.delta;
            sample.slotDetectedEndSamples[s] -= trim.delta;
        }
    }

    // Has to follow the swap, since the values held until now describe the old audio.
    sample.computeLevelsAndOverview();
}
} // namespace

//==============================================================================
bool TanvoAudioProcessor::analyseAutoTrim (AutoTrimPlan& plan, juce::String& message, const ProcessingProgressCallback& progress)
{
    const tanvo::ProgressReporter report (progress);
    plan.reset();
    const std::lock_guard<std::mutex> guard (libraryLock);

    if (captureArmed.load() || hitInProgress.load() || review.load() || samples.empty()
        || instrumentCaptureActive.load() || preRunActive.load() || offlineJobActive.load())
    {
        message = "Auto Trim requires recorded samples in an idle matrix.";
        return false;
    }

    const auto count = (int) samples.size();
    // Ties the plan to this state of the library; applyAutoTrim() refuses it once the revision has
    // moved on.
    plan.libraryRevision = libraryRevision.load();
    // -1 means no trim for that sample, and every later reader of the plan tests for it.
    plan.proposedStarts.assign ((size_t) count, -1);
    juce::StringArray lines, reviewOrders;
    int already = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& sample = samples[(size_t) i];
        const auto proposal = proposeTrim (sample);
        const auto& text = proposal.text;
        const auto stored = proposal.proposedStart >= 0;

        if (stored)
        {
            plan.proposedStarts[(size_t) i] = proposal.proposedStart;
            ++plan.proposalCount;
        }
        else if (proposal.alreadyAtStart)
        {
            ++already;
        }

        lines.add ("Take " + juce::String (sample.sourceOrder + 1) + ": " + text);

        if (! stored && ! proposal.alreadyAtStart)
            reviewOrders.add (juce::String (sample.sourceOrder + 1));

        report ((double) (i + 1) / count, "ANALYSING ONSETS");
    }

    for (int r = 0; r < rows.load() && r < tanvo::maxRows; ++r)
    {
        for (int c = 0; c < columns.load() && c < tanvo::maxColumns; ++c)
        {
            const auto k = cellTable[tanvo::cellIndex (c, r)];

            // Cells refer to samples by index, so an index outside the library is passed over, and
            // cells sharing a sample get the same shift.
            if (k >= 0 && k < count && plan.proposedStarts[(size_t) k] >= 0)
                plan.cellShiftMs[(size_t) tanvo::cellIndex (c, r)] = shiftMsOf (samples[(size_t) k], plan.proposedStarts[(size_t) k]);
        }
    }

    // The three counts add up to the library size: of 12 samples with 7 proposed and 3 already at
    // their start, 2 need review, and those are the takes listed in reviewTakes.
    plan.summary = juce::String (plan.proposalCount) + " proposed; " + juce::String (already) + " already at proposed start; "
                   + juce::String (count - plan.proposalCount - already) + " need manual review.\n" + lines.joinIntoString ("\n");
    plan.reviewTakes = reviewOrders.joinIntoString (", ");
    message = plan.summary;
    return true;
}

//==============================================================================
bool TanvoAudioProcessor::applyAutoTrim (const AutoTrimPlan& plan, juce::String& message, const ProcessingProgressCallback& progress)
{
    const tanvo::ProgressReporter report (progress);
    stopPreview();
    // Declared outside the locked block, so buffers still held here when the function returns are
    // freed after the lock is released.
    std::vector<StagedTrim> staged;
    std::vector<AutoTrimUndoEntry> undo;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        const auto count = (int) samples.size();

        // A matching size makes the plan's indices valid for samples. A plan without proposals is
        // turned away here, although analyseAutoTrim() reports success for it.
        if (captureArmed.load() || hitInProgress.load() || review.load() || libraryRevision.load() != plan.libraryRevision
            || (int) plan.proposedStarts.size() != count || plan.proposalCount <= 0)
        {
            message = "No proposals, or matrix changed. Analyse again.";
            return false;
        }

        // The trimmed buffers are allocated in this step, before a sample is touched, so running
        // out of memory here costs only the staged copies.
        try
        {
            if (auto problem = snapshotTrimTargets (samples, plan, staged, undo, report); problem.isNotEmpty())
            {
                message = problem;
                return false;
            }
        }
        catch (const std::bad_alloc&)
        {
            staged.clear();
            undo.clear();
            message = "Not enough memory to stage Auto Trim. Nothing was applied.";
            return false;
        }

        // Staging can take a while and these flags are atomics that may be set without the lock,
        // so they are read again right before the first change.
        if (libraryRevision.load() != plan.libraryRevision || captureArmed.load() || hitInProgress.load() || review.load())
        {
            message = "Matrix changed. Nothing was applied.";
            return false;
        }

        for (size_t t = 0; t < staged.size(); ++t)
            installTrim (samples[(size_t) staged[t].sampleIndex], staged[t], undo[t]);

        // Replaces the entries of an earlier trim, so one step can be undone. The stored revision
        // is the one this trim produced; a later change makes the entries unusable.
        autoTrimUndo = std::move (undo);
        autoTrimUndoRevision = markLibraryChanged();
    }

    message = "AUTO TRIM: " + juce::String (plan.proposalCount) + " CELLS. RAW RETAINED.";
    return true;
}

//==============================================================================
bool TanvoAudioProcessor::trimLikeAutoTrimmedLibrary (SampleRecord& take) const
{
    TANVO_ASSERT_HOLDS (libraryLock);

    // A new take is trimmed only if the library already holds an auto-trimmed sample, so that its
    // start matches theirs.
    if (std::none_of (samples.begin(), samples.end(), [] (const SampleRecord& s) { return s.autoTrimZeroStartSample >= 0; }))
        return false;

    const auto proposal = proposeTrim (take);

    // Also false for a take already at its proposed start. canApplyProposal() adds the raw length
    // and channel checks that proposeTrim() does not make.
    if (proposal.proposedStart < 0 || ! canApplyProposal (take, proposal.proposedStart))
        return false;

    auto trim = trimSample (take, -1, proposal.proposedStart);
    AutoTrimUndoEntry replaced; // nothing to undo: the take was never stored untrimmed
    installTrim (take, trim, replaced);
    return true;
}

//==============================================================================
bool TanvoAudioProcessor::canUndoAutoTrim() const
{
    const std::lock_guard<std::mutex> guard (libraryLock);
    return ! autoTrimUndo.empty() && libraryRevision.load() == autoTrimUndoRevision
           && ! captureArmed.load() && ! hitInProgress.load() && ! review.load();
}

bool TanvoAudioProcessor::undoAutoTrim (juce::String& message)
{
    stopPreview();
    std::vector<AutoTrimUndoEntry> released;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);

        // Repeats the test of canUndoAutoTrim() instead of calling it, because that method locks
        // the same non-recursive mutex. The state may also have changed since the caller asked.
        auto available = ! autoTrimUndo.empty() && libraryRevision.load() == autoTrimUndoRevision
                         && ! captureArmed.load() && ! hitInProgress.load() && ! review.load();

        // Every index is checked before the first restore, so undo happens for the whole set or
        // not at all.
        for (const auto& entry : autoTrimUndo)
            available = available && entry.sampleIndex >= 0 && entry.sampleIndex < (juce::int64) samples.size();

        if (! available)
        {
            message = "Auto Trim undo unavailable after other sample edits.";
            return false;
        }

        for (auto& entry : autoTrimUndo)
            restoreFromUndo (samples[(size_t) entry.sampleIndex], entry);

        // The trimmed buffers are freed after the lock is released.
        std::swap (released, autoTrimUndo);
        autoTrimUndoRevision = 0;
        // Gives the library a new revision, so a plan analysed before the undo can no longer be
        // applied.
        markLibraryChanged();
    }

    message = "AUTO TRIM UNDONE";
    return true;
}
