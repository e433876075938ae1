#include <gtest/gtest.h>

#include "editor/MatrixSessionSupport.h"
#include "editor/matrix/MatrixLayers.h"

using tanvo::editor::EditorSession;
using tanvo::editor::matrix::MatrixLayers;

namespace
{
/** What the poll would take of the processor for the layers' keys. */
EditorSession sessionOf (TanvoAudioProcessor& p)
{
    EditorSession s;
    s.libraryRevision = p.libraryRevision.load();
    s.capture = p.getCaptureStatus (TanvoAudioProcessor::InputPeakRead::leave);
    return s;
}

bool anyCellHasSample (const tanvo::editor::matrix::MatrixSlotLayer& layer)
{
    for (const auto& cell : layer.cells)
        if (cell.hasSample)
            return true;

    return false;
}
} // namespace

TEST (MatrixLayers, ARefreshReadsOncePerSessionAndAFindNeverReads)
{
    TanvoAudioProcessor p;
    tanvo::test::fillDrumMatrix (p, 3, 3, 2);
    MatrixLayers layers;
    const auto session = sessionOf (p);

    // Nothing refreshed yet: the paint gets an empty layer, and looking did not read.
    EXPECT_FALSE (anyCellHasSample (layers.find (0, session)));
    EXPECT_EQ (layers.getCache().getReadCount(), 0);

    layers.refresh (p, session, 0);
    layers.refresh (p, session, -1);
    layers.refresh (p, session, 0);
    EXPECT_EQ (layers.getCache().getReadCount(), 2);
    EXPECT_EQ (layers.find (0, session).slot, 0);
    EXPECT_EQ (layers.find (-1, session).slot, -1);
    EXPECT_TRUE (layers.find (0, session).cells[(size_t) tanvo::cellIndex (2, 2)].hasSample);
    EXPECT_FALSE (anyCellHasSample (layers.find (1, session))) << "slot 1 was never refreshed";
}

TEST (MatrixLayers, TheSessionsRevisionAndCountsChooseTheLayer)
{
    TanvoAudioProcessor p;
    tanvo::test::fillDrumMatrix (p, 3, 3, 2);
    MatrixLayers layers;
    const auto before = sessionOf (p);
    layers.refresh (p, before, 0);

    // The library changes: a paint with the old session still finds its layer, one with a session
    // taken after the change finds nothing until a refresh reads it.
    p.setSlotOutputGainDb (0, -6.0f);
    const auto after = sessionOf (p);
    ASSERT_NE (after.libraryRevision, before.libraryRevision);
    EXPECT_TRUE (anyCellHasSample (layers.find (0, before)));
    EXPECT_FALSE (anyCellHasSample (layers.find (0, after)));
    EXPECT_EQ (layers.getCache().getReadCount(), 1);

    layers.refresh (p, after, 0);
    EXPECT_EQ (layers.getCache().getReadCount(), 2);
    EXPECT_TRUE (anyCellHasSample (layers.find (0, after)));

    // A stored hit leaves the revision alone: the sample count in the key tells the layers apart.
    auto moreSamples = after;
    ++moreSamples.capture.sampleCount;
    EXPECT_FALSE (anyCellHasSample (layers.find (0, moreSamples)));
}
