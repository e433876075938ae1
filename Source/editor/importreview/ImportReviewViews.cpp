/*
 * Draws the import review's waveform panel and matrix preview, and the rotary knobs beside them.
 * The two painters take the model and the view state as const and work out everything per paint,
 * except the waveform's per-column extents, which ImportWaveColumns keeps between calls. For the
 * waveform, hits in time order are matched to pixel columns, the lead overview is reduced to a low
 * and a high per column, and the lines, selection band and ruler go on top. The matrix is drawn
 * through a PreviewFrame, which shows either resting cells or moving chips. Lengths multiplied by
 * s follow the display scale, while overview times are in seconds and ruler values in
 * milliseconds.
 */
#include "editor/importreview/ImportReviewViews.h"

#include <algorithm>
#include <cmath>

namespace tanvo::editor::importreview
{
namespace
{
// Opaque base colours that the painters thin with withAlpha. Literals such as 0x57a83902 are the
// same accent with the alpha written in, so a change of accent has to reach them too.
const juce::Colour accent { 0xffa83902 };
const juce::Colour cream { 0xfff6f1e2 };
const juce::Colour valueText { 0xfff1ead7 };
const juce::Colour conflict { 0xffd86a3a };
const juce::Colour grey { 0xff808080 };

// Eases from 0 to 1 with a flat slope at both ends, so fades start and stop without a visible
// jump. Input outside 0 to 1 is clamped first; 0.25 gives 0.0625 x 2.5 = 0.156 and 0.5 stays 0.5.
float smooth (float u) noexcept
{
    u = juce::jlimit (0.0f, 1.0f, u);
    return u * u * (3.0f - 2.0f * u);
}

juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

// Keeps the text on one line, squeezing it horizontally down to minimumScale before it gets
// shortened. The area is rounded to whole pixels because drawFittedText takes integers.
void drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                 float minimumScale)
{
    g.drawFittedText (text, area.toNearestInt(), justification, 1, minimumScale);
}

/** The range of overview points that a stretch of time covers, cut at the next hit's start. */
void columnExtent (const tanvo::StemOverview& overview, size_t points, double L, double from, double to,
                   double nextHitTime, float& low, float& high)
{
    // Zero both results first, so the early return below leaves a flat line on the centre.
    low = high = 0.0f;
    const auto P = (double) points;
    // Needs at least one point and a positive L. With L = 2 s and 1000 points, the stretch 0.5 to
    // 0.503 s gives first = 250 and last = ceil (251.5) = 252, so points 250 and 251 are read.
    const auto first = juce::jlimit (0, (int) points - 1, (int) std::floor (from / L * P));
    auto last = juce::jmax (first + 1, juce::jmin ((int) std::ceil (to / L * P), (int) points));

    // The point that contains the next hit's start is left out, since its extremes may already
    // include that hit's attack. This cut comes after the minimum of one point and may empty the
    // range: a next hit at 0.5011 s in the example above gives last = 250, and the column stays
    // flat.
    if (nextHitTime >= 0.0)
        last = juce::jmin (last, juce::jlimit (0, (int) points, (int) std::floor (nextHitTime / L * P)));

    if (last <= first || to <= from)
        return;

    // Start from a real point rather than from zero, so a range lying wholly above or below the
    // centre keeps its true extent.
    low = overview.minima[(size_t) first];
    high = overview.maxima[(size_t) first];

    for (auto i = (size_t) first + 1; i < (size_t) last; ++i)
    {
        low = juce::jmin (low, overview.minima[i]);
        high = juce::jmax (high, overview.maxima[i]);
    }
}

/** For each column, its hit (position in time order, -1 none). */
std::vector<int> columnHitPositions (const std::vector<int>& order, const ImportReviewModel& model, int n)
{
    // The hits are in time order and the column ends only grow, so h moves forward through the
    // list once for all columns together.
    std::vector<int> positions ((size_t) n, -1);
    const auto start = model.getViewStart(), span = model.getViewSpan();
    int h = -1;

    for (int c = 0; c < n; ++c)
    {
        // A hit belongs to the column in which it starts. With a view of 1 s from 0 and 100
        // columns, column 10 ends at 0.11 s: a hit at 0.105 s takes it, while one at exactly 0.11
        // s begins with column 11.
        const auto end = start + (c + 1) * span / n;

        // A loop rather than a single step, because the first column must pass the hits that start
        // before the view, and several hits may start within one column, where the last one wins.
        while (h + 1 < (int) order.size() && model.getHit (order[(size_t) h + 1]).timeSeconds < end)
            ++h;

        positions[(size_t) c] = h;
    }

    return positions;
}

// Draws a millisecond scale that counts from the primary hit's start and runs to the next later
// hit, or to the end of the stem. Ticks and labels fade in with the zoom, coarse spacings ahead of
// fine ones.
void paintRuler (juce::Graphics& g, const ImportReviewModel& model, juce::Rectangle<float> wave, float s)
{
    if (! model.hasPrimaryHit())
        return;

    const auto L = model.getLength();
    const auto t0 = model.getHit (model.getPrimaryHit()).timeSeconds;
    auto t1 = L;

    // Finds the earliest start after t0. The small margin passes over the primary hit itself and
    // hits that start together with it, which would give a stretch of no length.
    for (int i = 0; i < model.getHitCount(); ++i)
        if (const auto t = model.getHit (i).timeSeconds; t > t0 + 1.0e-9 && t < t1)
            t1 = t;

    // Only the visible part is drawn, but values still count from t0, so the numbers stay the same
    // while the view moves.
    const auto a0 = juce::jmax (t0, model.getViewStart()), a1 = juce::jmin (t1, model.getViewEnd());

    if (! (a1 > a0))
        return;

    const auto ww = wave.getWidth();
    const auto S = (t1 - t0) * 1000.0, V = model.getViewSpan() * 1000.0;
    const auto m0 = juce::jmax ((a0 - t0) * 1000.0, 0.0), m1 = (a1 - t0) * 1000.0;
    const auto rulerY = wave.getY() + wave.getHeight() - 11.0f * s;
    // S / V * ww is the width of the whole stretch in pixels, visible or not. The ruler is hidden
    // up to 110 x s, half faded in at 150 x s and full from 190 x s.
    const auto E = smooth ((float) ((S / V * ww - 110.0 * s) / (80.0 * s)));
    const auto x = [&] (double seconds) { return importTimeToX (wave, model.getViewStart(), model.getViewEnd(), seconds); };

    if (E <= 0.0f)
        return;

    g.setColour (accent.withAlpha (0.28f * E));
    g.drawLine (x (a0), rulerY, x (a1), rulerY, juce::jmax (0.65f * s, 0.5f));

    struct Spacing { double k; float length; bool labelled; float lo, hi; };
    // The order from coarse to fine matters: the first spacing to reach a value sets its tick's
    // length and strength, and earlier labels keep their place. lo and hi are the pixel distances
    // between ticks over which a spacing fades in.
    const Spacing spacings[] = { { 5000, 4.0f, true, 48, 88 }, { 2000, 4.0f, true, 48, 88 }, { 1000, 4.0f, true, 48, 88 },
                                 { 500, 4.0f, true, 48, 88 },  { 200, 4.0f, true, 48, 88 },  { 100, 4.0f, true, 48, 88 },
                                 { 50, 3.1f, true, 48, 88 },   { 20, 2.4f, false, 22, 48 }, { 10, 1.7f, false, 22, 48 } };
    std::vector<double> drawn;
    std::vector<juce::Rectangle<float>> labels;
    g.setFont (juce::Font (8.0f * s));

    for (const auto& spacing : spacings)
    {
        // With 1000 ms in view over 600 pixels and s = 1, 200 ms ticks are 120 pixels apart and
        // get full strength, 100 ms ticks are 60 apart and get smooth (0.3) = 0.216, and 50 ms
        // ticks at 30 apart are skipped.
        const auto strength = smooth ((float) ((spacing.k / V * ww - spacing.lo * s) / ((spacing.hi - spacing.lo) * s))) * E;

        if (strength <= 0.001f)
            continue;

        // The first multiple of the spacing at or after m0: 250 gives 300 for a spacing of 100.
        // The small subtraction keeps a rounding error just above a multiple from skipping that
        // tick.
        auto value = spacing.k * std::ceil ((m0 - spacing.k * 1.0e-9) / spacing.k);

        // The count bounds the work for each spacing, however many multiples the visible stretch
        // holds.
        for (int count = 0; count < 4096 && value <= m1 + spacing.k * 1.0e-7; ++count, value += spacing.k)
        {
            if (value < -1.0e-6 || value > S + 1.0e-6)
                continue;

            // 200 ms is a multiple of 200, 100, 50, 20 and 10, so without this test its tick would
            // be drawn repeatedly and come out too strong. The tolerance is there because values
            // are built by repeated addition.
            if (std::any_of (drawn.begin(), drawn.end(), [value] (double d) { return std::abs (d - value) <= 1.0e-6; }))
                continue;

            drawn.push_back (value);

            if (value < m0 - 1.0e-6 || value > m1 + 1.0e-6)
                continue;

            const auto tx = x (t0 + value / 1000.0);
            g.setColour (accent.withAlpha (0.62f * strength));
            g.drawLine (tx, rulerY, tx, rulerY + spacing.length * s, juce::jmax (0.72f * s, 0.5f));

            // Labels start at 100 ms, with room for a sum that lands a hair below it. The 50 ms
            // spacing therefore gets a plain tick at 50 but may label 150.
            if (! spacing.labelled || value < 99.999999)
                continue;

            const auto w = juce::jmin (46.0f * s, ww), h = juce::jmin (8.0f * s, wave.getHeight());
            auto box = juce::Rectangle<float> (w, h).withCentre ({ tx, rulerY + 3.0f * s + h / 2.0f });
            // The label is moved back inside the wave near its edges. The inner jmax keeps the
            // upper limit from falling below the lower one, which jlimit does not allow.
            box = box.withX (juce::jlimit (wave.getX(), juce::jmax (wave.getX(), wave.getRight() - w), box.getX()))
                      .withY (juce::jlimit (wave.getY(), juce::jmax (wave.getY(), wave.getBottom() - h), box.getY()));
            const auto widened = box.expanded (2.5f * s, 0.0f);

            // Placed and new boxes are both widened, so neighbouring labels keep a gap of 5 x s.
            // At full size they need 51 x s between centres; a label that does not fit is dropped
            // while its tick stays.
            if (std::any_of (labels.begin(), labels.end(), [&] (const auto& placed) { return placed.intersects (widened); }))
                continue;

            labels.push_back (widened);
            g.setColour (accent.withAlpha (0.72f * strength));
            drawFitted (g, juce::String (juce::roundToInt (value)) + "ms", box, juce::Justification::centred, 0.6f);
        }
    }
}
} // namespace

