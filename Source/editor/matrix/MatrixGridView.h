#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "editor/matrix/MatrixGridModel.h"
#include "session/CellTable.h"
#include "session/SessionLimits.h"
#include "session/Snapshots.h"

namespace tanvo
{
struct DynamicsEvaluation;
}

namespace tanvo::editor::matrix
{
/** One slot's cells as the grid draws them: the cell facts and the waveform overviews. A layer of
    slot -1 holds the slot-independent cell facts (take numbers) and no waveforms. */
struct MatrixSlotLayer
{
    int slot = -1;
    std::array<CellInfo, tanvo::cellCount> cells {};
    MatrixWaveformOverview waveforms;
};

/** Keeps the layers the grid shows so that they are read once per change of the library, not on
    every paint (each read copies 144 overviews under the library lock). */
class MatrixLayerCache
{
public:
    /** What the layer's contents depend on. Stored hits do not raise the library revision, so the
        sample and cell counts are part of the key too. */
    struct Key
    {
        int slot = -1;
        int revision = 0;
        int sampleCount = 0;
        int filledCells = 0;
        int columns = 0;
        int rows = 0;
        bool operator== (const Key& other) const noexcept;
    };

    using Reader = std::function<void (MatrixSlotLayer&)>;

    /** The layer for the key, read through the reader when no kept layer matches. */
    const MatrixSlotLayer& get (const Key& key, const Reader& read);

    /** The kept layer for the key, or nullptr; reads nothing. */
    const MatrixSlotLayer* find (const Key& key) const noexcept;

    /** How many layers have been read; tests check that paints do not re-read. */
    int getReadCount() const noexcept { return reads; }

private:
    struct Entry
    {
        Key key;
        std::unique_ptr<MatrixSlotLayer> layer;
        int lastUse = 0;
    };

    std::array<Entry, 3> entries;
    int uses = 0, reads = 0;
};

/** Everything one paint of the grid shows, gathered by the editor. */
struct MatrixGridSnapshot
{
    int columns = 0, rows = 0;
    bool anySlotActive = false;
    float uiScale = 1.0f;
    double nowMs = 0.0;

    // The selected slot and, while a slot switch runs, the slot switched from.
    int selectedSlot = 0, fromSlot = 0;
    const MatrixSlotLayer* selected = nullptr;
    const MatrixSlotLayer* from = nullptr;
    bool selectedReady = false, fromReady = false;
    float selectedGainDb = 0.0f, fromGainDb = 0.0f;
    bool switchRunning = false;
    double switchElapsedMs = 0.0;

    const std::array<float, tanvo::cellCount>* cellFlash = nullptr;
    int selectedColumn = -1, selectedRow = -1;

    // Session and capture state
    bool reviewing = false, liveSource = true, reviewStopped = false, armed = false, matrixFull = false;
    bool hitInProgress = false, canRecord = false, fromHere = false;
    int retakeStart = -1, retakeEnd = -1, retakePosition = -1;
    grid::CellPosition nextCell, recordingCell;
    ClampRange clampRange;
    bool clampRangeFull = true, clampDragActive = false;
    const MatrixSlotLayer* takes = nullptr;   // slot-independent facts, in take review
    LevelHistory levelHistory;

    // The live-recording controls
    int punchColumn = -1, punchRow = -1;
    bool punchPaused = false, recStartPending = false, pausePending = false;

    // The Dynamics view's cached evaluation (nothing when there is none)
    const tanvo::DynamicsEvaluation* dynamics = nullptr;
};

/** The take badges' "#n" texts, each laid out once for its number and badge size and then only
    moved into place. Drawn as plain text they were laid out again on every paint: JUCE's cache of
    laid-out texts keys them by place and keeps 128, fewer than a full matrix's 144 badges, so it
    never held one until its next paint. */
class TakeBadgeTexts
{
public:
    /** Draws "#takeNumber" centred in the badge, in the graphics' colour. */
    void draw (juce::Graphics& g, const juce::Font& font, int takeNumber, juce::Rectangle<int> badge);

    /** How many texts have been laid out; tests check that paints do not lay them out again. */
    int getLayoutsMade() const noexcept { return layoutsMade; }

private:
    struct LaidOut
    {
        juce::Font font { 1.0f };
        juce::GlyphArrangement glyphs;
    };

    std::map<std::tuple<int, int, int>, LaidOut> laidOut;
    int layoutsMade = 0;
};

/** The matrix grid: paints a snapshot into the editor's design space. It keeps only the fade of the
    Dynamics preview and its texts between paints. Message thread only. */
class MatrixGridView
{
public:
    MatrixGridView();
    ~MatrixGridView();

    void paint (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& snapshot);

    /** The circular waveform glyph of one cell. */
    static void paintCellWaveformRing (juce::Graphics& g, juce::Rectangle<float> cell, const CellWaveformOverview& overview,
                                       juce::Colour tone, float opacity, int columns, int rows);

    /** Corner brackets with a glow, in the plain or the recording style, and a label on large cells. */
    static void paintCellMarker (juce::Graphics& g, juce::Rectangle<float> cell, const juce::String& text, bool recordingStyle,
                                 float intensity, bool clampDragActive);

    /** The live level ring of the cell being recorded. */
    static void paintLevelRing (juce::Graphics& g, juce::Rectangle<float> cell, const LevelHistory& history, float pulse);

    float getDynamicsPreviewFade() const noexcept { return dynamicsPreviewFade; }
    const TakeBadgeTexts& getTakeBadgeTexts() const noexcept { return badgeTexts; }

private:
    void updateDynamicsPreview (const MatrixGridSnapshot& s, bool wanted);
    void paintCells (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s, bool previewWanted);
    void paintCellsThroughPicture (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s, bool previewWanted);
    void paintOverlays (juce::Graphics& g, juce::Rectangle<int> grid, const MatrixGridSnapshot& s);

    // The steps of one paint of the cells, in MatrixGridView.cpp.
    struct CellPainter;

    // What paints keep for the next ones (ring shapes, a picture of the cells), in MatrixGridView.cpp.
    struct KeptPictures;
    std::unique_ptr<KeptPictures> kept;

    float dynamicsPreviewFade = 0.0f;
    bool dynamicsPreviewShown = false;
    double dynamicsPreviewTimeMs = 0.0;
    int dynamicsPreviewSlot = -1;
    std::array<juce::String, tanvo::cellCount> dynamicsPreviewTexts;
    TakeBadgeTexts badgeTexts;
};
} // namespace tanvo::editor::matrix
