/*
 * Checks how stored cells and import hits are previewed: their length, overlap, gain and refusals.
 * Samples are put straight into the processor's library and cell table, previewCell or
 * previewImportHit starts the sound, and processBlock plays it on. The tests then look at the
 * output and at the preview state, which is read under previewLock. That lock is a plain
 * std::mutex, so a test must release it before calling a helper that takes it again.
 */
#include <gtest/gtest.h>

#include "CaptureTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using tanvo::test::CaptureRig;

namespace
{
/** Stores a one-slot sample of the given length and rate in a cell, outside review. */
void putSample (TanvoAudioProcessor& p, int column, int row, int frames, double rate, float level = 0.5f, int slot = 0)
{
    TanvoAudioProcessor::SampleRecord record;
    record.audio.setSize (1, frames);

    for (int i = 0; i < frames; ++i)
        record.audio.setSample (0, i, level * std::sin ((float) i * 0.01f));

    record.sampleRate = rate;
    // A start of -1 marks a slot without channels in the record; only the chosen slot gets one,
    // channel 0.
    record.slotChannelStarts.fill (-1);
    record.slotChannelStarts[(size_t) slot] = 0;
    record.slotChannelCounts[(size_t) slot] = 1;
    record.sourceOrder = (int) p.samples.size();
    // The sample and the cell entry pointing at it are added under one lock, so nobody holding the
    // lock sees one without the other.
    const std::lock_guard<std::mutex> guard (p.libraryLock);
    p.samples.push_back (record);
    // The table stores an index into samples, so it is taken after the push: the first sample
    // stored gets 0.
    p.cellTable[tanvo::cellIndex (column, row)] = (int) p.samples.size() - 1;
}

int playedFrames (CaptureRig& rig, int maxFrames)
{
    // Counts output frames until the preview falls silent.
    int frames = 0;
    juce::MidiBuffer midi;

    while (frames < maxFrames)
    {
        // The block has at least two channels even for a one-input rig, leaving room for stereo
        // output.
        juce::AudioBuffer<float> block (rig.numInputs < 2 ? 2 : rig.numInputs, 512);
        block.clear();
        rig.processor.processBlock (block, midi);
        // Taken only after processBlock has returned and released at the end of each pass, so the
        // lock is never held while a block is processed.
        const std::lock_guard<std::mutex> guard (rig.processor.previewLock);

        // A negative position means the preview has ended. The result is rounded up to whole
        // blocks, because the end is noticed only after the block containing it.
        if (rig.processor.preview.previewPosition < 0)
            return frames + 512;

        frames += 512;
    }

    return frames;
}
} // namespace

TEST (PreviewPlayback, CellRecordedAt48kPlaysResampledLengthOn44k)
{
    CaptureRig rig (44100.0, 1, 512);
    rig.useSlots (1);
    putSample (rig.processor, 0, 0, 48000, 48000.0);

    ASSERT_TRUE (rig.processor.previewCell (0, 0, 0));
    {
        // The inner scope releases the lock before playedFrames, which locks the same mutex and
        // would otherwise block.
        const std::lock_guard<std::mutex> guard (rig.processor.previewLock);
        // 48000 frames at 48 kHz last one second, which is 44100 frames at the output rate.
        EXPECT_EQ (rig.processor.preview.previewMix.getNumSamples(), 44100);
        EXPECT_EQ (rig.processor.preview.previewLead.getNumSamples(), 44100);
    }

    const auto frames = playedFrames (rig, 100000);
    EXPECT_GE (frames, 44100);
    // 44100 frames need 87 blocks of 512, so 44544 is expected; one block more would already fail.
    EXPECT_LT (frames, 44100 + 512 + 1);
}

TEST (PreviewPlayback, OverlappingPreviewsAndRefusals)
{
    CaptureRig rig (48000.0, 1, 512);
    rig.useSlots (1);

    for (int c = 0; c < 5; ++c)
        putSample (rig.processor, c, 0, 96000, 48000.0);

    // 26 clicks: the current preview and 24 ringing voices, then one more replaces the voice
    // furthest into its sound.
    juce::MidiBuffer midi;

    for (int click = 0; click < 26; ++click)
    {
        ASSERT_TRUE (rig.processor.previewCell (click % 5, 0, 0));
        juce::AudioBuffer<float> block (2, 100);
        block.clear();
        rig.processor.processBlock (block, midi);
    }

    {
        const std::lock_guard<std::mutex> guard (rig.processor.previewLock);
        int busy = 0, furthest = 0;

        for (const auto& voice : rig.processor.preview.previewVoices)
        {
            // An idle voice has position -1, so 0 already counts as busy.
            busy += voice.position >= 0 ? 1 : 0;
            furthest = juce::jmax (furthest, voice.position);
        }

        EXPECT_EQ (busy, 24);
        // The first click's voice (26 blocks in) was replaced; the second click's is 25 blocks in.
        EXPECT_EQ (furthest, 25 * 100);
    }

    // A cell whose only slot is muted refuses and silences everything.
    rig.processor.slots[0].muted = true;
    // The refused click also stops what was ringing: the current preview and every voice must be
    // back at -1.
    EXPECT_FALSE (rig.processor.previewCell (1, 0, 0));
    const std::lock_guard<std::mutex> guard (rig.processor.previewLock);
    EXPECT_EQ (rig.processor.preview.previewPosition, -1);

    for (const auto& voice : rig.processor.preview.previewVoices)
        EXPECT_EQ (voice.position, -1);
}

