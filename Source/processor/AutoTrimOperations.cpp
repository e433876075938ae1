#include "processor/TanvoAudioProcessor.h"
#include "analysis/OnsetProposal.h"

#include <new>

namespace
{
using SampleRecord = TanvoAudioProcessor::SampleRecord;

constexpr const char* alreadyAtStart = "Already at proposed start";

/** Where the processed audio starts in the raw capture. */
int processedStartFrame (const SampleRecord& sample) noexcept
{
    return sample.sourceZeroStartSample + sample.appliedOffsetSamples;
}

/** How far end times measured from the attack move when the anchor moves to the proposed start. */
double shiftMsOf (const SampleRecord& sample, int proposedStart) noexcept
{
    return (double) (sample.sourceZeroStartSample - proposedStart) * 1000.0 / sample.sampleRate;
}

/** A start moved by delta frames must stay before every slot's fade-out and detected end, and
    keep every manual end inside the tail-end range when re-measured from the new anchor. */
bool isSafeTrim (const SampleRecord& sample, int delta, double shiftMs) noexcept
{
    if (delta >= sample.audio.getNumSamples())
        return false;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        if (sample.slotChannelCounts[s] <= 0)
            continue;

        if (sample.requestedManualEnd[s])
        {
            const auto end = shiftMs + sample.requestedEndMs[s];

            if (end < 20.0 || end > 5000.0)
                return false;
        }

        if (delta >= sample.slotAppliedEndSamples[s] - sample.slotAppliedFadeOutSamples[s])
            return false;

        if (delta >= sample.slotDetectedEndSamples[s])
            return false;
    }

    return true;
}

