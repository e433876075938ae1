#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

#include "session/Snapshots.h"

namespace tanvo::editor::instrument
{
/** The small waveform of a sampled batch key: the first slot with audio, its loudest velocity
    column's first round robin that holds data; 512 zeros when no cell of any slot has any. */
struct BatchReviewPreview
{
    std::vector<float> minimum, maximum;
};

BatchReviewPreview findBatchReviewPreview (const std::function<MatrixWaveformOverview (int slot)>& readSlot, int columns, int rows);

/** The modal panel after each batch key has been sampled: the key and the batch progress, a small
    waveform of the new matrix, PLAY / STOP, the instrument's name and SAVE & NEXT (SAVE & FINISH on
    the last key). It covers the editor and calls back into it; it owns no batch state. Paints in
    the editor's 700 x 573 design space scaled by width / 700. */
class BatchReviewComponent : public juce::Component
{
public:
    /** What the panel calls in the editor. */
    struct Actions
    {
        std::function<void (const juce::String& name)> save;
        std::function<void()> pause;
        std::function<bool()> isPlaying;
        /** Stops matrix playback with the audition when it runs, else starts it. */
        std::function<void()> togglePlayback;
        std::function<BatchReviewPreview()> loadPreview;
        /** The editor's header look-and-feel for the two buttons; may be null. */
        juce::LookAndFeel* buttonLookAndFeel = nullptr;
    };

    explicit BatchReviewComponent (Actions actions);
    ~BatchReviewComponent() override;

    void setItem (int key, int index, int count, const juce::String& name);
    void updatePlayButton();
    void updateSaveButton();
    void saveAndContinue();
    /** The failure text of the last save, shown at the bottom; repaints. */
    void setMessage (const juce::String& text);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    const juce::String& getMessage() const noexcept { return message; }
    const BatchReviewPreview& getPreview() const noexcept { return preview; }

    /** The design-space rectangles of the panel's parts. */
    static juce::Rectangle<float> panelArea() noexcept { return { 131.0f, 188.0f, 438.0f, 196.0f }; }
    static juce::Rectangle<float> waveformArea() noexcept { return { 147.0f, 241.0f, 406.0f, 72.0f }; }

private:
    float scale() const noexcept { return (float) getWidth() / 700.0f; }
    void styleButton (juce::TextButton& button);

    Actions actions;
    juce::TextEditor nameField;
    juce::TextButton playButton { "PLAY" }, saveButton { "SAVE & NEXT" };
    BatchReviewPreview preview;
    juce::String message;
    int key = 0, index = 0, count = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchReviewComponent)
};
} // namespace tanvo::editor::instrument
