#pragma once

#include <array>

#include "session/SessionLimits.h"

namespace tanvo
{
/** What the pre-run measures while its three probe notes play: where sound starts and ends after
    each note-on, and per slot the quietest block and the loudest sample. Reset at every run start;
    written by whichever thread renders the pre-run (the audio thread, or the offline bounce). */
struct InstrumentPreRunAccumulators
{
    bool noteActive = false;
    int samplesSinceNoteOn = 0;
    int firstAudible = -1;
    int lastAudible = -1;
    int minimumOnset = 0;   // starts at the maximum capture length: no audible note yet
    int maximumSpan = 0;
    std::array<float, maxSlots> lowestRms {};
    std::array<float, maxSlots> highestPeak {};

    void reset (int maximumCaptureSamples) noexcept
    {
        noteActive = false;
        samplesSinceNoteOn = 0;
        firstAudible = -1;
        lastAudible = -1;
        minimumOnset = maximumCaptureSamples;
        maximumSpan = 0;
        lowestRms.fill (1.0f);
        highestPeak.fill (0.0f);
    }

    /** Ends the measurement of the current probe note. */
    void closeNote() noexcept
    {
        if (firstAudible >= 0 && lastAudible >= firstAudible)
        {
            minimumOnset = juce::jmin (minimumOnset, firstAudible);
            maximumSpan = juce::jmax (maximumSpan, lastAudible - firstAudible + 1);
        }
    }
};

/** The trigger interval of a planned run: long enough for the longest sound plus 100 ms, at least
    the note length plus 10 ms, and at most 10 s. */
inline int deriveRetriggerMs (int triggerIntervalMs, int noteLengthMs, int spanSamples, double sampleRate) noexcept
{
    const auto tailMs = (int) std::llround ((double) spanSamples * 1000.0 / juce::jmax (sampleRate, 1.0));
    auto r = juce::jmax (triggerIntervalMs, tailMs + 100);
    return r < noteLengthMs + 10 ? noteLengthMs + 10 : juce::jmin (r, 10000);
}

/** A slot's noise floor from the lowest block RMS the pre-run saw while notes played: capped at
    0.1; an unmeasured (1.0) or vanishing level counts as 0.000001. */
inline float preRunNoiseFloor (float lowestRms) noexcept
{
    return lowestRms >= 1.0e-6f && lowestRms < 1.0f ? juce::jmin (lowestRms, 0.1f) : 1.0e-6f;
}
} // namespace tanvo
