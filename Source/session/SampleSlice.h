#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <optional>

#include "session/SharedAudioBuffer.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** What to cut one sample from: a stretch of source audio, where its slots lie, and how to cut.
    The source is referred to, not copied: it must outlive the request. */
struct SliceRequest
{
    SliceRequest (const juce::AudioBuffer<float>& sourceAudio, int available, int searchFrom,
                  SlotChannelLayout slotLayout, double rate, ProcessingSettings processing)
        : source (sourceAudio), availableLength (available), searchStart (searchFrom),
          layout (std::move (slotLayout)), sampleRate (rate), settings (std::move (processing))
    {
    }

    const juce::AudioBuffer<float>& source;
    int availableLength;
    int searchStart;                       // where the search for the attack begins
    SlotChannelLayout layout;
    double sampleRate;
    ProcessingSettings settings;
    std::optional<SlotGains> floorGains;   // the caller's noise-floor gains, else the session's
    bool preserveAutomaticTail = false;    // an automatic tail runs to the end of the source
    bool lowThreshold = false;             // a hit already approved: search at the low threshold
    int attackFrame = -1;                  // a known attack, or -1 to search for it
};

/** One cut sample: empty audio when the source held no hit. */
struct SampleSlice
{
    juce::AudioBuffer<float> audio;
    float peak = 0.0f;
    float rms = 0.0f;
    int appliedOffset = 0;                 // frames from the attack to the sample's first frame
    SlotFrames appliedEnds {}, detectedEnds {}, fadeOuts {};
    int attack = -1;

    bool isEmpty() const noexcept { return audio.getNumSamples() == 0; }
};

/** The raw capture a stored sample keeps: none, a copy of a buffer, or a buffer taken over
    (a capture hands its own copy on instead of the audio thread copying it a second time). */
class RawCapture
{
public:
    static RawCapture none() noexcept { return {}; }
    static RawCapture copyOf (const juce::AudioBuffer<float>& source) noexcept { RawCapture raw; raw.copySource = &source; return raw; }
    static RawCapture takeOver (juce::AudioBuffer<float>& source) noexcept { RawCapture raw; raw.takenSource = &source; return raw; }

    void storeInto (SharedAudioBuffer& target) const
    {
        if (takenSource != nullptr)
            target = std::move (*takenSource);
        else if (copySource != nullptr)
            target.makeCopyOf (*copySource);
    }

private:
    RawCapture() noexcept = default;

    const juce::AudioBuffer<float>* copySource = nullptr;
    juce::AudioBuffer<float>* takenSource = nullptr;
};
} // namespace tanvo
