#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "ImageProbes.h"

using tanvo::test::EditorFixture;

namespace
{
juce::Point<float> cellCentre (EditorFixture& f, int column, int row)
{
    return f.editor->getCellBounds (f.editor->getLayout().matrixGrid, column, row).getCentre();
}

juce::String status (EditorFixture& f)
{
    return f.editor->statusMessage.getText();
}

/** A 5 x 5 matrix on slots 1 and 2, except the cell V3 RR2 which is removed again. */
void prepareMatrixWithAHole (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 2);
    const std::lock_guard<std::mutex> guard (f.processor->libraryLock);
    f.processor->cellTable[tanvo::cellIndex (2, 1)] = -1;
}
} // namespace

TEST (MatrixGridEditor, ClicksSelectAndAuditionCells)
{
    EditorFixture f;
    prepareMatrixWithAHole (f);

    // A filled cell: selected, played, flashing.
    EXPECT_TRUE (f.editor->handleMatrixCellClick (cellCentre (f, 3, 0), true));
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 3);
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedRow (*f.editor), 0);
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor), juce::Point<int> (3, 0));
    EXPECT_FLOAT_EQ (TanvoEditorTestAccess::getCellFlash (*f.editor, 3, 0), 1.0f);
    const auto take = f.processor->getCellInfo (3, 0).takeNumber;
    EXPECT_EQ (status (f), "PLAY #" + juce::String (take) + " V4 RR1");

    // The flash falls by 0.028 every 4 ms, also when the 16 ms pass runs it.
    f.runTimer (64.0);
    EXPECT_NEAR (TanvoEditorTestAccess::getCellFlash (*f.editor, 3, 0), 1.0f - 16 * 0.028f, 1.0e-4f);
    f.runTimer (100.0);
    EXPECT_FLOAT_EQ (TanvoEditorTestAccess::getCellFlash (*f.editor, 3, 0), 0.0f);

    // The empty cell: selected, nothing played.
    EXPECT_TRUE (f.editor->handleMatrixCellClick (cellCentre (f, 2, 1), true));
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 2);
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedRow (*f.editor), 1);
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor), juce::Point<int> (-1, -1));
    EXPECT_EQ (status (f), "SELECT V03 RR02");

    // The gap between two cells hits nothing.
    EXPECT_TRUE (f.editor->handleMatrixCellClick (cellCentre (f, 0, 0), true));
    const auto cell = f.editor->getCellBounds (f.editor->getLayout().matrixGrid, 0, 0);
    EXPECT_FALSE (f.editor->handleMatrixCellClick ({ cell.getRight() + 1.0f, cell.getCentreY() }, true));
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor), juce::Point<int> (-1, -1));
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 0);

    // While the capture is armed a click only selects.
    f.processor->captureArmed = true;
    EXPECT_TRUE (f.editor->selectAndPlayCell (4, 4, true));
    EXPECT_EQ (status (f), "SELECT V05 RR05");
    f.processor->captureArmed = false;

    EXPECT_FALSE (f.editor->selectAndPlayCell (5, 0, true));   // outside the matrix
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 4);
}

TEST (MatrixGridEditor, DraggingAuditionsEachCellOnceAndKeepsTheSelection)
{
    EditorFixture f;
    prepareMatrixWithAHole (f);
    f.editor->selectAndPlayCell (0, 4, true);
    f.processor->stopPreview();

    f.editor->handleMatrixCellClick (cellCentre (f, 1, 0), false);
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor), juce::Point<int> (1, 0));
    f.editor->statusMessage = "MOVED";
    f.editor->handleMatrixCellClick (cellCentre (f, 1, 0) + juce::Point<float> (3.0f, 2.0f), false);
    EXPECT_EQ (status (f), "MOVED");   // the same cell does not restart

    f.editor->handleMatrixCellClick (cellCentre (f, 2, 1), false);   // the empty cell
    EXPECT_EQ (status (f), "SELECT V03 RR02");
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (*f.editor), 0);
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedRow (*f.editor), 4);
}

