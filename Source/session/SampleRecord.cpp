#include "session/SampleRecord.h"

namespace tanvo
{
void SampleRecord::computeLevelsAndOverview()
{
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

        if (peakValue <= 1.0e-7f)
        {
            slotChannelCounts[(size_t) s] = 0;
            slotAppliedEndSamples[(size_t) s] = 0;
            slotDetectedEndSamples[(size_t) s] = 0;
            slotAppliedFadeOutSamples[(size_t) s] = 0;
            continue;
        }

        const auto appliedEnd = slotAppliedEndSamples[(size_t) s];
        const auto total = (appliedEnd > 0 && appliedEnd <= length) ? appliedEnd : length;

        for (int k = 0; k < tanvo::waveformPoints; ++k)
        {
            const auto windowStart = (int) ((long long) k * total / tanvo::waveformPoints);
            const auto windowEnd = juce::jmin (total, juce::jmax (windowStart + 1, (int) ((long long) (k + 1) * total / tanvo::waveformPoints)));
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
    auto lead = juce::jlimit (0, tanvo::maxSlots - 1, sourceLeadSlot);

    if (layout.channelCount[(size_t) lead] < 1)
        for (int s = 0; s < tanvo::maxSlots; ++s)
            if (layout.channelCount[(size_t) s] >= 1)
            {
                lead = s;
                break;
            }

    layout.leadSlot = lead;

    if (layout.channelCount[(size_t) lead] >= 1)
    {
        layout.leadChannelStart = layout.channelStart[(size_t) lead];
        layout.leadChannelCount = layout.channelCount[(size_t) lead];
    }

    return layout;
}
} // namespace tanvo