//============================================================================== waveform columns
std::vector<int> ImportWaveColumns::hitOfEachColumn (const ImportReviewModel& model, int columnCount)
{
    // Turns positions in time order into hit indices. Hits starting at 3, 1 and 2 s have the order
    // 1, 2, 0, so position 0 becomes hit 1.
    const auto order = model.hitsInTimeOrder();
    auto positions = columnHitPositions (order, model, juce::jmax (1, columnCount));

    for (auto& p : positions)
        p = p >= 0 ? order[(size_t) p] : -1;

    return positions;
}

// Recomputes the low and high of each pixel column and returns true, or returns false when the
// column count and both view bounds match the previous call. Those three values are all that is
// compared.
bool ImportWaveColumns::update (const ImportReviewModel& model, int columnCount)
{
    const auto n = juce::jmax (1, columnCount);

    if (n == cachedColumnCount && std::abs (model.getViewStart() - cachedViewStart) <= 1.0e-9
        && std::abs (model.getViewEnd() - cachedViewEnd) <= 1.0e-9)
        return false;

    // Both arrays get n entries before any exit, so callers can index every column even without
    // overview data. The key is stored here as well, so an empty overview is not processed again
    // for the same view.
    columnMinima.assign ((size_t) n, 0.0f);
    columnMaxima.assign ((size_t) n, 0.0f);
    cachedColumnCount = n;
    cachedViewStart = model.getViewStart();
    cachedViewEnd = model.getViewEnd();

    const auto* overview = model.getLeadOverview();
    // The two arrays may differ in length; only points present in both are used.
    const auto points = overview != nullptr ? juce::jmin (overview->minima.size(), overview->maxima.size()) : (size_t) 0;

    if (points == 0)
        return true;

    const auto L = model.getLength();
    const auto order = model.hitsInTimeOrder();
    const auto positions = columnHitPositions (order, model, n);
    const auto start = model.getViewStart(), span = model.getViewSpan();

    for (int c = 0; c < n; ++c)
    {
        auto from = start + c * span / n, to = start + (c + 1) * span / n;
        const auto p = positions[(size_t) c];
        double next = -1.0;

        // When a hit starts inside its column, the part before the start belongs to the previous
        // hit and is left out.
        if (p >= 0)
            from = juce::jmax (from, model.getHit (order[(size_t) p]).timeSeconds);

        // For columns before the first hit p is -1, so the next hit is then the first one.
        // columnHitPositions already puts that start at or after the column's end; next matters
        // mostly in columnExtent, because an overview point can reach past the column.
        if (p + 1 < (int) order.size())
        {
            next = model.getHit (order[(size_t) p + 1]).timeSeconds;
            to = juce::jmin (to, next);
        }

        columnExtent (*overview, points, L, from, to, next, columnMinima[(size_t) c], columnMaxima[(size_t) c]);
    }

    return true;
}

