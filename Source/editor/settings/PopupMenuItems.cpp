/*
 * Draws the custom rows of two popup menus and runs the level meters in the input rows. A change
 * of visibility or of parent leads to updateMetering, which starts or stops a timer; a tick reads
 * the processor's input peaks, smooths them into the two stored levels and asks for a repaint.
 * Painting only reads those levels, so the speed of the meters depends on the timer and not on how
 * often the row is drawn. Both rows are laid out in unscaled units multiplied by the row's scale,
 * with widths clamped at zero so that a very narrow row still paints. The stem row has no timer
 * and changes only with its highlight.
 */
#include "editor/settings/PopupMenuItems.h"

#include "editor/frame/EditorFormatting.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::editor::settings
{
namespace
{
const juce::Colour accent (0xffd9c186);
const juce::Colour textColour (0xfff6f1e2);
const juce::Colour meterFill (0xff00e85c);

// The bar grows upwards from the bottom edge: a level of 0.25 in a box 20 pixels high fills the
// lowest 5.
void fillLevelBar (juce::Graphics& g, juce::Rectangle<float> box, float level)
{
    if (level <= 0.0f)
        return;

    g.setColour (meterFill);
    g.fillRect (box.withTop (box.getBottom() - box.getHeight() * juce::jlimit (0.0f, 1.0f, level)));
}
} // namespace

//==============================================================================
InputChannelPopupItem::InputChannelPopupItem (juce::String rowText, const TanvoAudioProcessor* source, int first, int second,
                                              float rowScale, juce::Colour tick, bool isTicked)
    : juce::PopupMenu::CustomComponent (true),
      text (std::move (rowText)), processor (source), firstChannel (first), secondChannel (second), scale (rowScale),
      tickColour (tick), ticked (isTicked)
{
}

void InputChannelPopupItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = juce::roundToInt (142.5f * scale);
    idealHeight = juce::roundToInt (22.0f * scale);
}

// Reached from both the visibility and the hierarchy callback, because isShowing also depends on
// the parents: a visible row inside a menu that is not on screen yet must not start its timer.
void InputChannelPopupItem::updateMetering()
{
    if (isShowing())
    {
        // One step is taken at once, so the first paint already has a level instead of waiting 33
        // ms for the timer.
        timerCallback();
        startTimer (33);
    }
    else
    {
        stopTimer();
    }
}

// Channels that are absent or out of range, including -1, read as -100 dB, which smoothLevel turns
// into an empty meter.
float InputChannelPopupItem::channelLevelDb (int channel) const noexcept
{
    if (processor == nullptr || channel < 0 || channel >= (int) processor->getMeters().inputPeakDb.size())
        return -100.0f;

    // The audio thread writes these as single 32-bit values; a torn read cannot happen.
    return processor->getMeters().inputPeakDb[(size_t) channel];
}

float InputChannelPopupItem::smoothLevel (float level, float levelDb) noexcept
{
    // The meter covers -60 to 0 dB linearly, so -30 dB aims at 0.5 and anything above 0 dB stays
    // at a full bar.
    const auto target = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
    // Rises quickly and falls slowly: from 0 towards 0.5 one step gives 0.29, while from 0.5
    // towards 0 it gives 0.44.
    const auto next = level + (target - level) * (target > level ? 0.58f : 0.12f);
    // A proportional fall only creeps towards zero; the cut-off ends it, and fillLevelBar then
    // draws nothing.
    return next < 0.002f ? 0.0f : next;
}

void InputChannelPopupItem::timerCallback()
{
    firstLevel = smoothLevel (firstLevel, channelLevelDb (firstChannel));
    secondLevel = secondChannel >= 0 ? smoothLevel (secondLevel, channelLevelDb (secondChannel)) : 0.0f;
    repaint();
}

