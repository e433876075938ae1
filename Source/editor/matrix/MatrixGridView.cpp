/*
 * Paints the matrix grid from a snapshot and keeps the costly results between paints. A paint
 * first advances the Dynamics preview, then draws the cells, directly or through a kept picture,
 * and last lays the overlays on top. The order matters: the cell step records which take badges
 * the picture already holds, and the overlays draw the remaining ones. Waveform rings, badge
 * layouts and slot layers each have a cache of their own, checked against the values they were
 * made from. Whatever a cell newly draws from must therefore also enter the comparison that guards
 * its cache.
 */
#include "editor/matrix/MatrixGridView.h"
#include "editor/frame/PollTimerDuties.h"
#include "editor/matrix/SlotStripModel.h"
#include "session/DynamicsRecords.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tanvo::editor::matrix
{
namespace
{
const juce::Colour markerColour (0xffff4949);
const juce::Colour clipTextColour (0xffff4f4f);
const juce::Colour selectionColour (0xfff6f1e2);
const juce::Colour corridorColour (0xffe8bb70);

// The symbol comes as a code point, so the string literals of the callers stay plain ASCII.
juce::String markerText (juce::juce_wchar symbol, const char* words)
{
    return juce::String::charToString (symbol) + words;
}

/** The retake corridor the grid shows: that of a live recording under review while it runs on. */
std::optional<std::pair<int, int>> shownRetakeCorridor (const MatrixGridSnapshot& s)
{
    // Asking for at least one row also protects paintRetakeCorridor, which divides by the row
    // count.
    if (! (s.reviewing && s.liveSource && ! s.reviewStopped && s.rows > 0))
        return std::nullopt;

    // The check has to come before the index is formed: with 4 rows, column 1 and row 5 would give
    // 9, which is the index of column 2, row 1. A selection outside the matrix passes -1 instead,
    // which retakeCorridor treats as no selection.
    const auto inMatrix = s.selectedColumn >= 0 && s.selectedRow >= 0 && s.selectedColumn < s.columns && s.selectedRow < s.rows;
    return grid::retakeCorridor (s.retakeStart, s.retakeEnd, s.fromHere, inMatrix ? s.selectedColumn * s.rows + s.selectedRow : -1,
                                 s.columns * s.rows);
}

/** A take's "#n" badge in the top of its cell. */
void paintTakeBadge (juce::Graphics& g, TakeBadgeTexts& texts, juce::Rectangle<float> cell, int takeNumber, bool touchedByDropout)
{
    // Whole design units, 3 in from the cell's edges and at most 15 high: a 40 x 40 cell gets a 34
    // x 15 badge. The size is part of the key under which TakeBadgeTexts keeps the layout.
    auto badge = cell.toNearestInt().reduced (3);
    badge = badge.withHeight (juce::jmin (15, badge.getHeight()));
    // A take a dropout touched stands out in red, as the status line names it.
    g.setColour (touchedByDropout ? markerColour.darker (0.35f) : juce::Colours::black.withAlpha ((juce::uint8) 178));
    g.fillRect (badge);
    g.setColour (juce::Colours::white);
    texts.draw (g, juce::Font (11.0f), takeNumber, badge);
}

/** The take badges a still grid's picture can hold: those of every take but the ones an overlay
    drawn beneath the badges reaches (the selection with its shadow, the retake corridor), which
    stay overlays. A badge's number, or 0 where the picture holds none. */
std::array<int, tanvo::cellCount> findBadgesForPicture (const MatrixGridSnapshot& s)
{
    // Zero means "not in the picture", and paintTakeNumbers relies on it to decide which badges it
    // still has to draw.
    std::array<int, tanvo::cellCount> numbers {};

    if (! (s.reviewing && s.takes != nullptr))
        return numbers;

    const auto corridor = shownRetakeCorridor (s);

    for (int row = 0; row < s.rows; ++row)
        for (int column = 0; column < s.columns; ++column)
        {
            // The selected cell and its direct neighbours, since the selection's shadow reaches
            // past its own cell. With a selection of -1, -1 the cell 0, 0 counts as near as well;
            // its badge is then simply drawn as an overlay.
            const auto near = std::abs (column - s.selectedColumn) <= 1 && std::abs (row - s.selectedRow) <= 1;
            // Two numberings meet here: j counts in recording order and depends on the current row
            // count, while the arrays are addressed through tanvo::cellIndex, which is given no
            // matrix size. The corridor's limits are in the first one.
            const auto j = column * s.rows + row;
            const auto inCorridor = corridor.has_value() && j >= corridor->first && j < corridor->second;
            const auto& info = s.takes->cells[(size_t) tanvo::cellIndex (column, row)];

            if (info.hasSample && ! near && ! inCorridor)
                numbers[(size_t) tanvo::cellIndex (column, row)] = info.takeNumber;
        }

    return numbers;
}

/** Draws one line centred horizontally in the cell at the given top, squeezed to the cell's width. */
void drawCentredLine (juce::Graphics& g, const juce::String& text, juce::Font font, juce::Rectangle<float> cell, float top)
{
    // Leaves 3 units free on both sides. Text 50 wide in a cell 40 wide has room for 34 and is
    // squeezed to 0.68 of its width. The font is a copy, so the squeeze does not reach the caller.
    const auto room = juce::jmax (1.0f, cell.getWidth() - 6.0f);
    const auto width = font.getStringWidthFloat (text);

    if (width > room)
        font.setHorizontalScale (room / width);

    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (cell.getX(), top, cell.getWidth(), font.getHeight()), juce::Justification::centred, false);
}

/** The overview reduced to the ring's points: the lowest and highest value of each point's span. */
struct RingBins
{
    // The two always have the same length, and after a successful findRingBins they hold at least
    // 36 entries.
    std::vector<float> low, high;
};

/** A cell's waveform ring, its shape and its stroked outline, with everything the shape depends on. */
struct RingShape
{
    juce::Rectangle<float> cell;
    int columns = 0, rows = 0;
    // Part of the comparison because the outline is stroked with this scale as its accuracy.
    float pixelScale = 0.0f;
    std::vector<float> low, high;
    juce::Path fill, outline;
};

/** False when the cell shows no ring (too small, or silent). */
bool findRingBins (juce::Rectangle<float> cell, const CellWaveformOverview& overview, int columns, int rows, RingBins& bins)
{
    const auto area = cell.reduced (1.0f);
    const auto d = juce::jmin (area.getWidth(), area.getHeight());

    // The border unit on both sides is already taken off, so a cell needs 18 units on its shorter
    // side to show a ring.
    if (d < 16.0f)
        return false;

    auto peak = 0.0f;

    for (size_t i = 0; i < overview.minimum.size(); ++i)
        peak = juce::jmax (peak, std::abs (overview.minimum[i]), std::abs (overview.maximum[i]));

    if (peak <= 0.0001f)
        return false;

    constexpr int points = tanvo::waveformPoints;
    const auto n = grid::glyphPointCount (columns, rows, d);
    bins.low.resize ((size_t) n);
    bins.high.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        // Integer spans that together cover the whole overview without holes. If an overview had
        // 512 points and the ring 36, bin 0 would read points 0 to 13 and bin 1 points 14 to 27.
        // The product is formed in 64 bits so it cannot overflow. When the ring has more points
        // than the overview, the end of at least start + 1 makes neighbouring bins share a point
        // instead of being empty.
        const auto start = (int) ((long long) points * i / n);
        const auto end = juce::jmin (points, juce::jmax (start + 1, (int) ((long long) points * (i + 1) / n)));
        // Starting from zero means low is never above 0 and high never below it, so the band drawn
        // between them always includes the ring's rest radius.
        auto lo = 0.0f, hi = 0.0f;

        for (int k = start; k < end; ++k)
        {
            lo = juce::jmin (lo, overview.minimum[(size_t) k]);
            hi = juce::jmax (hi, overview.maximum[(size_t) k]);
        }

        bins.low[(size_t) i] = lo;
        bins.high[(size_t) i] = hi;
    }

    return true;
}

