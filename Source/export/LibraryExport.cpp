/*
 * Turns cell snapshots into what an export writes: mixed or side-by-side audio, 24-bit samples,
 * folder names and velocity limits. renderInstrumentCell either hands a cell to mixExportCell or
 * lays the chosen slots next to each other, and both ask slotChannelsInside before they touch a
 * slot's channels and slotFrames for its length. The functions keep no state between calls, so
 * results depend on the arguments alone.
 */
#include "export/LibraryExport.h"

#include "analysis/Resampler.h"
#include "export/FileNameTokens.h"

#include <cmath>
#include <stdexcept>

namespace tanvo::exportfiles
{
namespace
{
// containsOnly also holds for an empty string, so emptiness is ruled out first.
bool isOnlyDotsAndBlanks (const juce::String& name)
{
    return name.isNotEmpty() && name.containsOnly (". \t");
}

[[noreturn]] void refuse (const char* text)
{
    throw std::runtime_error (text);
}
} // namespace

//==============================================================================
bool isResamplerRate (double rate) noexcept
{
    return std::isfinite (rate) && rate >= resamplerMinimumRate && rate <= resamplerMaximumRate;
}

bool ExportCellSnapshot::slotChannelsInside (int slot) const noexcept
{
    // The index is checked before it reaches the arrays; a slot starting at channel 2 with 2
    // channels then needs a buffer of at least 4.
    if (! tanvo::isSlotIndex (slot))
        return false;

    const auto start = channelStart[(size_t) slot];
    const auto count = channelCount[(size_t) slot];
    return start >= 0 && count >= 1 && start + count <= audio.getNumChannels();
}

// Does not check the index, so callers ask slotChannelsInside first. In a buffer of 1000 frames an
// end of 600 gives 600, while 0 or 1200 gives 1000.
int ExportCellSnapshot::slotFrames (int slot) const noexcept
{
    const auto end = frameEnd[(size_t) slot];
    const auto length = audio.getNumSamples();
    return (end <= 0 || end > length) ? length : end;
}

ExportCellSnapshot withDynamicsGain (ExportCellSnapshot cell)
{
    if (cell.dynamicsGain != 1.0f)
        cell.audio.applyGain (cell.dynamicsGain);

    // With the gain now in the samples, resetting it to 1 keeps mixExportCell from applying it a
    // second time.
    cell.dynamicsGain = 1.0f;
    return cell;
}

juce::AudioBuffer<float> mixExportCell (const ExportCellSnapshot& snapshot)
{
    // The first pass only finds the size of the mix; slots wider than stereo count as two
    // channels, and only their first two are mixed.
    int channels = 0, frames = 0;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (snapshot.audible[(size_t) s] && snapshot.slotChannelsInside (s))
        {
            channels = juce::jmax (channels, juce::jmin (2, snapshot.channelCount[(size_t) s]));
            frames = juce::jmax (frames, snapshot.slotFrames (s));
        }
    }

    if (channels == 0)
        return {};

    juce::AudioBuffer<float> mix (channels, frames);
    // addFrom accumulates, so the mix has to start from zeros.
    mix.clear();

    // The slot's channels with the Dynamics gain applied, when it is neither 1 nor 0, with the
    // same multiplication AudioBuffer::applyGain makes.
    const auto dynamics = snapshot.dynamicsGain;
    juce::AudioBuffer<float> scaled;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        if (! snapshot.audible[(size_t) s] || ! snapshot.slotChannelsInside (s))
            continue;

        auto start = snapshot.channelStart[(size_t) s];
        const auto count = juce::jmin (2, snapshot.channelCount[(size_t) s]);
        const auto length = snapshot.slotFrames (s);
        const auto gain = snapshot.gain[(size_t) s];
        const juce::AudioBuffer<float>* source = &snapshot.audio.get();

        // A gain of 0 needs no scaled copy: the silence test below is skipped for it and the slot
        // is left out.
        if (dynamics != 1.0f && dynamics != 0.0f && ! source->hasBeenCleared())
        {
            // The last argument keeps the allocated memory where it suffices, so later slots reuse
            // it.
            scaled.setSize (count, length, false, false, true);

            for (int k = 0; k < count; ++k)
                juce::FloatVectorOperations::multiply (scaled.getWritePointer (k), source->getReadPointer (start + k), dynamics, length);

            source = &scaled;
            // The scaled copy holds only this slot, so its channels count from 0.
            start = 0;
        }

