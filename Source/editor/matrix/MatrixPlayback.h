#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <optional>
#include <vector>

#include "session/CellTable.h"

namespace tanvo::editor::matrix
{
/** Matrix playback: the list of cells to audition, the order it is built in (RAND, VV, RR) and
    the clock that steps through it at the preview tempo. It plays nothing itself; the editor
    previews the cells it hands out. */
class MatrixPlayback
{
public:
    struct Cell
    {
        int column = 0;
        int row = 0;
        bool operator== (const Cell& other) const noexcept { return column == other.column && row == other.row; }
    };

    using HasSample = std::function<bool (int column, int row)>;

    /** One step: a 1/16 (or 1/32 with division 32) note at the tempo, in milliseconds. */
    static double stepIntervalMs (int bpm, int division) noexcept;

    /** "RAND", "VV" or "RR"; anything else reads "RAND". */
    static juce::String orderName (int mode);

    /** In take review every filled cell in recording order; otherwise the filled cells of the range
        in the playback order (RAND picks one filled row per column). */
    static std::vector<Cell> buildList (int mode, bool reviewing, int columns, int rows, const ClampRange& range,
                                        const HasSample& hasSample, juce::Random& random);

    /** Starts with the list; false (and stopped) for an empty list. */
    bool start (std::vector<Cell> cells, double nowMs, double stepMs);

    /** Stops and forgets the list; true when it was playing. */
    bool stop();

    /** The next cell to try, wrapping at the end of the list; nothing when stopped. */
    std::optional<Cell> takeNextCell();

    /** Whether another cell may be tried in this step (false once the list has been gone through). */
    bool isAtListEnd() const noexcept { return index >= (int) list.size(); }

    /** The poll timer's clock: true when a step is due. A clock that fell more than two steps
        behind restarts one step ahead of now instead of catching up. */
    bool advanceClock (double nowMs, double stepMs);

    /** RAND -> VV -> RR. While playing, the list is built again in the new order and continues
        after the cell last heard. */
    void cycleOrder (const std::function<std::vector<Cell> (int newMode)>& buildInOrder);

    bool isActive() const noexcept { return active; }
    int getMode() const noexcept { return mode; }
    void setMode (int newMode) noexcept { mode = juce::jlimit (0, 2, newMode); }
    void setLastAuditioned (std::optional<Cell> cell) noexcept { lastAuditioned = cell; }

    /** The source of RAND's picks for buildList, one sequence over every list built (tests seed it
        so that the order repeats). */
    juce::Random& getRandom() noexcept { return random; }

private:
    juce::Random random;
    int mode = 0;
    bool active = false;
    std::vector<Cell> list;
    int index = 0;
    double nextStepMs = 0.0;
    std::optional<Cell> lastAuditioned;
};
} // namespace tanvo::editor::matrix