// Makes a closed band: once round along the high values, then back along the low ones. The bins
// must not be empty, as the first point is read unconditionally and the indexes are taken modulo
// their count; a true result from findRingBins ensures that.
void buildRingShape (RingShape& shape, juce::Rectangle<float> cell, const RingBins& bins, int columns, int rows, float pixelScale)
{
    const auto area = cell.reduced (1.0f);
    const auto d = juce::jmin (area.getWidth(), area.getHeight());
    const auto n = (int) bins.low.size();
    const auto& low = bins.low;
    const auto& high = bins.high;

    const auto centre = area.getCentre();
    const auto pointAt = [&] (int i, float value)
    {
        // The quarter turn taken off puts point 0 at the top, and as y grows downwards the points
        // run clockwise.
        const auto angle = juce::MathConstants<float>::twoPi * (float) i / (float) n - juce::MathConstants<float>::halfPi;
        const auto sign = value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
        // Silence lies at 0.33 d; a value of 1 reaches 0.5 d, the edge of the area, and -1 reaches
        // 0.16 d. The exponent lifts quiet parts: 0.1 becomes about 0.28 and moves the line by
        // 0.048 d instead of 0.017 d. Limiting the value to 1 keeps a level above full scale
        // inside the cell.
        const auto radius = juce::jmax (1.0f, 0.33f * d + 0.17f * d * sign * std::pow (juce::jmin (std::abs (value), 1.0f), 0.55f));
        return juce::Point<float> (centre.x + std::cos (angle) * radius, centre.y + std::sin (angle) * radius);
    };

    juce::Path ring;
    ring.startNewSubPath (pointAt (0, high[0]));

    // Runs up to n inclusive, where the modulo gives the first value again, so the outer pass
    // closes its full turn before the inner pass starts from the same angle.
    for (int i = 1; i <= n; ++i)
        ring.lineTo (pointAt (i, high[(size_t) (i % n)]));

    for (int i = n; i >= 0; --i)
        ring.lineTo (pointAt (i, low[(size_t) (i % n)]));

    ring.closeSubPath();

    // What Graphics::strokePath makes on each call, made once: the same stroker with the context's
    // pixel scale as its accuracy, so that filling it sets the same pixels.
    juce::Path outline;
    // The width follows the cell: 0.8 at a d of 100, with the limits reached at about 56 and 156.
    juce::PathStrokeType (juce::jlimit (0.45f, 1.25f, 0.008f * d), juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, ring, {}, pixelScale);

    // Everything paintRing compares has to be stored here, or the shape would be rebuilt on every
    // paint or kept when it is out of date. The ring is moved out last, after the outline has been
    // made from it.
    shape.cell = cell;
    shape.columns = columns;
    shape.rows = rows;
    shape.pixelScale = pixelScale;
    shape.low = low;
    shape.high = high;
    shape.fill = std::move (ring);
    shape.outline = std::move (outline);
}

// Colour and opacity are applied here and are no part of the shape, so a slot switch can fade a
// ring without rebuilding it.
void fillRingShape (juce::Graphics& g, const RingShape& shape, juce::Colour tone, float opacity)
{
    const auto alpha = opacity * 0.42f;
    g.setColour (tone.interpolatedWith (juce::Colours::white, 0.3f).withAlpha (alpha));
    g.fillPath (shape.fill);
    g.setColour (tone.interpolatedWith (juce::Colours::white, 0.5f).withAlpha (alpha));
    g.fillPath (shape.outline);
}
} // namespace

//============================================================================== kept between paints
struct MatrixGridView::KeptPictures
{
    /** The ring of each cell for the selected slot's layer (0) and the layer switched from (1). */
    std::array<std::array<RingShape, tanvo::cellCount>, 2> rings;
    // Working space of paintRing, refilled for every ring it measures; as a member it lets the
    // vectors keep their memory between cells.
    RingBins bins;
    // The matrix size and scale the kept rings were last asked for, used by forgetRingsUnlike.
    int columns = 0, rows = 0;
    float pixelScale = 0.0f;

    /** Draws the cell's ring, rebuilding its shape only when what it is made of has changed. The
        bins are compared rather than the layer's address, so a trimmed or replaced take shows
        whatever the layer's history. */
    void paintRing (juce::Graphics& g, int layer, int index, juce::Rectangle<float> cell, const CellWaveformOverview& overview,
                    juce::Colour tone, float opacity, int matrixColumns, int matrixRows)
    {
        if (! overview.present || opacity <= 0.001f)
            return;

        // The bins are worked out on every call, also when the shape is still good, because they
        // are what tells whether it is. What a match saves is building and stroking the path.
        if (! findRingBins (cell, overview, matrixColumns, matrixRows, bins))
            return;

        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        auto& shape = rings[(size_t) layer][(size_t) index];

        if (shape.cell != cell || shape.columns != matrixColumns || shape.rows != matrixRows || shape.pixelScale != scale
            || shape.low != bins.low || shape.high != bins.high)
            buildRingShape (shape, cell, bins, matrixColumns, matrixRows, scale);

        fillRingShape (g, shape, tone, opacity);
    }

    /** Everything the cells of a still grid are drawn from (see paintCellsThroughPicture). */
    struct PictureKey
    {
        // The selection, the corridor, the markers and the clock are absent since the overlays
        // draw them. A moved selection can still change the key during a review, through the
        // badges that leave or enter the picture. A member added here must also be set in
        // makePictureKey and compared below.
        juce::Rectangle<int> grid;
        float scale = 0.0f;
        int columns = 0, rows = 0, selectedSlot = 0, fromSlot = 0;
        bool selectedReady = false, fromReady = false, hasSelected = false;
        float selectedGainDb = 0.0f, fromGainDb = 0.0f;
        std::array<bool, tanvo::cellCount> overlap {};
        std::array<int, tanvo::cellCount> badges {};
        std::array<bool, tanvo::cellCount> badgeDropouts {};

