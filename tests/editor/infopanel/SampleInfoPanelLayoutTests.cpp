#include <gtest/gtest.h>

#include "editor/frame/EditorLayout.h"
#include "editor/infopanel/SampleInfoPanelLayout.h"

using namespace tanvo::editor;
using infopanel::PanelLayout;

namespace
{
/** The info panel the editor lays out in a state, as a sample's WAVEFORM body fills it. */
PanelLayout panelIn (bool expanded, bool reviewing, bool readyToDistribute)
{
    LayoutInputs frame;
    frame.infoPanelExpanded = expanded;
    frame.liveTakeReadyToDistribute = readyToDistribute;
    infopanel::PanelLayoutInputs in;
    in.panel = computeEditorLayout (frame).infoPanel.toFloat();
    in.expanded = expanded;
    in.reviewing = reviewing;
    in.hasAudio = true;
    return infopanel::layoutPanel (in);
}
} // namespace

TEST (SampleInfoPanelLayout, EveryRowOfEachStateGetsItsFullHeightInsideThePanel)
{
    struct Case
    {
        const char* name;
        bool expanded, reviewing, ready;
        size_t rows;
        float waveformHeight;
    };

    // The narrow panel during take review leaves out the START row (Auto Trim cannot run then);
    // ready to distribute, it is pushed down by the review buttons and has no room for a waveform.
    // The wide panel's waveform gives up height there for its row.
    const Case cases[] {
        { "narrow", false, false, false, 4, 32.0f },
        { "narrow, take review", false, true, false, 3, 36.0f },
        { "narrow, ready to distribute", false, true, true, 3, 0.0f },
        { "wide", true, false, false, 1, 64.0f },
        { "wide, ready to distribute", true, true, true, 1, 23.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto l = panelIn (c.expanded, c.reviewing, c.ready);
        ASSERT_EQ (l.rows.size(), c.rows);
        EXPECT_EQ (l.waveformArea.getHeight(), c.waveformHeight);
        EXPECT_EQ (l.recordingsLine.isEmpty(), ! c.reviewing);

        // Top to bottom without overlap: status lines, header, waveform, value line, rows, format line.
        auto y = l.statusLine.getBottom();
        EXPECT_GE (l.header.getY(), y);
        y = l.header.getBottom();

        for (const auto& part : { l.waveformArea, l.valueLine })
            if (! part.isEmpty())
            {
                EXPECT_GE (part.getY(), y);
                y = part.getBottom();
            }

        for (const auto& row : l.rows)
        {
            for (const auto control : row)
            {
                const auto box = l.controls[(size_t) control];
                EXPECT_EQ (box.getHeight(), PanelLayout::rowHeight) << control;
                EXPECT_GE (box.getY(), y) << control;
                EXPECT_GE (box.getX(), l.body.getX()) << control;
                EXPECT_LE (box.getRight(), l.body.getRight()) << control;
            }

            y = l.controls[(size_t) row.front()].getBottom();
        }

        EXPECT_LE (y, l.formatLine.getY());
        EXPECT_LE (l.formatLine.getBottom(), l.body.getBottom());

        const auto startShown = ! l.controls[infopanel::autoTrimButton].isEmpty();
        EXPECT_EQ (startShown, c.expanded || ! c.reviewing);
        EXPECT_EQ (! l.controls[infopanel::undoButton].isEmpty(), startShown);
        EXPECT_FALSE (l.controls[infopanel::applyCellButton].isEmpty());
        EXPECT_FALSE (l.controls[infopanel::cancelButton].isEmpty());
    }
}

TEST (SampleInfoPanelLayout, OnlyTheSampleBodyIsLaidOutForAShownSample)
{
    infopanel::PanelLayoutInputs in;
    in.panel = { 7.0f, 383.0f, 150.0f, 156.0f };
    in.reviewing = true;

    // Dynamics own everything below the tabs; the TUNER has no status line; no sample, no body parts.
    struct Case
    {
        const char* name;
        bool dynamicsTab, punchMode, hasAudio;
    };

    const Case cases[] { { "Dynamics", true, false, true }, { "tuner", false, true, true }, { "no sample", false, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = in;
        state.dynamicsTab = c.dynamicsTab;
        state.punchMode = c.punchMode;
        state.hasAudio = c.hasAudio;
        const auto l = infopanel::layoutPanel (state);

        EXPECT_EQ (l.recordingsLine.isEmpty(), c.dynamicsTab);
        EXPECT_EQ (l.statusLine.isEmpty(), c.dynamicsTab || c.punchMode);
        EXPECT_FALSE (l.body.isEmpty());
        EXPECT_TRUE (l.rows.empty());
        EXPECT_TRUE (l.waveformArea.isEmpty() && l.header.isEmpty() && l.formatLine.isEmpty());

        for (const auto& box : l.controls)
            EXPECT_TRUE (box.isEmpty());
    }
}
