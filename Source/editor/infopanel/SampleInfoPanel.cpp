#include "editor/infopanel/SampleInfoPanel.h"
#include "editor/look/ClippedLayers.h"

#include <cmath>

namespace tanvo::editor::infopanel
{
namespace
{
const juce::Colour lightText { 0xfff1ead7 };
const juce::Colour recordingsText { 0xffd5bf7a };
const juce::Colour statusText { 0xff86c1d9 };

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

bool isLabel (Control c) noexcept { return c == startLabel || c == tailLabel; }
bool isDivider (Control c) noexcept { return c == firstDivider || c == secondDivider; }

void paintGrip (juce::Graphics& g, juce::Rectangle<float> grip, juce::Colour colour, bool hovered)
{
    g.setColour (hovered ? colour.brighter (0.28f) : colour.withAlpha (0.82f));
    const auto inner = grip.reduced (2.0f);
    const auto size = inner.getWidth();

    // Dots on every second unit inside the triangle along the bottom and right edges.
    for (float y = 0.0f; y < size; y += 2.0f)
        for (float x = 0.0f; x < size; x += 2.0f)
            if ((x + 0.5f) + (y + 0.5f) >= size)
                g.fillRect (inner.getX() + x, inner.getY() + y, 1.0f, 1.0f);
}

void paintTab (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& label, bool shown, juce::Colour colour)
{
    const auto outlineAlpha = shown ? 0.95f : 0.45f;
    g.setColour (colour.withAlpha (shown ? 0.25f : 0.08f));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (colour.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (box, 2.0f, 1.0f);
    g.setFont (boldFont (11.0f));
    g.drawFittedText (label, box.toNearestInt(), juce::Justification::centred, 1, 0.7f);
}

juce::Path fallbackPolaritySymbol (juce::Rectangle<float> box)
{
    juce::Path p;
    const auto d = juce::jmin (box.getWidth(), box.getHeight()) * 0.8f;
    const auto circle = box.withSizeKeepingCentre (d, d);
    p.addEllipse (circle);
    p.startNewSubPath (circle.getBottomLeft());
    p.lineTo (circle.getTopRight());
    return p;
}

void paintControl (juce::Graphics& g, Control control, juce::Rectangle<float> box, const PanelState& s)
{
    if (box.isEmpty())
        return;

    const auto colour = s.slotColour;

    if (isDivider (control))
    {
        g.setColour (colour.withAlpha (0.42f));
        g.drawLine (box.getCentreX(), box.getY() + 2.0f, box.getCentreX(), box.getBottom() - 2.0f, 0.8f);
        return;
    }

    if (isLabel (control))
    {
        g.setColour (lightText.withAlpha (0.65f));
        g.setFont (boldFont (9.0f));
        g.drawFittedText (control == startLabel ? "START" : "TAIL", box.toNearestInt(), juce::Justification::centred, 1, 0.55f);
        return;
    }

    const auto& face = s.faces[(size_t) control];
    const auto hovered = face.hoverEnabled && box.contains (s.mouse);
    const auto active = face.active;
    const auto fill = active ? (hovered ? 0.25f : 0.18f) : (hovered ? 0.1f : 0.045f);
    const auto outline = active ? (hovered ? 1.0f : 0.92f) : (hovered ? 0.72f : 0.46f);

    g.setColour (colour.withAlpha (fill));
    g.fillRoundedRectangle (box, 2.0f);
    g.setColour (colour.withAlpha (outline));
    g.drawRoundedRectangle (box, 2.0f, (hovered || active) ? 1.0f : 0.65f);

    if (control == polarityButton)
    {
        const auto alpha = s.polarityInverted ? 1.0f : (hovered ? 0.82f : 0.58f);
        const auto symbolBox = box.reduced (4.0f, 2.0f);

        if (s.polarityIcon != nullptr)
        {
            auto icon = s.polarityIcon->createCopy();
            icon->replaceColour (juce::Colours::black, colour);
            icon->replaceColour (juce::Colours::white, colour);
            drawWithinClipped (g, *icon, symbolBox, juce::RectanglePlacement::centred, alpha);
        }
        else
        {
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (fallbackPolaritySymbol (symbolBox), juce::PathStrokeType (0.9f));
        }
        return;
    }

    g.setFont (boldFont (9.0f));
    g.drawFittedText (face.label, box.toNearestInt(), juce::Justification::centred, 1, 0.55f);
}
} // namespace

int preferredWidth (Control control) noexcept
{
    static constexpr std::array<int, controlCount> widths { 43, 18, 14, 14, 22, 34, 52, 32, 7, 29, 30, 44, 7, 48, 44, 42 };
    return widths[(size_t) control];
}

std::vector<std::vector<Control>> controlRows (bool expanded)
{
    if (expanded)
        return { { overlayButton, polarityButton, attackButton, tailButton, fitButton, startLabel, autoTrimButton, undoButton,
                   firstDivider, tailLabel, manualButton, curveButton, secondDivider, applyCellButton, applyAllButton, cancelButton } };

    return { { overlayButton, polarityButton, attackButton, tailButton, fitButton },
             { startLabel, autoTrimButton, undoButton },
             { tailLabel, manualButton, curveButton },
             { firstDivider, applyCellButton, applyAllButton, cancelButton } };
}

std::vector<juce::Rectangle<float>> layoutButtonRow (juce::Rectangle<float> row, const std::vector<int>& preferred)
{
    std::vector<juce::Rectangle<float>> boxes;

    if (preferred.empty())
        return boxes;

    const auto count = (int) preferred.size();
    const auto available = juce::jmax (0, (int) std::floor (row.getWidth()) - (count - 1));
    std::vector<int> widths (preferred);
    auto sum = 0;

    for (auto w : widths)
        sum += w;

    if (sum > available && sum > 0)
    {
        const auto ratio = (double) available / (double) sum;
        sum = 0;

        for (auto& w : widths)
        {
            w = juce::jmax (1, (int) std::lround (w * ratio));
            sum += w;
        }

        for (auto i = count - 1; i >= 0 && sum > available; --i)
            if (widths[(size_t) i] > 1)
            {
                --widths[(size_t) i];
                --sum;
            }
    }

    auto x = row.getX();

    for (auto w : widths)
    {
        x = juce::jmin (x, row.getRight());
        const auto width = juce::jmax (0.0f, juce::jmin ((float) w, row.getRight() - x));
        boxes.push_back ({ x, row.getY(), width, row.getHeight() });
        x += width + 1.0f;
    }

    return boxes;
}

void HitBoxes::clearWaveform() noexcept
{
    waveformArea = offsetBox = endBox = fadeBox = {};
    controls.fill ({});
}

juce::String statusLine (const PanelState& s)
{
    if (! s.reviewing)
        return juce::String (s.rangeCells) + " CELLS";

    if (s.pausePending)
        return "FINISHING HIT...";

    if (s.captureArmed)
        return "RECORDING IN ORDER";

    return s.matrixFull ? "CHECK, THEN ACCEPT" : "PAUSED - REVIEW OR CONTINUE";
}

namespace
{
// Background, border, resize grip and the tab row with the range text; returns what is left below them.
juce::Rectangle<float> paintFrameAndTabs (juce::Graphics& g, const PanelState& s, HitBoxes& boxes)
{
    const auto colour = s.slotColour;
    g.setColour (juce::Colours::black.withAlpha (0.88f));
    g.fillRoundedRectangle (s.panel, 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (s.panel, 4.0f, 1.0f);

    boxes.grip = { s.panel.getRight() - 12.0f, s.panel.getBottom() - 12.0f, 12.0f, 12.0f };
    paintGrip (g, boxes.grip, colour, s.gripHovered);

    auto content = s.panel.reduced (7.0f, 6.0f);

    if (s.expanded || s.dynamicsTab || s.punchMode)
        content.setBottom (s.panel.getBottom() - 4.0f);

    auto tabRow = content.removeFromTop (15.0f);
    auto tabArea = tabRow.withWidth (juce::jmin (200.0f, tabRow.getWidth()));
    const auto tabWidth = tabArea.getWidth() / 2.0f;
    boxes.tabs[0] = tabArea.removeFromLeft (tabWidth).reduced (1.0f);
    boxes.tabs[1] = tabArea.reduced (1.0f);
    paintTab (g, boxes.tabs[0], s.punchMode ? "TUNER" : "WAVEFORM", ! s.dynamicsTab, colour);
    paintTab (g, boxes.tabs[1], "DYNAMICS", s.dynamicsTab, colour);

    if (s.expanded && ! s.reviewing && s.rangeText.isNotEmpty())
    {
        const auto rest = tabRow.withLeft (boxes.tabs[1].getRight() + 1.0f + 8.0f);
        const auto font = juce::Font (11.0f);
        boxes.rangeText = rest.withWidth (juce::jmin (rest.getWidth(), font.getStringWidthFloat (s.rangeText) + 2.0f));
        g.setColour (colour.withAlpha (0.9f));
        g.setFont (font);
        g.drawText (s.rangeText, boxes.rangeText, juce::Justification::centredLeft, false);
    }

    content.removeFromTop (2.0f);
    return content;
}

// The recordings count while reviewing and the status line outside the tuner, each taken off the top.
void paintStatusLines (juce::Graphics& g, const PanelState& s, juce::Rectangle<float>& content)
{
    if (s.reviewing)
    {
        g.setColour (recordingsText);
        g.setFont (juce::Font (11.0f));
        g.drawText ("RECORDINGS " + juce::String (s.filledCells) + " / " + juce::String (s.matrixCells),
                    content.removeFromTop (11.0f), juce::Justification::centredLeft, true);
    }

    if (! s.punchMode)
    {
        g.setColour (statusText.withAlpha (0.82f));
        g.setFont (juce::Font (9.0f));
        g.drawText (statusLine (s), content.removeFromTop (9.0f), juce::Justification::centredLeft, true);
    }
}

// Offset, fade and end values on one line under the waveform of the expanded panel.
void paintValueLine (juce::Graphics& g, const PanelState& s, HitBoxes& boxes, juce::Rectangle<float>& body)
{
    const auto valueLine = body.removeFromTop (12.0f);
    const auto third = valueLine.getWidth() / 3.0f;
    boxes.offsetBox = valueLine.withWidth (third);
    boxes.fadeBox = s.view == 1 ? juce::Rectangle<float>() : valueLine.withX (valueLine.getX() + third).withWidth (third);
    boxes.endBox = valueLine.withX (valueLine.getX() + 2.0f * third).withWidth (third);

    g.setColour (s.slotColour.withAlpha (0.78f));
    g.setFont (boldFont (10.0f));
    g.drawText (s.offsetText, boxes.offsetBox, juce::Justification::centredLeft, true);

    if (! boxes.fadeBox.isEmpty())
        g.drawText (s.fadeText, boxes.fadeBox, juce::Justification::centred, true);

    g.drawText (s.endText, boxes.endBox, juce::Justification::centredRight, true);
}

void paintControlRows (juce::Graphics& g, const PanelState& s, HitBoxes& boxes, juce::Rectangle<float>& body)
{
    auto first = true;

    for (const auto& row : controlRows (s.expanded))
    {
        if (! first)
            body.removeFromTop (1.0f);

        first = false;
        const auto rowBox = body.removeFromTop (14.0f);
        std::vector<int> widths;

        for (auto c : row)
            widths.push_back (preferredWidth (c));

        const auto placed = layoutButtonRow (rowBox, widths);

        for (size_t i = 0; i < row.size(); ++i)
        {
            boxes.controls[(size_t) row[i]] = placed[i];
            paintControl (g, row[i], placed[i], s);
        }
    }
}

// Header, waveform, values, control rows and the format line of the slot's sample (or why there is none).
void paintSampleBody (juce::Graphics& g, const PanelState& s, HitBoxes& boxes, juce::Rectangle<float> body,
                      const AreaPainter& paintWaveformArea)
{
    const auto colour = s.slotColour;

    if (! s.hasAudio)
    {
        g.setColour (colour.withAlpha (0.52f));
        g.setFont (juce::Font (11.0f));
        g.drawText ("NO SAMPLE FOR SLOT " + juce::String (s.selectedSlot + 1), body, juce::Justification::centred, true);
        return;
    }

    auto formatLine = body.removeFromBottom (11.0f);
    body.removeFromBottom (2.0f);
    const auto header = body.removeFromTop (12.0f);
    body.removeFromTop (2.0f);

    const auto remaining = body.getHeight();
    const auto waveHeight = s.expanded ? juce::jlimit (25.0f, 64.0f, remaining - 26.0f) : juce::jmax (0.0f, remaining - 59.0f);
    boxes.waveformArea = body.removeFromTop (waveHeight);

    g.setColour (colour.withAlpha (0.92f));
    g.setFont (juce::Font (11.0f));
    g.drawText (s.headerText, header, juce::Justification::centredLeft, true);

    if (paintWaveformArea != nullptr && ! boxes.waveformArea.isEmpty())
        paintWaveformArea (g, boxes.waveformArea);

    if (s.expanded)
        paintValueLine (g, s, boxes, body);

    paintControlRows (g, s, boxes, body);

    if (s.expanded)
        formatLine.setLeft (juce::jmax (boxes.controls[fitButton].getRight(), boxes.controls[curveButton].getRight()) + 2.0f);
    else
        formatLine.setRight (boxes.grip.getX() - 3.0f);

    g.setColour (lightText.withAlpha (0.7f));
    g.setFont (juce::Font (8.5f));
    g.drawText (s.formatText, formatLine, juce::Justification::centredLeft, true);
}
} // namespace

void paintPanel (juce::Graphics& g, const PanelState& s, HitBoxes& boxes, const AreaPainter& paintWaveformArea,
                 const AreaPainter& paintDynamicsArea, const AreaPainter& paintTunerBody)
{
    boxes = {};

    if (s.panel.isEmpty())
        return;

    auto content = paintFrameAndTabs (g, s, boxes);

    // The Dynamics controls own the rest of the panel while their tab shows.
    if (s.dynamicsTab)
    {
        if (paintDynamicsArea != nullptr)
            paintDynamicsArea (g, content);

        return;
    }

    paintStatusLines (g, s, content);

    if (s.punchMode)
    {
        if (paintTunerBody != nullptr)
            paintTunerBody (g, content);

        return;
    }

    paintSampleBody (g, s, boxes, content, paintWaveformArea);
}

//============================================================================== texts
juce::String formatSampleLength (double ms)
{
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, 2) + " s";

