// Several output frames side by side: the resampler's vector code, written once and compiled
// once per instruction set. Resampler.cpp includes this file inside a namespace that defines
// `lanes`, the vector types Floats, Ints and Unsigned of that many lanes, Sums with addProducts
// and storeSums, and transpose, under that instruction set's target.
//
// Lane j of a group of L frames holds output frame i + j. Each lane's kernel is interpolated as
// in convertFrame, then the L kernels are laid out so that step m of the dot product multiplies
// every lane by the same input sample, input[base + m]: lane j's tap k sits at m = k + shift[j],
// where shift[j] is how many input frames lane j lies past lane 0. Each lane thus adds the same
// products in the same order as convertFrame. At a step where a lane has no tap, the product is
// masked to +0 (so that an infinite or NaN input cannot leak into a neighbouring frame), and a
// sum that starts at +0 is never -0, so adding it changes nothing.

TANVO_RESAMPLER_INLINE void loadFloats (Floats& v, const float* source) noexcept
{
    std::memcpy (&v, source, sizeof (v));
}

TANVO_RESAMPLER_INLINE void storeFloats (float* destination, const Floats& v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

/** Where each lane stands in a group of L frames. */
struct Group
{
    const float* lower[lanes]; // lane j's lower table phase, moved back by shift[j]
    float blend[lanes];
    Ints shift;
    int largestShift;
    juce::int64 base; // input index of step 0
};

/** The weights of steps [m, m + L) for every lane: row j is lane j's kernel from tap m - shift[j]
    on, then the rows are turned into columns, one per step. Taps outside the kernel come from
    the table's neighbouring values or margins and are masked later. */
TANVO_RESAMPLER_INLINE void interpolateSteps (const Group& group, int taps, int m, Floats* weights) noexcept
{
    for (int j = 0; j < lanes; ++j)
    {
        Floats low, difference;
        loadFloats (low, group.lower[j] + m);
        loadFloats (difference, group.lower[j] + taps + m);
        weights[j] = low + difference * (Floats {} + group.blend[j]);
    }

    transpose (weights);
}

/** Lanes whose kernel has a tap at step m. */
TANVO_RESAMPLER_INLINE Ints lanesWithTap (const Group& group, int m, std::uint32_t taps) noexcept
{
    return (Ints) ((Unsigned) (m - group.shift) < taps);
}

template <int channelCount, bool masked>
TANVO_RESAMPLER_INLINE void accumulateStep (Sums* sums, const float* const* samples, const Floats& weights, int m, const Ints& withTap) noexcept
{
    for (int g = 0; g < channelCount; ++g)
    {
        auto products = weights * samples[g][m];

        if constexpr (masked)
            products = (Floats) ((Ints) products & withTap);

        addProducts (sums[g], products);
    }
}

/** Few channels: each group of steps is interpolated and used at once, never stored. */
template <int channelCount>
TANVO_RESAMPLER_INLINE void convertFewChannels (const Conversion& c, const Group& group, int frame) noexcept
{
    Sums sums[(size_t) channelCount] {};
    const float* samples[(size_t) channelCount];

    for (int g = 0; g < channelCount; ++g)
        samples[g] = c.in[g] + group.base;

    const int taps = c.table.taps;
    const int end = taps + group.largestShift;

    for (int m = 0; m < end; m += lanes)
    {
        Floats weights[lanes];
        interpolateSteps (group, taps, m, weights);

        // Every lane has a tap from step largestShift to step taps; only the ends need the mask.
        if (m >= group.largestShift && m + lanes <= taps)
        {
            for (int r = 0; r < lanes; ++r)
                accumulateStep<channelCount, false> (sums, samples, weights[r], m + r, Ints {});
        }
        else
        {
            for (int r = 0; r < lanes && m + r < end; ++r)
                accumulateStep<channelCount, true> (sums, samples, weights[r], m + r, lanesWithTap (group, m + r, (std::uint32_t) taps));
        }
    }

    for (int g = 0; g < channelCount; ++g)
        storeSums (c.out[g] + frame, sums[g]);
}

template <int channelCount, bool masked>
TANVO_RESAMPLER_INLINE void accumulateSteps (Sums* sums, const float* const* samples, const float* kernels,
                                             const Group& group, int firstStep, int endStep, std::uint32_t taps) noexcept
{
    for (int m = firstStep; m < endStep; ++m)
    {
        Floats weights;
        loadFloats (weights, kernels + (size_t) m * lanes);
        accumulateStep<channelCount, masked> (sums, samples, weights, m, masked ? lanesWithTap (group, m, taps) : Ints {});
    }
}

/** The dot products of `channelCount` channels from `firstChannel` on, with stored weights. */
template <int channelCount>
TANVO_RESAMPLER_INLINE void convertChannels (const Conversion& c, const float* kernels, const Group& group,
                                             int firstChannel, int frame) noexcept
{
    Sums sums[(size_t) channelCount] {};
    const float* samples[(size_t) channelCount];

    for (int g = 0; g < channelCount; ++g)
        samples[g] = c.in[firstChannel + g] + group.base;

    // Every lane has a tap from step largestShift to step taps; only the ends need the mask.
    const auto taps = (std::uint32_t) c.table.taps;
    const int allLanes = juce::jmin (group.largestShift, c.table.taps);
    const int end = c.table.taps + group.largestShift;
    accumulateSteps<channelCount, true> (sums, samples, kernels, group, 0, allLanes, taps);
    accumulateSteps<channelCount, false> (sums, samples, kernels, group, allLanes, c.table.taps, taps);
    accumulateSteps<channelCount, true> (sums, samples, kernels, group, c.table.taps, end, taps);

    for (int g = 0; g < channelCount; ++g)
        storeSums (c.out[firstChannel + g] + frame, sums[g]);
}

/** Many channels: the weights are interpolated once into scratch memory and read per channel. */
TANVO_RESAMPLER_INLINE void convertManyChannels (const Conversion& c, LaneWorkspace& work, const Group& group, int frame) noexcept
{
    const int taps = c.table.taps;
    float* kernels = work.kernels.data();

    for (int m = 0; m < taps + group.largestShift; m += lanes)
    {
        Floats weights[lanes];
        interpolateSteps (group, taps, m, weights);

        for (int r = 0; r < lanes; ++r)
            storeFloats (kernels + (size_t) (m + r) * lanes, weights[r]);
    }

    int ch = 0;

    for (; ch + 4 <= c.channels; ch += 4)
        convertChannels<4> (c, kernels, group, ch, frame);

    for (; ch + 2 <= c.channels; ch += 2)
        convertChannels<2> (c, kernels, group, ch, frame);

    for (; ch < c.channels; ++ch)
        convertChannels<1> (c, kernels, group, ch, frame);
}

template <int... index>
TANVO_RESAMPLER_INLINE constexpr Ints laneIndex (std::integer_sequence<int, index...>) noexcept
{
    return Ints { index... };
}

TANVO_RESAMPLER_INLINE constexpr Ints laneIndex() noexcept
{
    return laneIndex (std::make_integer_sequence<int, lanes>());
}

/** Converts frames [frame, frame + L) together; all of them lie far enough from the ends of
    the input for their kernels, rounded up to whole vectors of steps, to stay inside it. */
TANVO_RESAMPLER_INLINE void convertGroup (const Conversion& c, LaneWorkspace& work, int frame) noexcept
{
    // framePosition for every lane at once, with the same operations; the whole parts fit an
    // int, as they lie inside the input.
    const auto t = __builtin_convertvector (laneIndex() + frame, Doubles) * c.step;
    const auto whole = __builtin_convertvector (t, Ints);
    const auto f = (t - __builtin_convertvector (whole, Doubles)) * (double) resamplerPhaseSteps;
    auto phase = __builtin_convertvector (f, Ints);
    phase = phase < resamplerPhaseSteps - 1 ? phase : resamplerPhaseSteps - 1;
    const auto blend = __builtin_convertvector (f - __builtin_convertvector (phase, Doubles), Floats);

    Group group;
    group.shift = whole - whole[0];
    group.largestShift = group.shift[lanes - 1];
    group.base = whole[0] - c.table.halfWidth;

    for (int j = 0; j < lanes; ++j)
    {
        group.lower[j] = c.table.phaseRow (phase[j]) - group.shift[j];
        group.blend[j] = blend[j];
    }

    if (c.channels == 1)
        convertFewChannels<1> (c, group, frame);
    else if (c.channels == 2)
        convertFewChannels<2> (c, group, frame);
    else if (c.channels == 3)
        convertFewChannels<3> (c, group, frame);
    else
        convertManyChannels (c, work, group, frame);
}

TANVO_RESAMPLER_EXACT void convertInLanes (const Conversion& c, LaneWorkspace& work) noexcept
{
    const auto groups = work.groupedFrames (c);
    int frame = 0;

    for (; frame < groups.first; ++frame)
        convertFrame (c, frame, work.frameKernel.data());

    for (; frame + lanes <= groups.second; frame += lanes)
        convertGroup (c, work, frame);

    for (; frame < c.outFrames; ++frame)
        convertFrame (c, frame, work.frameKernel.data());
}
