/*
 * Checks two parts of the batch state: resuming a paused batch, and choosing the folder it writes
 * to. Both tests work on a plain BatchSide and read its public state after each call. The
 * destination test uses real files in a scratch folder, because a path is judged by what exists on
 * disk.
 */
#include <gtest/gtest.h>

#include "editor/instrument/BatchSide.h"
#include "support/ScratchFolder.h"

using tanvo::editor::instrument::BatchSide;

TEST (BatchSide, TheMenuResumesOnlyAPausedBatchAndAReviewedKeyGoesBackToItsReview)
{
    struct Case
    {
        bool active, paused, reviewing;
        bool resumable;    // RESUME BATCH is offered
        bool intoReview;   // the review shows again instead of the queue resuming
        bool pausedAfter;
    };

    // In these rows a batch is resumable when it is active and paused, and it goes back to its
    // review when reviewing is set too.
    const Case cases[] = {
        { false, false, false, false, false, false },
        { true, false, false, false, false, false },
        { true, true, false, true, false, true },     // the queue's resume unpauses it
        { true, true, true, true, true, false },
        { false, true, false, false, false, true },   // a stale pause without a batch
    };

    for (const auto& c : cases)
    {
        BatchSide side;
        side.state.active = c.active;
        side.state.paused = c.paused;
        side.state.reviewing = c.reviewing;
        const auto label = juce::String (c.active ? "active" : "idle") + (c.paused ? " paused" : "") + (c.reviewing ? " reviewing" : "");

        // This has to be asked first, because resumeIntoReview clears the pause in the fourth case
        // and the batch would then no longer be resumable.
        EXPECT_EQ (side.isResumable(), c.resumable) << label;
        EXPECT_EQ (side.resumeIntoReview(), c.intoReview) << label;
        EXPECT_EQ (side.state.paused, c.pausedAfter) << label;
        EXPECT_EQ (side.state.reviewing, c.reviewing) << label;
    }
}

TEST (BatchSide, OnlyAnExistingAbsoluteFolderBecomesTheDestination)
{
    const auto folder = tanvo::test::makeScratchFolder ("batch-side");
    const auto aFile = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (aFile.replaceWithText ("not a folder"));
    const auto kept = folder.getChildFile ("kept");
    ASSERT_TRUE (kept.createDirectory());

    BatchSide side;
    EXPECT_FALSE (side.hasUsableDestination());
    // A valid destination is set before the cases, so that a refused path has something it could
    // wrongly overwrite.
    ASSERT_TRUE (side.chooseDestination (kept.getFullPathName()));
    EXPECT_TRUE (side.hasUsableDestination());

    struct Case
    {
        juce::String path;
        bool taken;
    };

    const Case cases[] = {
        { {}, false },                                           // the chooser was cancelled
        { "exports", false },                                    // relative
        { folder.getChildFile ("missing").getFullPathName(), false },
        { aFile.getFullPathName(), false },
        { folder.getFullPathName() + juce::File::getSeparatorString(), true },
    };

    for (const auto& c : cases)
    {
        const auto before = side.state.request.destinationFolder;
        EXPECT_EQ (side.chooseDestination (c.path), c.taken) << c.path;
        // A refused path must leave the earlier folder in place. The accepted one ends in a
        // separator, and the stored path must come without it.
        EXPECT_EQ (side.state.request.destinationFolder, c.taken ? folder.getFullPathName() : before) << c.path;
    }

    // A destination removed since it was chosen sends the resume to the chooser again.
    EXPECT_TRUE (side.hasUsableDestination());
    // The last case moved the destination to the scratch folder, so it is pointed at kept again
    // before that folder is deleted. The stored path stays the same, so the answer can only change
    // if the disk is checked on each call.
    side.state.request.destinationFolder = kept.getFullPathName();
    ASSERT_TRUE (kept.deleteRecursively());
    EXPECT_FALSE (side.hasUsableDestination());
    folder.deleteRecursively();
}