//============================================================================== waveform view
namespace
{
/** The wave, one vertical line per pixel column, in the colour of the hit the column belongs to;
    with normalized velocity layers, an included hit is drawn at its layer's gain over its raw level. */
void paintWaveColumns (juce::Graphics& g, const ImportReviewModel& model, ImportWaveColumns& columns, juce::Rectangle<float> wave,
                       float s)
{
    const auto yc = wave.getY() + wave.getHeight() / 2.0f;
    // A sample of 1 reaches 43% of the height from the centre line, leaving a margin of 7% at the
    // top and bottom.
    const auto a = 0.43f * wave.getHeight();
    const auto n = juce::jmax (1, juce::roundToInt (wave.getWidth()));
    // Must run before the extents are read, and with the same n as hitOfEachColumn, since the loop
    // indexes all three arrays by column.
    columns.update (model, n);
    const auto hitOf = ImportWaveColumns::hitOfEachColumn (model, n);
    const auto& analysis = model.getAnalysis();
    const auto V = model.getColumns();

    for (int c = 0; c < n; ++c)
    {
        const auto high = columns.maxima()[(size_t) c], low = columns.minima()[(size_t) c];
        const auto x = wave.getX() + (float) c + 0.5f;
        const auto h = hitOf[(size_t) c];
        const auto line = [&] (juce::Colour colour, float thickness, float k)
        {
            auto top = yc - a * high * k, bottom = yc - a * low * k;

            // A layer gain can push the line past the wave area, so scaled lines are clamped to
            // it.
            if (k != 1.0f)
            {
                top = juce::jlimit (wave.getY(), wave.getBottom(), top);
                bottom = juce::jlimit (wave.getY(), wave.getBottom(), bottom);
            }

            g.setColour (colour);
            g.drawLine (x, top, x, bottom, thickness);
        };

        if (h < 0)
        {
            line (juce::Colour (0x57a83902), 0.8f * s, 1.0f);
            continue;
        }

        const auto& hit = model.getHit (h);
        const auto selected = model.isHitSelected (h);
        const auto colour = importVelocityColumnColour (hit.velocityColumn, V);

        // Hits that are not included get no gain and fall through to the plain branches. Selection
        // is tested first there, so a selected excluded hit is also drawn in cream.
        if (analysis.normalizeVelocityLayers && hit.included)
        {
            const auto gain = model.getColumnGainDb (hit.velocityColumn);
            // Converts decibels to a factor: -6 dB gives about 0.5 and +6 dB about 2. From -100 dB
            // down the layer counts as silent and collapses to the centre line.
            const auto k = gain <= -100.0f ? 0.0f : std::pow (10.0f, gain / 20.0f);
            // The raw level goes underneath as a faint line, so the effect of the gain can be seen
            // against it.
            line (juce::Colour (0x21a83902), juce::jmax (0.65f * s, 0.5f), 1.0f);
            line (selected ? cream : colour.withAlpha ((juce::uint8) 0xf0), selected ? 1.2f * s : juce::jmax (0.95f * s, 0.8f), k);
        }
        else if (selected)
            line (cream, 1.2f * s, 1.0f);
        else if (hit.included)
            line (colour.withAlpha ((juce::uint8) 0xe6), 0.8f * s, 1.0f);
        else if (hit.excludedByUser)
            line (grey.withAlpha (0.26f), 0.8f * s, 1.0f);
        else
            line (grey.withAlpha (0.44f), 0.8f * s, 1.0f);
    }
}

/** The band being dragged across the wave to select hits. */
void paintSelectionBand (juce::Graphics& g, const ImportReviewViewState& view, juce::Rectangle<float> wave, float s)
{
    // The drag may run in either direction and leave the wave, so both ends are clamped and then
    // sorted, which keeps the width from going negative.
    const auto clampX = [&] (float x) { return juce::jlimit (wave.getX(), wave.getRight(), x); };
    const auto x0 = juce::jmin (clampX (view.bandStart.x), clampX (view.bandCurrent.x));
    const auto x1 = juce::jmax (clampX (view.bandStart.x), clampX (view.bandCurrent.x));
    const juce::Rectangle<float> band (x0, wave.getY(), x1 - x0, wave.getHeight());
    g.setColour (juce::Colour (0x1aa83902));
    g.fillRect (band);
    g.setColour (juce::Colour (0xb8a83902));
    g.drawRect (band, juce::jmax (0.8f * s, 0.7f));
}
} // namespace

