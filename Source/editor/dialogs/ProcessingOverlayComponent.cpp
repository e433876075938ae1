/*
 * Draws a progress card over the dimmed editor and handles its single button. Painting, refreshing
 * and clicking each read a fresh state; the first two turn it into texts and rectangles through
 * describeProcessingOverlay, which changes nothing itself. Geometry is kept in design units: paint
 * scales the drawing, mouseUp maps the click back, and refresh scales the card to find the area to
 * repaint. Only refresh touches lastRefreshed, the snapshot it compares the new state with.
 */
#include "editor/dialogs/ProcessingOverlayComponent.h"
#include "editor/frame/DesignGeometry.h"

namespace tanvo::editor
{
namespace
{
const juce::Colour dimColour (0xb8000000), cardColour (0xf7000000), accent (0xffa53801),
                   titleColour (0xffd5bf7a), percentageColour (0xffae4d1c);

// A sampling run has a button in any case, an operation only when it brought a cancel flag. Card
// height, drawn button and click test all rest on this answer, so they agree.
bool hasButton (const ProcessingOverlayState& state)
{
    return state.samplingMode || state.cancelFlag != nullptr;
}

// Centred on the 700 x 573 design area: with a button the card spans y 220.5 to 352.5, without one
// 239.5 to 333.5.
juce::Rectangle<float> cardBounds (const ProcessingOverlayState& state)
{
    const auto width = state.samplingMode ? 404.0f : 344.0f;
    const auto height = hasButton (state) ? 132.0f : 94.0f;
    return juce::Rectangle<float> (width, height).withCentre ({ 350.0f, 286.5f });
}

// Guards the indexing of batchKeys in samplingCaption, so an index outside the list only drops the
// MIDI prefix.
bool batchKeyShown (const ProcessingOverlayState& state)
{
    return state.batchActive && state.batchIndex >= 0 && state.batchIndex < (int) state.batchKeys.size();
}

juce::String samplingCaption (const ProcessingOverlayState& state)
{
    const auto& vi = state.instrument;
    juce::String caption;

    if (vi.failureText.isNotEmpty())
        caption = "OFFLINE RENDER FAILED";
    else if (vi.silentSlotMask != 0)
        caption = "OUTPUT CHECK FAILED: " + vi.silentSlotsText;
    else
    {
        // A trigger count of 0 is shown as 1, giving "0 / 1" before the count is set. With 3 of 12
        // hits sent, velocity 100 and roundRobin 0, an offline run reads "OFFLINE   SAMPLING 3 /
        // 12   VEL 100   RR 1".
        const auto triggers = juce::String (vi.triggersSent) + " / " + juce::String (juce::jmax (vi.triggerCount, 1));
        caption = vi.offlineRenderActive ? "OFFLINE" : "REALTIME";
        caption += vi.preRunActive ? "   WARMING UP   HIT " + triggers
                                   : "   SAMPLING " + triggers + "   VEL " + juce::String (vi.velocity)
                                         + "   RR " + juce::String (vi.roundRobin + 1);
    }

    if (batchKeyShown (state))
        caption = "MIDI " + juce::String (state.batchKeys[(size_t) state.batchIndex]) + "   /   " + caption;

    return caption;
}

// The first text that applies wins. Failure and silent outputs are tested in the same order as in
// samplingCaption, so both lines describe the same problem.
juce::String samplingDetail (const VirtualInstrumentStatus& vi)
{
    if (vi.failureText.isNotEmpty())
        return vi.failureText;

    if (vi.silentSlotMask != 0)
        return "NO SIGNAL: " + vi.silentSlotsText + "   /   CHECK OR ENABLE THIS OUTPUT IN THE INSTRUMENT";

    if (vi.stageText.isNotEmpty())
        return vi.stageText;

    if (vi.preRunActive)
        return "ANALYSING ONSET / TAIL / NOISE FLOOR";

    return "RETRIGGER " + juce::String (vi.retriggerMs) + " ms" + "   NF " + juce::String (vi.noiseFloorDb, 1) + " dBFS"
           + "   TAIL " + juce::String (vi.tailMs) + " ms";
}

/** Takes a row off the top of what is left, never more than there is. */
juce::Rectangle<float> takeRow (juce::Rectangle<float>& area, float height)
{
    // The row is cut out of area itself, so successive calls walk down the card; paint drops the
    // result where it only wants a gap.
    return area.removeFromTop (juce::jmin (height, area.getHeight()));
}

void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, float minimumScale)
{
    g.drawFittedText (text, area.toNearestInt(), justification, 1, minimumScale);
}
} // namespace