        bool silent = true;

        for (int k = 0; k < count && silent && dynamics != 0.0f; ++k)
            silent = source->getMagnitude (start + k, 0, length) == 0.0f;

        if (silent || gain == 0.0f)
            continue;

        // A mono slot feeds every mix channel; a wider mix repeats the slot's last channel.
        for (int ch = 0; ch < channels; ++ch)
            mix.addFrom (ch, 0, *source, start + juce::jmin (ch, count - 1), 0, length, gain);
    }

    return mix;
}

juce::AudioBuffer<float> renderInstrumentCell (bool qvm,
                                               int microphoneChannelTotal,
                                               const std::vector<int>& microphoneSlots,
                                               const ExportCellSnapshot& snapshot)
{
    if (! qvm)
        return mixExportCell (snapshot);

    // dynamicsGain is not read on this path; withDynamicsGain must run first if the audio is to
    // carry it. Each output spans the whole buffer, and a slot that ends earlier stays silent
    // after its end.
    const auto frames = snapshot.audio.getNumSamples();
    juce::AudioBuffer<float> out (juce::jmax (0, microphoneChannelTotal), frames);
    out.clear();

    int destination = 0;

    for (const auto slot : microphoneSlots)
    {
        if (! snapshot.slotChannelsInside (slot))
            refuse ("Invalid QVM source channels.");

        const auto count = snapshot.channelCount[(size_t) slot];

        // The total comes from the caller: with 3 channels, two stereo slots are refused at the
        // second one.
        if (destination + count > out.getNumChannels())
            refuse ("Invalid QVM source channels.");

        for (int k = 0; k < count; ++k)
            out.copyFrom (destination + k, 0, snapshot.audio, snapshot.channelStart[(size_t) slot] + k, 0,
                          snapshot.slotFrames (slot));

        destination += count;
    }

    return out;
}

std::array<juce::String, tanvo::maxSlots> makeSlotFolderNames (const std::array<juce::String, tanvo::maxSlots>& slotNames,
                                                                const std::array<juce::String, tanvo::maxSlots>& defaultNames)
{
    std::array<juce::String, tanvo::maxSlots> names;

    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        auto base = juce::File::createLegalFileName (slotNames[(size_t) s].trim()).trim();

        // Default names are not made legal here, so they must be legal already.
        if (base.isEmpty() || isOnlyDotsAndBlanks (base))
            base = defaultNames[(size_t) s];

        const auto taken = [&] (const juce::String& candidate)
        {
            for (int earlier = 0; earlier < s; ++earlier)
                if (names[(size_t) earlier].equalsIgnoreCase (candidate))
                    return true;
            return false;
        };

        auto name = nameWithSuffix (base, {});

        // Earlier slots keep their names and later ones take a number: "Room" and "room" become
        // "Room" and "room_02".
        for (int n = 2; taken (name); ++n)
            name = nameWithSuffix (base, "_" + juce::String (n).paddedLeft ('0', 2));

        names[(size_t) s] = name;
    }

    return names;
}

std::int32_t floatToPcm24 (float sample) noexcept
{
    // NaN would pass both comparisons below and has no defined integer conversion.
    if (std::isnan (sample))
        return 0;

    if (sample <= -1.0f)
        return -8388608;

    if (sample >= 1.0f)
        return 8388607;

    // Needs double, as float cannot hold 2147483647. A sample of 0.5 gives 1073741824 and, after
    // the shift, 4194304; -0.5 gives -4194304.
    const auto wide = (std::int32_t) std::nearbyint ((double) sample * 2147483647.0);

    // Shift right with rounding toward minus infinity, also for negative values.
    return wide >= 0 ? (wide >> 8) : -((-(wide + 1)) >> 8) - 1;
}

std::vector<std::uint8_t> makeVelocityZones (int layers)
{
    std::vector<std::uint8_t> zones;

    // Four layers give 32, 64, 95 and 127; zero or fewer give an empty list.
    for (int i = 1; i <= layers; ++i)
        zones.push_back ((std::uint8_t) std::lround (127.0 * i / layers));

    return zones;
}
} // namespace tanvo::exportfiles
