#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <vector>

/** Progress of a long analysis: a fraction 0..1 and an upper-case caption. May be empty. */
using AnalysisProgressCallback = std::function<void (float, const juce::String&)>;

/** Noise floor of one stem, as linear gains. */
struct StemNoiseFloor
{
    float rmsGain = 1.0e-4f;   // RMS floor, -80 dB until measured
    float peakGain = 1.0e-4f;  // peak floor, never below rmsGain
};

/** The noise-floor measurement of measureNoiseFloor fed block by block, for a pass over a stem
    that does other work with the same blocks. channelCount (clamped to 1..2) picks the first one
    or two channels of each block. */
class NoiseFloorMeter
{
public:
    NoiseFloorMeter (double sampleRate, int channelCount);

    /** Adds the first frames of buffer, which has at least channelCount channels. */
    void addBlock (const juce::AudioBuffer<float>& buffer, int frames);

    /** The floor of everything added; a last window shorter than a quarter is left out. */
    StemNoiseFloor finish();

private:
    struct Window
    {
        float rms = 0.0f;
        float peak = 0.0f;
    };

    void closeWindow();
    void continueWindow (const float* left, const float* right, int frames) noexcept;

    int channels = 1;
    juce::int64 windowFrames = 1;
    std::vector<Window> windows;
    double sum = 0.0;
    juce::int64 framesInWindow = 0;
    float peak = 0.0f;
};

/** Estimates a stem's noise floor from the quieter part of its 50 ms windows, streaming the
    reader in blocks of blockFrames. channelCount (clamped to 1..2) picks the stem's first one or
    two channels; stemIndex and stemCount only label the progress ("ANALYZING NOISE i/n"). */
StemNoiseFloor measureNoiseFloor (double sampleRate,
                                  int blockFrames,
                                  const AnalysisProgressCallback& progress,
                                  juce::AudioFormatReader& reader,
                                  int channelCount,
                                  int stemIndex,
                                  int stemCount);

/** Lists the frames where hits begin on the lead stem: a moving RMS over windowFrames that
    reaches triggerLevel while armed, re-armed after holdFrames below reArmLevel, at least 20 ms
    after the previous onset. Returns at most 145 onsets, in increasing order. */
std::vector<juce::int64> scanLeadStemOnsets (juce::AudioFormatReader& reader,
                                             juce::int64 frameCount,
                                             int blockFrames,
                                             int channelCount,
                                             double sampleRate,
                                             int windowFrames,
                                             int holdFrames,
                                             float triggerLevel,
                                             float reArmLevel,
                                             const AnalysisProgressCallback& progress,
                                             float progressStart,
                                             float progressEnd,
                                             const juce::String& caption);

/** Moves each candidate onset to the start of its attack: the first frame after the last
    0.5 ms of quiet before the level first reaches triggerLevel. Candidates that never reach
    the trigger are dropped, and the result strictly increases. */
std::vector<juce::int64> refineAttackStarts (juce::AudioFormatReader& reader,
                                             juce::int64 frameCount,
                                             int channelCount,
                                             double sampleRate,
                                             float triggerLevel,
                                             float noiseRmsGain,
                                             const std::vector<juce::int64>& candidates,
                                             const AnalysisProgressCallback& progress,
                                             float progressStart,
                                             float progressEnd,
                                             const juce::String& caption);
