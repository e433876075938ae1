// Resampler speed and stop-band rejection, side by side with libsoxr at its HQ setting and
// libsamplerate at its best sinc setting, all measured in the same run on the same noise.
// Prints figures and ratios only; asserts nothing.
//
// A ratio is resampleBuffer's time over the reference's time: below 1 means resampleBuffer is
// faster. Each figure is the best of several runs taken in turn with the references. Every converter starts from split channels and returns split channels in a new
// buffer; libsamplerate's figure includes the interleaving it needs. The references run on one
// thread, as resampleBuffer does.

#include "analysis/Resampler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#if TANVO_BENCH_HAVE_SAMPLERATE
 #include <samplerate.h>
#endif

#if TANVO_BENCH_HAVE_SOXR
 #include <soxr.h>
#endif

namespace
{
/** A converter under test: split channels in, split channels out. */
using Converter = std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>&, double from, double to)>;

struct NamedConverter
{
    std::string name;
    Converter convert;
};

juce::AudioBuffer<float> tanvoConvert (const juce::AudioBuffer<float>& in, double from, double to)
{
    return resampleBuffer (in, from, to);
}

long expectedFrames (long frames, double from, double to)
{
    return std::lround ((double) frames * to / from);
}

#if TANVO_BENCH_HAVE_SAMPLERATE
juce::AudioBuffer<float> samplerateConvert (const juce::AudioBuffer<float>& in, double from, double to)
{
    const int channels = in.getNumChannels();
    const long frames = in.getNumSamples();
    const long outFrames = expectedFrames (frames, from, to) + 16;
    std::vector<float> interleavedIn ((size_t) (frames * channels)), interleavedOut ((size_t) (outFrames * channels));

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* source = in.getReadPointer (ch);

        for (long i = 0; i < frames; ++i)
            interleavedIn[(size_t) (i * channels + ch)] = source[i];
    }

    SRC_DATA data {};
    data.data_in = interleavedIn.data();
    data.data_out = interleavedOut.data();
    data.input_frames = frames;
    data.output_frames = outFrames;
    data.src_ratio = to / from;

    if (src_simple (&data, SRC_SINC_BEST_QUALITY, channels) != 0)
        return {};

    juce::AudioBuffer<float> out (channels, (int) data.output_frames_gen);

    for (int ch = 0; ch < channels; ++ch)
    {
        float* destination = out.getWritePointer (ch);

        for (long i = 0; i < data.output_frames_gen; ++i)
            destination[i] = interleavedOut[(size_t) (i * channels + ch)];
    }

    return out;
}
#endif

#if TANVO_BENCH_HAVE_SOXR
juce::AudioBuffer<float> soxrConvert (const juce::AudioBuffer<float>& in, double from, double to, unsigned long recipe)
{
    const int channels = in.getNumChannels();
    const size_t frames = (size_t) in.getNumSamples();
    const size_t outFrames = (size_t) expectedFrames ((long) frames, from, to) + 16;
    juce::AudioBuffer<float> out (channels, (int) outFrames);

    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (recipe, 0);
    const auto runtime = soxr_runtime_spec (1);
    size_t done = 0;

    if (soxr_oneshot (from, to, (unsigned) channels, in.getArrayOfReadPointers(), frames, nullptr,
                      (soxr_out_t) out.getArrayOfWritePointers(), outFrames, &done, &io, &quality, &runtime) != nullptr)
        return {};

    out.setSize (channels, (int) done, true);
    return out;
}
#endif

std::vector<NamedConverter> references()
{
    std::vector<NamedConverter> list;
#if TANVO_BENCH_HAVE_SOXR
    list.push_back ({ "soxr HQ", [] (const auto& in, double from, double to) { return soxrConvert (in, from, to, SOXR_HQ); } });
#endif
#if TANVO_BENCH_HAVE_SAMPLERATE
    list.push_back ({ "libsamplerate best", samplerateConvert });
#endif
    return list;
}

