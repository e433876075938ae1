#include "EditorPictureSupport.h"
#include "editor/frame/StatusLine.h"
#include "EditorTestSupport.h"
#include "ImageProbes.h"
#include "ImportReviewSupport.h"
#include "MatrixSessionSupport.h"
#include "RecordRangeSupport.h"
#include "analysis/StemReading.h"
#include "platform/FileNames.h"

#include <thread>

using tanvo::test::EditorFixture;
using tanvo::test::renderFolder;

namespace
{
/** One picture of the editor: how to build the session, then the state to show. */
struct RenderState
{
    const char* name;
    bool standalone;
    int uiScale;
    std::function<void (EditorFixture&)> prepare;
};

void noChange (EditorFixture&) {}

TanvoAudioProcessor::OfflineImportAnalysis makeDrumReview (int columns, int rows, int extra)
{
    auto analysis = tanvo::test::makeReviewAnalysis (columns, rows, extra);

    // Levels from quiet to loud along the columns, with some spread in each.
    for (auto& hit : analysis.hits)
    {
        hit.peakDb = hit.linkedPeakDb = -24.0f + 5.0f * (float) hit.velocityColumn - 1.3f * (float) hit.roundRobinRow;
        hit.dynamicsDb = hit.peakDb - 3.0f;
        hit.impactScore = 20.0f + 18.0f * (float) hit.velocityColumn;
    }

    analysis.layoutConfidence = 0.62f;
    analysis.updateNormalizationGains();
    return tanvo::test::withDrumOverview (std::move (analysis));
}

/** Seven takes recorded in order, the capture armed and a hit coming in. */
void recording (EditorFixture& f)
{
    tanvo::test::addSamples (*f.processor, tanvo::test::risingTakes (7));
    f.processor->review = true;
    f.processor->captureArmed = true;
    f.processor->hitInProgress = true;
    f.editor->refreshControlStates();
    f.editor->resized();
}

void resetQuestion (EditorFixture& f)
{
    f.editor->showChoiceDialog ("RESET SESSION", "Clear the recorded samples? Matrix size, slot names and settings stay.",
                                "RESET ALL", "CLEAR MATRIX", {}, {}, "CANCEL");
}

void presetName (EditorFixture& f)
{
    f.editor->showTextInputDialog ("SAVE PRESET", "Name the settings preset.", "Snare close", {}, {});
}

/** An export half done: caption, bar and CANCEL. The work waits until the render is taken. */
void exporting (EditorFixture& f)
{
    auto release = std::make_shared<std::atomic<bool>> (false);
    f.editor->startBackgroundOperation ("EXPORTING AUDIO", [release] (BackgroundOperationProgress& progress, juce::String&)
                                        {
                                            progress (0.42f, "writing v03 rr02");
                                            while (! release->load())
                                                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                            return true;
                                        },
                                        {}, false, release);
    ASSERT_TRUE (tanvo::test::dispatchMessagesUntil ([&] { f.runTimer (4.0); return f.editor->getProcessingOverlayState().progress > 0.41f; }));
}

void unsavedProjectQuestion (EditorFixture& f)
{
    f.processor->storedStateSignature = "taken before a change";
    f.editor->confirmProjectReplace ([] {}, false);
}

void exportSummary (EditorFixture& f)
{
    TanvoAudioProcessor::ExportSummary summary;
    summary.filesWritten = summary.filesPlanned = 50;
    summary.slotFilesWritten = 25;
    summary.mixFilesWritten = 25;
    summary.mixReductionDb = -0.54f;
    f.editor->showExportSummary (summary, juce::File ("/home/me/Documents/autosample_library"), {}, true);
}

void exportDialog (EditorFixture& f)
{
    f.editor->showExportSettings();
}

/** QVM chosen with edits pending: forced toggles, the disabled bit depth and the warning note. */
void exportDialogPlayerPending (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 2);
    f.editor->selectAndPlayCell (1, 1, true);
    f.processor->changeRequestedSettings ([] (ProcessingSettings& s) { s.autoEndPadMs += 40; });
    f.editor->showExportSettings();

    if (auto* dialog = TanvoEditorTestAccess::getExportSettingsDialog (*f.editor))
        dialog->formatBox.setSelectedId (4, juce::sendNotificationSync);
}

void learnHint (EditorFixture& f)
{
    f.editor->requireNoiseFloorLearned();
}

