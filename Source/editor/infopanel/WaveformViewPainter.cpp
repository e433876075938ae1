/*
 * Paints the waveform area in layers, each over the one before: background and grid, tail and fade
 * shading, traces, offset lines, ruler and handles. The layers map times to x through the same
 * view range and trace box, which keeps them aligned. A TraceSource turns a slot's channels into
 * one value per frame, and both the peak search and the drawing read that value, so the vertical
 * scale fits what is drawn. Painting also fills the handle boxes that a press is tested against,
 * so those boxes describe the latest paint.
 */
#include "editor/infopanel/WaveformViewPainter.h"

#include "editor/frame/EditorFormatting.h"

#include <cmath>

namespace tanvo::editor::infopanel::waveform
{
namespace
{
const juce::Colour lightText { 0xfff1ead7 };

void dashedVertical (juce::Graphics& g, float x, float top, float bottom, float dash, float gap, float width)
{
    const float pattern[] { dash, gap };
    g.drawDashedLine ({ x, top, x, bottom }, pattern, 2, width);
}

/** The frames of the slot's audio and the time of frame 0. */
struct TraceSource
{
    // Points into the paint state's audio without owning it, so a source must not outlive that
    // audio.
    const juce::AudioBuffer<float>* buffer = nullptr;
    int firstChannel = 0, channels = 0, frames = 0;
    double sampleRate = 0.0, firstTime = 0.0;
    float gain = 1.0f;
    bool raw = false;
    FadeShape fade;

