#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** One dark look with an orange accent for the setup screen's buttons, toggles, combo boxes, their
    pop-up menus and slider text boxes, with fonts that grow with the screen's scale. */
class SetupLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SetupLookAndFeel();

    float uiScale = 1.0f;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    juce::Font getPopupMenuFont() override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** Whether the component or one of its parents is disabled. */
    static bool isDimmed (const juce::Component&);

    /** The text area of a text button of a size: (4, 1, w - 8, h - 2), never negative. */
    static juce::Rectangle<int> buttonTextArea (int width, int height);

    /** The entry height of a list box's menu: the height of the box's text, but never so low that
        the menu's font has to shrink to fit (JUCE fits an entry's text into its height less two
        pixels, divided by 1.3). */
    int getPopupMenuItemHeight (int listTextHeight);

private:
    juce::Font boldFont() const;
    juce::Font plainFont() const;
};
} // namespace tanvo::editor