TEST (MatrixGridEditor, ArrowKeysWalkFilledCellsAndStopAtTheEdge)
{
    EditorFixture f;
    prepareMatrixWithAHole (f);

    // No selection: the first filled cell.
    EXPECT_TRUE (f.editor->handleMatrixArrowKey (0, 1));
    EXPECT_EQ (juce::Point<int> (TanvoEditorTestAccess::getSelectedColumn (*f.editor), TanvoEditorTestAccess::getSelectedRow (*f.editor)), juce::Point<int> (0, 0));

    f.editor->selectAndPlayCell (1, 1, true);
    f.editor->handleMatrixArrowKey (1, 0);   // over the hole
    EXPECT_EQ (juce::Point<int> (TanvoEditorTestAccess::getSelectedColumn (*f.editor), TanvoEditorTestAccess::getSelectedRow (*f.editor)), juce::Point<int> (3, 1));
    f.editor->handleMatrixArrowKey (1, 0);
    f.editor->handleMatrixArrowKey (1, 0);   // off the edge: nothing changes
    EXPECT_EQ (juce::Point<int> (TanvoEditorTestAccess::getSelectedColumn (*f.editor), TanvoEditorTestAccess::getSelectedRow (*f.editor)), juce::Point<int> (4, 1));
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor), juce::Point<int> (4, 1));

    // Keys wait while the matrix plays.
    f.editor->playSelection();
    EXPECT_FALSE (f.editor->canUseMatrixKeys());
    EXPECT_FALSE (f.editor->handleMatrixArrowKey (-1, 0));
    f.editor->stopPlayback (true);
    EXPECT_TRUE (f.editor->canMoveBetweenCells());
}

TEST (MatrixPlaybackEditor, PlaysAtTheTempoInEachOrderAndStops)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 1);
    f.runTimer (16.0);

    // RAND: one cell per column per pass, V1 to V5.
    f.editor->playSelection();
    ASSERT_TRUE (f.editor->isMatrixPlaybackActive());
    std::vector<juce::Point<int>> heard { TanvoEditorTestAccess::getLastAuditionedCell (*f.editor) };

    for (int step = 0; step < 4; ++step)
    {
        f.runTimer (125.0);
        heard.push_back (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor));
    }

    for (int column = 0; column < 5; ++column)
        EXPECT_EQ (heard[(size_t) column].x, column);

    EXPECT_TRUE (status (f).startsWith ("PLAY V0"));

    // VV while playing: continues after the cell just heard in the new order.
    const auto last = heard.back();
    f.editor->cyclePlaybackOrder();
    EXPECT_EQ (f.editor->getPlaybackOrderName(), "VV");
    f.runTimer (125.0);
    const auto next = TanvoEditorTestAccess::getLastAuditionedCell (*f.editor);
    EXPECT_EQ (next, last.x == 4 ? juce::Point<int> (0, (last.y + 1) % 5) : juce::Point<int> (last.x + 1, last.y));

    f.editor->stopPlayback (true);
    EXPECT_FALSE (f.editor->isMatrixPlaybackActive());
    EXPECT_EQ (status (f), "PLAYBACK STOPPED");
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (*f.editor), juce::Point<int> (-1, -1));

    // A click on a cell stops the playback first.
    f.editor->playSelection();
    f.editor->selectAndPlayCell (2, 2, true);
    EXPECT_FALSE (f.editor->isMatrixPlaybackActive());

    f.processor->clearLibrary();
    f.editor->playSelection();
    EXPECT_EQ (status (f), "NO CELLS TO PLAY");
}

TEST (MatrixGridEditor, PaintsReadTheWaveformsOncePerLibraryChange)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 2);
    f.runTimer (16.0);
    juce::Image image (juce::Image::ARGB, 700, 573, true);

    for (int i = 0; i < 5; ++i)
    {
        juce::Graphics g (image);
        f.editor->paintEntireComponent (g, false);
    }

    const auto reads = TanvoEditorTestAccess::getMatrixLayerCache (*f.editor).getReadCount();
    EXPECT_EQ (reads, 1);

    f.processor->setSlotOutputGainDb (0, -6.0f);   // raises the library revision
    f.runTimer (16.0);                             // the poll reads the changed layer for the paints
    {
        juce::Graphics g (image);
        f.editor->paintEntireComponent (g, false);
    }
    EXPECT_EQ (TanvoEditorTestAccess::getMatrixLayerCache (*f.editor).getReadCount(), reads + 1);
}

