/*
 * Moves values between a sample record and the slice and settings it was cut with, and derives its
 * per-slot levels, waveform overview and channel layout. The applied ends that
 * setSliceMeasurements stores decide how much audio computeLevelsAndOverview draws, so they must
 * be set before it runs. That method also takes the channels away from silent slots, and
 * channelLayout then no longer picks such a slot as lead.
 */
#include "session/SampleRecord.h"

namespace tanvo
{
void SampleRecord::setSliceMeasurements (const SampleSlice& slice) noexcept
{
    peak = slice.peak;
    rms = slice.rms;
    appliedOffsetSamples = slice.appliedOffset;
    sourceZeroStartSample = slice.attack;
    slotAppliedEndSamples = slice.appliedEnds;
    slotDetectedEndSamples = slice.detectedEnds;
    slotAppliedFadeOutSamples = slice.fadeOuts;
    // The clamp keeps the index inside the array: a lead of -1 reads slot 0.
    appliedFadeOutSamples = slice.fadeOuts[(size_t) clampSlot (sourceLeadSlot)];
}

void SampleRecord::setRequestedSettings (const ProcessingSettings& settings) noexcept
{
    requestedOffsetMs = settings.startOffsetMs;
    requestedAutoEndThresholdDb = settings.autoEndThresholdDb;
    requestedAutoEndPadMs = settings.autoEndPadMs;

    for (size_t s = 0; s < (size_t) maxSlots; ++s)
    {
        requestedManualEnd[s] = settings.slots[s].manual;
        requestedEndMs[s] = settings.slots[s].endMs;
        requestedSlotFadeOutMs[s] = settings.slots[s].fadeMs;
        requestedSlotFadeCurve[s] = settings.slots[s].curve;
    }

    // Slot 0 also fills the two single fade values; requestedSettings reads only the per-slot
    // arrays.
    requestedFadeOutMs = settings.slots[0].fadeMs;
    requestedFadeCurve = settings.slots[0].curve;
}

ProcessingSettings SampleRecord::requestedSettings (const ProcessingSettings& noiseFloorFrom) const noexcept
{
    ProcessingSettings settings;
    settings.manualNoiseFloorEnabled = noiseFloorFrom.manualNoiseFloorEnabled;
    settings.manualNoiseFloorDb = noiseFloorFrom.manualNoiseFloorDb;
    settings.startOffsetMs = requestedOffsetMs;
    settings.autoEndThresholdDb = requestedAutoEndThresholdDb;
    settings.autoEndPadMs = requestedAutoEndPadMs;

    for (size_t s = 0; s < (size_t) maxSlots; ++s)
    {
        auto& tail = settings.slots[s];
        tail.manual = requestedManualEnd[s];
        tail.endMs = requestedEndMs[s];
        tail.fadeMs = requestedSlotFadeOutMs[s];
        tail.curve = requestedSlotFadeCurve[s];
    }

    return settings;
}

void SampleRecord::computeLevelsAndOverview()
{
    // Slots skipped below keep these zero levels, and silent ones a flat waveform, instead of
    // values from earlier audio.
    slotPeaks.fill (0.0f);
    slotRms.fill (0.0f);

    for (auto& slot : slotWaveformMinimum) slot.fill (0.0f);
    for (auto& slot : slotWaveformMaximum) slot.fill (0.0f);

    const auto channels = audio.getNumChannels();
    const auto length = audio.getNumSamples();

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto first = slotChannelStarts[(size_t) s];
        const auto count = slotChannelCounts[(size_t) s];

        if (first < 0 || count <= 0)
            continue;

        float peakValue = 0.0f;
        double sum = 0.0;
        long long counted = 0;

        // The second bound protects against a layout that names more channels than the audio has;
        // counted grows only for channels really read, so the RMS is not diluted.
        for (int c = first; c < first + count && c < channels; ++c)
        {
            const auto* data = audio.getReadPointer (c);

            for (int k = 0; k < length; ++k)
            {
                peakValue = juce::jmax (peakValue, std::abs (data[k]));
                sum += (double) data[k] * data[k];
            }

            counted += length;
        }

        slotPeaks[(size_t) s] = peakValue;
        slotRms[(size_t) s] = counted > 0 ? (float) std::sqrt (sum / (double) counted) : 0.0f;

        // A peak up to 1e-7 (-140 dB) counts as silence. With its channel count at 0 the slot
        // fails hasSlot, and a later run skips it.
        if (peakValue <= 1.0e-7f)
        {
            slotChannelCounts[(size_t) s] = 0;
            slotAppliedEndSamples[(size_t) s] = 0;
            slotDetectedEndSamples[(size_t) s] = 0;
            slotAppliedFadeOutSamples[(size_t) s] = 0;
            continue;
        }

        const auto appliedEnd = slotAppliedEndSamples[(size_t) s];
        // An applied end of 0 or one past the audio means the whole length is drawn.
        const auto total = (appliedEnd > 0 && appliedEnd <= length) ? appliedEnd : length;

        for (int k = 0; k < tanvo::waveformPoints; ++k)
        {
            // The product needs 64 bits: 511 * 5,000,000 is already beyond the int range.
            const auto windowStart = (int) ((long long) k * total / tanvo::waveformPoints);
            // Each window holds at least one frame. With 100 frames, point 0 would span 0 to 0 and
            // is widened to 0 to 1; neighbouring points then repeat frames.
            const auto windowEnd = juce::jmin (total, juce::jmax (windowStart + 1, (int) ((long long) (k + 1) * total / tanvo::waveformPoints)));
            // Starting at zero keeps the zero line in the range: values from 0.2 to 0.5 give 0 to
            // 0.5.
            float minimum = 0.0f, maximum = 0.0f;

            for (int c = first; c < first + count && c < channels; ++c)
            {
                const auto* data = audio.getReadPointer (c);

                for (int i = windowStart; i < windowEnd; ++i)
                {
                    minimum = juce::jmin (minimum, data[i]);
                    maximum = juce::jmax (maximum, data[i]);
                }
            }

            slotWaveformMinimum[(size_t) s][(size_t) k] = minimum;
            slotWaveformMaximum[(size_t) s][(size_t) k] = maximum;
        }
    }
}

SlotChannelLayout SampleRecord::channelLayout() const
{
    SlotChannelLayout layout;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        layout.sourceFormat[s] = sourceFormat[s];
        layout.channelStart[s] = slotChannelStarts[s];
        layout.channelCount[s] = slotChannelCounts[s];
        layout.slotNames[s] = slotNames[s];
    }

    layout.totalChannels = rawCapture.getNumChannels();
    const auto found = levelSlot (sourceLeadSlot);
    // levelSlot returns -1 when no slot has channels; the clamped preferred slot then still gives
    // a valid index.
    const auto lead = found >= 0 ? found : clampSlot (sourceLeadSlot);
    layout.leadSlot = lead;

    // Without channels the lead keeps the layout's defaults, start 0 and count 1.
    if (layout.channelCount[(size_t) lead] >= 1)
    {
        layout.leadChannelStart = layout.channelStart[(size_t) lead];
        layout.leadChannelCount = layout.channelCount[(size_t) lead];
    }

    return layout;
}
} // namespace tanvo
