/*
 * These tests check the pure calculations behind live recording and the header value boxes: plain
 * inputs go in, and the returned captions, rectangles, flags, cells or numbers are compared, with
 * no editor or processor created. The review-button tests share one helper that builds a header in
 * review mode, and each then changes the flags it needs. Most larger tests run a table of rows
 * through a single function, so a new state is usually a new row. Placement is tested as a
 * sequence, because the ready layout is compared with the one computed before it.
 */
#include <gtest/gtest.h>

#include "editor/frame/HeaderValueBoxes.h"
#include "editor/matrix/LiveRecordingModel.h"

using namespace tanvo::editor::matrix::liverecording;
namespace hv = tanvo::editor::headervalues;

namespace
{
// The three boxes sit 33 pixels apart (284, 317, 350) and are 29 high, which leaves a gap of 4.
// The placement tests depend on this spacing, so changing a box here changes their expected
// numbers.
ReviewInputs reviewInputs()
{
    ReviewInputs in;
    in.reviewMode = true;
    in.velocityBox = { 7, 317, 73, 29 };
    in.roundRobinBox = { 7, 350, 73, 29 };
    in.retriggerBox = { 7, 284, 73, 29 };
    return in;
}

// Writes one digit per button in array order, so a single string comparison covers all the buttons
// and a failure shows which position differs.
juce::String enabledMask (const ReviewButtons& buttons)
{
    juce::String mask;

    for (const auto& b : buttons)
        mask << (b.enabled ? "1" : "0");

    return mask;
}
} // namespace