// Paints from back to front: panel, header, centre line, wave columns, selection band, ruler.
// Without a lead overview only the empty panel is drawn.
void paintImportWaveformView (juce::Graphics& g, const ImportReviewModel& model, const ImportReviewViewState& view,
                              ImportWaveColumns& columns, juce::Rectangle<int> bounds, float s)
{
    const auto b = bounds.toFloat();
    // The half-pixel inset puts the outline's centre on pixel centres and keeps it from being cut
    // off at the bounds.
    const auto panel = juce::Rectangle<float> (b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f);
    g.setColour (juce::Colour (0xb8000000));
    g.fillRoundedRectangle (panel, 3.0f * s);
    g.setColour (juce::Colour (0x94a83902));
    g.drawRoundedRectangle (panel, 3.0f * s, 0.8f * s);

    const auto* overview = model.getLeadOverview();

    if (overview == nullptr)
        return;

    g.setColour (juce::Colour (0xf5a83902));
    g.setFont (bold (11.0f * s));
    const auto headerText = juce::String ("LEAD  ") + (overview->channels >= 2 ? "STEREO  " : "MONO  ") + overview->name + "  "
                            + juce::String::charToString ((juce::juce_wchar) 0x2605);
    // The header takes at most 40% of the panel's height: with s = 1 it is 14 pixels high in a
    // panel of 100, but 7 in one of 20.
    drawFitted (g, headerText,
                { b.getX() + 4.0f * s, b.getY() + 0.5f * s, juce::jmax (b.getWidth() - 8.0f * s, 0.0f),
                  juce::jmax (juce::jmin (0.4f * b.getHeight(), 15.0f * s) - s, 0.0f) },
                juce::Justification::centredLeft, 0.68f);

    const auto wave = importWaveArea (bounds, s);
    const auto yc = wave.getY() + wave.getHeight() / 2.0f;

    if (wave.getWidth() > 0.0f)
    {
        g.setColour (juce::Colour (0x29a83902));
        g.fillRect (wave.getX(), (float) juce::roundToInt (yc), wave.getWidth(), 1.0f);
    }

    const auto points = juce::jmin (overview->minima.size(), overview->maxima.size());

    if (points > 0)
        paintWaveColumns (g, model, columns, wave, s);

    if (view.bandActive)
        paintSelectionBand (g, view, wave, s);

    paintRuler (g, model, wave, s);
}

