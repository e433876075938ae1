/*
 * Turns one peak per slot and tick into a displayed level and a held peak, then draws ten meter
 * strips from them. Linear peaks become decibels in update, which keeps level, hold, hold counter
 * and availability per slot; paint is const and only reads that state. The scale runs from -60 to
 * 12 dB, so -60 serves as silence both when the values are made and when they are drawn.
 */
#include "editor/instrument/SetupOutputMeters.h"
#include "session/SessionLimits.h"

#include <cmath>
#include <utility>

namespace tanvo::editor::instrument
{
OutputMeters::OutputMeters()
{
    // Both arrays start at the bottom of the scale because 0 would mean 0 dB and draw as a nearly
    // full meter.
    levels.fill (-60.0f);
    holds.fill (-60.0f);
}

bool OutputMeters::update (int slot, float peak, bool slotAvailable)
{
    const auto s = (size_t) tanvo::clampSlot (slot);
    const auto wasAvailable = std::exchange (available[s], slotAvailable);
    const auto heldBefore = holds[s];
    // The comparison comes first so that zero, negative or NaN peaks never reach the logarithm. A
    // peak of 1.0 gives 0 dB and 0.5 about -6 dB.
    const float dB = peak > 1.0e-9f ? juce::jmax (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
    // A slot that is not available gets the floor as its target, so its level sinks like a fading
    // signal instead of vanishing at once.
    const float target = ! slotAvailable || dB < -60.0f ? -60.0f : juce::jmin (dB, 12.0f);

    auto& level = levels[s];
    // A fall covers 0.24 of the remaining distance: from 0 towards -60 dB the level goes to -14.4,
    // then to about -25.3.
    level = target >= level ? target : level + (target - level) * 0.24f;

    // A peak that equals the hold restarts the count too. Once the counter has run down to 0, the
    // next tick drops the hold straight to the present target, not gradually.
    if (target >= holds[s] || holdCounters[s] < 1)
    {
        holds[s] = target;
        holdCounters[s] = 36;
    }
    else
    {
        --holdCounters[s];
    }

    // A slot that comes or goes and a hold that falls change the meter as a moving level does.
    return std::abs (level - target) > 0.01f || slotAvailable != wasAvailable || holds[s] != heldBefore;
}

juce::String OutputMeters::formatHold (float holdDb)
{
    return holdDb <= -59.5f ? juce::String ("-inf") : juce::String (holdDb, 1) + " dB";
}

juce::Colour OutputMeters::colourForDecibels (float dB)
{
    const juce::Colour green (0xff44bf35), yellow (0xffc6bf3c), orange (0xffd88926), red (0xff9b292d);

    if (dB > 0.0f)
        return red;

    // The blends meet at their ends: -12 dB is plain yellow from either side, and 0 dB is full
    // orange. At -6 dB the proportion is 0.5.
    if (dB >= -12.0f)
        return yellow.interpolatedWith (orange, (dB + 12.0f) / 12.0f);

    if (dB >= -36.0f)
        return green.interpolatedWith (yellow, (dB + 36.0f) / 24.0f);

    return green;
}

void OutputMeters::paint (juce::Graphics& g, juce::Rectangle<int> areaInt, float a, float fontScale) const
{
    if (areaInt.isEmpty())
        return;

    const juce::Colour accent (0xffc44b08), text (0xffded8c8);
    const auto area = areaInt.toFloat();
    g.setColour (juce::Colour (0xfa0b0f0c));
    g.fillRoundedRectangle (area, 3.0f * a);
    // The cast selects the 8-bit overload of withAlpha; a plain int would be ambiguous between
    // that one and the float one.
    g.setColour (accent.withAlpha ((juce::uint8) 0x7a));
    g.drawRoundedRectangle (area, 3.0f * a, juce::jmax (a, 1.0f));

    auto inner = area.reduced (4.0f * a);
    const auto titleFont = juce::Font (10.5f * fontScale, juce::Font::bold);
    g.setFont (titleFont);
    g.setColour (juce::Colour (0xf0ded8c8));
    g.drawText (juce::String ("OUTPUT LEVELS  /  PLUGIN OUTPUT"), inner.removeFromTop (titleFont.getHeight() + 2.0f * a),
                juce::Justification::topLeft, true);

    const auto gap = 3.0f * a;
    // Ten strips have nine gaps between them. The lower limit keeps the width positive when the
    // area is very narrow.
    const auto stripWidth = juce::jmax ((inner.getWidth() - 9.0f * gap) / 10.0f, 1.0f);
    const auto labelFont = juce::Font (juce::jmax (8.5f * fontScale, 7.0f), juce::Font::bold);
    const auto valueFont = juce::Font (juce::jmax (7.5f * fontScale, 6.5f), juce::Font::plain);

    for (int i = 0; i < 10; ++i)
    {
        const auto alpha = available[(size_t) i] ? 1.0f : 0.28f;
        auto strip = juce::Rectangle<float> (inner.getX() + (float) i * (stripWidth + gap), inner.getY(), stripWidth, inner.getHeight());

        g.setColour (juce::Colours::black.withAlpha (0.76f * alpha));
        g.fillRoundedRectangle (strip, 2.0f * a);
        g.setColour (accent.withAlpha (0.42f * alpha));
        g.drawRoundedRectangle (strip, 2.0f * a, juce::jmax (0.8f * a, 0.7f));

        auto content = strip.reduced (1.5f * a);
        g.setFont (labelFont);
        g.setColour (text.withAlpha (0.94f * alpha));
        g.drawText ("SL" + juce::String (i + 1), content.removeFromTop (labelFont.getHeight()), juce::Justification::centred, false);

        const auto hold = holds[(size_t) i];
        g.setFont (valueFont);
        g.setColour ((hold > 0.0f ? juce::Colour (0xffd84b3e) : text).withAlpha (alpha));
        // The label and the value are cut off content before the cells are measured, so the
        // segments share only the height that is left.
        g.drawText (formatHold (hold), content.removeFromBottom (valueFont.getHeight()), juce::Justification::centred, false);

        content.reduce (0.0f, 1.0f * a);
        const auto segmentGap = 0.25f * a;
        const auto segmentHeight = juce::jmax ((content.getHeight() - 23.0f * segmentGap) / 24.0f, 0.1f);
        const auto level = juce::jlimit (-60.0f, 12.0f, levels[(size_t) i]);

        for (int k = 0; k < 24; ++k)
        {
            // Cell 0 covers 12 to 9 dB and cell 23 covers -57 to -60 dB. The colour is taken at
            // the middle of the cell, so each cell has a single colour.
            const float top = 12.0f - 3.0f * (float) k, bottom = top - 3.0f;
            const auto colour = colourForDecibels ((top + bottom) / 2.0f);
            const auto cell = juce::Rectangle<float> (content.getX(), content.getY() + (float) k * (segmentHeight + segmentGap),
                                                      content.getWidth(), segmentHeight);

            g.setColour (juce::Colours::black.withAlpha (0.94f * alpha));
            g.fillRect (cell);
            g.setColour (colour.withAlpha (0.14f * alpha));
            g.fillRect (cell);

            if (level > bottom)
            {
                // The cell that contains the level is filled in part from below: at -10 dB the
                // cell from -12 to -9 is filled by two thirds. Cells further down reach 1.
                const auto fraction = juce::jmin (1.0f, (level - bottom) / 3.0f);
                g.setColour (colour.withAlpha (0.9f * alpha));
                g.fillRect (cell.withTrimmedTop (cell.getHeight() * (1.0f - fraction)));
            }

            // The half-open range puts a hold on a cell border in one cell only, -9 dB in the cell
            // whose top is -9. A hold at -60 dB matches no cell and draws no mark.
            if (hold > bottom && hold <= top)
            {
                g.setColour (colour.withAlpha (0.96f * alpha));
                // The mark grows vertically by exactly one segment gap, so the next cell, painted
                // later, does not cover it.
                g.fillRect (cell.expanded (0.5f * a, 0.25f * a));
            }
        }
    }
}
} // namespace tanvo::editor::instrument