juce::AudioBuffer<float> noise (int channels, int frames)
{
    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
    {
        float* destination = buffer.getWritePointer (ch);

        for (int i = 0; i < frames; ++i)
            destination[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    }

    return buffer;
}

/** Seconds of one conversion; negative when it failed. */
double secondsFor (const Converter& convert, const juce::AudioBuffer<float>& input, double from, double to)
{
    const auto start = std::chrono::steady_clock::now();
    const auto out = convert (input, from, to);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return out.getNumSamples() > 0 ? took.count() : -1.0;
}

/** The shortest of `runs` conversions: on a shared machine, the run least disturbed by others.
    Negative when a conversion failed. */
double bestSeconds (const Converter& convert, const juce::AudioBuffer<float>& input, double from, double to, int runs)
{
    double best = 1.0e30;

    for (int run = 0; run < runs; ++run)
    {
        const double seconds = secondsFor (convert, input, from, to);

        if (seconds < 0.0)
            return -1.0;

        best = std::min (best, seconds);
    }

    return best;
}

struct RatePair
{
    double from, to;
};

constexpr RatePair ratePairs[] = { { 48000.0, 44100.0 }, { 44100.0, 48000.0 } };

void measureAgainstReferences (const std::vector<NamedConverter>& list)
{
    // Runs alternate between the converters, so that load from elsewhere falls on all of them;
    // each keeps its best run. libsamplerate, a hundred times slower, runs fewer times.
    struct Length { double seconds; int runs; const char* label; };
    const Length lengths[] = { { 1.0, 15, "1 s buffer" }, { 60.0, 3, "60 s stream" } };

    std::printf ("resampleBuffer (%s) against the references, best of several runs, in turn\n",
                 resamplerInstructionSetName (defaultResamplerInstructionSet()));
    std::printf ("%-15s %4s %-12s %10s", "rates", "ch", "length", "tanvo ms");

    for (const auto& reference : list)
        std::printf (" %22s %7s", (reference.name + " ms").c_str(), "ratio");

    std::printf ("\n");

    for (const auto& rates : ratePairs)
    {
        for (const int channels : { 1, 20 })
        {
            for (const auto& length : lengths)
            {
                const auto input = noise (channels, (int) (length.seconds * rates.from));
                double tanvo = 1.0e30;
                std::vector<double> best (list.size(), 1.0e30);

                for (int run = 0; run < length.runs; ++run)
                {
                    tanvo = std::min (tanvo, secondsFor (tanvoConvert, input, rates.from, rates.to));

                    for (size_t r = 0; r < list.size(); ++r)
                        if (run == 0 || list[r].name.rfind ("libsamplerate", 0) != 0)
                            best[r] = std::min (best[r], secondsFor (list[r].convert, input, rates.from, rates.to));
                }

                std::printf ("%6.0f->%-6.0f %4d %-12s %10.2f", rates.from, rates.to, channels, length.label, tanvo * 1000.0);

                for (const double seconds : best)
                {
                    if (seconds <= 0.0 || tanvo <= 0.0)
                        std::printf (" %22s %7s", "failed", "");
                    else
                        std::printf (" %22.2f %7.2f", seconds * 1000.0, tanvo / seconds);
                }

                std::printf ("\n");
                std::fflush (stdout);
            }
        }
    }

    std::printf ("(60 s streams include the first touch of the fresh output memory, which is slow on\n"
                 " virtual machines, for every converter alike)\n\n");
}

void measureInstructionSets()
{
    std::printf ("resampleBuffer per instruction set, 1 s buffer, best ms (the output is the same on each)\n");
    std::printf ("%-15s %4s", "rates", "ch");

    const ResamplerInstructionSet sets[] = { ResamplerInstructionSet::scalar, ResamplerInstructionSet::sse2,
                                             ResamplerInstructionSet::avx2, ResamplerInstructionSet::avx512 };

    for (const auto set : sets)
        std::printf (" %9s", resamplerInstructionSetName (set));

    std::printf ("\n");

    for (const auto& rates : ratePairs)
    {
        for (const int channels : { 1, 3, 4, 8, 10, 20 })
        {
            const auto input = noise (channels, (int) rates.from);
            std::printf ("%6.0f->%-6.0f %4d", rates.from, rates.to, channels);

            for (const auto set : sets)
            {
                if (! isResamplerInstructionSetSupported (set))
                {
                    std::printf (" %9s", "-");
                    continue;
                }

                const auto convert = [set] (const auto& in, double from, double to) { return resampleBuffer (in, from, to, set); };
                std::printf (" %9.2f", bestSeconds (convert, input, rates.from, rates.to, 9) * 1000.0);
            }

            std::printf ("\n");
        }
    }

    std::printf ("\n");
}

void measureFirstCall()
{
    // The kernel table of a filter is built on the first conversion that needs it and kept.
    const RatePair rates { 96000.0, 44100.0 };
    const auto input = noise (1, (int) rates.from);
    const double first = secondsFor (tanvoConvert, input, rates.from, rates.to);
    const double later = bestSeconds (tanvoConvert, input, rates.from, rates.to, 9);
    std::printf ("First conversion at %.0f -> %.0f Hz (builds the kernel table), mono 1 s: %.2f ms; later ones: %.2f ms\n\n",
                 rates.from, rates.to, first * 1000.0, later * 1000.0);
}

void measureRejection (const std::vector<NamedConverter>& list)
{
    // A linear sweep from 0 to 24 kHz over 8 s at 48 kHz. Every output frame maps back to an
    // instantaneous input frequency; output heard while that frequency lies above 22.05 kHz is
    // aliasing and should be absent. Levels are RMS over the band's span, relative to the sweep.
    const double sourceRate = 48000.0, destinationRate = 44100.0;
    const double seconds = 8.0;
    const int frames = (int) (seconds * sourceRate);
    const double sweepRate = (sourceRate / 2.0) / seconds; // Hz per second
    const float amplitude = 0.5f;
    juce::AudioBuffer<float> sweep (1, frames);

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sourceRate;
        sweep.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::pi * sweepRate * t * t));
    }

    struct Band { double low, high; const char* label; };
    const Band bands[] = {
        { 1000.0, 18000.0, "passband 1-18 kHz" },
        { 18000.0, 20000.0, "18-20 kHz" },
        { 22050.0, 22500.0, "alias 22.05-22.5 kHz" },
        { 22500.0, 23000.0, "alias 22.5-23 kHz" },
        { 23000.0, 23900.0, "alias 23-23.9 kHz" },
    };

    std::printf ("Swept sine 0-24 kHz at %.0f Hz -> %.0f Hz: output level per input band, dB re. the sweep\n",
                 sourceRate, destinationRate);
    std::printf ("%-20s", "converter");
    for (const auto& band : bands)
        std::printf (" %21s", band.label);
    std::printf ("\n");

    const double referenceSquares = (double) amplitude * amplitude / 2.0;
    auto all = list;
    all.insert (all.begin(), { "tanvo resampleBuffer", tanvoConvert });

    for (const auto& converter : all)
    {
        const auto out = converter.convert (sweep, sourceRate, destinationRate);
        std::printf ("%-20s", converter.name.c_str());

        for (const auto& band : bands)
        {
            double squares = 0.0;
            long counted = 0;

            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const double frequency = sweepRate * (i / destinationRate);

                if (frequency >= band.low && frequency < band.high)
                {
                    squares += (double) out.getSample (0, i) * out.getSample (0, i);
                    ++counted;
                }
            }

            const double level = counted > 0 && squares > 0.0 ? 10.0 * std::log10 (squares / counted / referenceSquares) : -200.0;
            std::printf (" %21.1f", level);
        }

        std::printf ("\n");
    }
}
} // namespace

int main()
{
    const auto list = references();

#if ! TANVO_BENCH_HAVE_SAMPLERATE && ! TANVO_BENCH_HAVE_SOXR
    std::printf ("Neither libsamplerate nor soxr was found at configure time; measuring resampleBuffer alone.\n\n");
#endif

    measureFirstCall();
    measureAgainstReferences (list);
    measureInstructionSets();
    measureRejection (list);
    return 0;
}