//============================================================================== matrix preview
bool importCellLabelsFit (const ImportReviewModel& model, juce::Rectangle<float> grid, float s)
{
    // Gives one answer for the whole grid, based on the widest label, so single-hit cells are
    // either all labelled at rest or all left to the hover boxes.
    const auto V = model.getColumns(), R = model.getRows();

    if (V <= 0 || R <= 0)
        return false;

    const auto font = bold (11.0f * s);
    float widest = 0.0f;

    for (int i = 0; i < model.getHitCount(); ++i)
        if (const auto& h = model.getHit (i); h.included && h.velocityColumn >= 0 && h.velocityColumn < V)
            widest = juce::jmax (widest, font.getStringWidthFloat (model.formatNormalizedPeak (i, h.velocityColumn)));

    const auto cw = grid.getWidth() / (float) V, ch = grid.getHeight() / (float) R;
    // These sizes follow cellRect and valueArea and have to change with them. With s = 1 and a
    // cell 50 wide, 48 remain inside the gap and 44 inside the padding, so the widest label may
    // take 42.
    const auto iw = juce::roundToInt (juce::jmax (cw - 2.0f * s, 0.0f)), ih = juce::roundToInt (juce::jmax (ch - 2.0f * s, 0.0f));
    const auto pad = juce::jmax (1, juce::roundToInt (2.0f * s));
    return juce::jmax (0, iw - 2 * pad) >= (int) std::ceil (2.0f * s + widest)
           && juce::jmax (0, ih - 2) >= (int) std::ceil (font.getHeight());
}

namespace
{
/** One paint of the matrix preview: the grid's cells and the steps they are drawn in. */
struct PreviewFrame
{
    juce::Graphics& g;
    const ImportReviewModel& model;
    const ImportReviewViewState& view;
    const juce::Rectangle<float> grid;
    const float s;
    const int V, R;
    // Members are initialised in declaration order, so cw, ch, pad and font must stay below the
    // grid, s, V and R they are computed from. V and R must be above zero, which
    // paintImportMatrixPreview checks before it builds a frame.
    const float cw = grid.getWidth() / (float) V, ch = grid.getHeight() / (float) R;
    const float pad = (float) juce::jmax (1, juce::roundToInt (2.0f * s));
    const juce::Font font = bold (11.0f * s);

    // Takes fractions so that a chip can be drawn between cells: column 1.5 lies halfway from
    // column 1 to 2. The inset of s on each side leaves a gap of 2 x s between neighbours.
    juce::Rectangle<float> cellRect (float column, float row) const
    {
        return juce::Rectangle<float> (column * cw + grid.getX() + s, row * ch + grid.getY() + s, juce::jmax (cw - 2.0f * s, 0.0f),
                                       juce::jmax (ch - 2.0f * s, 0.0f));
    }

    juce::Rectangle<float> valueArea (juce::Rectangle<float> r) const { return r.reduced (pad, 1.0f); }

