// The audition of one detected hit of the lead stem, listened to at the processor's output.

#include <gtest/gtest.h>

#include "CaptureTestSupport.h"
#include "analysis/StemDecoders.h"
#include "analysis/StemReading.h"
#include "analysis/StemsFixture.h"

using tanvo::test::CaptureRig;

namespace
{
constexpr double rate = 48000.0;

/** Noise starting at full level on its first frame and decaying with the time constant: no
    stretch of it looks like another. */
void addHit (juce::AudioBuffer<float>& stem, int onset, float peak, double decaySeconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; onset + i < stem.getNumSamples(); ++i)
    {
        const auto envelope = (float) std::exp (-(double) i / (rate * decaySeconds));
        stem.addSample (0, onset + i, peak * envelope * (i == 0 ? 1.0f : noise (random)));
    }
}

/** Plays the processor for the given time with silent inputs and returns its left output. */
std::vector<float> listen (CaptureRig& rig, double seconds)
{
    std::vector<float> out;
    juce::MidiBuffer midi;

    while ((double) out.size() < seconds * rate)
    {
        juce::AudioBuffer<float> block (2, rig.blockSize);
        block.clear();
        rig.processor.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
    }

    return out;
}

struct Match
{
    double correlation = 0.0;
    double gain = 0.0;
    int stemOnset = -1;   // the stem frame that the output's first audible frame stands for
};

/** Where in the stem a stretch of the output comes from: the lag of the best normalised
    correlation over the search range, and the gain between the two there. */
Match findInStem (const std::vector<float>& out, const juce::AudioBuffer<float>& stem, int searchFrom, int searchTo)
{
    const auto first = (int) std::distance (out.begin(), std::find_if (out.begin(), out.end(), [] (float v) { return std::abs (v) > 1.0e-4f; }));
    // Past the fade-in, 100 ms of the hit.
    const auto from = first + (int) (0.01 * rate), length = (int) (0.1 * rate);
    Match best;

    if (from + length > (int) out.size())
        return best;

    for (auto p = searchFrom; p + length <= stem.getNumSamples() && p <= searchTo; ++p)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        const auto* s = stem.getReadPointer (0, p);

        for (int i = 0; i < length; ++i)
        {
            xy += (double) out[(size_t) (from + i)] * s[i];
            xx += (double) out[(size_t) (from + i)] * out[(size_t) (from + i)];
            yy += (double) s[i] * s[i];
        }

        const auto c = xy / std::sqrt (juce::jmax (1.0e-30, xx * yy));

        if (c > best.correlation)
            best = { c, xy / juce::jmax (1.0e-30, yy), p - (from - first) };
    }

    return best;
}
} // namespace

TEST (ImportHitAudition, TheOutputIsTheChosenHitUpToTheNextOneWithItsLayerGain)
{
    // Three hits; the middle one still rings loudly when the next starts.
    const int onsets[] = { (int) (0.2 * rate), (int) (0.8 * rate), (int) (1.4 * rate) };
    juce::AudioBuffer<float> stem (1, (int) (2.0 * rate));
    stem.clear();
    addHit (stem, onsets[0], 0.3f, 0.02, 1);
    addHit (stem, onsets[1], 0.5f, 0.5, 2);
    addHit (stem, onsets[2], 0.8f, 0.02, 3);

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("audition-lead.wav");
    ASSERT_TRUE (tanvo::test::writeStem (file, stem, rate, 32));

    TanvoAudioProcessor::OfflineImportAnalysis analysis;
    analysis.sourceFiles.add (file);
    analysis.velocityColumns = 2;

    for (int i = 0; i < 3; ++i)
    {
        TanvoAudioProcessor::ImportHit hit {};
        hit.sourceSample = onsets[i];
        hit.velocityColumn = i == 1 ? 1 : 0;
        analysis.hits.push_back (hit);
    }

    analysis.velocityNormalizationGainDb[1] = -6.0f;

    std::vector<double> gains;

    for (const auto normalise : { false, true })
    {
        SCOPED_TRACE (normalise ? "normalised layers" : "as recorded");
        CaptureRig rig (rate, 1, 512);
        rig.useSlots (1);
        analysis.normalizeVelocityLayers = normalise;
        ASSERT_TRUE (rig.processor.previewImportHit (analysis, 1));
        const auto out = listen (rig, 1.0);

        // The output is the middle hit's own audio, scaled, from its onset on.
        const auto match = findInStem (out, stem, onsets[0], onsets[2]);
        EXPECT_GT (match.correlation, 0.999);
        EXPECT_NEAR (match.stemOnset, onsets[1], (int) (0.006 * rate));
        gains.push_back (match.gain);

        // It still sounds 400 ms in, and is silent from where the next hit would begin.
        const auto first = (int) (std::find_if (out.begin(), out.end(), [] (float v) { return std::abs (v) > 1.0e-4f; }) - out.begin());
        const auto peakAround = [&out] (int from, int to)
        {
            float peak = 0.0f;

            for (auto i = juce::jmax (0, from); i < juce::jmin ((int) out.size(), to); ++i)
                peak = juce::jmax (peak, std::abs (out[(size_t) i]));

            return peak;
        };
        const auto nextHit = first + (onsets[2] - match.stemOnset);
        EXPECT_GT (peakAround (first + (int) (0.4 * rate), first + (int) (0.42 * rate)), 0.05f);
        EXPECT_EQ (peakAround (nextHit, (int) out.size()), 0.0f);
    }

    ASSERT_EQ (gains.size(), 2u);
    EXPECT_GT (gains[0], 0.3);
    EXPECT_NEAR (gains[1] / gains[0], std::pow (10.0, -6.0 / 20.0), 0.01);
    file.deleteFile();
}

