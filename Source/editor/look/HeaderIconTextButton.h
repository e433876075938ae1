/*
 * Lets the JUCE drawable button handle the image and adds a caption of its own. The icon is placed
 * in resized and the caption drawn in paintButton; both scale by height from a design 28 high, so
 * their offsets have to be changed together.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tanvo::editor
{
/** A header button with an icon at its left and its caption beside it (IMPORT, EXPORT outside the
    standalone application). */
class HeaderIconTextButton : public juce::DrawableButton
{
public:
    // The base class is initialised before the member, so it reads caption before the move empties
    // it.
    explicit HeaderIconTextButton (juce::String caption)
        : juce::DrawableButton (caption, juce::DrawableButton::ImageFitted), label (std::move (caption))
    {
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        juce::DrawableButton::paintButton (g, highlighted, down);

        const auto u = (float) getHeight() / 28.0f;
        // At a height of 28 the caption starts at 18 and stops 3 before the right edge, so a
        // button 80 wide leaves it 59.
        const auto x = juce::roundToInt (18.3f * u), t = juce::roundToInt (3.0f * u);
        g.setFont (juce::Font (11.0f * u, juce::Font::bold));
        g.setColour (findColour (juce::TextButton::buttonColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.4f));
        g.drawFittedText (label, x, 0, juce::jmax (0, getWidth() - x - t), getHeight(), juce::Justification::centred, 1, 0.78f);
    }

    void resized() override
    {
        // The base class fits the image to its own bounds here, so it has to run first or it would
        // undo the placement below.
        juce::DrawableButton::resized();

        if (auto* drawable = getCurrentImage(); drawable != nullptr)
        {
            const auto u = (float) getHeight() / 28.0f;
            // At a height of 28 the box starts at x 6 and y 7.2 and measures 12.8 by 13.6, centred
            // on x 12.4 and on half the height.
            const juce::Rectangle<float> box (12.4f * u - 6.4f * u, (float) getHeight() / 2.0f - 6.8f * u, 12.8f * u, 13.6f * u);

            if (box.getWidth() > 0.0f && box.getHeight() > 0.0f)
                drawable->setTransformToFit (box, juce::RectanglePlacement::centred);
        }
    }

private:
    juce::String label;
};
} // namespace tanvo::editor