    /** V1, V2... above the columns and the round-robin numbers left of the rows. */
    void paintAxisLabels() const
    {
        // No font is set here; the labels use the bold one that paintImportMatrixPreview selected
        // for its title.
        for (int i = 0; i < V; ++i)
        {
            g.setColour (importVelocityColumnColour (i, V).withAlpha (0.9f));
            drawFitted (g, "V" + juce::String (i + 1), { (float) i * cw + grid.getX(), grid.getY() - 17.0f * s, cw, 16.0f * s },
                        juce::Justification::centred, 0.94f);
        }

        g.setColour (juce::Colour (0xada83902));

        for (int i = 0; i < R; ++i)
            drawFitted (g, juce::String (i + 1), { grid.getX() - 14.0f * s, (float) i * ch + grid.getY(), 12.0f * s, ch },
                        juce::Justification::centredRight, 0.92f);
    }

    /** Which included hits each cell holds: the first of them, how many, and whether one is selected. */
    struct Occupancy
    {
        std::vector<int> occupant, count;
        std::vector<bool> selected;
    };

    Occupancy findOccupancy() const
    {
        Occupancy o { std::vector<int> ((size_t) (V * R), -1), std::vector<int> ((size_t) (V * R), 0),
                      std::vector<bool> ((size_t) (V * R), false) };

        for (int i = 0; i < model.getHitCount(); ++i)
        {
            const auto& h = model.getHit (i);

            // Hits without a cell inside the layout are skipped, as their index below would be
            // wrong or out of range.
            if (! h.included || h.velocityColumn < 0 || h.velocityColumn >= V || h.roundRobinRow < 0 || h.roundRobinRow >= R)
                continue;

            // Cells are stored row by row: with 4 columns, column 2 of row 1 is entry 6.
            const auto index = (size_t) (h.velocityColumn + h.roundRobinRow * V);
            o.occupant[index] = o.count[index] == 0 ? i : o.occupant[index];
            ++o.count[index];
            o.selected[index] = o.selected[index] || model.isHitSelected (i);
        }

        return o;
    }

    /** The cells at rest: filled, outlined (conflicts and selection stand out) and labelled where the labels fit. */
    void paintStillCells (const Occupancy& o, bool fit) const
    {
        for (int row = 0; row < R; ++row)
            for (int column = 0; column < V; ++column)
            {
                const auto index = (size_t) (column + row * V);
                const auto r = cellRect ((float) column, (float) row);
                const auto colour = importVelocityColumnColour (column, V);
                const auto empty = o.count[index] == 0;
                g.setColour (colour.withAlpha (empty ? 0.025f : 0.2f));
                g.fillRect (r);
                // A conflict outranks the selection in colour, but a selected cell still shows by
                // its thicker outline.
                const auto outline = o.count[index] >= 2 ? conflict : (o.selected[index] ? cream : colour);
                g.setColour (outline.withAlpha (empty ? 0.22f : 0.92f));
                g.drawRect (r, o.selected[index] ? 1.4f * s : 0.6f * s);

                // A cell with several hits gets no label, as a single level could not speak for
                // all of them.
                if (fit && o.count[index] == 1)
                {
                    g.setColour (juce::Colour (0xebf1ead7));
                    g.setFont (font);
                    drawFitted (g, model.formatNormalizedPeak (o.occupant[index], column), valueArea (r), juce::Justification::centred, 1.0f);
                }
            }
    }

    /** Where the labels do not fit, a hovered cell grows into a box big enough for its label. */
    void paintGrownLabels (const Occupancy& o) const
    {
        // Runs after all resting cells are painted, so that no neighbour covers a grown box.
        for (int row = 0; row < R; ++row)
            for (int column = 0; column < V; ++column)
            {
                const auto index = (size_t) (column + row * V);
                // The highlight array has a fixed row length of 12, whatever V is: column 2 of row
                // 1 is entry 14 here, but entry 6 in the occupancy of a layout with 4 columns.
                const auto m = view.cellHighlight[(size_t) (column + row * 12)];

                if (o.count[index] != 1 || m <= 0.001f)
                    continue;

                const auto r = cellRect ((float) column, (float) row);
                const auto text = model.formatNormalizedPeak (o.occupant[index], column);
                const auto tw = font.getStringWidthFloat (text);
                // The full size is 1.65 times the cell or enough for the text, whichever is
                // larger, but never more than the grid. With s = 1, a cell 20 wide and a text of
                // 30 aim for 38, and at m = 0.5 the box is 29 wide.
                const auto targetW = juce::jmin (juce::jmax (8.0f * s + tw, 1.65f * r.getWidth()), grid.getWidth());
                const auto targetH = juce::jmin (juce::jmax (6.0f * s + font.getHeight(), 1.65f * r.getHeight()), grid.getHeight());
                auto big = juce::Rectangle<float> (r.getWidth() + (targetW - r.getWidth()) * m,
                                                   r.getHeight() + (targetH - r.getHeight()) * m)
                               .withCentre (r.getCentre());
                big = big.withX (juce::jlimit (grid.getX(), juce::jmax (grid.getX(), grid.getRight() - big.getWidth()), big.getX()))
                          .withY (juce::jlimit (grid.getY(), juce::jmax (grid.getY(), grid.getBottom() - big.getHeight()), big.getY()));
                g.setColour (juce::Colours::black.withAlpha (0.92f * m));
                g.fillRoundedRectangle (big, 2.0f * s);
                g.setColour (importVelocityColumnColour (column, V).withAlpha (0.98f * m));
                g.drawRoundedRectangle (big, 2.0f * s, 1.2f * s);

                if (m > 0.3f)
                {
                    // The text waits until the box has grown a little, then fades in: nothing at m
                    // = 0.3, half strength at 0.65, full at 1.
                    g.setColour (valueText.withAlpha (0.92f * juce::jlimit (0.0f, 1.0f, (m - 0.3f) / 0.7f)));
                    g.setFont (font);
                    drawFitted (g, text, valueArea (big), juce::Justification::centred, 1.0f);
                }
            }
    }