    return juce::String (juce::roundToInt (ms)) + " ms";
}

juce::String headerLine (int slot, int take, int column, int row, bool reviewing, double lengthMs, int padMs, bool pending)
{
    auto text = "SL" + juce::String (slot + 1) + "  #" + juce::String (take);

    if (! reviewing)
        text << " V" << (column + 1) << "/RR" << (row + 1);

    text << "  " << formatSampleLength (lengthMs);

    if (padMs >= 0)
        text << "  PAD " << padMs << " ms";

    if (pending)
        text << "  PENDING";

    return text;
}

juce::String offsetValueText (int appliedMs, bool draftDiffers, int draftMs)
{
    auto text = "OFFSET " + juce::String (appliedMs);

    if (draftDiffers)
        text << ">" << draftMs << " P";

    return text + " ms";
}

juce::String fadeValueText (int appliedMs, bool pending, int draftMs)
{
    auto text = "FADE " + juce::String (appliedMs);

    if (pending)
        text << ">" << draftMs << " P";

    return text + " ms";
}

juce::String endValueText (bool manual, int appliedMs, bool pending, int draftMs)
{
    if (! manual)
        return "END AUTO " + juce::String (appliedMs) + " ms";

    auto text = "END " + juce::String (appliedMs);

    if (pending)
        text << ">" << draftMs << " P";

    return text + " ms";
}
} // namespace tanvo::editor::infopanel
