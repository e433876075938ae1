// Offscreen pictures and a window screenshot of the sample info panel in its main states.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "LiveSessionSupport.h"
#include "processor/RawCaptureLibrary.h"

using tanvo::test::EditorFixture;
namespace infopanel = tanvo::editor::infopanel;

namespace
{
/** Four raw-captured hits on three slots (slot 2 quieter and later) in a 4 x 3 matrix. */
void addSession (TanvoAudioProcessor& p)
{
    p.setMatrixSize (4, 3);

    for (int k = 0; k < 4; ++k)
    {
        auto raw = tanvo::test::rawHit (3, 36000, 4800, 0.25f + 0.15f * (float) k, 48000.0, (unsigned) k + 3, 0.08);
        // Channel 2 drops to 60 percent of its level, and the negative gain also flips its
        // polarity.
        raw.applyGain (2, 0, raw.getNumSamples(), -0.6f);
        // A fatal assertion returns from this helper only; selectCell carries on, so a failed add
        // can bring later failures with it.
        ASSERT_TRUE (tanvo::test::addSample (p, raw, 4800, -1, ProcessingSettings()));
    }

    for (int slot = 0; slot < 3; ++slot)
    {
        p.slots[(size_t) slot].input = slot;
        p.slots[(size_t) slot].enabled = true;
    }
}

// Loads the session itself, so a caller that had already run addSession would add the hits twice.
void selectCell (EditorFixture& f, bool expanded)
{
    addSession (*f.processor);
    f.runTimer (16.0);
    f.editor->selectAndPlayCell (1, 0, true);
    f.snapshot();

    if (expanded)
    {
        // The grip's place is read from the editor after the first snapshot rather than computed
        // here, so the click follows the layout.
        f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre(), 1);
        f.snapshot();
    }
}

// Opens the entry for the field, fills its text editor and commits. Passing false keeps setText
// from sending a text-change message, so the commit is what delivers the value. The apply button
// is not pressed here.
void typeValue (EditorFixture& f, int field, const char* text)
{
    f.editor->beginDraftValueEntry (field);
    TanvoEditorTestAccess::getDraftValueEditor (*f.editor).setText (text, false);
    f.editor->commitDraftValueEntry();
}

/** A 3 x 2 live matrix recorded through the inputs and held in take review, ready to distribute:
    the review buttons push the panel down, and the newest take is selected. */
void recordUntilReadyToDistribute (tanvo::test::LiveSession& s, bool expanded)
{
    auto& editor = *s.f.editor;
    editor.onMainAction();
    ASSERT_TRUE (s.f.processor->isCaptureArmed());

    // Six hits, one for each cell of the 3 x 2 matrix, in three pairs of close levels.
    for (const auto level : { 0.1f, 0.12f, 0.3f, 0.33f, 0.7f, 0.75f })
        s.play (level);

    s.play (0.0f, 0.1);
    ASSERT_TRUE (editor.isLiveTakeReadyToDistribute());
    s.f.snapshot();

    if (expanded)
    {
        editor.handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (editor).grip.getCentre(), 1);
        s.f.snapshot();
    }
}

/** Every control the panel lays out has its full row height and lies inside the panel, above the
    format line's place at its bottom. */
void expectReadableRows (TanvoAudioProcessorEditor& editor)
{
    const auto& boxes = TanvoEditorTestAccess::getInfoPanelHitBoxes (editor);
    const auto panel = editor.getLayout().infoPanel.toFloat();
    int shown = 0;

    for (int c = 0; c < infopanel::controlCount; ++c)
    {
        const auto box = boxes.controls[(size_t) c];

        // An empty box stands for a control the current layout leaves out, such as Auto Trim in
        // the narrow review panel, and is no failure here.
        if (box.isEmpty())
            continue;

        ++shown;
        EXPECT_EQ (box.getHeight(), infopanel::PanelLayout::rowHeight) << c;
        // reduced trims opposite sides equally, so a box must stay 7 units from the left and right
        // edges, and 6 plus formatHeight from the top as well as the bottom.
        EXPECT_TRUE (panel.reduced (7.0f, 6.0f + infopanel::PanelLayout::formatHeight).contains (box)) << c << " " << box.toString();
    }

    // The loop passes over missing controls, so these two are checked by name: a layout that
    // dropped either button to gain room would otherwise go unnoticed.
    EXPECT_FALSE (boxes.controls[infopanel::applyCellButton].isEmpty());
    EXPECT_FALSE (boxes.controls[infopanel::cancelButton].isEmpty());
    EXPECT_GT (shown, 0);
}

