#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <functional>
#include <vector>

#include "session/Progress.h"

using AnalysisProgressCallback = tanvo::ProgressCallback;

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

    /** The largest magnitude of every sample added so far. */
    float largestMagnitude() const noexcept { return juce::jmax (loudest, peak); }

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
    float loudest = 0.0f;   // of the closed windows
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

/** How the lead stem is scanned for onsets: its frames, read blockFrames at a time, on its first
    channels (clamped to 1..2) at rate; a moving RMS over windowFrames that reaches triggerLevel
    while armed fires, and re-arms after holdFrames below reArmLevel. */
struct OnsetScanSettings
{
    juce::int64 frames = 0;
    int blockFrames = 65536;
    int channels = 1;
    double rate = 48000.0;
    int windowFrames = 1;
    int holdFrames = 1;
    float triggerLevel = 0.0f;
    float reArmLevel = 0.0f;
};

/** The onset scan's arming and firing, one frame's RMS at a time: a frame whose RMS is below the
    re-arm level counts as quiet, holdFrames quiet frames in a row arm the scan, and an armed
    frame at the trigger level at least 20 ms after the last onset fires. */
struct OnsetTrigger
{
    explicit OnsetTrigger (const OnsetScanSettings& scan) noexcept
        : holdFrames (scan.holdFrames), triggerLevel (scan.triggerLevel), reArmLevel (scan.reArmLevel),
          minimumSpacing (juce::jmax ((juce::int64) 1, (juce::int64) std::nearbyint (scan.rate * 20.0 / 1000.0))),
          quietFrames (scan.holdFrames), lastDetection (-minimumSpacing)   // lets frame 0 fire
    {
    }

    /** Takes the RMS of the fill frames up to frame; when it fires, adds the onset (the first
        frame of that window) and returns true. */
    bool take (juce::int64 frame, float rms, int fill, std::vector<juce::int64>& onsets)
    {
        if (rms < reArmLevel)
            quietFrames = juce::jmin (quietFrames + 1, holdFrames);
        else
            quietFrames = 0;

        if (quietFrames >= holdFrames)
            armed = true;

        if (! (armed && rms >= triggerLevel && frame - lastDetection >= minimumSpacing))
            return false;

        onsets.push_back (juce::jmax ((juce::int64) 0, frame - (fill - 1)));
        lastDetection = frame;
        armed = false;
        quietFrames = 0;
        return true;
    }

    const int holdFrames;
    const float triggerLevel, reArmLevel;
    const juce::int64 minimumSpacing;
    int quietFrames;
    bool armed = true;
    juce::int64 lastDetection;
};

/** The part [from, to] of an operation's progress that one step reports, with its caption. */
struct ProgressSpan
{
    tanvo::ProgressCallback callback;
    float from = 0.0f;
    float to = 1.0f;
    juce::String caption;
};

/** Lists the frames where hits begin on the lead stem, at least 20 ms after the previous onset.
    Returns at most 145 onsets, in increasing order. */
std::vector<juce::int64> scanLeadStemOnsets (juce::AudioFormatReader& reader, const OnsetScanSettings& scan, const ProgressSpan& progress);

/** The same scan of a lead whose frames are in memory: audio holds at least scan.frames frames on
    the scan's channels. */
std::vector<juce::int64> scanLeadStemOnsets (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan, const ProgressSpan& progress);

/** Moves each candidate onset to the start of its attack: the first frame after the last
    0.5 ms of quiet before the level first reaches scan.triggerLevel. Candidates that never reach
    the trigger are dropped, and the result strictly increases. Uses the scan's frames, channels,
    rate and trigger. */
std::vector<juce::int64> refineAttackStarts (juce::AudioFormatReader& reader, const OnsetScanSettings& scan, float noiseRmsGain,
                                             const std::vector<juce::int64>& candidates, const ProgressSpan& progress);

/** The same refinement on a lead whose frames are in memory, as scanLeadStemOnsets takes them. */
std::vector<juce::int64> refineAttackStarts (const juce::AudioBuffer<float>& audio, const OnsetScanSettings& scan, float noiseRmsGain,
                                             const std::vector<juce::int64>& candidates, const ProgressSpan& progress);
