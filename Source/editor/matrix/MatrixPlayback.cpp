/*
 * Lists the matrix cells to play and steps a cursor and a clock through them. buildList is static
 * and leaves the object alone; its result goes into start, which stores it and puts the first step
 * one interval after now. From then on advanceClock tells when a step is due and takeNextCell
 * yields the cell, and both refuse while stopped. cycleOrder swaps the list in mid-play and leaves
 * the clock untouched, so the rhythm carries on.
 */
#include "editor/matrix/MatrixPlayback.h"

namespace tanvo::editor::matrix
{
double MatrixPlayback::stepIntervalMs (int bpm, int division) noexcept
{
    const auto notesPerBar = division == 32 ? 32.0 : 16.0;
    // At 120 BPM with 16 notes per bar this is 4 / 16 * 60000 / 120 = 125 ms. A tempo of zero or
    // less counts as 1, which avoids a division by zero.
    return 4.0 / notesPerBar * 60000.0 / (double) juce::jmax (1, bpm);
}

juce::String MatrixPlayback::orderName (int mode)
{
    return mode == 1 ? "VV" : (mode == 2 ? "RR" : "RAND");
}

std::vector<MatrixPlayback::Cell> MatrixPlayback::buildList (int mode, bool reviewing, int columns, int rows,
                                                             const ClampRange& range, const HasSample& hasSample,
                                                             juce::Random& random)
{
    std::vector<Cell> cells;

    if (reviewing)
    {
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
                if (hasSample (c, r))
                    cells.push_back ({ c, r });

        return cells;
    }

    // Each end is limited against its already limited start, so a reversed or oversized range
    // gives empty loops rather than indices outside the matrix.
    const auto firstColumn = juce::jlimit (0, columns, range.velocityStart);
    const auto endColumn = juce::jlimit (firstColumn, columns, range.velocityEnd);
    const auto firstRow = juce::jlimit (0, rows, range.roundRobinStart);
    const auto endRow = juce::jlimit (firstRow, rows, range.roundRobinEnd);

    if (mode == 1)
    {
        for (int r = firstRow; r < endRow; ++r)
            for (int c = firstColumn; c < endColumn; ++c)
                if (hasSample (c, r))
                    cells.push_back ({ c, r });
    }
    else if (mode == 2)
    {
        for (int c = firstColumn; c < endColumn; ++c)
            for (int r = firstRow; r < endRow; ++r)
                if (hasSample (c, r))
                    cells.push_back ({ c, r });
    }
    else
    {
        for (int c = firstColumn; c < endColumn; ++c)
        {
            std::vector<int> filledRows;

            for (int r = firstRow; r < endRow; ++r)
                if (hasSample (c, r))
                    filledRows.push_back (r);

            // nextInt needs a bound above zero, so a column without samples adds no cell.
            if (! filledRows.empty())
                cells.push_back ({ c, filledRows[(size_t) random.nextInt ((int) filledRows.size())] });
        }
    }

    return cells;
}

bool MatrixPlayback::start (std::vector<Cell> cells, double nowMs, double stepMs)
{
    stop();

    if (cells.empty())
        return false;

    list = std::move (cells);
    index = 0;
    active = true;
    nextStepMs = nowMs + stepMs;
    return true;
}

bool MatrixPlayback::stop()
{
    const auto wasActive = active;
    active = false;
    list.clear();
    index = 0;
    nextStepMs = 0.0;
    lastAuditioned.reset();
    return wasActive;
}

std::optional<MatrixPlayback::Cell> MatrixPlayback::takeNextCell()
{
    if (! active || list.empty())
        return std::nullopt;

    // The wrap waits for the next call, so index can rest at the list's size, which is what
    // isAtListEnd looks for.
    if (index >= (int) list.size())
        index = 0;

    return list[(size_t) index++];
}

bool MatrixPlayback::advanceClock (double nowMs, double stepMs)
{
    if (! active || nowMs < nextStepMs)
        return false;

    // Adding to the due time instead of to now keeps late polls from slowing the tempo. With 100
    // ms steps and a step due at 1000, a poll at 1250 leaves 1100 due and catches up, while one at
    // 1350 restarts at 1450.
    nextStepMs += stepMs;

    if (nowMs - 2.0 * stepMs > nextStepMs)
        nextStepMs = nowMs + stepMs;

    return true;
}

void MatrixPlayback::cycleOrder (const std::function<std::vector<Cell> (int newMode)>& buildInOrder)
{
    mode = (mode + 1) % 3;

    if (! active)
        return;

    list = buildInOrder (mode);
    index = 0;

    // The modulo sends a match on the last cell back to 0. If the new list lacks the cell, as when
    // RAND picks another row, play starts from its first entry.
    if (lastAuditioned.has_value() && ! list.empty())
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == *lastAuditioned)
                index = (int) ((i + 1) % list.size());
}
} // namespace tanvo::editor::matrix