/** A 5 x 5 matrix on three slots with V3 RR2 selected and slot 2 soloed. */
void matrixSession (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
    f.processor->slots[1].solo = true;
    f.processor->slots[2].stereo = true;
    f.processor->setSlotOutputGainDb (2, -20.0f);
    f.processor->meters.slotInputPeaks[0] = 0.3f;
    f.runTimer (16.0);
    f.editor->selectAndPlayCell (2, 1, true);
    f.runTimer (120.0);
}

/** A 5 x 5 matrix with a record range dragged out of its handles. */
void matrixRange (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 2);
    f.runTimer (16.0);
    tanvo::test::dragFiveByFiveRange (*f.editor);
    f.runTimer (120.0);
}

void recordRangeQuestion (EditorFixture& f)
{
    matrixRange (f);
    tanvo::test::learnAllFloors (*f.processor);
    f.editor->onMainAction();
}

/** The second bank: slot 7 selected with its own tone, a glow settled on it. */
void matrixSecondBank (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 8);
    f.editor->selectSlot (6, false);
    f.processor->meters.slotInputPeaks[6] = 0.05f;
    f.runTimer (600.0);
    f.editor->selectAndPlayCell (4, 4, true);
}

/** A hit coming in at V3 RR3 of a 12 x 12 matrix while the capture is armed. */
void matrixRecording (EditorFixture& f)
{
    tanvo::test::addDrumTakes (*f.processor, 12, 12, 26, 2, 0.05f, 0.02f);

    for (int k = 0; k < 150; ++k)
        f.processor->pushLevelHistorySample (0.3f * std::abs (std::sin ((float) k * 0.21f)) * std::exp (-(float) k / 90.0f), 0, false);

    f.processor->captureArmed = true;
    f.processor->hitInProgress = true;
    f.processor->recordingColumn = 2;
    f.processor->recordingRow = 2;
    f.runTimer (16.0);
}

/** Twelve takes of a 5 x 5 matrix, the capture armed and waiting at the next cell. */
void matrixArmed (EditorFixture& f)
{
    tanvo::test::learnAllFloors (*f.processor);
    tanvo::test::addDrumTakes (*f.processor, 5, 5, 12, 1, 0.1f, 0.05f);
    f.processor->captureArmed = true;
    f.runTimer (16.0);
}

/** Take review of a full 4 x 4 matrix with RETAKE FROM HERE at V2 RR3. */
void matrixReview (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 4, 4, 2);
    f.processor->review = true;
    f.editor->handleReviewButton (2);
    f.editor->selectAndPlayCell (1, 2, true);
    f.runTimer (400.0);

    // The review was entered behind the editor's back: the editor lays itself out for it as it
    // does when a capture ends in review.
    f.editor->resized();
}

/** A pending Dynamics change: each cell shows its level and, below, the level it would get. */
void matrixDynamicsPreview (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 4, 3, 1);
    auto settings = f.processor->pendingDynamics;
    settings.amount = 1.0f;
    settings.tightness = 1.0f;
    settings.low = -30.0f;
    settings.high = -3.0f;
    f.processor->setDynamicsSettings (settings);
    f.runTimer (16.0);
    f.editor->repaint();
    f.snapshot();   // the preview fades in over the paints
    f.clock.nowMs += 300.0;
}

/** The slot strip's two fields open: the gain of slot 2 and the name of slot 3. */
void slotFields (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 5, 5, 3);
    f.runTimer (16.0);
    f.editor->beginSlotRename (2);
    TanvoEditorTestAccess::beginSlotGainEntry (*f.editor, 1);
}

/** Halfway through the sweep from slot 1 to slot 3 (the slot switched to reads -20 dB). */
void matrixSlotSwitch (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 6, 4, 3);
    f.processor->setSlotOutputGainDb (2, -20.0f);
    f.runTimer (16.0);
    f.editor->selectSlot (2, false);
    f.runTimer (96.0);
}

void aboutCard (EditorFixture& f)
{
    f.editor->openAboutOverlay();
    f.runTimer (400.0);
}

/** Hints on and the pointer resting on REC past the delay. */
void hoverHint (EditorFixture& f)
{
    TanvoEditorTestAccess::getHelpButton (*f.editor).setToggleState (true, juce::dontSendNotification);
    const auto overRec = f.editor->toDesignRect (TanvoEditorTestAccess::getRecButton (*f.editor).getBounds()).getCentre();
    f.editor->updateHoverHint (overRec);
    f.clock.nowMs += 1800.0;
    f.editor->updateHoverHint (overRec);
}

void dropNotice (EditorFixture& f)
{
    f.editor->showFileDropNotice ("DROP TO IMPORT STEMS", "3 audio files will be loaded as synchronized stems.");
}

