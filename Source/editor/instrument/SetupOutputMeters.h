#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tanvo::editor::instrument
{
/** The ten OUTPUT LEVELS meters of the setup screen: a level that jumps up and falls by 0.24 of the
    way per tick, and a peak hold that stays for 36 ticks. */
struct OutputMeters
{
    std::array<float, 10> levels;
    std::array<float, 10> holds;
    std::array<int, 10> holdCounters {};
    std::array<bool, 10> available {};

    OutputMeters();

    /** One tick of one slot with the peak read since the last tick; true while the level moves,
        and when the slot came or went or its hold fell: the meter is to be painted again. */
    bool update (int slot, float peak, bool slotAvailable);

    /** "-inf" at -59.5 dB or lower, else one decimal and " dB". */
    static juce::String formatHold (float holdDb);

    /** The colour of the meter scale at a level. */
    static juce::Colour colourForDecibels (float dB);

    void paint (juce::Graphics&, juce::Rectangle<int> area, float screenScale, float fontScale) const;
};
} // namespace tanvo::editor::instrument