ProcessingOverlayContent describeProcessingOverlay (const ProcessingOverlayState& state)
{
    ProcessingOverlayContent content;
    content.card = cardBounds (state);

    if (state.samplingMode)
    {
        content.title = state.batchActive ? "BATCH SAMPLING   " + juce::String (state.batchIndex + 1) + " / "
                                                + juce::String ((int) state.batchKeys.size())
                                          : juce::String ("VIRTUAL INSTRUMENT SAMPLING");
        content.caption = samplingCaption (state);
        content.detail = samplingDetail (state.instrument);
        content.hasDetail = true;
    }
    else
    {
        content.title = "PROCESSING AUDIO";
        content.caption = state.cancelFlag != nullptr && state.cancelFlag->load() ? juce::String ("CANCELLING EXPORT")
                                                                                   : state.operationCaption;
    }

    content.percentage = juce::String (juce::roundToInt (state.progress * 100.0f)) + "%";
    content.hasButton = hasButton (state);

    if (content.hasButton)
    {
        // The offsets 126, 26, 110 and 16 are repeated in hitsProcessingOverlayButton; change both
        // together or clicks miss the drawn button.
        content.button = { content.card.getRight() - 126.0f, content.card.getBottom() - 26.0f, 110.0f, 16.0f };
        const auto& vi = state.instrument;

        // Batch mode is tested first, so a batch keeps PAUSE even while its current instrument
        // reports a failure.
        if (state.samplingMode && state.batchActive)
            content.buttonLabel = "PAUSE";
        else if (state.samplingMode && (vi.silentSlotMask != 0 || vi.failureText.isNotEmpty()))
            content.buttonLabel = "BACK TO SETUP";
        else
            content.buttonLabel = "CANCEL";
    }

    return content;
}

bool hitsProcessingOverlayButton (const ProcessingOverlayState& state, juce::Point<float> p)
{
    // Past this check the card is 132 high, which is what makes the fixed y range below fit: 352.5
    // - 26 = 326.5, and 16 more is 342.5.
    if (! hasButton (state))
        return false;

    // The button of a 132-high card; the left edge belongs to it, the right edge does not.
    const auto left = cardBounds (state).getRight() - 126.0f;
    return p.x >= left && p.x < left + 110.0f && p.y >= 326.5f && p.y < 342.5f;
}

// The reader is called without a null check and must be callable; cancelSampling may be empty.
ProcessingOverlayComponent::ProcessingOverlayComponent (StateReader reader, std::function<void()> cancelSampling)
    : readState (std::move (reader)), cancelVirtualSampling (std::move (cancelSampling))
{
}

