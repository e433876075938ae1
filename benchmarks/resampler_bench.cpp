// Resampler throughput and stop-band rejection, printed side by side with the reference
// libraries when they are installed. Prints figures only; asserts nothing.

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
constexpr double sourceRate = 48000.0;
constexpr double destinationRate = 44100.0;

/** A converter under test: split channels in, split channels out. */
using Converter = std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>&)>;

struct NamedConverter
{
    std::string name;
    Converter convert;
};

juce::AudioBuffer<float> tanvoConvert (const juce::AudioBuffer<float>& in)
{
    return resampleBuffer (in, sourceRate, destinationRate);
}

#if TANVO_BENCH_HAVE_SAMPLERATE
juce::AudioBuffer<float> samplerateConvert (const juce::AudioBuffer<float>& in)
{
    const int channels = in.getNumChannels();
    const long frames = in.getNumSamples();
    const long outFrames = (long) std::lround ((double) frames * destinationRate / sourceRate) + 16;
    std::vector<float> interleavedIn ((size_t) (frames * channels)), interleavedOut ((size_t) (outFrames * channels));

    for (int ch = 0; ch < channels; ++ch)
        for (long i = 0; i < frames; ++i)
            interleavedIn[(size_t) (i * channels + ch)] = in.getSample (ch, (int) i);

    SRC_DATA data {};
    data.data_in = interleavedIn.data();
    data.data_out = interleavedOut.data();
    data.input_frames = frames;
    data.output_frames = outFrames;
    data.src_ratio = destinationRate / sourceRate;

    if (src_simple (&data, SRC_SINC_BEST_QUALITY, channels) != 0)
        return {};

    juce::AudioBuffer<float> out (channels, (int) data.output_frames_gen);

    for (int ch = 0; ch < channels; ++ch)
        for (long i = 0; i < data.output_frames_gen; ++i)
            out.setSample (ch, (int) i, interleavedOut[(size_t) (i * channels + ch)]);

    return out;
}
#endif

#if TANVO_BENCH_HAVE_SOXR
juce::AudioBuffer<float> soxrConvert (const juce::AudioBuffer<float>& in)
{
    const int channels = in.getNumChannels();
    const size_t frames = (size_t) in.getNumSamples();
    const size_t outFrames = (size_t) std::lround ((double) frames * destinationRate / sourceRate) + 16;
    juce::AudioBuffer<float> out (channels, (int) outFrames);

    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    size_t done = 0;

    if (soxr_oneshot (sourceRate, destinationRate, (unsigned) channels, in.getArrayOfReadPointers(), frames, nullptr,
                      (soxr_out_t) out.getArrayOfWritePointers(), outFrames, &done, &io, &quality, nullptr) != nullptr)
        return {};

    out.setSize (channels, (int) done, true);
    return out;
}
#endif

std::vector<NamedConverter> converters()
{
    std::vector<NamedConverter> list { { "tanvo resampleBuffer", tanvoConvert } };
#if TANVO_BENCH_HAVE_SAMPLERATE
    list.push_back ({ "libsamplerate SINC_BEST", samplerateConvert });
#endif
#if TANVO_BENCH_HAVE_SOXR
    list.push_back ({ "soxr VHQ", soxrConvert });
#endif
    return list;
}

juce::AudioBuffer<float> noise (int channels, int frames)
{
    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

void measureThroughput (const std::vector<NamedConverter>& list)
{
    std::printf ("Throughput, %.0f -> %.0f Hz, 5 s of noise per channel, best of 3 runs\n", sourceRate, destinationRate);
    std::printf ("%-26s %9s %16s %14s\n", "converter", "channels", "input frames/s", "x real time");

    const int frames = (int) (5.0 * sourceRate);

    for (const int channels : { 1, 2, 20 })
    {
        const auto input = noise (channels, frames);

        for (const auto& converter : list)
        {
            double best = 1.0e30;

            for (int run = 0; run < 3; ++run)
            {
                const auto start = std::chrono::steady_clock::now();
                const auto out = converter.convert (input);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

                if (out.getNumSamples() == 0)
                    best = -1.0;
                else
                    best = std::min (best, took.count());
            }

            if (best <= 0.0)
                std::printf ("%-26s %9d %16s\n", converter.name.c_str(), channels, "failed");
            else
                std::printf ("%-26s %9d %16.0f %14.1f\n", converter.name.c_str(), channels, frames / best,
                             frames / best / sourceRate);
        }
    }

    std::printf ("(the library figures include interleaving where the library needs it)\n\n");
}

void measureRejection (const std::vector<NamedConverter>& list)
{
    // A linear sweep from 0 to 24 kHz over 8 s at 48 kHz. Every output frame maps back to an
    // instantaneous input frequency; output heard while that frequency lies above 22.05 kHz is
    // aliasing and should be absent. Levels are RMS over the band's span, relative to the sweep.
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
    std::printf ("%-26s", "converter");
    for (const auto& band : bands)
        std::printf (" %22s", band.label);
    std::printf ("\n");

    const double referenceSquares = (double) amplitude * amplitude / 2.0;

    for (const auto& converter : list)
    {
        const auto out = converter.convert (sweep);
        std::printf ("%-26s", converter.name.c_str());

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
            std::printf (" %22.1f", level);
        }

        std::printf ("\n");
    }
}
} // namespace

int main()
{
    const auto list = converters();

#if ! TANVO_BENCH_HAVE_SAMPLERATE && ! TANVO_BENCH_HAVE_SOXR
    std::printf ("Neither libsamplerate nor soxr was found at configure time; measuring resampleBuffer alone.\n\n");
#endif

    measureThroughput (list);
    measureRejection (list);
    return 0;
}
