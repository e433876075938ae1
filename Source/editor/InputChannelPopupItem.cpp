/*
 * Draws a menu row with one or two live level bars. While the row is showing, a timer reads the
 * input peaks, smooths them into levels from 0 to 1 and repaints; paint uses only those stored
 * levels. A negative channel means none: without a first channel there is neither meter nor timer,
 * and without a second one bar takes the whole meter width.
 */
#include "InputChannelPopupItem.h"

#include "../processor/TanvoAudioProcessor.h"

namespace tanvo::editor
{
namespace
{
const juce::Colour accent (0xffd9c186);
const juce::Colour textColour (0xfff6f1e2);
const juce::Colour meterFill (0xff00e85c);
} // namespace

// The true given to the base class lets JUCE trigger the item on a click. The processor is not
// owned and is read on timer ticks, so it must be null or outlive the row.
InputChannelPopupItem::InputChannelPopupItem (juce::String rowText, const TanvoAudioProcessor* p, int first, int second, float s,
                                              juce::Colour tick, bool isTicked)
    : juce::PopupMenu::CustomComponent (true),
      text (std::move (rowText)),
      processor (p),
      firstChannel (first),
      secondChannel (second),
      scale (s),
      tickColour (tick),
      ticked (isTicked)
{
}

InputChannelPopupItem::~InputChannelPopupItem()
{
    stopTimer();
}

// Maps -60 to 0 dB onto 0 to 1, then moves 58 % of the distance up or 12 % down. From 0, an input
// of -30 dB (target 0.5) gives 0.29 and then about 0.41. The snap to 0 ends a decay that would
// otherwise only approach it.
float InputChannelPopupItem::smoothLevel (float level, float dB) noexcept
{
    const auto target = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
    const auto next = level + (target - level) * (target > level ? 0.58f : 0.12f);
    return next < 0.002f ? 0.0f : next;
}

// The -100 returned without a readable channel lies below the meter's -60 dB floor, so the bar
// sinks to empty. Relaxed order is enough because the value is used alone.
float InputChannelPopupItem::readDb (int channel) const noexcept
{
    if (processor == nullptr || channel < 0 || channel >= tanvo::maxDeviceInputs)
        return -100.0f;

    return processor->inputPeakDb[(size_t) channel].load (std::memory_order_relaxed);
}

void InputChannelPopupItem::timerCallback()
{
    firstLevel = smoothLevel (firstLevel, readDb (firstChannel));
    secondLevel = secondChannel >= 0 ? smoothLevel (secondLevel, readDb (secondChannel)) : 0.0f;
    repaint();
}

void InputChannelPopupItem::updateTimer()
{
    if (isShowing() && firstChannel >= 0)
    {
        // One step runs at once, so the meter does not wait 33 ms for its first level.
        timerCallback();
        startTimer (33);
    }
    else
    {
        stopTimer();
    }
}

void InputChannelPopupItem::visibilityChanged()
{
    updateTimer();
}

// Whether the row is showing also depends on its parents, so its own visibility change is not
// enough to start or stop the timer.
void InputChannelPopupItem::parentHierarchyChanged()
{
    updateTimer();
}

void InputChannelPopupItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = juce::roundToInt (142.5f * scale);
    idealHeight = juce::roundToInt (22.0f * scale);
}

void InputChannelPopupItem::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (isItemHighlighted())
        g.fillAll (accent.withAlpha ((juce::uint8) 0x21));

    // x and e hold the left edge and width still free. The meter takes its part from the left and
    // the tick from the right, each limited to what is left, and the text gets the rest.
    auto x = 7.0f * s;
    const auto y = 2.0f * s;
    auto e = juce::jmax (0.0f, w - 14.0f * s);
    const auto c = juce::jmax (0.0f, h - 4.0f * s);

    // Bars grow upwards from the bottom: a level of 0.25 fills the lowest quarter.
    const auto bar = [&g, c, y] (float level, float barX, float barWidth)
    {
        if (level > 0.0f)
            g.fillRect (barX, y + c * (1.0f - level), barWidth, c * level);
    };

    if (firstChannel >= 0)
    {
        const auto m = juce::jmin (e, 5.0f * s);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7a));
        g.fillRect (x, y, m, c);
        g.setColour (meterFill);

        if (secondChannel < 0)
        {
            bar (firstLevel, x, m);
        }
        else
        {
            // At scale 1 the 5-pixel meter splits into two bars of 2 with a black divider of 1
            // between them.
            const auto gap = juce::jmax (1.0f, s);
            const auto u = juce::jmax (0.0f, (m - gap) / 2.0f);
            bar (firstLevel, x, u);
            bar (secondLevel, x + u + gap, juce::jmax (0.0f, m - u - gap));
            g.setColour (juce::Colours::black);
            g.fillRect (x + u, y, gap, c);
        }

        const auto after = juce::jmin (e - m, 7.0f * s);
        x += m + after;
        e -= m + after;
    }

    if (ticked)
    {
        const auto area = juce::jmin (e, 12.0f * s);
        const auto d = juce::jmax (4.0f, 5.0f * s);
        g.setColour (tickColour.withAlpha ((juce::uint8) 0xf5));
        g.fillEllipse (x + e - area + (area - d) / 2.0f, y + (c - d) / 2.0f, d, d);
        e -= area;
        e -= juce::jmin (e, 3.0f * s);
    }

    g.setColour (textColour.withAlpha ((juce::uint8) (isItemHighlighted() ? 0xff : 0xeb)));
    g.setFont (juce::Font (11.0f * s, juce::Font::bold));
    g.drawFittedText (text, juce::Rectangle<float> (x, y, e, c).toNearestInt(), juce::Justification::centredLeft, 1, 0.72f);
}
} // namespace tanvo::editor