    // Averages the slot's channels and applies the slot's gain; raw audio gets its fade here as
    // well. Channels of 0.4 and 0.2 at gain 0.5 give 0.15. The channel count must be above zero
    // and the frame inside the buffer, which callers check beforehand.
    float value (int frame) const noexcept
    {
        auto sum = 0.0f;

        for (int c = 0; c < channels; ++c)
            sum += buffer->getSample (firstChannel + c, frame);

        auto v = sum / (float) channels * gain;

        if (raw)
            v *= fadeGainAt (firstTime + frame / sampleRate, fade.start, fade.end, fade.curve);

        return v;
    }
};

TraceSource makeSource (const PaintState& s, int slot)
{
    TraceSource t;
    const auto& a = *s.audio;
    t.buffer = &a.audio;
    t.firstChannel = a.slotChannelStarts[(size_t) slot];
    t.channels = a.slotChannelCounts[(size_t) slot];
    t.frames = a.audio.getNumSamples();

    // A slot whose channels do not fit the buffer is given zero channels, which paintTrace,
    // visiblePeak and the overlay count all treat as an empty slot.
    if (t.channels <= 0 || t.firstChannel < 0 || t.firstChannel + t.channels > a.audio.getNumChannels())
        t.channels = 0;

    t.sampleRate = a.sampleRate;
    // Divides by the sample rate, so callers rule out a rate of zero or less before they make a
    // source.
    t.firstTime = a.startOffsetSamples / a.sampleRate;
    t.gain = s.slotGains[(size_t) slot];
    t.raw = a.raw;
    t.fade = s.slotFades[(size_t) slot];
    return t;
}

juce::Range<int> visibleFrames (const TraceSource& t, const TimeRange& view)
{
    // Rounds outwards at both ends, and the end is exclusive. At 48 kHz with frame 0 at time 0, a
    // view of 0.5..1.0 s gives frames 24000 up to but not including 48001, then cut to the buffer.
    // A view beside the audio gives an empty range.
    const auto first = (int) std::floor ((view.start - t.firstTime) * t.sampleRate);
    const auto last = (int) std::ceil ((view.end - t.firstTime) * t.sampleRate);
    return juce::Range<int> (first, last + 1).getIntersectionWith ({ 0, t.frames });
}

void paintTrace (juce::Graphics& g, const TraceSource& t, juce::Rectangle<float> box, const TimeRange& view, float scale,
                 bool selected)
{
    if (t.channels <= 0 || t.frames <= 0 || ! view.isValid())
        return;

    const auto span = view.span();
    const auto width = juce::jmax (1, (int) std::floor (box.getWidth()));
    const auto mid = box.getCentreY();
    const auto perColumn = t.sampleRate * span / box.getWidth();

    // Up to two frames per unit of width are drawn as a connected line, more as one vertical bar
    // per column. In a box 300 wide at 48 kHz, a 0.01 s view has 1.6 frames per unit and gets the
    // line; a 1 s view has 160 and gets bars.
    if (perColumn <= 2.0)
    {
        juce::Path path;
        auto drawing = false;

        for (int i = 0; i <= width; ++i)
        {
            const auto frame = (int) std::lround ((i * span / box.getWidth() + view.start - t.firstTime) * t.sampleRate);

            // Leaving the audio ends the current sub-path, so no line is drawn across a stretch
            // without frames.
            if (frame < 0 || frame >= t.frames)
            {
                drawing = false;
                continue;
            }

            const juce::Point<float> p (box.getX() + (float) i, mid - t.value (frame) * scale);

            if (drawing)
                path.lineTo (p);
            else
                path.startNewSubPath (p);

            drawing = true;
        }

        g.strokePath (path, juce::PathStrokeType (selected ? 1.0f : 0.65f));
        return;
    }

    for (int i = 0; i < width; ++i)
    {
        auto first = (int) std::floor ((i * span / box.getWidth() + view.start - t.firstTime) * t.sampleRate);
        auto last = (int) std::ceil (((i + 1) * span / box.getWidth() + view.start - t.firstTime) * t.sampleRate);
        // After clamping, a column wholly before or after the audio has first above last and is
        // skipped. Rounding outwards makes neighbouring columns share their edge frames, so a
        // spike one frame long still shows.
        first = juce::jmax (0, first);
        last = juce::jmin (t.frames - 1, last);

        if (first > last)
            continue;

        auto lo = t.value (first), hi = lo;

        for (int f = first + 1; f <= last; ++f)
        {
            const auto v = t.value (f);
            lo = juce::jmin (lo, v);
            hi = juce::jmax (hi, v);
        }

        const auto x = box.getX() + (float) i + 0.5f;
        // y grows downwards, so the highest value gives the top of the bar.
        g.drawLine (x, mid - hi * scale, x, mid - lo * scale, selected ? 0.9f : 0.55f);
    }
}

// y is the top edge either way: the tip of an upward triangle, the base of a downward one.
void paintHandleTriangle (juce::Graphics& g, float x, float y, bool up)
{
    juce::Path p;

    if (up)
        p.addTriangle (x - 3.5f, y + 7.0f, x + 3.5f, y + 7.0f, x, y);
    else
        p.addTriangle (x - 3.5f, y, x + 3.5f, y, x, y + 7.0f);

    g.fillPath (p);
}
} // namespace

juce::Rectangle<float> traceBox (juce::Rectangle<float> area) noexcept
{
    // The 17 units taken off the bottom are the ruler (10) and the handle strip (7) that
    // paintWaveformArea cuts from the rest; these numbers must change together.
    return area.reduced (0.5f).withTrimmedBottom (17.0f);
}

float visiblePeak (const PaintState& s, int slot, float)
{
    if (s.audio == nullptr || ! s.audio->hasAudio || s.audio->sampleRate <= 0.0)
        return 0.0f;

    const auto t = makeSource (s, slot);

    if (t.channels <= 0)
        return 0.0f;

    auto peak = 0.0f;

    // Looks at every frame in view rather than one per column, so no drawn value exceeds the peak.
    const auto frames = visibleFrames (t, s.view);

    for (auto f = frames.getStart(); f < frames.getEnd(); ++f)
        peak = juce::jmax (peak, std::abs (t.value (f)));

    return peak;
}

namespace
{
/** The places of one paint of the waveform area and the view they show. */
struct AreaFrame
{
    // Held by reference, so a frame is good only within the paint call that made it.
    const PaintState& s;
    juce::Colour colour;
    juce::Rectangle<float> ad, box, ruler, handleStrip;

