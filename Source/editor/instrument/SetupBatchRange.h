#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

namespace tanvo::editor::instrument
{
class SetupSamplingKeyboard;

/** The strip under the sampling keyboard that shows and edits a batch's key range: a press moves
    the nearer end to the key under the pointer, a drag keeps moving it; the ends never cross. */
class SetupBatchRange : public juce::Component, private juce::ChangeListener
{
public:
    SetupBatchRange (SetupSamplingKeyboard& keyboard, std::function<void (int start, int end)> onRangeChanged);
    ~SetupBatchRange() override;

    /** Takes a stored range, the smaller value first, both limited to 0..127. */
    void setRange (int start, int end);
    int getRangeStart() const noexcept { return rangeStart; }
    int getRangeEnd() const noexcept { return rangeEnd; }
    bool isMovingStart() const noexcept { return movingStart; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void dragTo (float x);

    SetupSamplingKeyboard& keyboard;
    std::function<void (int, int)> onRangeChanged;
    int rangeStart = 0, rangeEnd = 127;
    bool movingStart = true;
};
} // namespace tanvo::editor::instrument
