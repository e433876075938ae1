#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace tanvo::test
{
/** A performance of known hits: attack frames and peak levels, in time order. */
struct Performance
{
    double rate = 48000.0;
    int frames = 0;
    std::vector<juce::int64> attacks;
    std::vector<float> peaks;

    /** layers x robins, softest layer first, with short gaps inside a layer and long ones between. */
    static Performance layered (int layers, int robins, double rate = 48000.0, double withinSeconds = 0.6,
                                double betweenSeconds = 1.6, double tailSeconds = 2.5)
    {
        Performance p;
        p.rate = rate;
        const float layerPeaks[] = { 0.05f, 0.12f, 0.3f, 0.7f, 0.4f, 0.2f, 0.9f, 0.08f, 0.5f, 0.25f, 0.6f, 0.15f };
        const float robinScale[] = { 1.0f, 0.78f, 1.2f, 0.9f, 1.1f, 0.85f, 1.05f, 0.95f, 1.15f, 0.8f, 1.12f, 0.88f };
        double t = 0.5;

        for (int layer = 0; layer < layers; ++layer)
        {
            for (int robin = 0; robin < robins; ++robin)
            {
                p.attacks.push_back ((juce::int64) std::llround (t * rate));
                p.peaks.push_back (layerPeaks[layer % 12] * robinScale[robin % 12]);
                t += robin + 1 < robins ? withinSeconds : betweenSeconds;
            }
        }

        p.frames = (int) std::llround ((t + tailSeconds) * rate);
        return p;
    }

    /** The levels played round after round, one hit of each per round, at a steady spacing. */
    static Performance rounds (const std::vector<float>& levels, int roundCount, double spacingSeconds = 0.6, double rate = 48000.0)
    {
        Performance p;
        p.rate = rate;

        for (int k = 0; k < roundCount * (int) levels.size(); ++k)
        {
            p.attacks.push_back ((juce::int64) std::llround ((0.5 + k * spacingSeconds) * rate));
            p.peaks.push_back (levels[(size_t) k % levels.size()]);
        }

        p.frames = (int) std::llround ((0.5 + (double) p.attacks.size() * spacingSeconds + 1.0) * rate);
        return p;
    }

    /** count hits at a steady spacing and one level. */
    static Performance steady (int count, double spacingSeconds, float peak, double rate = 48000.0)
    {
        Performance p;
        p.rate = rate;

        for (int i = 0; i < count; ++i)
        {
            p.attacks.push_back ((juce::int64) std::llround ((0.3 + i * spacingSeconds) * rate));
            p.peaks.push_back (peak);
        }

        p.frames = (int) std::llround ((0.3 + count * spacingSeconds + 1.0) * rate);
        return p;
    }
};

/** One microphone's recording of a performance: each hit a damped cosine that starts at its
    crest (so the attack is exactly its first frame), delayed and scaled, over uniform noise.
    The last silentTailFrames are digital silence. */
inline juce::AudioBuffer<float> renderStem (const Performance& performance, int channels, int delayFrames, float gain,
                                            float noisePeak, juce::int64 seed, int silentTailFrames = 0,
                                            double decaySeconds = 0.06)
{
    juce::AudioBuffer<float> audio (channels, performance.frames);
    juce::Random random (seed);
    const auto decay = performance.rate * decaySeconds;

    for (int c = 0; c < channels; ++c)
    {
        auto* data = audio.getWritePointer (c);
        const auto channelGain = c == 0 ? 1.0f : 0.7f;

        for (int i = 0; i < performance.frames; ++i)
            data[i] = noisePeak * (random.nextFloat() * 2.0f - 1.0f);

        for (size_t h = 0; h < performance.attacks.size(); ++h)
        {
            const auto start = (int) performance.attacks[h] + delayFrames;
            const auto amplitude = performance.peaks[h] * gain * channelGain;

            for (int i = start; i < juce::jmin (performance.frames, start + (int) (performance.rate * 1.2)); ++i)
            {
                const auto t = (double) (i - start);
                data[i] += (float) (amplitude * std::exp (-t / decay) * std::cos (2.0 * juce::MathConstants<double>::pi * 180.0 * t / performance.rate));
            }
        }

        for (int i = juce::jmax (0, performance.frames - silentTailFrames); i < performance.frames; ++i)
            data[i] = 0.0f;
    }

    return audio;
}

/** Writes audio as WAV, FLAC, AIFF or Ogg Vorbis (by the file's extension) at the given rate and
    depth (Ogg ignores the depth). */
inline bool writeStem (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto extension = file.getFileExtension().toLowerCase();

    if (extension == ".flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else if (extension == ".aif" || extension == ".aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == ".ogg")
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(),
                                                                              bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Writes a WAV or, by the extension, an AIFF-C file of floating-point samples of a depth that
    JUCE's writers do not offer (64 bits, which other tools write) or of 32: the audio's samples at
    32 or 64 bits, zeros of the stated size at any other depth. A WAV states its format in the
    short form or, with extensible, in the long one. */
inline bool writeFloatStem (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits, bool extensible = false)
{
    const auto aiff = file.hasFileExtension ("aif;aiff");
    const auto channels = (std::uint32_t) audio.getNumChannels(), frames = (std::uint32_t) audio.getNumSamples();
    const auto sampleBytes = (std::uint32_t) bits / 8, dataBytes = channels * frames * sampleBytes;
    juce::MemoryOutputStream out;
    const auto put = [&] (std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) (value >> (8 * (aiff ? bytes - 1 - i : i))));
    };

    if (aiff)
    {
        // The rate as an 80-bit extended number: exponent, then the mantissa with its top bit set.
        const auto whole = (std::uint64_t) rate;
        int exponent = 63;

        while ((whole >> exponent) == 0)
            --exponent;

        out.write ("FORM", 4);
        put (4 + 12 + 8 + 24 + 16 + dataBytes, 4);
        out.write ("AIFCFVER", 8);
        put (4, 4);
        put (0xA2805140, 4);
        out.write ("COMM", 4);
        put (24, 4);
        put (channels, 2);
        put (frames, 4);
        put ((std::uint64_t) bits, 2);
        put ((std::uint64_t) (16383 + exponent), 2);
        put (whole << (63 - exponent), 8);
        out.write (bits == 64 ? "fl64" : "fl32", 4);
        put (0, 2); // an empty name, padded to an even size
        out.write ("SSND", 4);
        put (8 + dataBytes, 4);
        put (0, 8);
    }
    else
    {
        const std::uint32_t formatBytes = extensible ? 40 : 16;
        out.write ("RIFF", 4);
        put (4 + 8 + formatBytes + 8 + dataBytes, 4);
        out.write ("WAVEfmt ", 8);
        put (formatBytes, 4);
        put (extensible ? 0xfffe : 3, 2);
        put (channels, 2);
        put ((std::uint64_t) rate, 4);
        put ((std::uint64_t) rate * channels * sampleBytes, 4);
        put (channels * sampleBytes, 2);
        put ((std::uint64_t) bits, 2);

        if (extensible)
        {
            const std::uint8_t floatFormat[] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            put (22, 2);
            put ((std::uint64_t) bits, 2);
            put (0, 4);
            out.write (floatFormat, sizeof (floatFormat));
        }

        out.write ("data", 4);
        put (dataBytes, 4);
    }

    for (std::uint32_t i = 0; i < frames; ++i)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            const auto sample = audio.getSample ((int) c, (int) i);
            std::uint64_t bitsOfSample = 0;

            if (bits == 64)
            {
                const auto wide = (double) sample;
                std::memcpy (&bitsOfSample, &wide, 8);
            }
            else if (bits == 32)
            {
                std::uint32_t narrow = 0;
                std::memcpy (&narrow, &sample, 4);
                bitsOfSample = narrow;
            }

            put (bitsOfSample, (int) sampleBytes);
        }
    }

    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** Writes a FLAC file of any depth from 4 to 24 bits; JUCE's own FLAC writer offers only 16 and
    24, while recorders also write others, such as 20. With inOggPages, the FLAC stream is written
    in Ogg pages, as some tools write it; with application data, its metadata holds a block of it. */
