#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor::settings
{
/** A compact numeric field: "−", the value (editable on a double click) and "+". Holds an integer
    within an inclusive range on a grid of its step; shows it times a display scale with a fixed
    number of decimals, an optional plus sign and a unit suffix (dropped when it does not fit). */
class SettingsValueStepperComponent : public juce::Component
{
public:
    class StepperButton : public juce::TextButton
    {
    public:
        explicit StepperButton (const juce::String& caption);
        void setFontHeight (float height);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        float fontHeight = 11.0f;
    };

    SettingsValueStepperComponent (int minimum, int maximum, int step, juce::String suffix, int initialValue, bool showPlusSign,
                                   float displayScale, int decimals);
    ~SettingsValueStepperComponent() override;

    /** Clamps, snaps to the step grid (halves to even) and stores; notify calls onValueChange
        after a change. */
    void setValue (int value, bool notify);
    int getValue() const noexcept { return value; }

    void setFontHeight (float height);
    float getFontHeight() const noexcept { return fontHeight; }

    /** The shown number, with the suffix when asked for. */
    juce::String formatValue (bool withSuffix) const;

    /** Reads text as the user typed it (commas as points, the unit allowed at the end, spaces
        ignored); plain decimal numbers become the value, anything else is ignored. Either way
        the field then shows its value. */
    void parseTypedText (const juce::String& typed);

    juce::String getShownText() const { return valueLabel.getText(); }
    StepperButton& getDecreaseButton() noexcept { return decreaseButton; }
    StepperButton& getIncreaseButton() noexcept { return increaseButton; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }

    std::function<void (int)> onValueChange;

    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void updateText();
    void updateButtons();

    StepperButton decreaseButton, increaseButton;
    juce::Label valueLabel;
    int minimum, maximum, step;
    juce::String suffix;
    bool showPlusSign;
    float displayScale;
    int decimals;
    int value;
    float fontHeight = 11.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsValueStepperComponent)
};
} // namespace tanvo::editor::settings