TEST (SlotStripEditor, SoloMuteAndLeadBoxes)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 2, 2, 3);
    const auto& layout = f.editor->getLayout();
    const auto centre = [] (juce::Rectangle<int> r) { return r.getCentre().toFloat(); };

    EXPECT_TRUE (f.editor->handleSlotStripMouseDown (centre (layout.slotToggleA[0]), 1, {}));
    EXPECT_TRUE (f.editor->handleSlotStripMouseDown (centre (layout.slotToggleA[1]), 1, juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (f.processor->getSlotInfo (0).solo);
    EXPECT_TRUE (f.processor->getSlotInfo (1).solo);
    f.editor->handleSlotStripMouseDown (centre (layout.slotToggleA[2]), 1, {});
    EXPECT_FALSE (f.processor->getSlotInfo (0).solo);
    EXPECT_TRUE (f.processor->getSlotInfo (2).solo);

    f.editor->handleSlotStripMouseDown (centre (layout.slotToggleB[1]), 1, {});
    EXPECT_TRUE (f.processor->getSlotInfo (1).muted);

    // A slot that is not available swallows the click without effect.
    EXPECT_TRUE (f.editor->handleSlotStripMouseDown (centre (layout.slotToggleA[4]), 1, {}));
    EXPECT_FALSE (f.processor->getSlotInfo (4).solo);

    // The lead cannot change while the library holds samples.
    f.editor->handleSlotStripMouseDown (centre (layout.slotLeadMarkers[1]), 1, {});
    EXPECT_EQ (status (f), "CLEAR TO CHANGE LEAD");
    EXPECT_EQ (f.processor->getActiveLeadSlot(), 0);

    EXPECT_FALSE (f.editor->handleSlotStripMouseDown ({ 30.0f, 400.0f }, 1, {}));
}

TEST (SlotStripEditor, GainDragAndTypedEntry)
{
    EditorFixture f;
    tanvo::test::fillDrumMatrix (*f.processor, 2, 2, 2);
    const auto box = f.editor->getLayout().slotGainBoxes[1].toFloat();

    // A single click selects the slot and starts a drag; the whole box width is 74 dB.
    ASSERT_TRUE (f.editor->handleSlotStripMouseDown (box.getCentre(), 1, {}));
    EXPECT_EQ (f.editor->getSelectedSlot(), 1);
    ASSERT_TRUE (f.editor->isSlotGainDragActive());
    f.editor->dragSlotGain (box.getCentre() - juce::Point<float> (box.getWidth() * 0.25f, 0.0f));
    EXPECT_NEAR (f.processor->getSlotInfo (1).outputGainDb, -18.5f, 1.0e-4f);
    f.editor->endSlotGainDrag();
    EXPECT_FALSE (f.editor->dragSlotGain (box.getCentre()));

    // A double click opens the entry field with the gain; typed values are checked.
    f.editor->handleSlotStripMouseDown (box.getCentre(), 2, {});
    ASSERT_EQ (f.editor->getGainEntrySlot(), 1);
    EXPECT_TRUE (TanvoEditorTestAccess::getSlotGainField (*f.editor).isVisible());
    EXPECT_EQ (TanvoEditorTestAccess::getSlotGainField (*f.editor).getText(), "-18.5");
    EXPECT_FALSE (f.editor->canUseMatrixKeys());

    TanvoEditorTestAccess::getSlotGainField (*f.editor).setText ("+3,46");
    f.editor->commitSlotGainEntry();
    EXPECT_FLOAT_EQ (f.processor->getSlotInfo (1).outputGainDb, 3.5f);
    EXPECT_FALSE (TanvoEditorTestAccess::getSlotGainField (*f.editor).isVisible());

    TanvoEditorTestAccess::beginSlotGainEntry (*f.editor, 1);
    TanvoEditorTestAccess::getSlotGainField (*f.editor).setText ("1.2.3");
    f.editor->commitSlotGainEntry();
    EXPECT_FLOAT_EQ (f.processor->getSlotInfo (1).outputGainDb, 3.5f);

    // With the library empty a gain click only selects.
    f.processor->clearLibrary();
    f.editor->handleSlotStripMouseDown (f.editor->getLayout().slotGainBoxes[0].getCentre().toFloat(), 1, {});
    EXPECT_FALSE (f.editor->isSlotGainDragActive());
}

TEST (SlotStripEditor, TileDoubleClicksToggleTheSlotOrRenameIt)
{
    EditorFixture f;
    tanvo::test::setSlotInputs (*f.processor, { { 0, false }, { 1, false } });
    tanvo::test::learnAllFloors (*f.processor);
    const auto& layout = f.editor->getLayout();
    const auto tilePoint = layout.slotTiles[1].getCentre().toFloat() + juce::Point<float> (0.0f, -8.0f);

    f.editor->handleSlotStripMouseDown (tilePoint, 1, {});
    EXPECT_EQ (f.editor->getSelectedSlot(), 1);
    f.clock.nowMs += 200.0;
    f.editor->handleSlotStripMouseDown (tilePoint, 2, {});
    EXPECT_FALSE (f.processor->getSlotInfo (1).enabled);
    EXPECT_FALSE (f.processor->getNoiseFloor (1).learned);
    EXPECT_FLOAT_EQ (f.processor->getNoiseFloor (1).dB, -80.0f);

    // Too slow for a double click: only selects again.
    f.editor->handleSlotStripMouseDown (tilePoint, 1, {});
    f.clock.nowMs += 400.0;
    f.editor->handleSlotStripMouseDown (tilePoint, 1, {});
    EXPECT_FALSE (f.processor->getSlotInfo (1).enabled);

    // While the capture is armed the toggle is refused: the capture is writing its buffers.
    f.processor->captureArmed = true;
    f.clock.nowMs += 100.0;
    f.editor->handleSlotStripMouseDown (tilePoint, 2, {});
    EXPECT_FALSE (f.processor->getSlotInfo (1).enabled);
    EXPECT_EQ (status (f), "PAUSE RECORDING TO ENABLE OR DISABLE A SLOT");
    f.processor->captureArmed = false;

    // A double click on the name opens the rename field, 3 x the tile width wide.
    const auto namePoint = layout.slotSecondBoxes[1].getCentre().toFloat();
    f.editor->handleSlotStripMouseDown (namePoint, 1, {});
    f.clock.nowMs += 100.0;
    f.editor->handleSlotStripMouseDown (namePoint, 2, {});
    ASSERT_EQ (f.editor->getRenameSlot(), 1);
    EXPECT_EQ (TanvoEditorTestAccess::getSlotRenameField (*f.editor).getBounds(), juce::Rectangle<int> (7, 115 + 9, 402, 24));
    TanvoEditorTestAccess::getSlotRenameField (*f.editor).setText ("Snare top");
    f.editor->commitSlotRename();
    EXPECT_EQ (f.processor->getSlotName (1), "Snare top");
}

TEST (SlotStripEditor, BanksKeepTheirSelectionAndTheTimerMovesOffAnUnavailableSlot)
{
    EditorFixture f;
    tanvo::test::setSlotInputs (*f.processor, { { 0, false }, { 1, false }, { 2, false }, { 3, false }, { 4, false }, { 5, false },
                                                 { 6, false } });
    f.editor->selectSlot (1, false);
    f.editor->selectSlot (6, false);
    EXPECT_EQ (TanvoEditorTestAccess::getSlotBank (*f.editor), 1);
    EXPECT_FALSE (f.editor->getLayout().slotTiles[6].isEmpty());
    EXPECT_TRUE (f.editor->getLayout().slotTiles[1].isEmpty());

    f.editor->selectSlotBank (0);
    EXPECT_EQ (f.editor->getSelectedSlot(), 1);

    // Slot 2 loses its input while selected: the next pass selects the first available one.
    f.editor->selectSlot (2, false);
    f.processor->slots[2].input = -1;
    f.processor->slots[0].input = -1;
    f.runTimer (16.0);
    EXPECT_EQ (f.editor->getSelectedSlot(), 1);

    // The glow settles on the selected slot within the animation's time.
    f.runTimer (400.0);
    EXPECT_FLOAT_EQ (TanvoEditorTestAccess::getSlotSelectionGlow (*f.editor, 1), 1.0f);
    EXPECT_FLOAT_EQ (TanvoEditorTestAccess::getSlotSelectionGlow (*f.editor, 2), 0.0f);
}

TEST (SlotStripEditor, MeterHoldsItsPeakForTwoPointFourSeconds)
{
    EditorFixture f;
    tanvo::test::setSlotInputs (*f.processor, { { 0, false } });
    f.processor->meters.slotInputPeaks[0] = 0.5f;
    f.runTimer (16.0);
    EXPECT_NEAR (TanvoEditorTestAccess::getSlotMeterLevelDb (*f.editor, 0), -6.02f, 0.01f);

    f.runTimer (2300.0);
    EXPECT_LT (TanvoEditorTestAccess::getSlotMeterLevelDb (*f.editor, 0), -59.0f);
    juce::Image image (juce::Image::ARGB, 700, 573, true);
    {
        juce::Graphics g (image);
        f.editor->paintEntireComponent (g, false);
    }
    // The peak-hold bar of -6 dB: segment 9 (m = -6) of the selected slot's meter.
    const auto meter = f.editor->getLayout().slotTabs[0];
    const auto y = meter.getY() + meter.getHeight() / 2 - 89 + 5 * 9 + 1;
    EXPECT_GT (image.getPixelAt (meter.getCentreX(), y).getBrightness(), 0.3f);

    f.runTimer (200.0);
    juce::Image later (juce::Image::ARGB, 700, 573, true);
    {
        juce::Graphics g (later);
        f.editor->paintEntireComponent (g, false);
    }
    EXPECT_LT (later.getPixelAt (meter.getCentreX(), y).getBrightness(), 0.3f);
}

TEST (MatrixGridEditor, TheEditorsMouseHandlersReachTheGridAndTheStrip)
{
    EditorFixture f;
    prepareMatrixWithAHole (f);
    auto& editor = *f.editor;
    const auto pixelCentre = [&] (int column, int row)
    {
        return editor.scaleToUi (editor.getCellBounds (editor.getLayout().matrixGrid, column, row)).getCentre().toFloat();
    };

    // A press selects and plays; a drag over the next cell plays it and keeps the selection.
    editor.mouseDown (tanvo::test::mouseEventAt (editor, pixelCentre (3, 0)));
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), 3);
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (editor), juce::Point<int> (3, 0));
    editor.mouseDrag (tanvo::test::mouseEventAt (editor, pixelCentre (4, 0), juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (TanvoEditorTestAccess::getLastAuditionedCell (editor), juce::Point<int> (4, 0));
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), 3);
    editor.mouseUp (tanvo::test::mouseEventAt (editor, pixelCentre (4, 0)));

    // A press on the second slot's tile selects that slot and leaves the cell selection alone.
    const auto tileInDesign = editor.getLayout().slotTiles[1].toFloat().getCentre() + juce::Point<float> (0.0f, -8.0f);
    const auto tile = editor.scaleToUi (juce::Rectangle<float> (1.0f, 1.0f).withCentre (tileInDesign)).getCentre().toFloat();
    editor.mouseDown (tanvo::test::mouseEventAt (editor, tile));
    EXPECT_EQ (editor.getSelectedSlot(), 1);
    EXPECT_EQ (TanvoEditorTestAccess::getSelectedColumn (editor), 3);
}