void ProcessingOverlayComponent::paint (juce::Graphics& g)
{
    const auto state = readState();
    const auto content = describeProcessingOverlay (state);

    g.addTransform (juce::AffineTransform::scale (uiScaleFactor (state.uiScalePreset)));
    g.setColour (dimColour);
    g.fillRect (0.0f, 0.0f, (float) designWidth, (float) designHeight);

    g.setColour (cardColour);
    g.fillRoundedRectangle (content.card, 4.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (content.card, 4.0f, 1.0f);

    // The card's top lies on a half unit, so it is rounded to whole units before the rows are cut
    // from it.
    auto inner = content.card.toNearestInt().toFloat().reduced (16.0f, 12.0f);
    const auto titleRow = takeRow (inner, 16.0f);
    takeRow (inner, 5.0f);
    const auto captionRow = takeRow (inner, 14.0f);
    juce::Rectangle<float> detailRow;

    if (content.hasDetail)
    {
        takeRow (inner, 4.0f);
        detailRow = takeRow (inner, 14.0f);
    }

    takeRow (inner, 7.0f);
    const auto barRow = takeRow (inner, 8.0f);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (titleColour);
    drawFittedLine (g, content.title, titleRow, juce::Justification::centredLeft, 0.72f);
    g.setColour (percentageColour);
    drawFittedLine (g, content.percentage, titleRow, juce::Justification::centredRight, 0.72f);

    g.setColour (accent.withAlpha ((juce::uint8) 0xd1));
    drawFittedLine (g, content.caption, captionRow, juce::Justification::centredLeft, 0.68f);

    if (content.hasDetail)
    {
        g.setColour (juce::Colour (0xd1d5bf7a));
        drawFittedLine (g, content.detail, detailRow, juce::Justification::centredLeft, 0.66f);
    }

    g.setColour (accent.withAlpha ((juce::uint8) 0x29));
    g.fillRoundedRectangle (barRow, 2.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0x94));
    g.drawRoundedRectangle (barRow, 2.0f, 0.7f);

    // Progress outside 0..1 cannot push the fill past the bar. On the 344-wide card the bar is 312
    // wide: 0.5 fills 156, while 0.001 gives 0.312 and draws nothing.
    if (const auto filled = barRow.getWidth() * juce::jlimit (0.0f, 1.0f, state.progress); filled > 0.5f)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0xe0));
        g.fillRoundedRectangle (barRow.withWidth (filled), 2.0f);
    }

    if (content.hasButton)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (content.button, 2.0f);
        g.setColour (accent.withAlpha ((juce::uint8) 0xe6));
        g.drawRoundedRectangle (content.button, 2.0f, 0.8f);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        drawFittedLine (g, content.buttonLabel, content.button, juce::Justification::centred, 0.7f);
    }
}

void ProcessingOverlayComponent::refresh()
{
    const auto state = readState();
    Shown now { describeProcessingOverlay (state), state.progress, state.uiScalePreset };

    const auto same = [] (const ProcessingOverlayContent& a, const ProcessingOverlayContent& b)
    {
        return a.title == b.title && a.caption == b.caption && a.detail == b.detail && a.percentage == b.percentage
               && a.hasDetail == b.hasDetail && a.hasButton == b.hasButton && a.button == b.button
               && a.buttonLabel == b.buttonLabel;
    };

    // The first refresh has nothing to compare with and takes the full repaint below, as does a
    // changed scale or card, because the old card's area must be redrawn too.
    if (lastRefreshed.has_value() && lastRefreshed->uiScalePreset == now.uiScalePreset && lastRefreshed->content.card == now.content.card)
    {
        // Progress is compared besides the texts because the bar moves in finer steps than the
        // percentage: 0.421 and 0.424 both read "42%".
        if (lastRefreshed->progress != now.progress || ! same (lastRefreshed->content, now.content))
        {
            // Whole rows: a repaint edge that cuts an anti-aliased path beneath (the cells' rings)
            // shades its edge pixels a level off from a full repaint; row edges do not.
            const auto scale = uiScaleFactor (now.uiScalePreset);
            // Rounded outwards, then widened by 2 pixels to take in the outline, half of which
            // lies outside the card. At scale 1 a 132-high card gives rows 218 to 355.
            const auto card = now.content.card.transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer().expanded (2);
            repaint (getLocalBounds().getIntersection ({ 0, card.getY(), getWidth(), card.getHeight() }));
        }
    }
    else
    {
        repaint();
    }

    lastRefreshed = std::move (now);
}

void ProcessingOverlayComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto state = readState();

    if (! hitsProcessingOverlayButton (state, toDesignPoint (event.position, uiScaleFactor (state.uiScalePreset))))
        return;

    // Whatever its label says, the sampling button makes this one call; the return keeps a
    // sampling click from also raising a cancel flag.
    if (state.samplingMode)
    {
        if (cancelVirtualSampling != nullptr)
            cancelVirtualSampling();

        return;
    }

    if (state.operationRunning && state.cancelFlag != nullptr)
    {
        // The flag is shared with the operation, and the next state read finds it raised; the
        // repaint shows "CANCELLING EXPORT" at once instead of at the next refresh.
        state.cancelFlag->store (true);
        repaint();
    }
}
} // namespace tanvo::editor