    /** While hits are dragged or settle: faint cells, the hits as chips (selected ones on top) and the drop target. */
    void paintMovingChips() const
    {
        // Confines the chips to the grid. The saved state ends with this method, so the selection
        // box painted afterwards is not clipped.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (grid.getSmallestIntegerContainer());
        g.setColour (juce::Colour (0xf5000000));
        g.fillRect (grid);

        for (int row = 0; row < R; ++row)
            for (int column = 0; column < V; ++column)
            {
                const auto colour = importVelocityColumnColour (column, V);
                const auto r = cellRect ((float) column, (float) row);
                g.setColour (colour.withAlpha ((juce::uint8) 0x06));
                g.fillRect (r);
                g.setColour (colour.withAlpha ((juce::uint8) 0x38));
                g.drawRect (r, 0.6f * s);
            }

        // Dims the chip outlines only during a drag; chips that are still settling afterwards keep
        // full strength.
        const auto refused = view.dragActive && ! view.proposalValid;

        for (const auto selectedPass : { false, true })
            for (int i = 0; i < model.getHitCount() && i < (int) view.chipPositions.size(); ++i)
            {
                if (! model.isIncluded (i) || model.isHitSelected (i) != selectedPass)
                    continue;

                const auto position = view.chipPositions[(size_t) i];
                const auto r = cellRect (position.x, position.y);
                // The nearest column decides both the colour and the gain in the label, so these
                // switch halfway between two columns: at 1.6 the chip already looks like one in
                // column 2.
                const auto column = juce::jlimit (0, V - 1, juce::roundToInt (position.x));
                const auto colour = importVelocityColumnColour (column, V);

                if (selectedPass)
                {
                    g.setColour (juce::Colour (0x9e000000));
                    g.fillRoundedRectangle (r.expanded (1.5f * s), 2.0f * s);
                }

                g.setColour (colour.withAlpha (selectedPass ? 0.34f : 0.22f));
                g.fillRoundedRectangle (r, 1.5f * s);
                g.setColour ((selectedPass ? cream : colour).withAlpha (refused ? 0.52f : 0.98f));
                g.drawRoundedRectangle (r, 1.5f * s, selectedPass ? 1.5f * s : 0.8f * s);
                g.setColour (juce::Colour (0xebf1ead7));
                g.setFont (font);
                drawFitted (g, model.formatNormalizedPeak (i, column), valueArea (r), juce::Justification::centred, 1.0f);
            }

        if (view.dragActive && view.dropCell.isValid())
        {
            const juce::Rectangle<float> target ((float) view.dropCell.column * cw + grid.getX() + 2.0f * s,
                                                 (float) view.dropCell.row * ch + grid.getY() + 2.0f * s,
                                                 juce::jmax (cw - 4.0f * s, 0.0f), juce::jmax (ch - 4.0f * s, 0.0f));
            g.setColour (juce::Colour (view.proposalValid ? 0xf0f6f1e2 : 0xf0d86a3a));
            g.drawRoundedRectangle (target, 2.0f * s, 1.5f * s);
        }
    }