TEST (ReviewButtons, CaptionsAndEnablementFollowTheCaptureState)
{
    // The symbols are built from code points, so the expected captions do not depend on the
    // encoding of this source file.
    const auto pause = juce::String::charToString (0x2161) + " PAUSE";
    const auto cont = juce::String::charToString (0x25b6) + " CONTINUE";

    struct Case
    {
        const char* name;
        // The rows below fill these flags by position, so reordering them would silently change
        // what each row means.
        bool armed, hit, ready, pending, selectedHasSample, canUndo, busy;
        juce::String caption0;
        const char* enabled;   // buttons 0..5
    };

    // Reading the masks: with no selected sample and nothing to undo, positions 1, 3 and 4 drop
    // out (101001). While armed just the first and last stay on, a hit that outlives the arming
    // leaves the last, and a pending pause or a running operation turns off all six.
    const Case cases[] {
        { "paused with a selected take", false, false, false, false, true, true, false, cont, "111111" },
        { "paused, empty selection, nothing to undo", false, false, false, false, false, false, false, cont, "101001" },
        { "armed and waiting", true, false, false, false, true, true, false, pause, "100001" },
        { "armed, hit coming in", true, true, false, false, true, true, false, pause, "100001" },
        { "hit finishing after a disarm", false, true, false, false, true, true, false, pause, "000001" },
        { "pause pending", true, false, false, true, true, true, false, pause, "000000" },
        { "ready to distribute", false, false, true, false, true, true, false, "ACCEPT & DISTRIBUTE", "111111" },
        { "operation running", false, false, true, false, true, true, true, "ACCEPT & DISTRIBUTE", "000000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row starts from fresh inputs, so no flag leaks from the row before.
        auto in = reviewInputs();
        in.armed = c.armed;
        in.hitInProgress = c.hit;
        in.readyToDistribute = c.ready;
        in.pausePending = c.pending;
        in.selectedHasSample = c.selectedHasSample;
        in.canUndo = c.canUndo;
        in.operationRunning = c.busy;
        const auto b = computeReviewButtons (in);

        EXPECT_EQ (b[pauseOrAccept].caption, c.caption0);
        EXPECT_EQ (enabledMask (b), juce::String (c.enabled));
        // A hit still in progress keeps the capture colour even after disarming; the ready rows
        // are neither armed nor hit, so they expect gold.
        EXPECT_EQ (b[pauseOrAccept].colour, std::make_optional (c.armed || c.hit ? captureOrange : idleGold));
        EXPECT_EQ (b[stop].colour, std::make_optional (captureOrange));
        EXPECT_FALSE (b[retake].colour.has_value());
        EXPECT_EQ (b[pauseOrAccept].help.startsWith ("Accept and distribute"), c.ready);
    }
}

TEST (ReviewButtons, PlacesMoveWhenTheTakeIsReadyAndHideOutsideReview)
{
    auto in = reviewInputs();
    const auto placed = computeReviewButtons (in);
    EXPECT_EQ (placed[stop].bounds, in.retriggerBox);
    // 77 is the box width of 73 plus a gap of 4, which puts the button directly right of the box.
    EXPECT_EQ (placed[pauseOrAccept].bounds, in.retriggerBox.translated (77, 0));
    EXPECT_EQ (placed[retake].bounds, in.velocityBox);
    EXPECT_EQ (placed[retakeMode].bounds, in.velocityBox.translated (77, 0));
    EXPECT_EQ (placed[deleteTake].bounds, in.roundRobinBox);
    EXPECT_EQ (placed[undo].bounds, in.roundRobinBox.translated (77, 0));
    EXPECT_EQ (placed[retakeMode].caption, "ONE CELL");
    EXPECT_EQ (placed[stop].caption, juce::String::charToString (0x25a0) + " STOP");

    in.readyToDistribute = true;
    in.fromHere = true;
    const auto ready = computeReviewButtons (in);
    // The accept button spans both columns: 73 + 4 + 73 = 150.
    EXPECT_EQ (ready[pauseOrAccept].bounds, juce::Rectangle<int> (7, 284, 150, 29));
    EXPECT_EQ (ready[stop].bounds, juce::Rectangle<int> (7, 317, 150, 29));   // STOP takes VELOCITY's place

    // The remaining four buttons move down one row of 33 pixels, to make room for the full-width
    // STOP.
    for (const auto index : { retake, retakeMode, deleteTake, undo })
        EXPECT_EQ (ready[(size_t) index].bounds, placed[(size_t) index].bounds.translated (0, 33));

    EXPECT_EQ (ready[retakeMode].caption, "FROM HERE");

    // readyToDistribute is still set here, so this also shows that leaving review mode overrides
    // it.
    in.reviewMode = false;

    for (const auto& b : computeReviewButtons (in))
    {
        EXPECT_FALSE (b.visible);
        EXPECT_FALSE (b.enabled);
    }
}

TEST (TakeReviewSelection, NewestTakeWinsOverTheLastRecordedCell)
{
    // 7 takes in a 5 x 5 matrix: without a newest take the last cell in recording order, V02 RR03.
    EXPECT_EQ (chooseReviewSelection (7, 5, 5, 0, {}), std::make_optional (juce::Point<int> (1, 1)));

    // The take re-recorded into V01 RR02 is the newest one.
    const auto takes = [] (int column, int row) { return column == 0 && row == 1 ? 30 : column * 5 + row + 1; };
    // The lambda numbers cells 1 to 25 column by column, except that column 0, row 1 holds 30
    // instead of 2. Looking up 30 must therefore find that cell.
    EXPECT_EQ (chooseReviewSelection (7, 5, 5, 30, takes), std::make_optional (juce::Point<int> (0, 1)));
    // No cell holds take 42, so the choice falls back to the seventh cell: index 6 in columns of 5
    // gives column 6 / 5 = 1 and row 6 % 5 = 1.
    EXPECT_EQ (chooseReviewSelection (7, 5, 5, 42, takes), std::make_optional (juce::Point<int> (1, 1)));
    EXPECT_FALSE (chooseReviewSelection (0, 5, 5, 3, takes).has_value());

    EXPECT_EQ (reviewText (7, 25), "REVIEW 7 / 25");
    EXPECT_EQ (cellText (1, 2), "V02 RR03");
    EXPECT_EQ (cellText (11, 11), "V12 RR12");

    // Nine cells are filled with 4 rows per column, so the next is column 9 / 4 = 2, row 9 % 4 =
    // 1. Twelve fills the 3 x 4 matrix, and zero rows leave no cell to return.
    EXPECT_EQ (nextCellInRecordingOrder (9, 3, 4), std::make_optional (juce::Point<int> (2, 1)));
    EXPECT_FALSE (nextCellInRecordingOrder (12, 3, 4).has_value());
    EXPECT_FALSE (nextCellInRecordingOrder (0, 3, 0).has_value());
}

TEST (TakeReviewSelection, TheLowestTakesADropoutTouchedAreNamedOfThoseInTheMatrix)
{
    // Six touched takes in a 3 x 2 matrix, recorded out of order (retakes keep their numbers), and
    // one in a cell the matrix no longer shows.
    std::array<CellInfo, tanvo::cellCount> cells {};
    // Take 1 sits in column 3, outside a matrix of 3 columns. It has the lowest number, so
    // counting it by mistake would change both the count and the list.
    const std::pair<juce::Point<int>, int> touched[] { { { 2, 1 }, 9 }, { { 0, 0 }, 30 }, { { 1, 0 }, 2 },
                                                      { { 0, 1 }, 4 }, { { 2, 0 }, 7 }, { { 1, 1 }, 11 }, { { 3, 0 }, 1 } };

    for (const auto& [cell, take] : touched)
    {
        auto& info = cells[(size_t) tanvo::cellIndex (cell.x, cell.y)];
        info.hasSample = info.touchedByDropout = true;
        info.takeNumber = take;
    }

    const auto found = findDropoutTakes (cells, 3, 2);
    EXPECT_EQ (found.count, 6);
    // The visible takes are 2, 4, 7, 9, 11 and 30; the count covers all six, while the list keeps
    // the four lowest in ascending order.
    EXPECT_EQ (found.lowest, (std::array<int, 4> { 2, 4, 7, 9 }));

    // A clean retake takes its cell's mark away.
    cells[(size_t) tanvo::cellIndex (1, 0)].touchedByDropout = false;
    EXPECT_EQ (findDropoutTakes (cells, 3, 2).count, 5);
    EXPECT_EQ (findDropoutTakes (cells, 3, 2).lowest[0], 4);
    EXPECT_EQ (findDropoutTakes ({}, 12, 12).count, 0);
}

TEST (RecordButtonLook, IconAndAccentForEachState)
{
    struct Case
    {
        const char* name;
        RecordButtonInputs in;
        RecordIcon icon;
        bool green;
    };

    RecordButtonInputs idle;
    auto armed = idle;
    armed.armed = true;
    auto paused = idle;
    paused.punchPaused = true;
    // The matrix is full as well, so this row proves that a paused punch takes precedence over the
    // finished triangle.
    paused.hasSamples = paused.matrixFull = true;
    auto finished = idle;
    finished.hasSamples = finished.matrixFull = true;
    auto playing = finished;
    playing.playbackActive = true;
    auto partialRange = finished;
    partialRange.clampRangeFull = false;
    auto recStart = finished;
    recStart.recStartPending = true;
    auto stoppedReview = finished;
    stoppedReview.reviewStopped = true;
    auto ready = idle;
    ready.readyToDistribute = true;

    // The table stores copies of the inputs, so disabling idle after the loop does not affect
    // these rows.
    const Case cases[] {
        { "empty matrix", idle, RecordIcon::dot, false },
        { "armed", armed, RecordIcon::pauseBars, false },
        { "paused", paused, RecordIcon::pausedBars, false },
        { "finished matrix", finished, RecordIcon::triangle, true },
        { "playing", playing, RecordIcon::square, true },
        { "partial record range", partialRange, RecordIcon::dot, false },
        { "REC START pending", recStart, RecordIcon::dot, false },
        { "review stopped", stoppedReview, RecordIcon::dot, false },
        { "ready to distribute", ready, RecordIcon::dot, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto look = chooseRecordButtonLook (c.in);
        EXPECT_EQ (look.icon, c.icon);
        EXPECT_EQ (look.accent, c.green ? recordGreen : recordRed);
        EXPECT_EQ (look.opacity, 1.0f);
    }

    idle.enabled = false;
    EXPECT_EQ (chooseRecordButtonLook (idle).opacity, 0.3f);
}

TEST (HeaderValueBoxes, ZonesAndTextArea)
{
    const juce::Rectangle<int> box (7, 317, 100, 33);

    struct Case
    {
        float x, y;
        hv::Zone zone;
    };

    // The step zones are each 32 % of the width: 7 + 32 = 39 and 7 + 68 = 75. Both boundary values
    // belong to the middle, so a click exactly there changes nothing.
    const Case cases[] {
        { 7.0f, 317.0f, hv::Zone::decrement },    // left and top edges belong to the box
        { 38.9f, 330.0f, hv::Zone::decrement },
        { 39.0f, 330.0f, hv::Zone::middle },      // exactly left + 0.32 x width: no step
        { 75.0f, 330.0f, hv::Zone::middle },
        { 75.1f, 330.0f, hv::Zone::increment },
        { 106.9f, 349.9f, hv::Zone::increment },
        { 107.0f, 330.0f, hv::Zone::outside },    // right and bottom edges do not
        { 50.0f, 350.0f, hv::Zone::outside },
        { 6.9f, 330.0f, hv::Zone::outside },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hv::zoneAt ({ c.x, c.y }, box), c.zone) << c.x << ", " << c.y;

    // An empty box contains no point, not even its own origin.
    EXPECT_EQ (hv::zoneAt ({ 0.0f, 0.0f }, {}), hv::Zone::outside);

    EXPECT_EQ (hv::textArea (box), juce::Rectangle<int> (27, 331, 60, 16));
    // At this scale the side margin of 20 becomes 17.6, rounded to 18, so x is 7 + 18 = 25 and the
    // width 73 - 36 = 37. The top offset of 14 becomes 12.
    EXPECT_EQ (hv::textArea ({ 7, 284, 73, 29 }), juce::Rectangle<int> (25, 296, 37, 14));   // s = 29 / 33
    // Zero width gives an empty rectangle, not one with a negative width left over from the
    // margins.
    EXPECT_EQ (hv::textArea ({ 7, 284, 0, 29 }), juce::Rectangle<int>());
}

TEST (HeaderValueBoxes, TypedValuesParseWithOneLeadingSignAndSaturate)
{
    struct Case
    {
        const char* text;
        // An empty optional means the text was rejected, which stays distinct from a typed 0.
        std::optional<int> value;
    };

    // 4294967296 is 2 to the power of 32 and would wrap to 0 in 32-bit arithmetic, so it shows
    // saturation clearly. Surrounding spaces are accepted, but a second sign or a sign after the
    // digits is not.
    const Case cases[] {
        { "7", 7 }, { "20", 20 }, { "0", 0 }, { "+3", 3 }, { "-5", -5 }, { " 12 ", 12 }, { "007", 7 },
        { "1-2", std::nullopt }, { "--3", std::nullopt }, { "+-4", std::nullopt }, { " ", std::nullopt },
        { "", std::nullopt }, { "3.5", std::nullopt }, { "abc", std::nullopt }, { "-", std::nullopt }, { "4+", std::nullopt },
        // Ten or more digits stay at the end they point to instead of wrapping round.
        { "9999999999", std::numeric_limits<int>::max() }, { "4294967296", std::numeric_limits<int>::max() },
        { "99999999999999999999999", std::numeric_limits<int>::max() },
        { "-9999999999", std::numeric_limits<int>::min() }, { "2147483647", std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hv::parseEntry (c.text), c.value) << "'" << c.text << "'";
}
