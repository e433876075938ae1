#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tanvo::editor::infopanel::waveform
{
/** The view modes of the waveform view. */
enum ViewMode { fitView = 0, attackView = 1, tailView = 2, freeView = 3 };

/** A time range in seconds on the onset axis (negative before the hit's onset). */
struct TimeRange
{
    double start = 0.0, end = 0.0;

    double span() const noexcept { return end - start; }
    bool isValid() const noexcept { return start < end; }
    bool operator== (const TimeRange& other) const noexcept { return start == other.start && end == other.end; }
};

/** The times a view range depends on, in seconds on the onset axis. */
struct ViewTimes
{
    double shownStart = 0.0;        // t0: start of the shown audio
    double appliedOffset = 0.0;     // tA: the applied start offset
    double sampleEnd = 0.0;         // tE: the processed sample's end
    double draftOffset = 0.0;       // tO: the draft's start offset
    double draftEnd = 0.0;          // tD: the draft's manual END, else tE
    bool manual = false;            // the draft's tail is manual
    double fadeSeconds = 0.0;       // the sample's applied fade
    double draftFadeSeconds = 0.0;  // the draft's fade
    bool draftPending = false;      // the open draft has a pending edit
};

/** The range that shows the whole sample and the draft. */
TimeRange fitRange (const ViewTimes& times) noexcept;

/** The fit range's span as zoom and pan use it: at least 1 ms. */
double usableSpan (const TimeRange& bounds) noexcept;

/** The range a paint shows for the mode and the stored range. */
TimeRange computeViewRange (int view, TimeRange stored, const ViewTimes& times) noexcept;

/** A range and the mode it leaves the view in (FIT when it covers the fit range, else free). */
struct ViewChange
{
    TimeRange range;
    int view = fitView;
};

/** Moves a range of the given span to start at the time, kept inside the fit range. */
ViewChange placeInside (double start, double span, const TimeRange& bounds) noexcept;

/** A pan from an anchor range by a shift in seconds. */
ViewChange pan (const TimeRange& anchor, double shiftSeconds, const TimeRange& bounds) noexcept;

/** A zoom by factor k (below 1 zooms in) keeping the time at the pointer's fraction in place. */
ViewChange zoomAt (int view, const TimeRange& stored, const TimeRange& bounds, double k, double fraction) noexcept;

/** The zoom factor of a vertical wheel delta: 2^(-clamp(g, -0.5, 0.5)), g = 10 d (smooth) or 2.5 d. */
double wheelZoomFactor (double deltaY, bool smooth) noexcept;

/** The zoom factor of a pinch scale. */
double pinchZoomFactor (double scale) noexcept;

/** The x of a time inside a box. */
float timeToX (double seconds, const TimeRange& view, float boxLeft, float boxWidth) noexcept;

/** The time in whole ms under a pointer, the fraction clamped into the area. */
int pointerMilliseconds (float x, float areaLeft, float areaWidth, const TimeRange& view) noexcept;

/** The fade's gain at position p (0..1) through the fade: LINEAR, SMOOTH or EXP. */
float fadeGain (int curve, float p) noexcept;

/** The gain at a time: 1 before the fade start, the curve inside the fade, 0 from the end on. */
float fadeGainAt (double seconds, double fadeStart, double end, int curve) noexcept;

/** The multiples of the step inside the range, at most 64. */
juce::Array<double> ruledTimes (const TimeRange& view, double stepSeconds);

/** The span of the tail mode: the larger of 10 ms, the fade and a pending draft fade. */
double tailViewLength (const ViewTimes& times) noexcept;
} // namespace tanvo::editor::infopanel::waveform
