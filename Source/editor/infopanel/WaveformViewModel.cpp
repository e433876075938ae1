/*
 * Works out which time range the waveform shows, how pan and zoom change it, where a time falls in
 * x, and what gain the fade has there. fitRange gives the bounds, and pan and zoomAt both end in
 * placeInside, which clamps the start and picks the mode. Nothing is kept here: the caller passes
 * the stored range in and gets a new range and mode back.
 */
#include "editor/infopanel/WaveformViewModel.h"

#include <cmath>

namespace tanvo::editor::infopanel::waveform
{
namespace
{
constexpr double minimumFitSpan = 0.001;
constexpr double minimumZoomSpan = 0.002;
constexpr double fullSpanShare = 0.999;
constexpr int maximumRuledTimes = 64;
} // namespace

TimeRange fitRange (const ViewTimes& t) noexcept
{
    return { juce::jmin (t.shownStart, t.appliedOffset, t.draftOffset), juce::jmax (0.0, t.sampleEnd, t.draftEnd) };
}

double usableSpan (const TimeRange& bounds) noexcept
{
    // The floor keeps the span above zero for empty or reversed bounds, so zoomAt's limits stay in
    // order.
    return juce::jmax (minimumFitSpan, bounds.span());
}

double tailViewLength (const ViewTimes& t) noexcept
{
    auto length = juce::jmax (0.01, t.fadeSeconds);

    if (t.draftPending)
        length = juce::jmax (length, t.draftFadeSeconds);

    return length;
}

TimeRange computeViewRange (int view, TimeRange stored, const ViewTimes& t) noexcept
{
    const auto f = fitRange (t);

    switch (view)
    {
        case attackView:
            return { -0.01, 0.01 };

        case tailView:
        {
            const auto end = t.manual ? t.draftEnd : t.sampleEnd;
            const auto length = tailViewLength (t);
            const auto margin = juce::jmax (0.01, 0.15 * length);
            // With a fade of 0.2 s and an end at 1.0 s the margin is 0.03 s, so the view runs from
            // 0.77 to 1.0 unless the fit range starts later.
            return { juce::jmax (f.start, end - length - margin), end };
        }

        case freeView:
        {
            if (! stored.isValid())
                return f;

            const auto span = juce::jmin (usableSpan (f), stored.span());
            return placeInside (stored.start, span, f).range;
        }

        case fitView:
        default:
            return f;
    }
}

ViewChange placeInside (double start, double span, const TimeRange& bounds) noexcept
{
    const auto latest = bounds.start + usableSpan (bounds) - span;
    // A span wider than the bounds puts latest before bounds.start; the inner maximum keeps the
    // upper limit from falling below the lower one.
    start = juce::jlimit (bounds.start, juce::jmax (bounds.start, latest), start);
    return { { start, start + span }, span >= fullSpanShare * usableSpan (bounds) ? ViewMode::fitView : ViewMode::freeView };
}

ViewChange pan (const TimeRange& anchor, double shiftSeconds, const TimeRange& bounds) noexcept
{
    return placeInside (anchor.start + shiftSeconds, anchor.span(), bounds);
}

ViewChange zoomAt (int view, const TimeRange& stored, const TimeRange& bounds, double k, double fraction) noexcept
{
    const auto current = (view != ViewMode::fitView && stored.isValid()) ? stored : bounds;
    const auto fitSpan = usableSpan (bounds);
    k = juce::jlimit (0.1, 10.0, k);
    const auto span = juce::jlimit (juce::jmin (minimumZoomSpan, fitSpan), fitSpan, k * current.span());
    fraction = juce::jlimit (0.0, 1.0, fraction);
    const auto pointerTime = current.start + fraction * current.span();
    // Zooming 0..1 s by k = 0.5 at fraction 0.25 keeps 0.25 s under the pointer: the new range is
    // 0.125..0.625.
    return placeInside (pointerTime - fraction * span, span, bounds);
}

double wheelZoomFactor (double deltaY, bool smooth) noexcept
{
    const auto g = deltaY * (smooth ? 10.0 : 2.5);
    return std::pow (2.0, -juce::jlimit (-0.5, 0.5, g));
}

double pinchZoomFactor (double scale) noexcept
{
    return 1.0 / juce::jlimit (0.1, 10.0, scale);
}

float timeToX (double seconds, const TimeRange& view, float boxLeft, float boxWidth) noexcept
{
    if (! view.isValid())
        return boxLeft;

    return boxLeft + (float) ((double) boxWidth * (seconds - view.start) / view.span());
}

int pointerMilliseconds (float x, float areaLeft, float areaWidth, const TimeRange& view) noexcept
{
    const auto f = areaWidth > 0.0f ? juce::jlimit (0.0, 1.0, (double) ((x - areaLeft) / areaWidth)) : 0.0;
    return (int) std::lround ((view.start + f * view.span()) * 1000.0);
}

float fadeGain (int curve, float p) noexcept
{
    p = juce::jlimit (0.0f, 1.0f, p);

    switch (curve)
    {
        case 1:  return 1.0f - (3.0f - 2.0f * p) * p * p;
        case 2:  return (1.0f - p) * (1.0f - p);
        default: return 1.0f - p;
    }
}

float fadeGainAt (double seconds, double fadeStart, double end, int curve) noexcept
{
    // Testing the end first lets a zero-length fade drop straight from 1 to 0 at the end.
    if (seconds >= end)
        return 0.0f;

    if (seconds < fadeStart || end <= fadeStart)
        return 1.0f;

    return fadeGain (curve, (float) ((seconds - fadeStart) / (end - fadeStart)));
}

juce::Array<double> ruledTimes (const TimeRange& view, double stepSeconds)
{
    juce::Array<double> times;

    if (! view.isValid() || ! (stepSeconds > 0.0))
        return times;

    // Each time is the index times the step, so rounding errors do not add up. A start of -0.01
    // with a step of 0.004 begins at index -2, which is -0.008.
    for (auto i = std::ceil (view.start / stepSeconds); times.size() < maximumRuledTimes; i += 1.0)
    {
        const auto t = i * stepSeconds;

        if (t > view.end)
            break;

        times.add (t);
    }

    return times;
}
} // namespace tanvo::editor::infopanel::waveform