inline bool writeFlacOfDepth (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits, bool inOggPages = false,
                              const std::vector<std::uint8_t>& applicationData = {})
{
    auto* encoder = FLAC__stream_encoder_new();

    if (encoder == nullptr)
        return false;

    const auto channels = audio.getNumChannels(), frames = audio.getNumSamples();
    const auto fullScale = (double) ((1 << (bits - 1)) - 1);
    std::vector<FLAC__int32> interleaved ((size_t) (channels * frames));

    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] =
                (FLAC__int32) std::lround (juce::jlimit (-1.0, 1.0, (double) audio.getSample (c, i)) * fullScale);

    FLAC__stream_encoder_set_channels (encoder, (unsigned) channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, (unsigned) bits);
    FLAC__stream_encoder_set_sample_rate (encoder, (unsigned) rate);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64) frames);

    auto* application = applicationData.empty() ? nullptr : FLAC__metadata_object_new (FLAC__METADATA_TYPE_APPLICATION);

    if (application != nullptr)
    {
        std::memcpy (application->data.application.id, "Tnvo", 4);
        auto data = applicationData;
        FLAC__metadata_object_application_set_data (application, data.data(), (unsigned) data.size(), true);
        FLAC__stream_encoder_set_metadata (encoder, &application, 1);
    }

    file.deleteFile();
    const auto* path = file.getFullPathName().toRawUTF8();
    auto ok = (inOggPages ? FLAC__stream_encoder_init_ogg_file (encoder, path, nullptr, nullptr)
                          : FLAC__stream_encoder_init_file (encoder, path, nullptr, nullptr))
              == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), (unsigned) frames);
    ok = FLAC__stream_encoder_finish (encoder) && ok;
    FLAC__stream_encoder_delete (encoder);

    if (application != nullptr)
        FLAC__metadata_object_delete (application);

    return ok;
}

/** Serves float audio from memory and fails every read that reaches past failFrom, as a
    truncated or unreadable file would. */
class FailingReader : public juce::AudioFormatReader
{
public:
    FailingReader (const juce::AudioBuffer<float>& source, juce::int64 failFromFrame, double rate = 48000.0)
        : juce::AudioFormatReader (nullptr, "failing test reader"), audio (source), failFrom (failFromFrame)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = audio.getNumSamples();
        numChannels = (unsigned int) audio.getNumChannels();
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile + numSamples > failFrom)
            return false;

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::memcpy (destChannels[ch] + startOffsetInDestBuffer,
                             audio.getReadPointer (juce::jmin (ch, audio.getNumChannels() - 1), (int) startSampleInFile),
                             (size_t) numSamples * sizeof (float));

        return true;
    }

private:
    juce::AudioBuffer<float> audio;
    juce::int64 failFrom;
};
/** A fresh folder in the test's temporary folder, removed with the object. */
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("stems", ""))
    {
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};
} // namespace tanvo::test
