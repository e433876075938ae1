#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TanvoAudioProcessor;

namespace tanvo::editor
{
/** One row of a slot's input list in the settings window: the channel text behind a live level
    meter of that input (two for a stereo pair), so the user sees where the drum is while
    choosing. Meters only while shown, 30 times a second. */
class InputChannelPopupItem : public juce::PopupMenu::CustomComponent,
                              private juce::Timer
{
public:
    InputChannelPopupItem (juce::String text, const TanvoAudioProcessor* processor, int firstChannel, int secondChannel, float scale,
                           juce::Colour tickColour, bool ticked);
    ~InputChannelPopupItem() override;

    /** One smoothing step of a meter towards an input level in dB: fast up, slow down, 0 below 0.002. */
    static float smoothLevel (float level, float dB) noexcept;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    float getFirstLevel() const noexcept { return firstLevel; }
    float getSecondLevel() const noexcept { return secondLevel; }
    void timerCallback() override;

private:
    void updateTimer();
    float readDb (int channel) const noexcept;

    juce::String text;
    const TanvoAudioProcessor* processor;
    int firstChannel, secondChannel;
    float scale;
    juce::Colour tickColour;
    bool ticked;
    float firstLevel = 0.0f, secondLevel = 0.0f;
};
} // namespace tanvo::editor
