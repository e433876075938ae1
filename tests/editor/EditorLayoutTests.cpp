/*
 * Checks the geometry behind the editor: turning design rectangles into pixels, the boxes
 * computeEditorLayout returns for given inputs, and the choice of a UI scale that fits the
 * display. Layouts are computed in a 700 x 573 design space, and the three presets scale it by 1,
 * 1.5 and 2. The expected boxes are literals that share edges and gaps, so changing one region
 * usually means changing its neighbours here too.
 */
#include <gtest/gtest.h>

#include "editor/frame/DesignGeometry.h"
#include "editor/frame/EditorLayout.h"
#include "editor/frame/UiScaleChoice.h"

using namespace tanvo::editor;

TEST (DesignGeometry, ScaleToUiRoundsTheStartDownAndTheEndUp)
{
    struct Case { juce::Rectangle<float> design; float scale; juce::Rectangle<int> pixels; };
    // Edges are rounded, not sizes. At 1.5 the left edge 10.5 goes down to 10 and the right edge
    // is 120, giving width 110; the top is 426 and the bottom 469.5 goes up to 470, giving height
    // 44.
    const Case cases[] {
        { { 7.0f, 284.0f, 73.0f, 29.0f }, 1.5f, { 10, 426, 110, 44 } },
        { { 7.0f, 284.0f, 73.0f, 29.0f }, 1.0f, { 7, 284, 73, 29 } },
        { { 7.0f, 284.0f, 73.0f, 29.0f }, 2.0f, { 14, 568, 146, 58 } },
        { { 0.5f, 0.5f, 1.0f, 1.0f }, 1.5f, { 0, 0, 3, 3 } },
        { { 0.0f, 0.0f, 700.0f, 573.0f }, 1.5f, { 0, 0, 1050, 860 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (scaleToUi (c.design, c.scale), c.pixels) << c.design.toString() << " at " << c.scale;

    // The way back to design units does not round, so 490 / 1.5 keeps its fraction.
    EXPECT_EQ (toDesignPoint ({ 639.0f, 490.0f }, 1.5f), juce::Point<float> (426.0f, 490.0f / 1.5f));
    EXPECT_EQ (toDesignRect ({ 15, 30, 150, 60 }, 1.5f), juce::Rectangle<float> (10.0f, 20.0f, 100.0f, 40.0f));
}

TEST (DesignGeometry, PresetsAndSizes)
{
    EXPECT_EQ (uiScaleFactor (0), 1.0f);
    EXPECT_EQ (uiScaleFactor (1), 1.5f);
    EXPECT_EQ (uiScaleFactor (2), 2.0f);
    // A preset outside 0 to 2 falls back to a factor of 1, in contrast to the startup choice
    // tested below, which clamps to the nearest preset.
    EXPECT_EQ (uiScaleFactor (7), 1.0f);
    EXPECT_EQ (uiScaleFactor (-1), 1.0f);
    EXPECT_EQ (scaledEditorSize (0), juce::Point<int> (700, 573));
    // 573 x 1.5 = 859.5 goes up to 860, the same as scaleToUi gives for the full design area.
    EXPECT_EQ (scaledEditorSize (1), juce::Point<int> (1050, 860));
    EXPECT_EQ (scaledEditorSize (2), juce::Point<int> (1400, 1146));
}

TEST (EditorLayout, FixedRegionsAndValueBoxes)
{
    const auto layout = computeEditorLayout ({});

    EXPECT_EQ (layout.headerDisplayTab, juce::Rectangle<int> (335, 45, 48, 10));
    EXPECT_EQ (layout.contentArea, juce::Rectangle<int> (0, 69, 700, 477));
    // The boxes are 29 high with a gap of 4, so each starts 33 below the last: 284, 317, 350, and
    // then the info panel at 383.
    EXPECT_EQ (layout.retriggerBox, juce::Rectangle<int> (7, 284, 73, 29));
    EXPECT_EQ (layout.velocityBox, juce::Rectangle<int> (7, 317, 73, 29));
    EXPECT_EQ (layout.roundRobinBox, juce::Rectangle<int> (7, 350, 73, 29));
    EXPECT_EQ (layout.recButton, juce::Rectangle<int> (84, 284, 73, 29));
    EXPECT_EQ (layout.infoPanel, juce::Rectangle<int> (7, 383, 150, 156));
    EXPECT_EQ (layout.matrixGrid, juce::Rectangle<int> (163, 76, 527, 463));
    EXPECT_TRUE (layout.sourceSelector.isEmpty());
    EXPECT_EQ (layout.importIconButton, juce::Rectangle<int> (532, 20, 68, 28));
}

TEST (EditorLayout, InfoPanelMovesDownForTheReviewButtonsAndGrowsWhenExpanded)
{
    LayoutInputs review;
    review.liveTakeReadyToDistribute = true;
    // The panel starts one row of 33 lower and loses the same height, so its bottom stays at 539.
    EXPECT_EQ (computeEditorLayout (review).infoPanel, juce::Rectangle<int> (7, 416, 150, 123));

    LayoutInputs expanded;
    expanded.infoPanelExpanded = true;
    const auto layout = computeEditorLayout (expanded);
    EXPECT_EQ (layout.infoPanel.getWidth(), 683);
    // The grid gives way to the wide panel: it ends 4 above the panel's top at 383, which leaves a
    // height of 303.
    EXPECT_EQ (layout.matrixGrid.getHeight(), 383 - 76 - 4);
    EXPECT_EQ (layout.infoPanel.getBottom(), 539);
}

TEST (EditorLayout, OnlyTheShownBankHasSlotBoxes)
{
    LayoutInputs inputs;
    const auto first = computeEditorLayout (inputs);
    inputs.slotBank = 1;
    const auto second = computeEditorLayout (inputs);

    for (int slot = 0; slot < 10; ++slot)
    {
        const auto shownFirst = slot < 5;
        const auto s = (size_t) slot;

        using Table = EditorLayout::SlotTable EditorLayout::*;

        for (const Table table : { &EditorLayout::slotTiles, &EditorLayout::slotSecondBoxes, &EditorLayout::slotLeadMarkers,
                                   &EditorLayout::slotIcons, &EditorLayout::slotToggleA, &EditorLayout::slotToggleB,
                                   &EditorLayout::slotGainBoxes, &EditorLayout::slotTabs })
        {
            // Boxes of the hidden bank must be empty, not merely placed elsewhere. Slots 0 to 4
            // belong to bank 0 and 5 to 9 to bank 1.
            EXPECT_EQ ((first.*table)[s].isEmpty(), ! shownFirst) << slot;
            EXPECT_EQ ((second.*table)[s].isEmpty(), shownFirst) << slot;
        }
    }

    EXPECT_EQ (first.slotTiles[0], juce::Rectangle<int> (7, 76, 134, 35));
    // Rows repeat within each bank at a pitch of 39, a tile of 35 plus a gap of 4. Slot 9 is
    // therefore row 4 of its bank, and slot 6 below is row 1.
    EXPECT_EQ (second.slotTiles[9], juce::Rectangle<int> (7, 76 + 4 * 39, 134, 35));
    EXPECT_EQ (second.slotGainBoxes[6], juce::Rectangle<int> (96, 79 + 39 + 17, 38, 11));
}

TEST (EditorLayout, StandaloneCarouselCaptionsAreCentredOnTheirColumns)
{
    LayoutInputs inputs;
    inputs.standalone = true;
    const auto layout = computeEditorLayout (inputs);

    EXPECT_EQ (layout.sourceSelector, juce::Rectangle<int> (483, 14, 200, 27));
    EXPECT_EQ (layout.projectButton, juce::Rectangle<int> (275, 552, 150, 14));
    EXPECT_TRUE (layout.importIconButton.isEmpty());

    const int centres[] { 529, 586, 643 };
    for (size_t i = 0; i < 3; ++i)
    {
        // Integer rectangles can miss a centre by a pixel, hence the tolerance of 1.
        EXPECT_NEAR (layout.carouselButtons[i].getCentreX(), centres[i], 1) << i;
        EXPECT_NEAR (layout.carouselButtons[i].getCentreY(), 54, 1) << i;
        EXPECT_GT (layout.carouselButtons[i].getWidth(), 10) << i;
    }
}

TEST (EditorLayout, HeaderValueFieldStaysInsideItsBox)
{
    const juce::Rectangle<int> box (7, 284, 73, 29);
    const auto field = headerValueFieldBounds (box);

    EXPECT_EQ (field, juce::Rectangle<int> (24, 294, 39, 18));
    EXPECT_TRUE (box.contains (field));
    // Box and field are rounded to pixels separately, so the field must be shown to stay inside
    // after scaling as well.
    EXPECT_TRUE (scaleToUi (box, 2.0f).contains (scaleToUi (field, 2.0f)));
    EXPECT_EQ (headerValueFontHeight (2.0f), 22.0f);
    // A box too small for the normal insets still yields a field of positive width.
    EXPECT_EQ (headerValueFieldBounds ({ 0, 0, 2, 2 }).getWidth(), 2);
}

TEST (UiScaleChoice, FitTestAgainstTheDisplaysUserArea)
{
    struct Case { int width, height, largest; std::array<bool, 3> fits; };
    // The editor needs 24 more in width and 72 more in height than its scaled size, so preset 2
    // needs 1424 x 1218, and one pixel less in width rules it out. When nothing fits, as at 600 x
    // 500, the largest fitting preset is still given as 0.
    const Case cases[] {
        { 1100, 900, 0, { true, false, false } },     // 1074 <= 1100 but 932 > 900
        { 1100, 932, 1, { true, true, false } },
        { 1424, 1218, 2, { true, true, true } },
        { 1423, 1218, 1, { true, true, false } },
        { 600, 500, 0, { false, false, false } },
    };

    for (const auto& c : cases)
    {
        DisplayRoom room;
        room.known = true;
        room.userWidth = c.width;
        room.userHeight = c.height;

        for (int preset = 0; preset < 3; ++preset)
            EXPECT_EQ (uiScaleFitsDisplay (preset, room), c.fits[(size_t) preset]) << c.width << "x" << c.height << " preset " << preset;

        EXPECT_EQ (largestFittingUiScale (room), c.largest) << c.width << "x" << c.height;
    }

    // With a default room, whose size was never filled in, even the largest preset passes.
    EXPECT_TRUE (uiScaleFitsDisplay (2, DisplayRoom {}));
}

TEST (UiScaleChoice, StartupPresetPrefersTheSettingAndShrinksToFit)
{
    DisplayRoom small;
    small.known = true;
    small.userWidth = 1100;
    small.userHeight = 900;
    DisplayRoom large = small;
    large.userWidth = 2560;
    large.userHeight = 1440;

    // The first argument wins over the second when it is present, so preset 1 is tried; it needs a
    // height of 932, more than the 900 available, and the choice drops to 0.
    EXPECT_EQ (chooseStartupUiScale (1, 2, small), 0);
    EXPECT_EQ (chooseStartupUiScale (2, 0, large), 2);
    EXPECT_EQ (chooseStartupUiScale (5, 0, large), 2);
    // An out-of-range setting is clamped, not discarded: -3 becomes 0 although the second argument
    // offers 2.
    EXPECT_EQ (chooseStartupUiScale (-3, 2, large), 0);
    EXPECT_EQ (chooseStartupUiScale (std::nullopt, 1, large), 1);
    EXPECT_EQ (chooseStartupUiScale (std::nullopt, 9, large), 2);

    DisplayRoom framed = large;
    framed.userHeight = 1200;
    framed.verticalAllowance = 80;   // a taller window frame than the default allowance
    // Preset 2 needs 1146 + 80 = 1226, more than 1200, while preset 1 needs 860 + 80 = 940 and
    // fits.
    EXPECT_EQ (fittingUiScale (2, framed), 1);
}