/** A slot and a dropped stem named from a file name that is not UTF-8, and a refused pipe. */
void stemNamesNotUtf8 (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 2);
    const juce::File stem (juce::String (juce::CharPointer_UTF8 ("/rec/snare\xff\xfe.wav")));
    f.processor->slots[0].name = tanvo::platform::displayFileNameWithoutExtension (stem);
    f.editor->statusMessage = "CANNOT READ PIPE.WAV";
    f.editor->showFileDropNotice ("IMPORT STEM", tanvo::platform::displayFileName (stem));
}

/** Slot names with control characters in a stored state, as a project or preset saved before
    names were cleaned holds them, restored as an open restores them. */
void slotNamesWithControlCharacters (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 2);
    const auto state = f.processor->createStateXml();
    auto* slots = state->getChildByName ("SLOTS");
    slots->getChildElement (0)->setAttribute ("name", juce::String::fromUTF8 ("sn\nare\x1b[31m\x07"));
    slots->getChildElement (1)->setAttribute ("name", juce::String::fromUTF8 ("Kick\tIn\r\nSub"));
    f.processor->restoreStateXml (*state);
}

/** Slots and a dropped stem named in other scripts, drawn from the system's faces: CJK, Arabic
    and an emoji. */
void slotNamesInOtherScripts (EditorFixture& f)
{
    tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 3);
    const char* names[] { "\xe9\xbc\x93_\xe4\xb8\x8a", "\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb3\xd9\x81\xd9\x84\xd9\x8a", "\xf0\x9f\xa5\x81room" };

    for (size_t slot = 0; slot < 3; ++slot)
        f.processor->slots[slot].name = juce::String::fromUTF8 (names[slot]);

    f.editor->showFileDropNotice ("IMPORT STEM", juce::String::fromUTF8 ("\xe9\xbc\x93\xe3\x82\xad\xe3\x83\x83\xe3\x83\x88.tanvo"));
}

/** The notice of a settings file that cannot be read, as the status line tells it. */
void unreadableSettings (EditorFixture& f)
{
    f.editor->statusMessage = tanvo::editor::unreadableSettingsMessage;
}

/** The notice of a per-user file that cannot be written, as the status line tells it, with the
    longest name. */
void unwritableSettings (EditorFixture& f)
{
    f.editor->statusMessage = tanvo::editor::makeUnwritableSettingsMessage (juce::File ("/home/u/.config/Morvel/Tanvo/RecentProjects.xml"));
}

/** The notice of a per-user file whose write another instance held off, with the longest name. */
void inUseSettings (EditorFixture& f)
{
    f.editor->statusMessage = tanvo::editor::makeInUseSettingsMessage (juce::File ("/home/u/.config/Morvel/Tanvo/RecentProjects.xml"));
}

/** The notice of a damaged settings file kept beside itself, under the longest name it can take
    short of a hundred kept copies. */
void damagedSettings (EditorFixture& f)
{
    f.editor->statusMessage = tanvo::editor::makeDamagedSettingsMessage (juce::File ("/home/u/.config/Morvel/Tanvo/RecentProjects.xml.damaged-99"));
}

/** A stem refused for samples the program does not read, as the status line tells it. */
void unreadableStem (EditorFixture& f)
{
    f.processor->sourceMode = 1;
    f.editor->statusMessage = tanvo::analysis::cannotReadMessage (juce::File ("/rec/Kick Room.wav"),
                                                                  "64-bit floating-point samples are not supported")
                                  .toUpperCase();
}

/** The stems source with a measured floor, the level history drawn and VELOCITY hovered. */
void stemsSource (EditorFixture& f)
{
    f.processor->sourceMode = 1;
    f.processor->noiseMask = 1;
    f.processor->offlineNoise[0] = -71.3f;

    // Decaying hits every 48 points.
    for (int i = 0; i < 400; ++i)
        f.processor->pushLevelHistorySample (0.6f * std::exp (-(float) (i % 48) / 8.0f), 0, false);

    TanvoEditorTestAccess::updateValueBoxHover (*f.editor, f.editor->getLayout().velocityBox.getCentre().toFloat());
}

/** The import review of 14 hits in a 4 x 3 layout: one excluded, one extra, hit 5 selected, the
    layers normalised at 60 % towards -3 dB. */
