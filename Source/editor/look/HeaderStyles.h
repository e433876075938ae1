#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** The header controls' styling: the header look-and-feel, the properties it reads and the
    colours, per kind of control. */
namespace headerstyle
{
inline const juce::Colour accent { 0xffd9c186 };
inline const juce::Colour gold { 0xffd5bf7a };
inline const juce::Colour labelBlue { 0xff86c1d9 };
inline const juce::Colour lightText { 0xfff6f1e2 };

/** Header buttons: REC, RESET, the playback order, slot banks, review buttons, help, UI scale, project. */
void applyHeaderButtonStyle (juce::Button& button, juce::LookAndFeel& lookAndFeel);

/** "SLOTS 1-5" and "SLOTS 6-10", after the header style: bracketed text, no fill, no toggle on click. */
void applySlotBankStyle (juce::Button& button);

/** The playback-order button, after the header style: no fill and no border. */
void applyTransparentStyle (juce::Button& button);

/** The carousel's INSTR / IMPORT / EXPORT captions, after the header style. */
void applyTextOnlyStyle (juce::Button& button, bool sideAction);

/** "?" and the UI-scale button, after the header style. */
void applySmallFooterStyle (juce::Button& button, const juce::String& componentId);

/** The project button, after the header style. */
void applyProjectButtonStyle (juce::Button& button);

/** Icon buttons (IMPORT, EXPORT, SETTINGS): the icon on the button's background. */
void applyIconButtonStyle (juce::DrawableButton& button, const juce::Drawable* icon, juce::LookAndFeel& lookAndFeel);

/** SETTINGS, after the icon style. */
void applySettingsButtonStyle (juce::Button& button);

/** The hidden VELOCITY, ROUND ROBIN and RETRIGGER sliders and their caption labels. */
void applyHeaderSliderStyle (juce::Slider& slider, juce::Label& label, const juce::String& caption, juce::LookAndFeel& lookAndFeel);
} // namespace headerstyle
} // namespace tanvo::editor
