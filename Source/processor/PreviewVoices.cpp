/*
 * Renders audition sounds into a stereo mix plus a mono lead, and plays them into the output
 * blocks. One main preview plays at a time; keepRinging moves it to a ringing voice so that
 * install can start the next without cutting it off. The lead drives the level listener and the
 * returned block level, while ringing voices are only heard. The processor makes the calls that
 * touch playback state under its previewLock, and buffers change hands by swapping.
 */
#include "PreviewVoices.h"

namespace tanvo
{
// Must be followed by install under the same lock: the main position is not reset here, while its
// buffer becomes whatever the chosen voice held. The lead stays behind, so a ringing voice no
// longer feeds the level listener.
void PreviewVoices::keepRinging() noexcept
{
    if (! isPlaying())
        return;

    int target = -1;

    for (int v = 0; v < (int) previewVoices.size() && target < 0; ++v)
        if (! isBusy (previewVoices[(size_t) v].buffer, previewVoices[(size_t) v].position))
            target = v;

    if (target < 0)
    {
        // Every voice rings: the one furthest into its sound gives way.
        target = 0;

        // With positions 100, 900 and 400 the second voice is replaced; on a tie the lower index
        // is.
        for (int v = 1; v < (int) previewVoices.size(); ++v)
            if (previewVoices[(size_t) v].position > previewVoices[(size_t) target].position)
                target = v;
    }

    std::swap (previewVoices[(size_t) target].buffer, previewMix);
    // Carrying the position over continues the sound at its next frame, and a fade-in still under
    // way goes on from the same step.
    previewVoices[(size_t) target].position = previewPosition;
}

// The caller gets the previous buffers back through its own arguments and can free them after
// releasing the lock.
void PreviewVoices::install (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead, int slot) noexcept
{
    std::swap (previewMix, mix);
    std::swap (previewLead, lead);
    previewPosition = 0;
    previewSlot = slot;
}

// Whatever the caller passes in becomes the new content, so it should pass empty buffers, as
// stopPreview does. The old audio leaves with them.
void PreviewVoices::stopInto (juce::AudioBuffer<float>& mix, juce::AudioBuffer<float>& lead,
                              std::array<juce::AudioBuffer<float>, 24>& voices) noexcept
{
    std::swap (mix, previewMix);
    std::swap (lead, previewLead);
    previewPosition = -1;

    for (size_t v = 0; v < previewVoices.size(); ++v)
    {
        std::swap (voices[v], previewVoices[v].buffer);
        previewVoices[v].position = -1;
    }
}

// Adds to what the buffer already holds. The result is the main preview's highest lead level after
// gain and fade, or 0 when it does not play.
float PreviewVoices::mixInto (juce::AudioBuffer<float>& buffer, int outputs, int fadeInFrames, LeadListener& listener) noexcept
{
    // The ringing voices, found once per block rather than once per frame.
    std::array<Voice*, 24> ringing {};
    int ringingCount = 0;

    for (auto& voice : previewVoices)
        if (isBusy (voice.buffer, voice.position))
            ringing[(size_t) ringingCount++] = &voice;

    if (ringingCount == 0 && ! isPlaying())
        return 0.0f;

    const auto n = juce::jmin (buffer.getNumChannels(), outputs);
    const auto frames = buffer.getNumSamples();
    const auto fadeIn = juce::jmax (1, fadeInFrames);
    float blockLevel = 0.0f;

    // With a fade of 4 frames the factors are 0.25, 0.5, 0.75 and 1, so the first frame is already
    // audible.
    auto fadeAt = [fadeIn] (int p) { return p < fadeIn ? (float) (p + 1) / (float) fadeIn : 1.0f; };

    for (int i = 0; i < frames; ++i)
    {
        for (int r = 0; r < ringingCount; ++r)
        {
            auto& voice = *ringing[(size_t) r];

            // A voice can end within the block, so the list made above is checked again at each
            // frame.
            if (! isBusy (voice.buffer, voice.position))
                continue;

            const auto p = voice.position;
            const auto f = fadeAt (p) * gain;
            const auto voiceChannels = voice.buffer.getNumChannels();

            // Outputs beyond the source's channels repeat its last one, so a mono sound reaches
            // them all.
            for (int k = 0; k < n; ++k)
                buffer.addSample (k, i, voice.buffer.getSample (juce::jmin (k, voiceChannels - 1), p) * f);

            if (++voice.position >= voice.buffer.getNumSamples())
            {
                voice.buffer.setSize (0, 0);
                voice.position = -1;
            }
        }

        if (isPlaying())
        {
            const auto p = previewPosition;
            const auto f = fadeAt (p);
            const auto mixChannels = previewMix.getNumChannels();

            for (int k = 0; k < n; ++k)
                buffer.addSample (k, i, previewMix.getSample (juce::jmin (k, mixChannels - 1), p) * gain * f);

            // The listener gets the level before gain and fade; the block level includes both. A
            // lead shorter than the mix counts as silence past its end.
            const auto v = p < previewLead.getNumSamples() ? std::abs (previewLead.getSample (0, p)) : 0.0f;
            listener.leadFrame (v, previewSlot);
            blockLevel = juce::jmax (blockLevel, v * gain * f);

            if (++previewPosition >= previewMix.getNumSamples())
            {
                // The mix buffer is kept at the end, until install or stopInto swaps it out.
                previewPosition = -1;
                listener.finished();
            }
        }
    }

    return blockLevel;
}

// Slot gains are written into the rendered audio, so changing one later does not alter a preview
// already playing. requestedLead must be a valid slot index, since it is used without a range
// check.
PreviewRender renderCellPreview (const juce::AudioBuffer<float>& audio, const SlotFrames& starts, const SlotFrames& counts,
                                 const std::array<PreviewSlotState, maxSlots>& slots, int requestedLead)
{
    PreviewRender render;
    const auto frames = audio.getNumSamples();
    const auto channels = audio.getNumChannels();

    auto hasChannels = [&] (int s) { return starts[(size_t) s] >= 0 && counts[(size_t) s] >= 1 && starts[(size_t) s] < channels; };
    bool anySolo = false;

    // A solo on a slot that is disabled or has no channels does not silence the others. A slot
    // both soloed and muted still counts, so it can leave nothing sounding.
    for (int s = 0; s < maxSlots; ++s)
        anySolo = anySolo || (hasChannels (s) && slots[(size_t) s].enabled && slots[(size_t) s].solo);

    auto sounds = [&] (int s)
    {
        const auto& slot = slots[(size_t) s];
        return hasChannels (s) && slot.enabled && ! slot.muted && (! anySolo || slot.solo);
    };

    int lead = requestedLead;

    // When the requested slot is silent, the lowest slot that sounds leads instead.
    if (! sounds (lead))
    {
        lead = -1;

        for (int s = 0; s < maxSlots && lead < 0; ++s)
            if (sounds (s))
                lead = s;
    }

    // Nothing sounds, so no audio is rendered; previewCell takes a negative slot as the sign to
    // stop.
    if (lead < 0)
        return render;

    render.slot = lead;
    render.mix.setSize (2, frames);
    render.lead.setSize (1, frames);
    render.mix.clear();
    render.lead.clear();

    // A slot that claims two channels but starts on the last one uses that channel for both sides.
    auto rightOf = [&] (int s) { return juce::jmin (starts[(size_t) s] + 1, channels - 1); };

    {
        const auto g = slots[(size_t) lead].gain;
        const auto left = starts[(size_t) lead];

        if (counts[(size_t) lead] >= 2)
        {
            // Half of each side makes an average: 0.8 left and 0.4 right at gain 1 give 0.6.
            render.lead.addFrom (0, 0, audio, left, 0, frames, 0.5f * g);
            render.lead.addFrom (0, 0, audio, rightOf (lead), 0, frames, 0.5f * g);
        }
        else
        {
            render.lead.addFrom (0, 0, audio, left, 0, frames, g);
        }
    }

    for (int s = 0; s < maxSlots; ++s)
    {
        if (! sounds (s))
            continue;

        const auto g = slots[(size_t) s].gain;
        const auto left = starts[(size_t) s];

        if (counts[(size_t) s] >= 2)
        {
            render.mix.addFrom (0, 0, audio, left, 0, frames, g);
            render.mix.addFrom (1, 0, audio, rightOf (s), 0, frames, g);
        }
        else
        {
            render.mix.addFrom (0, 0, audio, left, 0, frames, g);
            render.mix.addFrom (1, 0, audio, left, 0, frames, g);
        }
    }

    return render;
}

// The slice needs at least one channel. A mono slice feeds both sides of the mix at full gain, and
// the lead averages the first two channels when there are two.
PreviewRender renderHitPreview (const juce::AudioBuffer<float>& slice, float gain)
{
    PreviewRender render;
    const auto frames = slice.getNumSamples();
    render.slot = 0;
    render.mix.setSize (2, frames);
    render.lead.setSize (1, frames);
    render.mix.clear();
    render.lead.clear();
    render.mix.addFrom (0, 0, slice, 0, 0, frames, gain);
    render.mix.addFrom (1, 0, slice, juce::jmin (1, slice.getNumChannels() - 1), 0, frames, gain);

    if (slice.getNumChannels() > 1)
    {
        render.lead.addFrom (0, 0, slice, 0, 0, frames, 0.5f * gain);
        render.lead.addFrom (0, 0, slice, 1, 0, frames, 0.5f * gain);
    }
    else
    {
        render.lead.addFrom (0, 0, slice, 0, 0, frames, gain);
    }

    return render;
}
} // namespace tanvo
