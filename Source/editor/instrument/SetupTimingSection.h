#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "editor/instrument/SetupLayout.h"

namespace tanvo::editor::instrument
{
/** The TIMING panel of the setup screen: how long each note is held, the spacing between notes
    (never shorter than the note plus 10 ms) and the render mode. */
class SetupTimingSection
{
public:
    /** onRenderModeChanged: the user chose a render mode from the list. */
    explicit SetupTimingSection (std::function<void()> onRenderModeChanged = {});

    /** Adds the controls to the screen, which must already have its look. */
    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);
    void setEnabled (bool unlocked, bool loaded);

    void setValues (int noteLengthMs, int triggerIntervalMs, int renderModeId);
    int noteLengthMs() const;
    int triggerIntervalMs() const;
    /** 1 auto, 2 offline, 3 real time. */
    int renderModeId() const;

    juce::Slider& noteLengthSlider() noexcept { return noteLength; }
    juce::Slider& triggerIntervalSlider() noexcept { return triggerInterval; }
    juce::ComboBox& renderModeBox() noexcept { return renderMode; }

private:
    void noteLengthChanged();

    juce::Label heading, noteLengthCaption, intervalCaption, renderCaption;
    juce::Slider noteLength, triggerInterval;
    juce::ComboBox renderMode;
};
} // namespace tanvo::editor::instrument