    void paintSelectionBox() const
    {
        if (! view.boxActive)
            return;

        // The box may be dragged in any direction, so its corners are sorted. Both end cells
        // count, hence the + 1: from column 3 back to column 1 it is three columns wide.
        const auto c0 = juce::jmin (view.boxStartCell.column, view.boxCurrentCell.column);
        const auto c1 = juce::jmax (view.boxStartCell.column, view.boxCurrentCell.column);
        const auto r0 = juce::jmin (view.boxStartCell.row, view.boxCurrentCell.row);
        const auto r1 = juce::jmax (view.boxStartCell.row, view.boxCurrentCell.row);
        const juce::Rectangle<float> box ((float) c0 * cw + grid.getX() + s, (float) r0 * ch + grid.getY() + s,
                                          juce::jmax (0.0f, (float) (c1 - c0 + 1) * cw - 2.0f * s),
                                          juce::jmax (0.0f, (float) (r1 - r0 + 1) * ch - 2.0f * s));
        g.setColour (juce::Colour (0x1aa83902));
        g.fillRect (box);
        g.setColour (juce::Colour (0xc7f6f1e2));
        g.drawRect (box, juce::jmax (s, 0.8f));
    }
};
} // namespace

void paintImportMatrixPreview (juce::Graphics& g, const ImportReviewModel& model, const ImportReviewViewState& view,
                               juce::Rectangle<int> bounds, float s)
{
    const auto b = bounds.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.34f));
    g.fillRoundedRectangle (b, 4.0f * s);
    g.setColour (accent.withAlpha (0.34f));
    g.drawRoundedRectangle (b, 4.0f * s, juce::jmax (0.7f * s, 0.6f));

    const auto r8 = (float) juce::roundToInt (8.0f * s);
    g.setFont (bold (11.0f * s));
    g.setColour (accent.withAlpha (0.94f));
    drawFitted (g, "DETECTED MATRIX PREVIEW", { b.getX() + r8, b.getY(), b.getWidth() - 2.0f * r8, juce::jmin (b.getHeight(), (float) juce::roundToInt (17.0f * s)) },
                juce::Justification::centredLeft, 0.92f);

    const auto V = model.getColumns(), R = model.getRows();

    // PreviewFrame divides by both numbers, so an empty layout stops after the frame and title.
    if (V <= 0 || R <= 0)
        return;

    const PreviewFrame frame { g, model, view, importMatrixGrid (bounds, s), s, V, R };
    frame.paintAxisLabels();

    // chipsAnimating keeps the chips on screen after the drag has ended, until they have settled;
    // only then do the resting cells return.
    if (! (view.dragActive || view.chipsAnimating))
    {
        const auto fit = importCellLabelsFit (model, frame.grid, s);
        const auto occupancy = frame.findOccupancy();
        frame.paintStillCells (occupancy, fit);

        if (! fit)
            frame.paintGrownLabels (occupancy);
    }
    else
    {
        frame.paintMovingChips();
    }

    frame.paintSelectionBox();
}

//============================================================================== knobs
void ImportAnalysisKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                                      float startAngle, float endAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> box ((float) x + 2.0f, (float) y + 2.0f, (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 4, 0));
    const auto radius = juce::jmin (box.getWidth(), box.getHeight()) / 2.0f;
    const auto centre = box.getCentre();
    const auto k = slider.isEnabled() ? 1.0f : 0.32f;
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // position runs from 0 to 1 between the two end angles, so 0.5 points midway between them.
    const auto valueAngle = startAngle + position * (endAngle - startAngle);

    g.setColour (juce::Colours::black.withAlpha (0.78f * k));
    g.fillEllipse (box);

    const auto arc = [&] (float to, float thickness, juce::Colour colour)
    {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, 0.88f * radius, 0.88f * radius, 0.0f, startAngle, to, true);
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // The faint track covers the whole range and goes first, so that the value's arc lies on top
    // of it.
    arc (endAngle, 2.2f, fill.withAlpha (0.2f * k));
    arc (valueAngle, 2.6f, fill.withAlpha (0.96f * k));

    // JUCE measures these angles clockwise from the top, and y grows downwards, hence sine for x
    // and minus cosine for y: angle 0 points up and a quarter turn points right.
    const auto direction = juce::Point<float> (std::sin (valueAngle), -std::cos (valueAngle));
    g.setColour (juce::Colours::black.withAlpha (0.76f * k));
    g.drawLine ({ centre + direction * (0.18f * radius), centre + direction * (0.72f * radius) }, 1.8f);

    // The unit depends on the slider's name, so the amount knob must keep exactly this name to
    // show a percentage; any other slider shows dB.
    const auto unit = slider.getName() == "importNormalizeAmount" ? juce::String ("%") : juce::String (" dB");
    g.setColour (juce::Colour (0xa8f6f1e2));
    g.setFont (bold (juce::jmax ((float) height * 0.18f, 8.0f)));
    g.drawFittedText (juce::String (slider.getValue(), 1) + unit,
                      { x + 4, y + 4, juce::jmax (width - 8, 0), juce::jmax (height - 8, 0) }, juce::Justification::centred, 1, 0.64f);
}
} // namespace tanvo::editor::importreview
