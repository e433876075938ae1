#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The settings window's drawing of lists, buttons, toggles and popup menus: dark fills, a warm
    accent outline, bold text at the font height the window sets for its scale. Menus of these
    controls show no tick. */
class MinimalAudioSettingsLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit MinimalAudioSettingsLookAndFeel (float maximumFontHeight);

    void setCurrentFontHeight (float height) noexcept { currentFontHeight = juce::jlimit (11.0f, maximumFontHeight, height); }
    float getCurrentFontHeight() const noexcept { return currentFontHeight; }
    float getMaximumFontHeight() const noexcept { return maximumFontHeight; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool enabled,
                      bool highlighted, bool down) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    static const juce::Colour accent;
    static const juce::Colour text;

    /** The accent with an alpha given as a fraction (rounded, clamped to 0..255). */
    static juce::Colour accentAt (float alpha);

private:
    float maximumFontHeight;
    float currentFontHeight = 11.0f;
};

/** Enabled when the component and its parent are. */
bool isEnabledWithParent (const juce::Component& component);
} // namespace tanvo::editor
