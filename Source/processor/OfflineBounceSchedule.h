#pragma once

#include "TanvoAudioProcessor.h"

#include <vector>

namespace tanvo
{
/** Where one planned trigger of an offline bounce fell in the bounce files. */
struct OfflineScheduleEntry
{
    juce::int64 position = 0; // sample position of the note-on in the files
    int layer = 0;
    int roundRobin = 0;
    int velocity = 0;
};

/** The sample counts an offline bounce works with. */
struct OfflineBounceTiming
{
    int blockSize = 1;
    int leadIn = 1;            // silence at the start of every file
    int minimumSilence = 1;    // after the last trigger, this much silence ends the render

    OfflineBounceTiming (double sampleRate, int blockSize);

    /** Longest tail after the last trigger: 10 s, or the pre-run's longest sound plus 3 s when
        that is longer, up to 60 s. */
    juce::int64 tailLimit (int longestSoundSamples) const noexcept;

private:
    double rate = 44100.0;
};

/** The name the bounce folders start from, in the system's temporary folder. */
constexpr const char* offlineBounceFolderName = "Tanvo-VE-Offline-Bounce";

/** Creates a new folder in parent named offlineBounceFolderName, or with " (2)", " (3)" ...
    appended while that name is taken. The folder is made in one step, private to the user, so
    that nothing another user placed under the name can be written through. Fails with the
    system's reason. */
juce::File createOfflineBounceFolder (const juce::File& parent, juce::String& error);

/** Replaces the hits of a stems analysis by one hit per scheduled trigger, filed under the
    trigger's layer and round robin: the detected hit nearest to where the trigger's sound starts
    when it lies within the tolerance, else a new hit at that place with levels from the
    velocity. The result is the authoritative V x R layout of the run. */
void rebuildAnalysisFromSchedule (TanvoAudioProcessor::OfflineImportAnalysis& analysis,
                                  const std::vector<OfflineScheduleEntry>& schedule, int velocityLayers,
                                  int roundRobins, int retriggerMs, int onsetSamples, int triggerIntervalMs,
                                  double sampleRate);
} // namespace tanvo
