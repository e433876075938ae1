// Many channels side by side: the resampler's other vector code, written once and compiled once
// per instruction set. Resampler.cpp includes this file inside a namespace that defines
// `channelLanes` channels per vector, ChannelFloats and ChannelSums of that many lanes,
// addChannelProducts and storeChannelSums, and `channelFrames`, the frames converted at once,
// under that instruction set's target.
//
// Lane j of a vector holds channel v L + j. Every lane of a frame shares the frame's kernel, so
// there is nothing to mask, shift or transpose: each step multiplies one weight by the same input
// frame of L channels. A lane adds the same products in the same order as convertFrame, which is
// only used for the frames whose kernel reaches past either end of the input. Several frames are
// summed at once, so that the additions of one do not wait for one another.

TANVO_RESAMPLER_INLINE ChannelFloats loadChannels (const float* source) noexcept
{
    ChannelFloats v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

/** The weight in every lane (x - 0 is x for every x, -0 included). */
TANVO_RESAMPLER_INLINE ChannelFloats broadcastWeight (float weight) noexcept
{
    return weight - ChannelFloats {};
}

/** Frames [first, first + count) of the conversion's channels, a vector of channelLanes channels
    after another: vector v's frame n at (v count + n) channelLanes; lanes past the last channel
    hold zeros. */
TANVO_RESAMPLER_INLINE void interleaveChannels (const Conversion& c, juce::int64 first, int count, float* out) noexcept
{
    const int vectors = (c.channels + channelLanes - 1) / channelLanes;

    for (int v = 0; v < vectors; ++v)
    {
        float* frames = out + (size_t) v * (size_t) count * channelLanes;

        for (int j = 0; j < channelLanes; ++j)
        {
            const int ch = v * channelLanes + j;

            if (ch >= c.channels)
            {
                for (int n = 0; n < count; ++n)
                    frames[(size_t) n * channelLanes + (size_t) j] = 0.0f;

                continue;
            }

            const float* samples = c.in[ch] + first;

            for (int n = 0; n < count; ++n)
                frames[(size_t) n * channelLanes + (size_t) j] = samples[n];
        }
    }
}

/** The sums of channelFrames frames over one vector of channels: frame f's kernel at
    kernels + f taps, its first input frame at inputs[f]. */
TANVO_RESAMPLER_INLINE void sumFrames (const float* kernels, const float* const* inputs, int taps, ChannelSums* sums) noexcept
{
    for (int f = 0; f < channelFrames; ++f)
        sums[f] = ChannelSums {};

    for (int k = 0; k < taps; ++k)
        for (int f = 0; f < channelFrames; ++f)
            addChannelProducts (sums[f], broadcastWeight (kernels[f * taps + k]) * loadChannels (inputs[f] + (size_t) k * channelLanes));
}

/** Converts the output frames [first, end), all of whose kernels lie inside the input, a block
    of frames at a time; the block's input frames are interleaved into the workspace first. */
TANVO_RESAMPLER_EXACT void convertAcrossChannels (const Conversion& c, ChannelWorkspace& work, int first, int end) noexcept
{
    const int taps = c.table.taps;
    const int halfWidth = c.table.halfWidth;
    const int vectors = (c.channels + channelLanes - 1) / channelLanes;
    float* kernels = work.kernels.data();

    for (int block = first; block < end; block += work.blockFrames)
    {
        const int blockEnd = juce::jmin (block + work.blockFrames, end);
        const auto inputFirst = framePosition (block, c.step).whole - halfWidth;
        const auto inputCount = (int) (framePosition (blockEnd - 1, c.step).whole - halfWidth + taps - inputFirst);
        interleaveChannels (c, inputFirst, inputCount, work.input.data());

        for (int frame = block; frame < blockEnd; frame += channelFrames)
        {
            // A short last group repeats its last frame; the repeats are not stored.
            std::size_t offsets[channelFrames];

            for (int f = 0; f < channelFrames; ++f)
            {
                const auto position = framePosition (juce::jmin (frame + f, blockEnd - 1), c.step);
                const float* lower = c.table.phaseRow (position.phase);
                const float* difference = lower + taps;
                float* kernel = kernels + f * taps;

                for (int k = 0; k < taps; ++k)
                    kernel[k] = lower[k] + difference[k] * position.blend;

                offsets[f] = (std::size_t) (position.whole - halfWidth - inputFirst) * channelLanes;
            }

            const int stored = juce::jmin (channelFrames, blockEnd - frame);

            for (int v = 0; v < vectors; ++v)
            {
                const float* frames = work.input.data() + (size_t) v * (size_t) inputCount * channelLanes;
                const float* inputs[channelFrames];

                for (int f = 0; f < channelFrames; ++f)
                    inputs[f] = frames + offsets[f];

                ChannelSums sums[channelFrames];
                sumFrames (kernels, inputs, taps, sums);

                for (int f = 0; f < stored; ++f)
                {
                    float values[channelLanes];
                    storeChannelSums (values, sums[f]);

                    for (int j = 0; j < channelLanes && v * channelLanes + j < c.channels; ++j)
                        c.out[v * channelLanes + j][frame + f] = values[j];
                }
            }
        }
    }
}