        bool operator== (const PictureKey& o) const noexcept
        {
            return grid == o.grid && scale == o.scale && columns == o.columns && rows == o.rows && selectedSlot == o.selectedSlot
                   && fromSlot == o.fromSlot && selectedReady == o.selectedReady && fromReady == o.fromReady
                   && hasSelected == o.hasSelected && selectedGainDb == o.selectedGainDb && fromGainDb == o.fromGainDb
                   && overlap == o.overlap && badges == o.badges && badgeDropouts == o.badgeDropouts;
        }
    };

    static PictureKey makePictureKey (juce::Rectangle<int> grid, const MatrixGridSnapshot& s, float scale)
    {
        PictureKey key;
        key.grid = grid;
        key.scale = scale;
        key.columns = s.columns;
        key.rows = s.rows;
        key.selectedSlot = s.selectedSlot;
        key.fromSlot = s.fromSlot;
        key.selectedReady = s.selectedReady;
        key.fromReady = s.fromReady;
        // Records just whether there is a layer; what it holds is compared cell by cell in
        // pictureShows.
        key.hasSelected = s.selected != nullptr;
        key.selectedGainDb = s.selectedGainDb;
        key.fromGainDb = s.fromGainDb;

        // The same condition under which paintLevels lets an overlap turn a level red. In any
        // other state the flags stay false, so changes to them do not cost a new picture.
        if (s.dynamics != nullptr && s.dynamics->valid && ! s.dynamics->recording)
            for (size_t i = 0; i < key.overlap.size(); ++i)
                key.overlap[i] = s.dynamics->cellOverlap[i];

        key.badges = findBadgesForPicture (s);

        // A badge number above 0 comes out of s.takes, so testing it first keeps a null takes
        // pointer from being followed.
        for (size_t i = 0; i < key.badges.size(); ++i)
            key.badgeDropouts[i] = key.badges[i] > 0 && s.takes->cells[i].touchedByDropout;

        return key;
    }

    /** True when the picture shows these cells: compared by value, as the layer is rewritten in place. */
    bool pictureShows (const PictureKey& key, const MatrixSlotLayer* selected) const
    {
        // The key comes first because it is cheap and because the comparison below depends on it:
        // an equal hasSelected means that pictureLayer was filled when the picture was made.
        if (! pictureValid || ! (key == pictureKey))
            return false;

        // With an equal key the picture was made without a layer too, so there is nothing left to
        // compare.
        if (selected == nullptr)
            return true;

        for (size_t i = 0; i < selected->cells.size(); ++i)
        {
            const auto& a = selected->cells[i];
            const auto& b = pictureLayer.cells[i];
            const auto& wa = selected->waveforms.cells[i];
            const auto& wb = pictureLayer.waveforms.cells[i];

            // placeholder
            if (a.hasSample != b.hasSample || a.peak != b.peak || a.punchRecorded != b.punchRecorded || wa.present != wb.present
                || wa.minimum != wb.minimum || wa.maximum != wb.maximum)
                return false;
        }

        return true;
    }

    // To be called once the picture has been drawn, as from then on pictureShows vouches for it.
    // Without a layer the previous copy stays behind, but the key's hasSelected keeps it from
    // being compared with a later layer.
    void rememberPicture (const PictureKey& key, const MatrixSlotLayer* selected)
    {
        pictureKey = key;
        pictureValid = true;

        if (selected != nullptr)
        {
            pictureLayer.cells = selected->cells;
            pictureLayer.waveforms = selected->waveforms;
        }
    }

    juce::Image picture;
    PictureKey pictureKey;
    /** The badges the picture drawn by the paint under way holds; the overlays draw the others. */
    std::array<int, tanvo::cellCount> badgesInPicture {};
    // A copy of the cells and waveforms the picture was drawn from, not a pointer to them.
    MatrixSlotLayer pictureLayer;
    bool pictureValid = false;

    /** Rings of another matrix size or scale will not be asked for again. */
    void forgetRingsUnlike (int matrixColumns, int matrixRows, float scale)
    {
        if (matrixColumns == columns && matrixRows == rows && scale == pixelScale)
            return;

        // This gives memory back rather than keeping the drawing right, since paintRing compares
        // size and scale for itself.
        for (auto& layer : rings)
            layer.fill ({});

        columns = matrixColumns;
        rows = matrixRows;
        pixelScale = scale;
    }
};

// Lays a badge's text out once per number and badge size, at the origin, and then moves it into
// place. Cells of equal badge size can so share an entry wherever they lie.
void TakeBadgeTexts::draw (juce::Graphics& g, const juce::Font& font, int takeNumber, juce::Rectangle<int> badge)
{
    if (! g.clipRegionIntersects (badge))
        return;

    // Numbers past any matrix (many retakes) or the sizes of many window sizes would grow it for ever.
    if (laidOut.size() > 4 * (size_t) tanvo::cellCount)
        laidOut.clear();

    // The lookup creates an empty entry for a new key; having no glyphs is what sends it into the
    // layout below.
    auto& text = laidOut[{ takeNumber, badge.getWidth(), badge.getHeight() }];

    // The font is not in the key, so an entry made with another one is laid out afresh in its
    // place.
    if (text.glyphs.getNumGlyphs() == 0 || ! (text.font == font))
    {
        // As Graphics::drawText lays out one line, here in a badge at the origin.
        text.font = font;
        text.glyphs.clear();
        text.glyphs.addCurtailedLineOfText (font, "#" + juce::String (takeNumber), 0.0f, 0.0f, (float) badge.getWidth(), true);
        text.glyphs.justifyGlyphs (0, text.glyphs.getNumGlyphs(), 0.0f, 0.0f, (float) badge.getWidth(), (float) badge.getHeight(),
                                   juce::Justification::centred);
        ++layoutsMade;
    }

    text.glyphs.draw (g, juce::AffineTransform::translation ((float) badge.getX(), (float) badge.getY()));
}

MatrixGridView::MatrixGridView() : kept (std::make_unique<KeptPictures>()) {}

// Defined here because unique_ptr needs the complete KeptPictures type to delete it, and that type
// is defined in this source.
MatrixGridView::~MatrixGridView() = default;

//============================================================================== layer cache
bool MatrixLayerCache::Key::operator== (const Key& other) const noexcept
{
    return slot == other.slot && revision == other.revision && sampleCount == other.sampleCount
           && filledCells == other.filledCells && columns == other.columns && rows == other.rows;
}

// Returns the layer kept for the key, or reads it into the entry that was used longest ago. Layers
// are refilled in place, so a reference from an earlier call can come to show another key's cells
// after a later one; the address says nothing about the contents.
const MatrixSlotLayer& MatrixLayerCache::get (const Key& key, const Reader& read)
{
    // A running count of calls serves as the clock for lastUse.
    ++uses;

    for (auto& entry : entries)
        if (entry.layer != nullptr && entry.key == key)
        {
            entry.lastUse = uses;
            return *entry.layer;
        }

    auto* oldest = &entries[0];

    // An entry without a layer is taken at once. Otherwise the smallest lastUse wins: with 7, 3
    // and 5 the second entry is replaced.
    for (auto& entry : entries)
        if (entry.layer == nullptr || entry.lastUse < oldest->lastUse)
        {
            oldest = &entry;

            if (entry.layer == nullptr)
                break;
        }

    if (oldest->layer == nullptr)
        oldest->layer = std::make_unique<MatrixSlotLayer>();

    *oldest->layer = {};
    // The reader gets a layer that has been reset and already carries its slot, so nothing of the
    // previous key is left in cells it does not write.
    oldest->layer->slot = key.slot;
    read (*oldest->layer);
    oldest->key = key;
    oldest->lastUse = uses;
    ++reads;
    return *oldest->layer;
}

