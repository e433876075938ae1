#include <gtest/gtest.h>

#include "processor/LevelHistoryRecorder.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
/** Whether the copy's newest `count` points, ending at `lastIndex`, have all been written
    (the writer never writes 0), and count and index agree before the ring wraps. */
bool countCoversWrittenPoints (const LevelHistory& copy)
{
    if (copy.count == 0)
        return copy.lastIndex == -1;

    if (copy.lastIndex < 0 || copy.lastIndex >= tanvo::levelHistoryPoints)
        return false;

    if (copy.count < tanvo::levelHistoryPoints && copy.lastIndex != copy.count - 1)
        return false;

    for (int k = 0; k < copy.count; ++k)
    {
        const auto index = (copy.lastIndex - k + tanvo::levelHistoryPoints) % tanvo::levelHistoryPoints;

        if (copy.points[(size_t) index] <= 0.0f)
            return false;
    }

    return true;
}
} // namespace

// The editor copies the history while the audio thread writes it: a copy may mix two updates,
// but its count never covers a point that is not there yet.
TEST (MeterBlock, ACopyTakenWhileTheHistoryIsWrittenNeverCountsPointsItLacks)
{
    constexpr int rounds = 300;
    int badCopies = 0, copies = 0;

    for (int round = 0; round < rounds; ++round)
    {
        auto meters = std::make_unique<tanvo::MeterBlock>();
        tanvo::LevelHistoryRecorder recorder (meters->levelHistory);
        recorder.clear (1);
        std::atomic<bool> started { false }, done { false };

        std::thread writer ([&] {
            while (! started.load())
                std::this_thread::yield();

            // Once around the ring and a little more, one point per frame.
            for (int i = 0; i < tanvo::levelHistoryPoints + 32; ++i)
                recorder.push (0.25f + 0.5f * (float) (i % 7) / 7.0f, round % tanvo::maxSlots, false, 1);

            done = true;
        });

        started = true;

        while (! done.load())
        {
            const auto copy = meters->levelHistory.copy();
            ++copies;

            if (! countCoversWrittenPoints (copy) || (copy.count > 0 && ! copy.active))
                ++badCopies;
        }

        writer.join();
        const auto last = meters->levelHistory.copy();
        EXPECT_TRUE (countCoversWrittenPoints (last));
        EXPECT_EQ (last.count, tanvo::levelHistoryPoints);
        EXPECT_EQ (last.slot, round % tanvo::maxSlots);
    }

    EXPECT_EQ (badCopies, 0) << "of " << copies << " copies";
}

// The packed word carries every value the history can take.
TEST (MeterBlock, TheHistoryPublishesEveryCountIndexSlotAndFlag)
{
    tanvo::MeterBlock meters;
    tanvo::LevelHistoryRecorder recorder (meters.levelHistory);
    recorder.clear (2);

    EXPECT_EQ (meters.levelHistory.copy().lastIndex, -1);
    EXPECT_FALSE (meters.levelHistory.copy().active);

    recorder.push (0.5f, 9, false, 2); // the first frame of a step: shown, not yet a point
    auto copy = meters.levelHistory.copy();
    EXPECT_TRUE (copy.active);
    EXPECT_EQ (copy.slot, 9);
    EXPECT_EQ (copy.count, 0);

    for (int i = 1; i < 2 * tanvo::levelHistoryPoints; ++i)
        recorder.push (1.0f, 99, false, 2); // the slot is limited to 9

    copy = meters.levelHistory.copy();
    EXPECT_EQ (copy.count, tanvo::levelHistoryPoints);
    EXPECT_EQ (copy.lastIndex, tanvo::levelHistoryPoints - 1);
    EXPECT_EQ (copy.slot, 9);
    EXPECT_FALSE (copy.showsPreview);

    recorder.push (1.0f, 3, true, 2); // no preview owns the history: ignored
    EXPECT_EQ (meters.levelHistory.copy().slot, 9);

    recorder.holdForPreview (3);
    recorder.push (1.0f, 3, false, 2); // the preview owns it now: the input is ignored
    EXPECT_EQ (meters.levelHistory.copy().slot, 9);

    recorder.pushPreviewFrame (0.5f, 0, 2);
    recorder.pushPreviewFrame (0.5f, 0, 2); // completes a step: the ring wraps to index 0
    copy = meters.levelHistory.copy();
    EXPECT_TRUE (copy.showsPreview);
    EXPECT_EQ (copy.slot, 0);
    EXPECT_EQ (copy.lastIndex, 0);
    EXPECT_EQ (copy.count, tanvo::levelHistoryPoints);

    recorder.pushPreviewFrame (0.5f, 0, 2); // the hold runs out
    EXPECT_FALSE (meters.levelHistory.copy().showsPreview);
    EXPECT_TRUE (meters.levelHistory.copy().active);
    EXPECT_FALSE (recorder.previewOwns());

    recorder.clear (2);
    copy = meters.levelHistory.copy();
    EXPECT_EQ (copy.count, 0);
    EXPECT_EQ (copy.lastIndex, -1);
    EXPECT_FALSE (copy.active);
    EXPECT_EQ (copy.points[0], 0.0f);
}