TEST (ImportHitAudition, AStemsLengthIsFoundOnceAndAnAuditionDecodesOnlyItsHit)
{
    // A FLAC lead followed by 8 MB of zeros, as a recorder that sets its file's size ahead leaves
    // it: no frame lies near the file's end. The analysis finds where its audio ends; opening the
    // stem again decodes nothing, and an audition decodes and reads about its hit's frames (not
    // the whole stem, as looking for the end again would, nor the zeros, as a seek that bisects
    // the file would) and plays what it plays for the intact file.
    tanvo::test::ScratchFolder scratch;
    const auto performance = tanvo::test::Performance::steady (8, 2.5, 0.5f);
    const auto intact = scratch.file ("intact.flac"), padded = scratch.file ("padded.flac");
    ASSERT_TRUE (tanvo::test::writeStem (intact, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 7), rate, 16));
    ASSERT_TRUE (intact.copyFileTo (padded));
    const auto zeros = (juce::int64) 8 << 20;
    {
        juce::FileOutputStream out (padded); // appends
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.writeRepeatedByte (0, (size_t) zeros));
    }

    ASSERT_EQ (padded.getSize(), intact.getSize() + zeros);

    const auto analyse = [] (const juce::File& stem) {
        TanvoAudioProcessor processor;
        TanvoAudioProcessor::OfflineImportAnalysis analysis;
        juce::String message;
        EXPECT_TRUE (processor.analyseStems ({ stem }, 0, analysis, message, {})) << message;
        return analysis;
    };

    const auto ofIntact = analyse (intact), ofPadded = analyse (padded);
    ASSERT_EQ (ofPadded.hits.size(), performance.attacks.size());
    EXPECT_EQ (ofPadded.leadLengthSamples, performance.frames);

    for (size_t k = 0; k < ofPadded.hits.size(); ++k)
        EXPECT_EQ (ofPadded.hits[k].sourceSample, ofIntact.hits[k].sourceSample);

    const auto opening = tanvo::analysis::framesDecodedByStemDecoders();
    EXPECT_NE (tanvo::analysis::openStemReader (padded), nullptr);
    EXPECT_EQ (tanvo::analysis::framesDecodedByStemDecoders(), opening) << "an open decodes nothing";

    // The segment an audition plays, 50 ms before the hit to 5 s after it at most, and what
    // decoding from the place before it and reading the file a buffer at a time add.
    const auto segment = (juce::int64) (5.05 * rate);
    const auto mostFrames = segment + tanvo::analysis::DecodingStemReader::placeSpacing + 4096;
    const auto mostBytes = ((juce::int64) 1 << 20) + intact.getSize() * (segment + 4096) / performance.frames;

    for (const auto k : { (size_t) 0, ofPadded.hits.size() / 2, ofPadded.hits.size() - 1 })
    {
        SCOPED_TRACE ("hit " + std::to_string (k));
        std::vector<juce::AudioBuffer<float>> played;

        for (const auto* analysis : { &ofIntact, &ofPadded })
        {
            CaptureRig rig (rate, 1, 512);
            rig.useSlots (1);
            const auto frames = tanvo::analysis::framesDecodedByStemDecoders();
            const auto bytes = tanvo::analysis::bytesReadByStemDecoders();
            ASSERT_TRUE (rig.processor.previewImportHit (*analysis, (int) k));
            EXPECT_LE (tanvo::analysis::framesDecodedByStemDecoders() - frames, mostFrames);
            EXPECT_LE (tanvo::analysis::bytesReadByStemDecoders() - bytes, mostBytes);

            const std::lock_guard<std::mutex> guard (rig.processor.previewLock);
            played.emplace_back (rig.processor.preview.previewMix);
        }

        ASSERT_EQ (played[0].getNumSamples(), played[1].getNumSamples());
        ASSERT_GT (played[0].getNumSamples(), 0);

        for (int c = 0; c < played[0].getNumChannels(); ++c)
            EXPECT_EQ (std::memcmp (played[0].getReadPointer (c), played[1].getReadPointer (c), sizeof (float) * (size_t) played[0].getNumSamples()), 0);
    }
}