// Neither reads a layer nor touches lastUse, so looking a layer up this way does not delay its
// replacement.
const MatrixSlotLayer* MatrixLayerCache::find (const Key& key) const noexcept
{
    for (const auto& entry : entries)
        if (entry.layer != nullptr && entry.key == key)
            return entry.layer.get();

    return nullptr;
}

//============================================================================== painting
void MatrixGridView::paint (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s)
{
    if (grid.isEmpty())
        return;

    const auto* dynamics = s.dynamics;
    // Wanted while there are valid, changed and unrecorded Dynamics values; a slot switch
    // suppresses it, as the cells then show two slots at once.
    const auto previewWanted = dynamics != nullptr && dynamics->valid && dynamics->changed && ! dynamics->recording && ! s.switchRunning;
    // Has to run before the cells are painted: the fade it sets decides whether the picture may be
    // used and how far the levels have moved.
    updateDynamicsPreview (s, previewWanted);

    // Without an active slot the grid is just empty frames, and the overlays are left out as well.
    if (! s.anySlotActive)
    {
        for (int row = 0; row < s.rows; ++row)
            for (int column = 0; column < s.columns; ++column)
            {
                const auto cell = grid::cellBounds (grid, s.columns, s.rows, column, row);
                g.setColour (juce::Colour (0xff08090b));
                g.fillRect (cell);
                g.setColour (juce::Colour (0x6b2b2d31));
                g.drawRect (cell, 1.0f);
            }

        return;
    }

    // Fills badgesInPicture, which paintOverlays reads, so these two calls cannot change places.
    paintCellsThroughPicture (g, grid, s, previewWanted);
    paintOverlays (g, grid, s);
}

void MatrixGridView::paintCellsThroughPicture (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s,
                                               bool previewWanted)
{
    // A still grid (no slot switch, flash or Dynamics preview running) is drawn once into a picture
    // of the grid's pixels and copied from it until what it shows changes. The picture is drawn
    // with the same scale and whole-pixel offsets only, over the black the grid sits on, so its
    // pixels are the ones drawing the cells directly would set.
    const auto scale = s.uiScale;
    // The picture is made for uiScale. If the context really draws at another scale, copying it
    // would resample the pixels, so the cells are then drawn directly.
    const auto physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto originX = (float) grid.getX() * scale, originY = (float) grid.getY() * scale;
    const auto width = (float) grid.getWidth() * scale, height = (float) grid.getHeight() * scale;
    // The whole transform the copy will go through, including the context's own scale. The test
    // below wants it to be exactly a shift by the origin; if rounding leaves anything else, the
    // grid is drawn directly.
    const auto blit = juce::AffineTransform::scale (1.0f / scale).translated (originX / scale, originY / scale)
                          .followedBy (juce::AffineTransform::scale (scale));
    // At a scale of 1.5 a grid at x = 20 starts on pixel 30 and passes, while one at x = 21 starts
    // at 31.5 and does not.
    const auto whole = [] (float v) { return v == std::floor (v); };
    auto still = scale > 0.0f && physical == scale && ! s.switchRunning && dynamicsPreviewFade <= 0.0f && whole (originX)
                 && whole (originY) && whole (width) && whole (height) && blit.mat00 == 1.0f && blit.mat11 == 1.0f
                 && blit.mat01 == 0.0f && blit.mat10 == 0.0f && blit.mat02 == originX && blit.mat12 == originY;

    // The same threshold as in paintFlash, so a flash that would be drawn always keeps the picture
    // out of use.
    if (still && s.cellFlash != nullptr)
        for (const auto flash : *s.cellFlash)
            still = still && flash <= 0.001f;

    // Cleared before the early return: cells drawn directly carry no badges, and the zeros make
    // the overlays draw every one of them.
    kept->badgesInPicture.fill (0);

    if (! still)
    {
        paintCells (g, grid, s, previewWanted);
        return;
    }

    const auto key = KeptPictures::makePictureKey (grid, s, scale);

    if (! kept->pictureShows (key, s.selected))
    {
        auto& picture = kept->picture;

        // Without an alpha channel: the picture is opaque (black beneath the cells), and an opaque
        // picture is copied onto the window rather than blended.
        if (picture.getWidth() != (int) width || picture.getHeight() != (int) height)
            picture = juce::Image (juce::Image::RGB, (int) width, (int) height, false);

        {
            juce::Graphics pg (picture);
            // Also covers the contents of a new image, which is created without clearing, and
            // those of a reused one.
            pg.fillAll (juce::Colours::black);
            // Puts the grid's top left corner on the picture's first pixel: at scale 2 a grid at x
            // = 20 maps 20 to 40 and then back to 0.
            pg.addTransform (juce::AffineTransform::scale (scale).translated (-originX, -originY));
            paintCells (pg, grid, s, previewWanted);

            // The badges of a live recording, which would otherwise be drawn again on every paint:
            // a full matrix's 144 cost more than the rest of the grid.
            for (int index = 0; index < tanvo::cellCount; ++index)
                if (const auto number = key.badges[(size_t) index]; number > 0)
                    paintTakeBadge (pg, badgeTexts, grid::cellBounds (grid, s.columns, s.rows, tanvo::cellColumn (index), tanvo::cellRow (index)),
                                    number, key.badgeDropouts[(size_t) index]);
        }

        kept->rememberPicture (key, s.selected);
    }

    kept->badgesInPicture = key.badges;

    // Restores the opacity afterwards. It is set to full because an image is drawn with the
    // context's current opacity, which an earlier colour may have lowered.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    g.drawImageTransformed (kept->picture, juce::AffineTransform::scale (1.0f / scale).translated (originX / scale, originY / scale));
}