TanvoAudioProcessorEditor::ImportAnalysisComponent& openReview (EditorFixture& f)
{
    auto analysis = makeDrumReview (4, 3, 2);
    analysis.hits[12].included = analysis.hits[12].automaticExtra = false;
    analysis.hits[12].excludedByUser = true;
    f.editor->openImportAnalysis (std::move (analysis));
    auto& review = *TanvoEditorTestAccess::getImportAnalysis (*f.editor);
    review.getModel().selectOnlyHit (5);
    review.getAmountKnob().setValue (60.0, juce::sendNotificationSync);
    review.getTargetKnob().setValue (-3.0, juce::sendNotificationSync);
    review.refreshControls();
    return review;
}

void importReview (EditorFixture& f)
{
    openReview (f);
}

/** Zoomed in on hit 5 with its millisecond ruler, while a band dragged from hit 4 takes it in. */
void importReviewZoomed (EditorFixture& f)
{
    auto& review = openReview (f);
    review.zoomBy (0.5);
    review.zoomBy (0.5);
    review.zoomBy (0.5);
    const auto wave = review.getWaveArea();
    const auto& m = review.getModel();
    const auto x = [&] (double t) { return tanvo::editor::importreview::importTimeToX (wave, m.getViewStart(), m.getViewEnd(), t); };
    review.mouseDown (tanvo::test::mouseEventAt (review, { x (2.6), wave.getCentreY() }));
    review.mouseDrag (tanvo::test::mouseEventAt (review, { x (2.9), wave.getCentreY() }));
    review.mouseDrag (tanvo::test::mouseEventAt (review, { x (3.15), wave.getCentreY() }));
}

/** Hit 0 dragged half-way onto its neighbour's cell: the chips, the displaced one easing. */
void importReviewMoving (EditorFixture& f)
{
    auto& review = openReview (f);
    double nowMs = 0.0;
    review.setClock ([&nowMs] { return nowMs; });
    const auto grid = tanvo::editor::importreview::importMatrixGrid (review.getReviewLayout().matrixPreviewBounds, review.getReviewLayout().s);
    const auto cw = grid.getWidth() / 4.0f, ch = grid.getHeight() / 3.0f;
    const juce::Point<float> from (grid.getX() + 0.5f * cw, grid.getY() + 0.5f * ch);
    review.mouseDown (tanvo::test::mouseEventAt (review, from));
    review.mouseDrag (tanvo::test::mouseEventAt (review, from + juce::Point<float> (0.4f * cw, 0.2f * ch)));
    review.mouseDrag (tanvo::test::mouseEventAt (review, from + juce::Point<float> (0.8f * cw, 0.3f * ch)));

    for (int i = 0; i < 3; ++i)
    {
        nowMs += 16.0;
        review.timerCallback();
    }

    review.setClock ([] { return 0.0; });
}

/** 12 x 12 cells too small for their values; one hovered and magnified; two hits share a cell. */
void importReviewCrowded (EditorFixture& f)
{
    auto analysis = makeDrumReview (12, 12, 0);
    analysis.hits[1].velocityColumn = 0;
    f.editor->openImportAnalysis (std::move (analysis));
    auto& review = *TanvoEditorTestAccess::getImportAnalysis (*f.editor);
    double nowMs = 0.0;
    review.setClock ([&nowMs] { return nowMs; });
    const auto grid = tanvo::editor::importreview::importMatrixGrid (review.getReviewLayout().matrixPreviewBounds, review.getReviewLayout().s);
    review.mouseMove (tanvo::test::mouseEventAt (review, { grid.getX() + grid.getWidth() * 5.5f / 12.0f, grid.getY() + grid.getHeight() * 6.5f / 12.0f }));

    for (int i = 0; i < 40; ++i)
    {
        nowMs += 16.0;
        review.timerCallback();
    }

    review.setClock ([] { return 0.0; });
}