    // Does not clamp: a time outside the view lands outside the box, so callers test inView or
    // clamp the result themselves.
    float toX (double t) const noexcept { return timeToX (t, s.view, box.getX(), box.getWidth()); }
    bool inView (double t) const noexcept { return t >= s.view.start && t <= s.view.end; }
};

/** The automatic tail after the detected end, and the fade's shading: strips whose alpha follows the curve. */
void paintTailAndFade (juce::Graphics& g, const AreaFrame& a)
{
    const auto& s = a.s;
    const auto& box = a.box;

    if (s.automaticTail && s.detectedEndInsideSample && s.detectedEnd < s.view.end)
    {
        // When the detected end lies left of the view, the shading starts at the box edge, and the
        // dashed line below is left out.
        const auto x0 = juce::jmax (box.getX(), a.toX (s.detectedEnd));
        const auto x1 = juce::jmin (box.getRight(), a.toX (s.times.sampleEnd));
        g.setColour (a.colour.withAlpha (0.075f));

        if (x1 > x0)
            g.fillRect (juce::Rectangle<float> (x0, box.getY(), x1 - x0, box.getHeight()));

        if (a.inView (s.detectedEnd))
        {
            g.setColour (a.colour.withAlpha (0.54f));
            dashedVertical (g, a.toX (s.detectedEnd), box.getY(), box.getBottom(), 3.0f, 2.0f, 0.8f);
        }
    }

    const auto x0 = juce::jmax (box.getX(), a.toX (s.fade.start));
    const auto x1 = juce::jmin (box.getRight(), a.toX (s.fade.end));

    if (x1 > x0 && s.fade.end > s.fade.start)
    {
        // About one strip per unit of width, but at least 8 and at most 256: a visible fade 100.4
        // wide gets 101 strips.
        const auto n = juce::jlimit (8, 256, (int) std::ceil (x1 - x0));
        const auto fadeX0 = a.toX (s.fade.start), fadeWidth = a.toX (s.fade.end) - fadeX0;
        const auto w = (x1 - x0) / (float) n;

        for (int i = 0; i < n; ++i)
        {
            const auto x = x0 + (float) i * w;
            // Measured from the fade's unclamped start, so the shading keeps its place on the
            // curve when the view cuts the fade. For a fade from x 0 to 100 in a box starting at
            // 40, the first of 60 strips has p = 0.405.
            const auto p = (x + 0.5f * w - fadeX0) / fadeWidth;
            // The alpha falls from 0.18 at full gain to 0.015 at silence, so even the end of the
            // fade keeps a faint tint.
            g.setColour (a.colour.withAlpha (0.015f + (0.18f - 0.015f) * fadeGain (s.fade.curve, p)));
            g.fillRect (juce::Rectangle<float> (x, box.getY(), w, box.getHeight()));
        }
    }

    if (s.draftFadePending && a.inView (s.fade.start))
    {
        g.setColour (a.colour.withAlpha (0.48f));
        dashedVertical (g, a.toX (s.fade.start), box.getY(), box.getBottom(), 2.0f, 2.0f, 0.8f);
    }
}

/** The traces: the other slots dimmed first (when overlaid), then the selected one. */
void paintTraces (juce::Graphics& g, const AreaFrame& a)
{
    const auto& s = a.s;
    const auto& box = a.box;
    std::array<TraceSource, tanvo::maxSlots> sources;
    auto slotsWithAudio = 0;

    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
    {
        sources[(size_t) slot] = makeSource (s, slot);
        slotsWithAudio += sources[(size_t) slot].channels > 0 ? 1 : 0;
    }

    // The overlay needs at least two slots with audio; otherwise only the selected slot is scaled
    // and drawn.
    const auto overlay = s.overlay && slotsWithAudio >= 2;
    auto peak = 0.0f;

    // The drawn slots share one peak, so their heights can be compared. Slots that are not drawn
    // must not count, or they would shrink the selected trace.
    for (int slot = 0; slot < tanvo::maxSlots; ++slot)
        if (slot == s.selectedSlot || overlay)
            peak = juce::jmax (peak, visiblePeak (s, slot, box.getWidth()));

    // The peak reaches 44% of the box height from the centre line. A box 50 high with a peak of
    // 0.5 gives a scale of 44, so the peak lies 22 units from the centre. The lower limit on the
    // peak avoids dividing by zero for silence.
    const auto scale = box.getHeight() * 0.44f / juce::jmax (1.0e-5f, peak);
    g.saveState();
    // Clips the trace strokes to the box; the saved state is restored below so that later layers
    // can draw in the strips under it.
    g.reduceClipRegion (box.toNearestInt());

    if (overlay)
        for (int slot = 0; slot < tanvo::maxSlots; ++slot)
            if (slot != s.selectedSlot)
            {
                g.setColour (s.slotColours[(size_t) slot].withAlpha (0.34f));
                paintTrace (g, sources[(size_t) slot], box, s.view, scale, false);
            }

    if (tanvo::isSlotIndex (s.selectedSlot))
    {
        g.setColour (a.colour.withAlpha (0.94f));
        paintTrace (g, sources[(size_t) s.selectedSlot], box, s.view, scale, true);
    }

    g.restoreState();
}

/** The onset, the applied offset and a draft offset. */
void paintOffsetLines (juce::Graphics& g, const AreaFrame& a)
{
    const auto& s = a.s;
    const auto& box = a.box;

    if (a.inView (0.0))
    {
        g.setColour (lightText.withAlpha (0.46f));
        g.drawLine (a.toX (0.0), box.getY(), a.toX (0.0), box.getBottom(), 0.8f);
    }

    if (a.inView (s.times.appliedOffset))
    {
        g.setColour (a.colour.withAlpha (0.94f));
        g.drawLine (a.toX (s.times.appliedOffset), box.getY(), a.toX (s.times.appliedOffset), box.getBottom(), 0.8f);
    }

    if (s.draftOffsetDiffers && a.inView (s.times.draftOffset))
    {
        g.setColour (a.colour.withAlpha (0.62f));
        dashedVertical (g, a.toX (s.times.draftOffset), box.getY(), box.getBottom(), 3.0f, 2.0f, 0.9f);
    }
}

void paintRuler (juce::Graphics& g, const AreaFrame& a, const juce::Array<double>& ticks, double stepMs)
{
    g.setFont (juce::Font (8.0f));

    for (auto t : ticks)
    {
        const auto x = a.toX (t);
        // The tolerance is a millionth of the step, so it holds at any zoom. The tick at the onset
        // gets a brighter mark and a bold label.
        const auto zero = std::abs (t * 1000.0) <= stepMs * 1.0e-6;
        g.setColour (zero ? lightText.withAlpha (0.72f) : a.colour.withAlpha (0.52f));
        g.drawLine (x, a.ruler.getY(), x, a.ruler.getY() + 2.0f, zero ? 0.9f : 0.6f);
        auto label = juce::Rectangle<float> (x - 20.0f, a.ruler.getY() + 2.0f, 40.0f, 8.0f);

        // A label is 40 wide and centred on its tick, so one near an edge is pushed back inside
        // the area. A tick 5 units from the left edge would start its label at -15, and it moves
        // to 0.
        if (label.getX() < a.ad.getX())
            label.setX (a.ad.getX());

        if (label.getRight() > a.ad.getRight())
            label.setX (a.ad.getRight() - label.getWidth());

        g.setFont (zero ? juce::Font (8.0f, juce::Font::bold) : juce::Font (8.0f));
        g.drawText (formatRulerMilliseconds (t * 1000.0, stepMs), label, juce::Justification::centred, false);
    }
}

/** The OFFSET, END and FADE handles, and the boxes a press finds them in. */
void paintHandles (juce::Graphics& g, const AreaFrame& a, HandleBoxes& handles)
{
    const auto& s = a.s;
    const auto& box = a.box;
    const auto& times = s.times;
    const auto lineBottom = a.handleStrip.getBottom() - 1.0f;
    // The press box is 10 wide against the triangle's 7, and reaches one unit beyond the strip
    // above and below.
    const auto handleBox = [&] (float x) { return juce::Rectangle<float> (x - 5.0f, a.handleStrip.getY() - 1.0f, 10.0f, a.handleStrip.getHeight() + 2.0f); };
    // The handle moves to the draft offset as soon as it differs, while paintOffsetLines keeps the
    // applied offset's line where it was.
    const auto offsetTime = s.draftOffsetDiffers ? times.draftOffset : times.appliedOffset;

    if (a.inView (offsetTime))
    {
        const auto x = a.toX (offsetTime);
        g.setColour (a.colour.withAlpha (s.leadSlot ? 0.92f : 0.38f));
        g.drawLine (x, box.getY(), x, lineBottom, s.leadSlot ? 0.9f : 0.55f);

        if (s.leadSlot)
            paintHandleTriangle (g, x, a.handleStrip.getY(), true);

        // Set for a slot that is not the lead too, where only a fainter line without a triangle is
        // drawn.
        handles.offset = handleBox (x);
    }

    const auto endTime = s.endPending ? times.draftEnd : times.sampleEnd;

    if (a.inView (endTime))
    {
        const auto x = a.toX (endTime);
        g.setColour (a.colour.withAlpha (0.92f));
        g.drawLine (x, box.getY(), x, lineBottom, 0.9f);
        paintHandleTriangle (g, x, a.handleStrip.getY(), true);
        handles.end = handleBox (x);
    }

    if (a.inView (s.fade.start))
    {
        const auto x = a.toX (s.fade.start);
        g.setColour (a.colour.withAlpha (0.66f));
        dashedVertical (g, x, box.getY() + 5.0f, box.getBottom(), 2.0f, 2.0f, 0.8f);
        paintHandleTriangle (g, x, box.getY(), false);
        // The FADE handle hangs from the top of the box while END sits in the bottom strip, so
        // their press boxes stay apart even when a very short fade puts both at nearly the same x.
        handles.fade = { x - 5.0f, box.getY() - 1.5f, 10.0f, 10.0f };
    }
}
} // namespace

void paintWaveformArea (juce::Graphics& g, juce::Rectangle<float> area, const PaintState& s, HandleBoxes& handles)
{
    // Cleared before the early return below, so a paint without audio, or with a handle out of
    // view, leaves no box from an earlier paint to press.
    handles = {};
    // The index is clamped only for the colour lookup; paintTraces tests the unclamped one before
    // it draws the selected trace.
    const auto colour = s.slotColours[(size_t) tanvo::clampSlot (s.selectedSlot)];
    const auto ad = area.reduced (0.5f);
    g.setColour (juce::Colours::black.withAlpha (0.92f));
    g.fillRect (ad);
    g.setColour (colour.withAlpha (0.28f));
    g.drawRect (ad, 1.0f);

    if (s.audio == nullptr || ! s.audio->hasAudio || s.audio->sampleRate <= 0.0 || ! s.view.isValid())
        return;

    const auto box = traceBox (area);
    // Both rectangles come from the area reduced by 0.5, so exactly 17 units remain below the box:
    // 10 for the ruler, then 7 for the handles.
    auto strips = ad.withTop (box.getBottom());
    const auto ruler = strips.removeFromTop (10.0f);
    const auto handleStrip = strips.removeFromTop (7.0f);
    const AreaFrame frame { s, colour, ad, box, ruler, handleStrip };

    // Grid: one step for the grid lines and the ruler.
    const auto stepMs = chooseRulerStep (s.view.span() * 1000.0, box.getWidth());
    const auto ticks = ruledTimes (s.view, stepMs / 1000.0);
    g.setColour (colour.withAlpha (0.075f));

    // The tick at time zero is left out because paintOffsetLines draws a stronger line at the
    // onset.
    for (auto t : ticks)
        if (std::abs (t) > stepMs * 1.0e-9)
            g.drawVerticalLine (juce::roundToInt (frame.toX (t)), box.getY(), box.getBottom());

    paintTailAndFade (g, frame);
    g.setColour (colour.withAlpha (0.16f));
    g.drawHorizontalLine (juce::roundToInt (box.getCentreY()), box.getX(), box.getRight());
    paintTraces (g, frame);
    paintOffsetLines (g, frame);
    paintRuler (g, frame, ticks, stepMs);
    paintHandles (g, frame, handles);
}
} // namespace tanvo::editor::infopanel::waveform