struct PanelState
{
    const char* name;
    std::function<void (EditorFixture&)> prepare;
};

const PanelState panelStates[] {
    { "cell-panel-no-selection", [] (EditorFixture& f) { addSession (*f.processor); f.runTimer (16.0); } },
    { "cell-panel-narrow", [] (EditorFixture& f) { selectCell (f, false); } },
    { "cell-panel-expanded", [] (EditorFixture& f) { selectCell (f, true); } },
    { "cell-panel-draft", [] (EditorFixture& f)
      {
          // Leaves the edits pending: nothing here clicks the apply button. The overlay button's
          // box is looked up after the other edits, so the click uses the panel's latest hit
          // boxes.
          selectCell (f, true);
          typeValue (f, 2, "420");
          typeValue (f, 3, "260");
          typeValue (f, 1, "-12");
          f.editor->cycleDraftFadeCurve();
          f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).controls[infopanel::overlayButton].getCentre(), 1);
      } },
    { "cell-panel-tail-view", [] (EditorFixture& f)
      {
          selectCell (f, true);
          typeValue (f, 3, "90");
          f.editor->setWaveformView (2);
      } },
    { "cell-panel-narrow-zoomed", [] (EditorFixture& f)
      {
          selectCell (f, false);
          f.editor->zoomWaveformAt (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).waveformArea.getPosition().translated (20.0f, 5.0f), 0.05);
      } },
    { "cell-panel-autotrim-blocked", [] (EditorFixture& f)
      {
          selectCell (f, true);
          // The value is typed but not applied before Auto Trim is asked to run, so the request
          // meets a pending draft.
          typeValue (f, 1, "-9");
          f.editor->runAutoTrim (0);
      } },
};
} // namespace

TEST (CellPanelRenders, PaintsThePanelInItsStates)
{
    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());

    tanvo::test::renderEachStateAt100And200 (panelStates);
}

TEST (CellPanelRenders, TakeReadyToDistributeKeepsEveryRowReadable)
{
    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());

    for (const auto expanded : { false, true })
        for (const auto preset : { 0, 2 })
        {
            const auto name = juce::String ("cell-panel-review-ready") + (expanded ? "-expanded" : "") + (preset == 0 ? "-100" : "-200");
            // The helpers report failures at their own lines; the trace adds which of the four
            // combinations was running.
            SCOPED_TRACE (name);
            tanvo::test::LiveSession s (3, 2, true, preset);
            recordUntilReadyToDistribute (s, expanded);
            // The picture is written before the rows are checked, so a layout that fails the
            // checks can still be looked at.
            EXPECT_TRUE (tanvo::test::writeRenderPng (s.f.snapshot(), name));
            expectReadableRows (*s.f.editor);

            // Auto Trim cannot run during take review: the narrow panel leaves its row out.
            EXPECT_EQ (TanvoEditorTestAccess::getInfoPanelHitBoxes (*s.f.editor).controls[infopanel::autoTrimButton].isEmpty(), ! expanded);
        }
}

TEST (WindowCellPanel, TakeReadyToDistributeInAWindow)
{
    // Being static, the screen is made on the first run of this test and lives until the process
    // ends, outlasting the editors shown on it.
    static tanvo::test::XvfbSession screen ({ 1600, 1300 });
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        tanvo::test::LiveSession s (3, 2, true, preset);
        recordUntilReadyToDistribute (s, false);

        const auto name = juce::String ("cell-panel-window-review-ready-") + (preset == 0 ? "100" : "200");
        EXPECT_TRUE (tanvo::test::screenshotEditorWindow (screen, *s.f.editor, "Tanvo " + name, name).existsAsFile());
        expectReadableRows (*s.f.editor);
    }
}

TEST (WindowCellPanel, NarrowAndExpandedPanelInAWindow)
{
    static tanvo::test::XvfbSession screen ({ 1600, 1300 });
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (! screen.showThisProcess())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto expanded : { false, true })
    {
        EditorFixture f (true, 0);
        selectCell (f, expanded);
        // Typed after the panel has its width and left unapplied, so both windows are captured
        // with a pending value.
        typeValue (f, 3, "200");

        const auto name = juce::String (expanded ? "cell-panel-window-expanded" : "cell-panel-window-narrow");
        EXPECT_TRUE (tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo " + name, name).existsAsFile());
    }
}