// Moves the preview's fade along by the time since the last paint, 200 ms for the full way, and
// renews the texts while the preview is wanted.
void MatrixGridView::updateDynamicsPreview (const MatrixGridSnapshot& s, bool wanted)
{
    // The texts and the fade belong to one slot's levels, so another slot starts from nothing.
    if (s.selectedSlot != dynamicsPreviewSlot)
    {
        dynamicsPreviewSlot = s.selectedSlot;
        dynamicsPreviewFade = 0.0f;
        dynamicsPreviewShown = false;
        dynamicsPreviewTexts.fill ({});
    }

    // The fade moves from the second paint in the same state on. The first one just notes the
    // time, as the paint before it may lie far back and would make the fade jump. Wanted first at
    // 1000 ms, the fade is 0 there, 0.25 at 1050 ms and 1 at 1200 ms.
    if (wanted == dynamicsPreviewShown && dynamicsPreviewTimeMs > 0.0)
    {
        const auto step = (float) ((s.nowMs - dynamicsPreviewTimeMs) / 200.0);
        dynamicsPreviewFade = juce::jlimit (0.0f, 1.0f, dynamicsPreviewFade + (wanted ? step : -step));
    }

    dynamicsPreviewShown = wanted;
    dynamicsPreviewTimeMs = s.nowMs;

    if (! wanted || s.selected == nullptr || s.dynamics == nullptr)
        return;

    for (int index = 0; index < tanvo::cellCount; ++index)
    {
        const auto& cell = s.selected->cells[(size_t) index];

        if (! cell.hasSample)
            continue;

        // The stored peak is scaled by the difference to the cell's present Dynamics gain, not by
        // the whole new gain. With -9 dB planned and -3 dB present, d is -6 and the factor about
        // 0.5, so a peak of 0.5 is announced as -12.0.
        const auto d = s.dynamics->cellGainDb[(size_t) index] - cell.dynamicsGainDb;
        // From -100 dB down the cell counts as silent, and its text becomes the lowest level
        // gainToDecibelText prints.
        const auto factor = d <= -100.0f ? 0.0f : std::pow (10.0f, d / 20.0f);
        dynamicsPreviewTexts[(size_t) index] = grid::gainToDecibelText (cell.peak * factor);
    }
}

/** One paint of the cells: what every cell of the frame shares, and the steps a cell is drawn in,
    in their order. */
struct MatrixGridView::CellPainter
{
    CellPainter (MatrixGridView& v, juce::Graphics& graphics, juce::Rectangle<int> area, const MatrixGridSnapshot& snapshot,
                 bool wanted)
        : view (v), g (graphics), grid (area), s (snapshot), previewWanted (wanted)
    {
    }

    /** How far the slot switch has reached one cell and what it shows of each slot there. */
    struct Place
    {
        int index = 0;
        juce::Rectangle<float> cell;
        // e is the selected slot's share, from 0 while the cell still shows the old slot to 1 once
        // it shows the new one.
        float e = 1.0f, readiness = 1.0f;
        juce::Colour selectedTone, fromTone, fillTone;
        // Both are set to a real cell by place, to the painter's empty one where a slot has no
        // layer, so the steps below follow them without a null test. They are valid as long as the
        // painter is.
        const CellInfo* selectedCell = nullptr;
        const CellInfo* fromCell = nullptr;
        float filled = 0.0f, depth = 0.0f;
    };

    void paintCell (int column, int row)
    {
        const auto index = tanvo::cellIndex (column, row);
        const auto cell = grid::cellBounds (grid, s.columns, s.rows, column, row);

        // Nothing of a cell reaches further out than its flash's shadow.
        if (! g.clipRegionIntersects (cell.expanded (6.0f).getSmallestIntegerContainer()))
            return;

        const auto p = place (index, column, cell);
        paintBody (p);

        // An empty cell ends here, with its fill and border drawn but no flash, level or corner.
        if (p.filled <= 0.001f)
            return;

        paintFlash (p);
        paintLevels (p);
        paintPunchCorner (p);
    }

    Place place (int index, int column, juce::Rectangle<float> cell) const
    {
        Place p;
        p.index = index;
        p.cell = cell;
        p.e = s.switchRunning ? grid::switchWeight (s.switchElapsedMs, index) : 1.0f;
        // A slot that is not ready counts 0.2: halfway from such a slot to a ready one the cell
        // stands at 0.6.
        p.readiness = p.e * selectedReadiness + (1.0f - p.e) * fromReadiness;
        // A single column takes the light end of the tone, which also avoids dividing by zero.
        const auto position = s.columns < 2 ? 0.0f : (float) column / (float) (s.columns - 1);
        p.selectedTone = grid::cellToneColour (selectedColour, s.selectedGainDb, position);
        p.fromTone = grid::cellToneColour (fromColour, s.fromGainDb, position);
        p.fillTone = p.fromTone.interpolatedWith (p.selectedTone, p.e);
        p.selectedCell = s.selected != nullptr ? &s.selected->cells[(size_t) index] : &empty;
        p.fromCell = from != nullptr ? &from->cells[(size_t) index] : &empty;
        // A share rather than a yes or no: a quarter of the way from a filled cell to an empty one
        // it is 0.75.
        p.filled = (1.0f - p.e) * (p.fromCell->hasSample ? 1.0f : 0.0f) + p.e * (p.selectedCell->hasSample ? 1.0f : 0.0f);
        p.depth = grid::gainDepth ((1.0f - p.e) * s.fromGainDb + p.e * s.selectedGainDb);
        return p;
    }

    /** The fill, the waveform rings of both slots and the border. */
    void paintBody (const Place& p)
    {
        const auto e = p.e;
        // The share of black in the fill: 0.83 for an empty cell and 0.74 for a filled one at 0
        // dB, which rises to 0.84 when the slot is turned down to -68 dB.
        g.setColour (p.fillTone.interpolatedWith (juce::Colours::black, juce::jlimit (0.18f, 0.92f, 0.83f - 0.09f * p.filled + 0.1f * p.depth))
                         .withMultipliedAlpha (p.readiness));
        g.fillRect (p.cell);

        // The old slot's rings have a cache layer of their own, so during a switch the two rings
        // of a cell do not push each other out on every paint. A ring whose share is next to
        // nothing is skipped.
        if (from != nullptr && e < 0.999f)
            view.kept->paintRing (g, 1, p.index, p.cell, from->waveforms.cells[(size_t) p.index], p.fromTone, (1.0f - e) * fromReadiness,
                                  s.columns, s.rows);

        if (s.selected != nullptr && e > 0.001f)
            view.kept->paintRing (g, 0, p.index, p.cell, s.selected->waveforms.cells[(size_t) p.index], p.selectedTone,
                                  e * selectedReadiness, s.columns, s.rows);

        // The border goes over the rings. Its alpha is 0.74 for an empty cell, 0.92 for a filled
        // one at 0 dB and 0.76 for a filled one at -68 dB, all times the readiness.
        g.setColour (p.fillTone.withMultipliedAlpha (juce::jlimit (0.3f, 1.0f, 0.74f + 0.18f * p.filled - 0.16f * p.depth) * p.readiness));
        g.drawRect (p.cell, 1.0f);
    }

    // Three layers scaled by the same flash value: a shadow around the cell, a light fill and a
    // bright border. If the shadow's radius grows, the margin of the clip test in paintCell has to
    // grow with it.
    void paintFlash (const Place& p)
    {
        if (const auto flash = s.cellFlash != nullptr ? (*s.cellFlash)[(size_t) p.index] : 0.0f; flash > 0.001f)
        {
            const auto flashColour = p.fillTone.interpolatedWith (juce::Colours::white, 0.35f);
            const auto inner = p.cell.reduced (1.0f);
            juce::DropShadow (flashColour.withMultipliedAlpha (flash * 0.8f * p.readiness), 4, {}).drawForRectangle (g, inner.toNearestInt());
            g.setColour (flashColour.withMultipliedAlpha (flash * 0.35f * p.readiness));
            g.fillRect (inner);
            g.setColour (flashColour.withMultipliedAlpha (flash * 0.92f * p.readiness));
            g.drawRect (p.cell.reduced (0.5f), 1.4f);
        }
    }

