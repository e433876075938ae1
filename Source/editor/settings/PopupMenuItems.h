#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TanvoAudioProcessor;

/* Custom rows of the slot-input and lead-stem popup menus. Message thread only. */
namespace tanvo::editor::settings
{
/** One choice of a slot's input menu: a live meter of the input (two for a stereo pair) and the
    channel name. It meters only while it is showing. */
class InputChannelPopupItem : public juce::PopupMenu::CustomComponent,
                              private juce::Timer
{
public:
    /** firstChannel -1 is the row without an input; secondChannel -1 is a mono row. JUCE 7's
        custom rows cannot see their item's tick, so the creator passes it. */
    InputChannelPopupItem (juce::String text, const TanvoAudioProcessor* processor, int firstChannel, int secondChannel,
                           float scale, juce::Colour tickColour, bool ticked);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;
    void visibilityChanged() override { updateMetering(); }
    void parentHierarchyChanged() override { updateMetering(); }
    void timerCallback() override;

    float getFirstLevel() const noexcept { return firstLevel; }
    float getSecondLevel() const noexcept { return secondLevel; }

    /** One 33 ms step of a meter towards the input's level in dB. */
    static float smoothLevel (float level, float levelDb) noexcept;

private:
    void updateMetering();
    float channelLevelDb (int channel) const noexcept;

    juce::String text;
    const TanvoAudioProcessor* processor;
    int firstChannel, secondChannel;
    float scale;
    juce::Colour tickColour;
    bool ticked;
    float firstLevel = 0.0f, secondLevel = 0.0f;
};

/** One stem of the "CHOOSE LEAD STEM" menu: a star and the stem's name. */
class LeadStemPopupItem : public juce::PopupMenu::CustomComponent
{
public:
    LeadStemPopupItem (juce::String name, float scale);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;

    const juce::String& getName() const noexcept { return name; }

private:
    juce::String name;
    float scale;
};
} // namespace tanvo::editor::settings
