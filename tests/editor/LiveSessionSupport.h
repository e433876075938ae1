#pragma once

// A live session for editor tests: the real processor fed audio blocks as a device would feed it.

#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "editor/matrix/LiveRecordingModel.h"
#include "processor/CaptureTestSupport.h"

namespace tanvo::test
{
/** An editor on a processor prepared for a two-input device, slots 1 and 2 on those inputs with
    their floors learned, and the matrix size typed into the header boxes. The editor is built as
    EditorFixture builds it from the last two arguments. */
struct LiveSession
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    LiveSession (int columns, int rows, bool standalone = false, std::optional<int> storedUiScale = std::nullopt)
        : f (standalone, storedUiScale)
    {
        auto& p = *f.processor;
        p.setPlayConfigDetails (2, 2, rate, block);
        juce::BigInteger inputs;
        inputs.setRange (0, 2, true);
        p.buildInputChannelMap (inputs);
        tanvo::test::setSlotInputs (p, { { 0, false }, { 1, false } });
        tanvo::test::learnAllFloors (p, -80.0f);
        p.prepareToPlay (rate, block);
        f.runTimer (16.0);

        type (TanvoEditorTestAccess::getVelocitySlider (*f.editor), f.editor->getLayout().velocityBox, juce::String (columns));
        type (TanvoEditorTestAccess::getRoundRobinSlider (*f.editor), f.editor->getLayout().roundRobinBox, juce::String (rows));
    }

    void type (juce::Slider& slider, juce::Rectangle<int> box, const juce::String& text)
    {
        TanvoEditorTestAccess::beginHeaderValueEntry (*f.editor, slider, box);
        TanvoEditorTestAccess::getHeaderValueField (*f.editor).setText (text, false);
        f.editor->commitHeaderValueEntry();
        dispatchPendingMessages();
    }

    /** Plays a stretch of audio with one drum hit near its start (level 0 for silence), then
        lets the editor's timer see it. */
    void play (float level, double seconds = 0.6)
    {
        juce::AudioBuffer<float> signal (2, (int) (rate * seconds));
        signal.clear();

        if (level > 0.0f)
            for (int ch = 0; ch < 2; ++ch)
                addBurst (signal, ch, (int) (rate * 0.05), level * (ch == 0 ? 1.0f : 0.5f), rate, 0.03, (unsigned) ++seed);

        feed (signal);
        f.runTimer (16.0);
    }

    /** The first 20 ms of a hit: the capture is still running afterwards. */
    void startHit (float level)
    {
        juce::AudioBuffer<float> signal (2, (int) (rate * 0.02));
        signal.clear();
        addBurst (signal, 0, 0, level, rate, 0.03, (unsigned) ++seed);
        feed (signal);
    }

    void feed (const juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const auto n = juce::jmin (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> buffer (2, n);

            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal, ch, start, n);

            f.processor->processBlock (buffer, midi);
        }

        // Finished hits are stored on the capture worker.
        f.processor->waitForCapturedHits();
    }

    void press (int index) { f.editor->handleReviewButton (index); }
    juce::TextButton& button (int index) { return TanvoEditorTestAccess::getReviewButton (*f.editor, index); }
    juce::String status() const { return f.editor->statusMessage.getText(); }

    juce::String enabledMask()
    {
        juce::String mask;

        for (int i = 0; i < tanvo::editor::matrix::liverecording::reviewButtonCount; ++i)
            mask << (button (i).isEnabled() ? "1" : "0");

        return mask;
    }

    std::vector<float> peaksInRecordingOrder()
    {
        std::vector<float> peaks;

        for (int c = 0; c < f.processor->getColumnCount(); ++c)
            for (int r = 0; r < f.processor->rows.load(); ++r)
                peaks.push_back (f.processor->getCellInfo (c, r).peak);

        return peaks;
    }

    EditorFixture f;
    unsigned seed = 0;
};
} // namespace tanvo::test