// Later screens add their states here, one line each.
const RenderState renderStates[] {
    { "empty-100", false, 0, noChange },
    { "empty-150", false, 1, noChange },
    { "standalone-100", true, 0, noChange },
    { "standalone-150", true, 1, noChange },
    { "recording", true, 0, recording },
    { "recording-150", true, 1, recording },
    { "dialog-reset", true, 0, resetQuestion },
    { "dialog-reset-150", true, 1, resetQuestion },
    { "dialog-preset-name", true, 1, presetName },
    { "processing-overlay", true, 0, exporting },
    { "processing-overlay-150", true, 1, exporting },
    { "matrix-5x5", true, 0, matrixSession },
    { "matrix-5x5-200", true, 2, matrixSession },
    { "matrix-range", true, 0, matrixRange },
    { "matrix-range-200", true, 2, matrixRange },
    { "dialog-record-range", true, 0, recordRangeQuestion },
    { "dialog-record-range-200", true, 2, recordRangeQuestion },
    { "matrix-bank2", true, 0, matrixSecondBank },
    { "matrix-bank2-200", true, 2, matrixSecondBank },
    { "matrix-recording", true, 0, matrixRecording },
    { "matrix-armed", true, 0, matrixArmed },
    { "matrix-review", true, 0, matrixReview },
    { "matrix-dynamics-preview", true, 0, matrixDynamicsPreview },
    { "matrix-dynamics-preview-200", true, 2, matrixDynamicsPreview },
    { "slot-fields", true, 0, slotFields },
    { "matrix-slot-switch", true, 0, matrixSlotSwitch },
    { "slot-fields-200", true, 2, slotFields },
    { "standalone-200", true, 2, noChange },
    { "about", true, 0, aboutCard },
    { "about-200", true, 2, aboutCard },
    { "hover-hint", true, 0, hoverHint },
    { "hover-hint-200", true, 2, hoverHint },
    { "drop-notice", true, 0, dropNotice },
    { "stem-names-not-utf8", true, 0, stemNamesNotUtf8 },
    { "slot-names-control-characters", true, 0, slotNamesWithControlCharacters },
    { "slot-names-control-characters-200", true, 2, slotNamesWithControlCharacters },
    { "slot-names-other-scripts", true, 0, slotNamesInOtherScripts },
    { "slot-names-other-scripts-200", true, 2, slotNamesInOtherScripts },
    { "unreadable-settings", true, 0, unreadableSettings },
    { "unreadable-settings-200", true, 2, unreadableSettings },
    { "unwritable-settings", true, 0, unwritableSettings },
    { "unwritable-settings-200", true, 2, unwritableSettings },
    { "in-use-settings", true, 0, inUseSettings },
    { "in-use-settings-200", true, 2, inUseSettings },
    { "damaged-settings", true, 0, damagedSettings },
    { "damaged-settings-200", true, 2, damagedSettings },
    { "unreadable-stem", true, 0, unreadableStem },
    { "unreadable-stem-200", true, 2, unreadableStem },
    { "stems-source", true, 0, stemsSource },
    { "stems-source-200", true, 2, stemsSource },
    { "dialog-unsaved-project", true, 0, unsavedProjectQuestion },
    { "dialog-unsaved-project-200", true, 2, unsavedProjectQuestion },
    { "dialog-export-summary", true, 0, exportSummary },
    { "dialog-export-summary-200", true, 2, exportSummary },
    { "dialog-export", true, 0, exportDialog },
    { "dialog-export-200", true, 2, exportDialog },
    { "dialog-export-qvm-pending", true, 0, exportDialogPlayerPending },
    { "dialog-export-qvm-pending-200", true, 2, exportDialogPlayerPending },
    { "learn-hint", true, 0, learnHint },
    { "learn-hint-200", true, 2, learnHint },
    { "import-review", true, 0, importReview },
    { "import-review-200", true, 2, importReview },
    { "import-review-zoomed", true, 0, importReviewZoomed },
    { "import-review-zoomed-200", true, 2, importReviewZoomed },
    { "import-review-moving", true, 0, importReviewMoving },
    { "import-review-moving-200", true, 2, importReviewMoving },
    { "import-review-crowded", true, 0, importReviewCrowded },
    { "import-review-crowded-200", true, 2, importReviewCrowded },
};
} // namespace

namespace
{
/** True when painting the component over transparency leaves no pixel less than opaque. */
bool paintsEveryPixelOpaque (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);

    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() != 255)
                return false;

    return true;
}
} // namespace

TEST (EditorRenders, PaintsEveryStateIntoAPng)
{
    const auto folder = renderFolder();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& state : renderStates)
    {
        EditorFixture f (state.standalone, state.uiScale);
        f.runTimer (16.0);
        state.prepare (f);
        f.editor->refreshControlStates();

        // The editor tells the window it is opaque, so the window does not fill its background
        // beneath it: in every state it must paint every pixel.
        EXPECT_TRUE (f.editor->isOpaque() && paintsEveryPixelOpaque (*f.editor)) << state.name;

        const auto image = f.snapshot();
        const auto expectedSize = tanvo::editor::scaledEditorSize (state.uiScale);
        EXPECT_EQ (image.getWidth(), expectedSize.x) << state.name;
        EXPECT_EQ (image.getHeight(), expectedSize.y) << state.name;

        const auto file = folder.getChildFile (juce::String (state.name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out)) << state.name;

        // Release a waiting operation before its editor goes.
        if (auto flag = f.editor->getProcessingOverlayState().cancelFlag)
            flag->store (true);
    }
}