    /** The peak levels of both slots, the selected one with its Dynamics preview line when shown. */
    void paintLevels (const Place& p)
    {
        const auto e = p.e;
        const auto& selectedCell = *p.selectedCell;
        const auto& fromCell = *p.fromCell;
        const auto overlapFlag = s.dynamics != nullptr && s.dynamics->valid && ! s.dynamics->recording
                                 && s.dynamics->cellOverlap[(size_t) p.index];
        // The text test leaves out cells for which updateDynamicsPreview has made no text.
        const auto showsPreview = previewWanted && previewWeight > 0.0f && selectedCell.hasSample
                                  && view.dynamicsPreviewTexts[(size_t) p.index].isNotEmpty();
        // Red marks a peak above 1 or an overlap. While the preview shows, an overlap does not
        // colour the level, because the preview line has its own red for it.
        const auto textColour = [&] (const CellInfo& info, juce::Colour tone)
        {
            return (info.peak > 1.0f || (overlapFlag && ! showsPreview)) ? clipTextColour : tone.interpolatedWith (juce::Colours::white, 0.5f);
        };
        const auto textArea = p.cell.toNearestInt().reduced (3);

        g.setFont (levelFont);

        // During a switch both levels are drawn in the same place with opposite weights, so one
        // fades out as the other fades in.
        if (from != nullptr && e < 0.999f && fromCell.hasSample)
        {
            g.setColour (textColour (fromCell, p.fromTone).withMultipliedAlpha (0.86f * p.readiness * (1.0f - e)));
            g.drawFittedText (grid::gainToDecibelText (fromCell.peak), textArea, juce::Justification::centred, 1, 0.64f);
        }

        if (e > 0.001f && selectedCell.hasSample)
        {
            const auto colour = textColour (selectedCell, p.selectedTone).withMultipliedAlpha (0.86f * p.readiness * e);
            const auto text = grid::gainToDecibelText (selectedCell.peak);

            if (showsPreview)
            {
                paintPreviewLines (p, colour, text);
            }
            else
            {
                g.setColour (colour);
                g.drawFittedText (text, textArea, juce::Justification::centred, 1, 0.64f);
            }
        }
    }

    /** The level moves up as the preview fades in, making room for the level the change would give. */
    void paintPreviewLines (const Place& p, juce::Colour colour, const juce::String& text)
    {
        const auto& cell = p.cell;
        // In a cell 40 high the first line is 11 high, as 0.32 of 40 is more than the limit, and
        // the second about 8.6.
        const auto h1 = juce::jmin (0.32f * cell.getHeight(), 11.0f);
        const auto h2 = 0.78f * h1;
        // Divided by the scale, so the gap stays 3 pixels at any window size.
        const auto gap = 3.0f / s.uiScale;
        const auto blockTop = cell.getCentreY() - (h1 + gap + h2) * 0.5f;
        const auto singleTop = cell.getCentreY() - h1 * 0.5f;
        // Goes from a single centred line to the top of the two-line block. With heights of 11 and
        // 8.6 and a gap of 3, the line starts 5.5 above the cell's centre and ends about 11.3
        // above it.
        const auto line1Top = singleTop + (blockTop - singleTop) * previewWeight;

        g.setColour (colour);
        drawCentredLine (g, text, juce::Font (h1, juce::Font::bold), cell, line1Top);
        g.setColour (juce::Colour (s.dynamics->cellOverlap[(size_t) p.index] ? 0xffff4949 : 0xffffb34f).withAlpha (previewWeight));
        // The second line rises by 4 units into its final place while it fades in.
        drawCentredLine (g, view.dynamicsPreviewTexts[(size_t) p.index], juce::Font (h2), cell,
                         blockTop + h1 + gap + (1.0f - previewWeight) * 4.0f);
        g.setFont (levelFont);
    }

    void paintPunchCorner (const Place& p)
    {
        // Either slot's mark is enough, and the corner does not take part in the switch's fade.
        if (p.selectedCell->punchRecorded || p.fromCell->punchRecorded)
        {
            const auto& cell = p.cell;
            juce::Path corner;
            corner.addTriangle (cell.getX() + 1.0f, cell.getY() + 1.0f, cell.getX() + 8.0f, cell.getY() + 1.0f,
                                cell.getX() + 1.0f, cell.getY() + 8.0f);
            g.setColour (juce::Colour (0xff5e0202));
            g.fillPath (corner);
        }
    }

    MatrixGridView& view;
    juce::Graphics& g;
    const juce::Rectangle<int> grid;
    const MatrixGridSnapshot& s;
    const bool previewWanted;

    // Members are initialised in the order they are declared. Those from here on read view and s,
    // which therefore have to stay above them.
    const float previewWeight = smoothStep (view.dynamicsPreviewFade);
    const juce::Colour selectedColour = slotColour (s.selectedSlot);
    const juce::Colour fromColour = slotColour (s.fromSlot);
    const float selectedReadiness = s.selectedReady ? 1.0f : 0.2f;
    const float fromReadiness = s.fromReady ? 1.0f : 0.2f;
    // Null outside a switch, even if the snapshot still names an old layer; the steps above test
    // this pointer rather than s.from.
    const MatrixSlotLayer* const from = s.switchRunning ? s.from : nullptr;
    const juce::Font levelFont { 11.0f, juce::Font::bold };
    const CellInfo empty {};
};

void MatrixGridView::paintCells (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s, bool previewWanted)
{
    CellPainter painter (*this, g, grid, s, previewWanted);
    kept->forgetRingsUnlike (s.columns, s.rows, g.getInternalContext().getPhysicalPixelScaleFactor());

    for (int row = 0; row < s.rows; ++row)
        for (int column = 0; column < s.columns; ++column)
            painter.paintCell (column, row);
}

namespace
{
/** The overlays of one paint, each drawn over the cells in the order paintOverlays calls them. */
struct OverlayFrame
{
    // The struct is filled by position in paintOverlays, so the order of these members has to
    // match the list there.
    juce::Graphics& g;
    juce::Rectangle<int> grid;
    const MatrixGridSnapshot& s;
    TakeBadgeTexts& badgeTexts;
    const std::array<int, tanvo::cellCount>& badgesInPicture;

    juce::Rectangle<float> bounds (int column, int row) const { return grid::cellBounds (grid, s.columns, s.rows, column, row); }
    bool inMatrix (int column, int row) const { return column >= 0 && row >= 0 && column < s.columns && row < s.rows; }

