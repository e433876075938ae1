// Offscreen pictures and a window screenshot of the sample info panel in its main states.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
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
        raw.applyGain (2, 0, raw.getNumSamples(), -0.6f);
        ASSERT_TRUE (tanvo::test::addSample (p, raw, 4800, -1, ProcessingSettings()));
    }

    for (int slot = 0; slot < 3; ++slot)
    {
        p.slots[(size_t) slot].input = slot;
        p.slots[(size_t) slot].enabled = true;
    }
}

void selectCell (EditorFixture& f, bool expanded)
{
    addSession (*f.processor);
    f.runTimer (16.0);
    f.editor->selectAndPlayCell (1, 0, true);
    f.snapshot();

    if (expanded)
    {
        f.editor->handleWaveformPanelMouseDown (TanvoEditorTestAccess::getInfoPanelHitBoxes (*f.editor).grip.getCentre(), 1);
        f.snapshot();
    }
}

void typeValue (EditorFixture& f, int field, const char* text)
{
    f.editor->beginDraftValueEntry (field);
    TanvoEditorTestAccess::getDraftValueEditor (*f.editor).setText (text, false);
    f.editor->commitDraftValueEntry();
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

TEST (WindowCellPanel, NarrowAndExpandedPanelInAWindow)
{
    static tanvo::test::XvfbSession screen ({ 1600, 1300 });
    TANVO_SKIP_WITHOUT_XVFB (screen);
    setenv ("DISPLAY", screen.getDisplayName().toRawUTF8(), 1);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto expanded : { false, true })
    {
        EditorFixture f (true, 0);
        selectCell (f, expanded);
        typeValue (f, 3, "200");

        const auto name = juce::String (expanded ? "cell-panel-window-expanded" : "cell-panel-window-narrow");
        EXPECT_TRUE (tanvo::test::screenshotEditorWindow (screen, *f.editor, "Tanvo " + name, name).existsAsFile());
    }
}