void InputChannelPopupItem::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (isItemHighlighted())
        g.fillAll (accent.withAlpha ((juce::uint8) 0x21));

    // x and e are the left edge and width still free. The meter takes its share from the left and
    // the tick from the right, and the text gets what remains.
    auto x = 7.0f * s;
    const auto y = 2.0f * s;
    auto e = juce::jmax (0.0f, w - 14.0f * s);
    const auto c = juce::jmax (0.0f, h - 4.0f * s);

    if (firstChannel >= 0)
    {
        const auto m = juce::jmin (e, 5.0f * s);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x7a));
        g.fillRect (x, y, m, c);

        if (secondChannel < 0)
        {
            fillLevelBar (g, { x, y, m, c }, firstLevel);
        }
        else
        {
            // The stereo meter shares the width of a mono one: at scale 2 its 10 pixels become 4
            // for the first bar, 2 for the gap and 4 for the second.
            const auto gap = juce::jmax (1.0f, s);
            const auto u = juce::jmax (0.0f, (m - gap) / 2.0f);
            fillLevelBar (g, { x, y, u, c }, firstLevel);
            fillLevelBar (g, { x + u + gap, y, juce::jmax (0.0f, m - u - gap), c }, secondLevel);
            g.setColour (juce::Colours::black);
            g.fillRect (x + u, y, gap, c);
        }

        const auto afterMeter = juce::jmin (e - m, 7.0f * s);
        x += m + afterMeter;
        e -= m + afterMeter;
    }

    if (ticked)
    {
        // The dot is centred in a column at the right edge, which is then taken off e with a small
        // margin so that a long channel name cannot run beneath it.
        const auto tickWidth = juce::jmin (e, 12.0f * s);
        const auto d = juce::jmax (4.0f, 5.0f * s);
        g.setColour (tickColour.withAlpha ((juce::uint8) 0xf5));
        g.fillEllipse (x + e - tickWidth / 2.0f - d / 2.0f, y + (c - d) / 2.0f, d, d);
        e -= tickWidth;
        e -= juce::jmin (e, 3.0f * s);
    }

    g.setColour (textColour.withAlpha ((juce::uint8) (isItemHighlighted() ? 0xff : 0xeb)));
    g.setFont (juce::Font (11.0f * s, juce::Font::bold));
    g.drawFittedText (text, juce::Rectangle<float> (x, y, e, c).toNearestInt(), juce::Justification::centredLeft, 1, 0.72f);
}

//==============================================================================
LeadStemPopupItem::LeadStemPopupItem (juce::String stemName, float rowScale)
    : juce::PopupMenu::CustomComponent (true), name (std::move (stemName)), scale (rowScale)
{
}

void LeadStemPopupItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = juce::roundToInt (190.0f * scale);
    idealHeight = juce::roundToInt (22.0f * scale);
}

void LeadStemPopupItem::paint (juce::Graphics& g)
{
    const auto s = scale;
    const auto highlighted = isItemHighlighted();

    if (highlighted)
        g.fillAll (accent.withAlpha ((juce::uint8) 0x21));

    const auto x = 7.0f * s;
    const auto y = 2.0f * s;
    const auto e = juce::jmax (0.0f, (float) getWidth() - 14.0f * s);
    const auto c = juce::jmax (0.0f, (float) getHeight() - 4.0f * s);
    const auto b = juce::jmin (c, 14.0f * s);
    // The offset is zero while the row has room for the star; in a narrower row it turns negative,
    // which keeps the star centred on the width there is.
    const juce::Rectangle<float> starBox (x + (juce::jmin (e, b) - b) / 2.0f, y + (c - b) / 2.0f, b, b);
    const auto star = makeStarPath (starBox);

    if (! star.isEmpty())
    {
        if (highlighted)
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0xf5));
            g.fillPath (star);
        }
        else
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x6b));
            g.strokePath (star, juce::PathStrokeType (juce::jmax (1.0f, 0.9f * s)));
        }
    }

    const auto rest = juce::jmax (0.0f, e - b);
    // At scale 1 the text starts at 7 + 14 + 6 = 27, which leaves 156 of the ideal 190 for the
    // name.
    const auto textX = x + b + juce::jmin (rest, 6.0f * s);
    g.setColour (highlighted ? accent : juce::Colour (0xebf6f1e2));
    g.setFont (juce::Font (11.0f * s, juce::Font::bold));
    g.drawFittedText (name, juce::Rectangle<float> (textX, y, juce::jmax (0.0f, x + e - textX), c).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.78f);
}
} // namespace tanvo::editor::settings