    void paintRetakeCorridor() const
    {
        if (const auto corridor = shownRetakeCorridor (s))
            for (int j = corridor->first; j < corridor->second; ++j)
            {
                // Turns the recording-order index back into a cell: with 4 rows, 9 is column 2,
                // row 1.
                const auto cell = bounds (j / s.rows, j % s.rows);
                const auto current = j == s.retakePosition;
                // The corridor's first cell gets the strong frame as well, but the stronger fill
                // goes to the current one alone.
                const auto strong = current || j == corridor->first;
                g.setColour (corridorColour.withAlpha (current ? 0.24f : 0.10f));
                g.fillRect (cell);
                g.setColour (corridorColour.withAlpha (strong ? 0.95f : 0.55f));
                g.drawRect (cell.reduced (1.0f), strong ? 2.0f : 1.0f);
            }
    }

    void paintSelection() const
    {
        if (! (s.selectedColumn >= 0 && s.selectedRow >= 0 && s.selectedColumn < s.columns && s.selectedRow < s.rows))
            return;

        // A rectangle's shadow is drawn with gradients; a path's would be blurred in an image on
        // every paint, which at 200 % costs more than the rest of the grid.
        const auto cell = bounds (s.selectedColumn, s.selectedRow);
        juce::DropShadow (selectionColour.withAlpha (0.32f), 4, {}).drawForRectangle (g, cell.reduced (0.5f).toNearestInt());
        g.setColour (selectionColour.withAlpha (0.96f));
        g.drawRect (cell.reduced (0.45f), 1.35f);
        g.setColour (selectionColour.withAlpha (0.58f));
        g.drawRect (cell.reduced (1.65f), 0.8f);
    }

    void paintTakeNumbers() const
    {
        if (! (s.reviewing && s.takes != nullptr))
            return;

        for (int row = 0; row < s.rows; ++row)
            for (int column = 0; column < s.columns; ++column)
            {
                const auto index = (size_t) tanvo::cellIndex (column, row);
                const auto& info = s.takes->cells[index];

                // A 0 means that the picture does not hold this badge, be it for the selection,
                // the corridor or because the cells were drawn directly.
                if (info.hasSample && badgesInPicture[index] == 0)
                    paintTakeBadge (g, badgeTexts, bounds (column, row), info.takeNumber, info.touchedByDropout);
            }
    }

    /** REC START or REC PAUSED at the retake point. */
    void paintRetakePoint() const
    {
        // Outside review and while not armed, the punch cell must lie in the matrix and in the
        // clamp range, whose ends are exclusive. Then a pause is enough to show it; a start point
        // also needs a full matrix and either a pending start or a clamp range smaller than the
        // matrix.
        if (! (! s.reviewing && ! s.armed && inMatrix (s.punchColumn, s.punchRow)
               && s.punchColumn >= s.clampRange.velocityStart && s.punchColumn < s.clampRange.velocityEnd
               && s.punchRow >= s.clampRange.roundRobinStart && s.punchRow < s.clampRange.roundRobinEnd
               && (s.punchPaused || (s.matrixFull && (s.recStartPending || ! s.clampRangeFull)))))
            return;

        if (s.punchPaused)
            MatrixGridView::paintCellMarker (g, bounds (s.punchColumn, s.punchRow), markerText (0x2161, " REC PAUSED"), false, 0.35f,
                                             s.clampDragActive);
        else
            MatrixGridView::paintCellMarker (g, bounds (s.punchColumn, s.punchRow), markerText (0x25cf, " REC START"), false, 0.0f,
                                             s.clampDragActive);
    }

    /** While armed: where the next hit will be recorded. */
    void paintNextCell() const
    {
        if (! (s.selectedReady && inMatrix (s.nextCell.column, s.nextCell.row)))
            return;

        const auto cell = bounds (s.nextCell.column, s.nextCell.row);

        if (s.pausePending)
            MatrixGridView::paintCellMarker (g, cell, markerText (0x2161, " PAUSE PENDING"), false, 0.5f, s.clampDragActive);
        else
            MatrixGridView::paintCellMarker (g, cell, markerText (0x25cf, " REC START"), false, 0.15f, s.clampDragActive);
    }

    /** While armed: the cell a hit is being recorded into, pulsing, with its live level. */
    void paintRecordingCell() const
    {
        if (! (s.hitInProgress && s.selectedReady && inMatrix (s.recordingCell.column, s.recordingCell.row)))
            return;

        // The sine takes about 1.5 seconds for a full swing; shifted and halved it runs from 0 to
        // 1.
        const auto pulse = smoothStep (0.5f + 0.5f * (float) std::sin (0.0042 * s.nowMs));
        const auto cell = bounds (s.recordingCell.column, s.recordingCell.row);
        g.setColour (markerColour.withAlpha (0.055f + 0.035f * pulse));
        g.fillRect (cell.reduced (1.0f));

        // A history belonging to another slot is not drawn, though the marker still is.
        if (s.levelHistory.slot == s.selectedSlot)
            MatrixGridView::paintLevelRing (g, cell, s.levelHistory, pulse);

        MatrixGridView::paintCellMarker (g, cell, s.pausePending ? markerText (0x2161, " PAUSE PENDING") : markerText (0x25cf, " RECORDING"),
                                         true, pulse, s.clampDragActive);
    }
};
} // namespace

void MatrixGridView::paintOverlays (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s)
{
    // The calls below are the drawing order. Corridor and selection lie beneath the badges, which
    // is why findBadgesForPicture leaves the badges they touch out of the picture.
    const OverlayFrame frame { g, grid, s, badgeTexts, kept->badgesInPicture };
    frame.paintRetakeCorridor();
    frame.paintSelection();
    frame.paintTakeNumbers();
    frame.paintRetakePoint();

    // The recording markers and the frame around the grid show only while armed.
    if (! s.armed)
        return;

    // canRecord governs the marker of the next cell alone; a hit already being recorded stays
    // visible without it.
    if (s.canRecord)
        frame.paintNextCell();

    frame.paintRecordingCell();

    g.setColour (juce::Colour (0xe68f2f2f));
    // Lies in the 2 units just outside the grid, so a repaint limited to the grid's own rectangle
    // does not reach it.
    g.drawRect (grid.toFloat().expanded (2.0f), 2.0f);
}

