#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

#include "session/SessionLimits.h"
#include "session/SlotSettings.h"

namespace tanvo
{
/** The playing preview and the voices in which earlier previews ring on. The owner guards it
    with one lock: the message thread starts and stops previews, the audio thread mixes them. */
class PreviewVoices
{
public:
    struct Voice
    {
        juce::AudioBuffer<float> buffer;
        int position = -1;
    };

    static constexpr float gain = 0.85f;

    /** What the mix tells about the playing preview's lead signal, frame by frame. */
    struct LeadListener
    {
        virtual ~LeadListener() = default;
        /** One frame of the lead, in the slot it is shown under. */
        virtual void leadFrame (float level, int slot) = 0;
        /** The playing preview has played its last frame. */
        virtual void finished() = 0;
    };

    bool isPlaying() const noexcept { return isBusy (previewMix, previewPosition); }

    /** Moves the playing preview into a free voice, or into the one furthest into its sound
        when every voice rings. */
    void keepRinging() noexcept;

    /** Makes the buffers the playing preview from its first frame; the replaced ones come back
        in the arguments, to be released by the caller outside the audio thread. */
    void install (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead, int slot) noexcept;

    /** Stops everything; the buffers move into the arguments, for the same reason. */
    void stopInto (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead,
                   std::array<juce::AudioBuffer<float>, 24>& voices) noexcept;

    /** Adds every ringing voice and the playing preview to the first outputs, fading each in
        over fadeInFrames; returns the block's peak of the playing preview's lead. */
    float mixInto (juce::AudioBuffer<float>& buffer, int outputs, int fadeInFrames, LeadListener& listener) noexcept;

    juce::AudioBuffer<float> previewMix;
    juce::AudioBuffer<float> previewLead;
    int previewPosition = -1;
    int previewSlot = 0;
    std::array<Voice, 24> previewVoices;

private:
    static bool isBusy (const juce::AudioBuffer<float>& buffer, int position) noexcept
    {
        return position >= 0 && position < buffer.getNumSamples();
    }
};

/** A preview ready to play: a stereo mix, the lead signal the level history shows, and the
    slot it is shown under. */
struct PreviewRender
{
    juce::AudioBuffer<float> mix;
    juce::AudioBuffer<float> lead;
    int slot = -1;
};

/** What a cell's preview needs to know of each slot, read once. */
struct PreviewSlotState
{
    bool enabled = false, muted = false, solo = false;
    float gain = 1.0f;
};

/** Mixes a cell's slots as the slot switches say; the lead is the requested slot when it sounds,
    else the first slot that does. No lead (slot -1) when nothing sounds. */
PreviewRender renderCellPreview (const juce::AudioBuffer<float>& audio, const SlotFrames& starts, const SlotFrames& counts,
                                 const std::array<PreviewSlotState, maxSlots>& slots, int requestedLead);

/** A mono or stereo slice played at one gain in both outputs, shown under slot 0. */
PreviewRender renderHitPreview (const juce::AudioBuffer<float>& slice, float gain);
} // namespace tanvo