/** One proposal made ready while nothing in the library has changed yet. */
struct StagedTrim
{
    juce::int64 sampleIndex = 0;
    int proposedStart = 0;
    int delta = 0;          // frames the start moves later; negative when it moves earlier
    double shiftMs = 0.0;
    tanvo::SharedAudioBuffer audio;
};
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
    plan.libraryRevision = libraryRevision.load();
    plan.proposedStarts.assign ((size_t) count, -1);
    juce::StringArray lines, reviewOrders;
    int already = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& sample = samples[(size_t) i];
        juce::String text ("Raw source or lead slot unavailable");
        const auto lead = (size_t) tanvo::clampSlot (sample.sourceLeadSlot);
        const auto first = sample.slotChannelStarts[lead];
        const auto channelCount = sample.slotChannelCounts[lead];
        int proposed = -1;

        if (first >= 0 && channelCount > 0 && first + channelCount <= sample.rawCapture.getNumChannels()
            && sample.sourceZeroStartSample >= 0 && sample.sampleRate > 0.0)
        {
            std::array<const float*, tanvo::maxLayoutChannels> channels {};

            for (int c = 0; c < channelCount && c < tanvo::maxLayoutChannels; ++c)
                channels[(size_t) c] = sample.rawCapture.getReadPointer (first + c);

            const auto onset = proposeOnset (channels.data(), juce::jmin (channelCount, tanvo::maxLayoutChannels),
                                             sample.rawCapture.getNumSamples(), sample.sampleRate,
                                             sample.liveSourceStartSearchSample);
            text = onset.verdict;
            proposed = onset.startFrame;
        }

        auto stored = false;

        if (proposed >= 0)
        {
            const auto delta = proposed - processedStartFrame (sample);

            if (delta == 0)
            {
                text = alreadyAtStart;
                ++already;
            }
            else if (isSafeTrim (sample, delta, shiftMsOf (sample, proposed)))
            {
                plan.proposedStarts[(size_t) i] = proposed;
                ++plan.proposalCount;
                stored = true;
                text = (delta > 0 ? "remove " : "restore ")
                       + juce::String (std::abs (delta) * 1000.0 / sample.sampleRate, 2) + " ms";
            }
            else
            {
                text = "Trim would cross a tail/fade boundary; inspect manually";
            }
        }

        lines.add ("Take " + juce::String (sample.sourceOrder + 1) + ": " + text);

        if (! stored && text != alreadyAtStart)
            reviewOrders.add (juce::String (sample.sourceOrder + 1));

        report ((double) (i + 1) / count, "ANALYSING ONSETS");
    }

    for (int r = 0; r < rows.load() && r < tanvo::maxRows; ++r)
    {
        for (int c = 0; c < columns.load() && c < tanvo::maxColumns; ++c)
        {
            const auto k = cellTable[tanvo::cellIndex (c, r)];

            if (k >= 0 && k < count && plan.proposedStarts[(size_t) k] >= 0)
                plan.cellShiftMs[(size_t) tanvo::cellIndex (c, r)] = shiftMsOf (samples[(size_t) k], plan.proposedStarts[(size_t) k]);
        }
    }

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
    std::vector<StagedTrim> staged;
    std::vector<AutoTrimUndoEntry> undo;

    {
        const std::lock_guard<std::mutex> guard (libraryLock);
        const auto count = (int) samples.size();

        if (captureArmed.load() || hitInProgress.load() || review.load() || libraryRevision.load() != plan.libraryRevision
            || (int) plan.proposedStarts.size() != count || plan.proposalCount <= 0)
        {
            message = "No proposals, or matrix changed. Analyse again.";
            return false;
        }

        try
        {
            staged.reserve ((size_t) plan.proposalCount);
            undo.reserve ((size_t) plan.proposalCount);

            for (int i = 0; i < count; ++i)
            {
                const auto proposed = plan.proposedStarts[(size_t) i];

                if (proposed < 0)
                    continue;

                const auto& sample = samples[(size_t) i];
                const auto& raw = sample.rawCapture;
                const auto& current = sample.audio;
                const auto zero = processedStartFrame (sample);
                const auto delta = proposed - zero;
                const auto shiftMs = shiftMsOf (sample, proposed);

                if (proposed >= raw.getNumSamples() || proposed == zero || zero < 0 || zero >= raw.getNumSamples()
                    || raw.getNumChannels() != current.getNumChannels() || sample.sampleRate <= 0.0
                    || ! isSafeTrim (sample, delta, shiftMs))
                {
                    message = "Unsafe trim proposal. Nothing was applied.";
                    return false;
                }

                StagedTrim trim;
                trim.sampleIndex = i;
                trim.proposedStart = proposed;
                trim.delta = delta;
                trim.shiftMs = shiftMs;

                const auto channels = current.getNumChannels();
                const auto length = current.getNumSamples() - delta;
                trim.audio.setSize (channels, length);
                trim.audio.clear();

                for (int c = 0; c < channels; ++c)
                {
                    if (delta > 0)
                    {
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
                            trim.audio.applyGain (c, 0, restored, sample.layerNormalizationGain);
                        }

                        if (! current.hasBeenCleared())
                            trim.audio.copyFrom (c, restored, current, c, 0, current.getNumSamples());
                    }
                }

                AutoTrimUndoEntry entry;
                entry.sampleIndex = i;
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

                staged.push_back (std::move (trim));
                undo.push_back (std::move (entry));
                report ((double) (i + 1) / count, "APPLYING AUTO TRIM");
            }
        }
        catch (const std::bad_alloc&)
        {
            staged.clear();
            undo.clear();
            message = "Not enough memory to stage Auto Trim. Nothing was applied.";
            return false;
        }

        if (libraryRevision.load() != plan.libraryRevision || captureArmed.load() || hitInProgress.load() || review.load())
        {
            message = "Matrix changed. Nothing was applied.";
            return false;
        }

        for (size_t t = 0; t < staged.size(); ++t)
        {
            auto& trim = staged[t];
            auto& sample = samples[(size_t) trim.sampleIndex];
            std::swap (undo[t].audio, sample.audio);
            std::swap (sample.audio, trim.audio);

            for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
                if (sample.slotChannelCounts[s] > 0 && sample.requestedManualEnd[s])
                    // Re-measured from the new anchor, the manual end stays at the same raw frame.
                    sample.requestedEndMs[s] = (int) std::nearbyint (sample.requestedEndMs[s] + trim.shiftMs);

            sample.autoTrimZeroStartSample = trim.proposedStart;
            sample.sourceZeroStartSample = trim.proposedStart;
            sample.requestedOffsetMs = 0;
            sample.appliedOffsetSamples = 0;

            for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
            {
                if (sample.slotChannelCounts[s] > 0)
                {
                    sample.slotAppliedEndSamples[s] -= trim.delta;
                    sample.slotDetectedEndSamples[s] -= trim.delta;
                }
            }

            sample.computeLevelsAndOverview();
        }

        autoTrimUndo = std::move (undo);
        autoTrimUndoRevision = markLibraryChanged();
    }

    message = "AUTO TRIM: " + juce::String (plan.proposalCount) + " CELLS. RAW RETAINED.";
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

        auto available = ! autoTrimUndo.empty() && libraryRevision.load() == autoTrimUndoRevision
                         && ! captureArmed.load() && ! hitInProgress.load() && ! review.load();

        for (const auto& entry : autoTrimUndo)
            available = available && entry.sampleIndex >= 0 && entry.sampleIndex < (juce::int64) samples.size();

        if (! available)
        {
            message = "Auto Trim undo unavailable after other sample edits.";
            return false;
        }

        for (auto& entry : autoTrimUndo)
        {
            auto& sample = samples[(size_t) entry.sampleIndex];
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

        // The trimmed buffers are freed after the lock is released.
        std::swap (released, autoTrimUndo);
        autoTrimUndoRevision = 0;
        markLibraryChanged();
    }

    message = "AUTO TRIM UNDONE";
    return true;
}