void MatrixGridView::paintCellWaveformRing (juce::Graphics& g, juce::Rectangle<float> cell, const CellWaveformOverview& overview,
                                            juce::Colour tone, float opacity, int columns, int rows)
{
    // Takes the same steps as KeptPictures::paintRing but keeps nothing, so the path is built and
    // stroked anew on every call.
    if (! overview.present || opacity <= 0.001f)
        return;

    RingBins bins;

    if (! findRingBins (cell, overview, columns, rows, bins))
        return;

    RingShape shape;
    buildRingShape (shape, cell, bins, columns, rows, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillRingShape (g, shape, tone, opacity);
}

void MatrixGridView::paintCellMarker (juce::Graphics& g, juce::Rectangle<float> cell, const juce::String& text, bool recordingStyle,
                                      float intensity, bool clampDragActive)
{
    const auto d = juce::jmin (cell.getWidth(), cell.getHeight());
    // The brackets' inset: 6.5 units in a cell of 100, and the minimum of 3 in any cell up to
    // about 46.
    const auto m = juce::jmax (0.065f * d, 3.0f);
    const auto inner = juce::Rectangle<float> (cell.getX() + m, cell.getY() + m, juce::jmax (0.0f, cell.getWidth() - 2.0f * m),
                                               juce::jmax (0.0f, cell.getHeight() - 2.0f * m));
    const auto length = juce::jmax (0.18f * d, 4.0f);
    const auto s = recordingStyle ? juce::jmax (1.1f, juce::jmin (0.024f * d, 1.85f)) : juce::jmax (1.1f, juce::jmin (0.016f * d, 1.55f));

    juce::Path brackets;
    // Draws one bracket from a over the corner c to b, as a line of its own, so the brackets are
    // not joined to each other.
    const auto corner = [&] (juce::Point<float> a, juce::Point<float> c, juce::Point<float> b)
    {
        brackets.startNewSubPath (a);
        brackets.lineTo (c);
        brackets.lineTo (b);
    };
    const auto l = inner.getX(), t = inner.getY(), r = inner.getRight(), b = inner.getBottom();
    corner ({ l, t + length }, { l, t }, { l + length, t });
    corner ({ r - length, t }, { r, t }, { r, t + length });
    corner ({ r, b - length }, { r, b }, { r - length, b });
    corner ({ l + length, b }, { l, b }, { l, b - length });

    // The width of the widest glow stroke before the line's own is added: an intensity of 0.5 at a
    // d of 60 gives 4.3, which is raised to 5 and doubled to 10.
    const auto glow = juce::jlimit (5.0f, 20.0f, 2.0f * intensity + 0.055f * d) * 2.0f;

    // From the widest stroke to the narrowest, with alpha rising inwards. As the strokes lie over
    // each other, the glow is strongest at the brackets and fades outwards.
    for (int k = 8; k >= 1; --k)
    {
        g.setColour (markerColour.withAlpha ((1.0f - 0.095f * (float) k) * (0.035f * intensity + 0.045f)));
        g.strokePath (brackets, juce::PathStrokeType (glow * (float) k / 8.0f + s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (recordingStyle)
        g.setColour (markerColour.interpolatedWith (juce::Colours::white, 0.16f * intensity).withAlpha (0.98f));
    else
        g.setColour (markerColour.withAlpha (0.88f));

    g.strokePath (brackets, juce::PathStrokeType (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (recordingStyle)
    {
        g.setColour (markerColour.withAlpha (0.055f + 0.055f * intensity));
        g.fillRect (cell.reduced (1.0f));
        g.setColour (markerColour.withAlpha (0.76f + 0.2f * intensity));
        g.drawRect (cell.reduced (0.35f * s), s);
    }

    // Smaller cells show the brackets without words, as does any cell while the clamp range is
    // being dragged.
    if (cell.getWidth() >= 72.0f && cell.getHeight() >= 42.0f && ! clampDragActive)
    {
        const auto height = juce::jlimit (11.0f, 14.0f, 0.13f * cell.getHeight());
        auto area = cell.toNearestInt().reduced (juce::roundToInt (m + 2.0f));
        area = area.withHeight (juce::jmin (area.getHeight(), juce::roundToInt (height + 5.0f)));
        g.setColour (markerColour.withAlpha ((juce::uint8) 245));
        g.setFont (juce::Font (height, juce::Font::bold));
        g.drawFittedText (text, area, juce::Justification::centred, 1, 0.62f);
    }
}

void MatrixGridView::paintLevelRing (juce::Graphics& g, juce::Rectangle<float> cell, const LevelHistory& history, float pulse)
{
    constexpr int size = tanvo::levelHistoryPoints;
    const auto n = juce::jlimit (0, size, history.count);

    // A single point makes no band. From here on the vector also has a valid last entry, which the
    // scale and the newest dot rely on.
    if (n < 2)
        return;

    // Puts the ring buffer in order of time. Once it is full, the oldest value follows the newest:
    // with 8 places and lastIndex 2 the order is 3 to 7, then 0 to 2. Before that the values start
    // at 0.
    const auto start = history.count >= size ? (history.lastIndex + 1) % size : 0;
    std::vector<float> points ((size_t) n);

    for (int k = 0; k < n; ++k)
        points[(size_t) k] = history.points[(size_t) ((start + k) % size)];

    auto sorted = points;
    std::sort (sorted.begin(), sorted.end());
    const auto largest = sorted.back();
    const auto percentile = sorted[(size_t) juce::jlimit (0, n - 1, juce::roundToInt ((float) (n - 1) * 0.97f))];
    // Scaling by the 97th percentile keeps a short spike from flattening the rest. If the largest
    // value is 1 and the percentile 0.1, the scale is 0.18, so the spike still counts a little.
    // The last term prevents a division by zero in silence.
    const auto scale = juce::jmax (largest * 0.18f, percentile, 0.000001f);

    const auto d = juce::jmin (cell.getWidth(), cell.getHeight());
    const auto centre = cell.getCentre();
    const auto base = 0.245f * d;
    const auto position = [&] (int k, float radius)
    {
        // Divides by the buffer's size, not by the number of values, so a short history covers
        // just an arc, which grows clockwise from the top.
        const auto angle = juce::MathConstants<float>::twoPi * (float) k / (float) size - juce::MathConstants<float>::halfPi;
        return juce::Point<float> (centre.x + std::cos (angle) * radius, centre.y + std::sin (angle) * radius);
    };
    // Values above the scale are cut to 1, so the band stays within 0.0725 d of its middle radius
    // of 0.245 d.
    const auto excursion = [&] (int k) { return juce::jlimit (0.0f, 1.0f, points[(size_t) k] / scale) * 0.58f * 0.125f * d; };

    juce::Path ring;
    ring.startNewSubPath (position (0, base + excursion (0)));

    for (int k = 1; k < n; ++k)
        ring.lineTo (position (k, base + excursion (k)));

    // Back along the inner side, mirrored about the middle radius, to close the band.
    for (int k = n - 1; k >= 0; --k)
        ring.lineTo (position (k, base - excursion (k)));

    ring.closeSubPath();

    g.setColour (markerColour.interpolatedWith (juce::Colours::white, 0.42f).withAlpha ((juce::uint8) 163));
    g.fillPath (ring);
    g.setColour (markerColour.interpolatedWith (juce::Colours::white, 0.65f).withAlpha ((juce::uint8) 209));
    g.strokePath (ring, juce::PathStrokeType (juce::jlimit (0.55f, 1.35f, 0.009f * d)));

    // A dot on the outer edge at the latest value marks where the history is being written.
    const auto newest = position (n - 1, base + excursion (n - 1));
    g.setColour (juce::Colours::white.withAlpha (0.72f + 0.2f * pulse));
    g.fillEllipse (newest.x - 1.25f, newest.y - 1.25f, 2.5f, 2.5f);
}
} // namespace tanvo::editor::matrix