TEST (PreviewPlayback, FadeInGainMeterAndMonoOutput)
{
    CaptureRig rig (48000.0, 1, 512);
    rig.useSlots (1);
    TanvoAudioProcessor::SampleRecord record;
    record.audio.setSize (1, 4800);

    for (int i = 0; i < 4800; ++i)
        record.audio.setSample (0, i, 1.0f);

    record.sampleRate = 48000.0;
    record.slotChannelStarts.fill (-1);
    record.slotChannelStarts[0] = 0;
    record.slotChannelCounts[0] = 1;
    {
        const std::lock_guard<std::mutex> guard (rig.processor.libraryLock);
        rig.processor.samples.push_back (record);
        rig.processor.cellTable[0] = 0;
    }

    ASSERT_TRUE (rig.processor.previewCell (0, 0, 0));
    // Cleared so that the peak read below can only come from the block played next.
    rig.processor.meters.slotInputPeaks[0] = 0.0f;

    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    juce::MidiBuffer midi;
    rig.processor.processBlock (block, midi);

    // 5 ms at 48 kHz are 240 frames. The ramp starts at 0.85 / 240, not at zero, and reaches the
    // full 0.85 on frame 239; frame 400 lies well after it.
    const auto fadeFrames = (int) std::nearbyint (0.005 * 48000.0);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 0.85f / (float) fadeFrames);
    // Read from the right channel, while the neighbouring checks read the left: the mono sample
    // must reach both outputs.
    EXPECT_FLOAT_EQ (block.getSample (1, fadeFrames - 1), 0.85f);
    EXPECT_FLOAT_EQ (block.getSample (0, 400), 0.85f);
    EXPECT_FLOAT_EQ (rig.processor.meters.slotInputPeaks[0].load(), 0.85f) << "the meter shows the lead x 0.85 x the fade";
    EXPECT_TRUE (rig.processor.getLevelHistory().showsPreview);
}

TEST (PreviewPlayback, ImportHitPlaysUpToTheNextHit)
{
    const double rate = 48000.0;
    CaptureRig rig (rate, 1, 512);
    rig.useSlots (1);

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lead.wav");
    juce::AudioBuffer<float> stem (1, (int) rate * 2);
    stem.clear();
    const int onsets[] = { 24000, 24960, 24960 + 14400 }; // the second 20 ms after the first, the third 300 ms later

    for (const auto onset : onsets)
        tanvo::test::addBurst (stem, 0, onset, 0.5f, rate, 0.2);

    {
        // The writer owns the stream, and leaving this scope destroys it, which completes the WAV
        // file before the preview reads it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (stem, 0, stem.getNumSamples());
    }

    TanvoAudioProcessor::OfflineImportAnalysis analysis;
    analysis.sourceFiles.add (file);
    analysis.leadFileIndex = 0;

    for (const auto onset : onsets)
    {
        TanvoAudioProcessor::ImportHit hit {};
        hit.sourceSample = onset;
        analysis.hits.push_back (hit);
    }

    // Hit 1 lies at 24960. Going back 2400 frames reaches 22560, before the first onset at 24000,
    // and the next hit at 39360 ends the window, so it holds at most 16800 frames.
    ASSERT_TRUE (rig.processor.previewImportHit (analysis, 1));
    {
        const std::lock_guard<std::mutex> guard (rig.processor.previewLock);
        const auto length = rig.processor.preview.previewMix.getNumSamples();
        // The window reaches 50 ms back (into the previous hit, whose attack the slice then
        // finds) and never runs past the next hit.
        EXPECT_GT (length, 14400);
        EXPECT_LE (length, 2400 + 14400);
        EXPECT_EQ (rig.processor.preview.previewSlot, 0);
    }

    // The analysis has three hits, so index 3 is just past the last one.
    EXPECT_FALSE (rig.processor.previewImportHit (analysis, 3));
    analysis.sourceFiles.set (0, file.getSiblingFile ("missing.wav"));
    // Hit 0 is a valid index, so the refusal comes from the source file that does not exist.
    EXPECT_FALSE (rig.processor.previewImportHit (analysis, 0));
}
