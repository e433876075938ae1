// The import review in a real window on a private X display: what the user changes in the
// review is what the waveform and the matrix preview show, and what the import then builds.

#include "EditorPictureSupport.h"
#include "EditorTestSupport.h"
#include "ImportReviewSupport.h"
#include "WindowInputSupport.h"

#include "analysis/Resampler.h"
#include "analysis/StemDecoders.h"
#include "analysis/StemsFixture.h"
#include "editor/importreview/ImportReviewLayout.h"

#include <set>

using tanvo::test::EditorFixture;
using tanvo::test::leftButtonEventAt;
using tanvo::test::pumpMessages;
using tanvo::test::pumpMessagesUntil;
using ImportAnalysisComponent = TanvoAudioProcessorEditor::ImportAnalysisComponent;
using tanvo::editor::importreview::ReviewCell;

namespace
{
/** A press and release of the left button at a point of the component, through its own handlers;
    then the messages posted meanwhile run. */
void click (juce::Component& component, juce::Point<float> point)
{
    component.mouseDown (leftButtonEventAt (component, point, 1, true));
    component.mouseUp (leftButtonEventAt (component, point, 1, false));
    pumpMessages (50);
}

void click (juce::Button& button)
{
    click (button, button.getLocalBounds().toFloat().getCentre());
}

juce::Point<float> cellCentre (const ImportAnalysisComponent& review, ReviewCell cell)
{
    const auto& layout = review.getReviewLayout();
    const auto grid = tanvo::editor::importreview::importMatrixGrid (layout.matrixPreviewBounds, layout.s);
    const auto& m = review.getModel();
    return { grid.getX() + ((float) cell.column + 0.5f) * grid.getWidth() / (float) m.getColumns(),
             grid.getY() + ((float) cell.row + 0.5f) * grid.getHeight() / (float) m.getRows() };
}

/** The most vivid colour that the waveform paints above its centre line in the pixel column
    where the hit starts. */
juce::Colour colourAtHitStart (const juce::Image& picture, const ImportAnalysisComponent& review, int hit)
{
    const auto& m = review.getModel();
    const auto wave = review.getWaveArea();
    const auto columns = juce::jmax (1, juce::roundToInt (wave.getWidth()));
    const auto column = (int) std::floor ((m.getHit (hit).timeSeconds - m.getViewStart()) / m.getViewSpan() * columns);
    const auto x = (int) std::floor (wave.getX() + (float) column + 0.5f);
    juce::Colour vivid;

    for (auto y = (int) wave.getY(); y < (int) (wave.getCentreY() - 1.5f); ++y)
        if (const auto c = picture.getPixelAt (x, y); c.getSaturation() * c.getBrightness() > vivid.getSaturation() * vivid.getBrightness())
            vivid = c;

    return vivid;
}

/** Loads the stems in the editor and returns their review once it shows, focused in its window;
    null when it does not. */
ImportAnalysisComponent* reviewOf (tanvo::test::XvfbSession& screen, EditorFixture& f, const juce::Array<juce::File>& stems)
{
    f.editor->loadStems (stems, false);

    if (! f.runUntilIdle())
        return nullptr;

    auto* review = TanvoEditorTestAccess::getImportAnalysis (*f.editor);
    return review != nullptr && tanvo::test::focusWindowOf (screen, *review) ? review : nullptr;
}

/** A layer's colour, not the grey of a hit left out or the cream of the selected one. */
bool isLayerColour (juce::Colour c)
{
    return c.getSaturation() * c.getBrightness() > 0.4f;
}
} // namespace

TEST (WindowImportReview, FewerLayersShowAndImportTheSameHits)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    // One stem: six rounds through six dynamics, so that each hit is followed by the next louder one.
    std::vector<float> peaks;

    for (const auto dB : tanvo::test::sixDynamicsDb())
        peaks.push_back (juce::Decibels::decibelsToGain (dB));

    const auto performance = tanvo::test::Performance::rounds (peaks, 6);
    tanvo::test::ScratchFolder scratch;
    const auto stem = scratch.file ("Floor Tom.wav");
    ASSERT_TRUE (tanvo::test::writeStem (stem, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), performance.rate));

    EditorFixture f (true, 0);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo import review");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());

    auto* review = reviewOf (screen, f, { stem });
    ASSERT_NE (review, nullptr);
    const auto& m = review->getModel();
    ASSERT_EQ (m.getHitCount(), 36);
    ASSERT_EQ (m.getColumns(), 6);
    ASSERT_EQ (m.getRows(), 6);

    // The V3/RR3 hit is selected, then VEL- pressed.
    click (*review, cellCentre (*review, { 2, 2 }));
    ASSERT_EQ (m.getSelection().size(), 1u);
    EXPECT_NEAR (m.getHit (m.getPrimaryHit()).peakDb, -8.1f, 0.2f);
    click (review->getButton (ImportAnalysisComponent::velocityDownButton));
    ASSERT_EQ (m.getColumns(), 5);
    ASSERT_EQ (m.getRows(), 6);

    // The preview: the layers fitted again to the levels, the one closest to its neighbours left out.
    const std::vector<float> kept { -22.1f, -12.5f, -5.2f, -3.0f, -1.3f };
    std::vector<std::vector<float>> previewDb (5);
    std::set<int> inCells;

    for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 6; ++row)
        {
            const auto hit = m.findHitInCell ({ column, row });
            ASSERT_GE (hit, 0);
            inCells.insert (hit);
            previewDb[(size_t) column].push_back (m.getHit (hit).peakDb);
            EXPECT_NEAR (m.getHit (hit).peakDb, kept[(size_t) column], 0.2f) << "V" << column + 1 << "/RR" << row + 1;
        }

    // The waveform: the hits of the preview in their layers' colours, every other one not.
    const auto picture = review->createComponentSnapshot (review->getLocalBounds());
    EXPECT_TRUE (screen.takeScreenshot ("import-review-fewer-layers", shown->requestedBounds()).existsAsFile());

    for (int hit = 0; hit < m.getHitCount(); ++hit)
    {
        const auto colour = colourAtHitStart (picture, *review, hit);
        EXPECT_EQ (isLayerColour (colour), inCells.count (hit) == 1) << "hit " << hit << " at " << m.getHit (hit).peakDb << " dB";

        if (inCells.count (hit) == 1)
        {
            const auto layer = tanvo::editor::importreview::importVelocityColumnColour (m.getHit (hit).velocityColumn, 5);
            EXPECT_NEAR (colour.getHue(), layer.getHue(), 0.04f) << "hit " << hit;
        }
    }

    // The import: every cell holds the sample of the hit the preview showed there.
    click (review->getButton (ImportAnalysisComponent::confirmButton));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return TanvoEditorTestAccess::getImportAnalysis (*f.editor) == nullptr; }, 5000));
    ASSERT_TRUE (f.runUntilIdle());
    ASSERT_EQ (f.processor->getColumnCount(), 5) << f.editor->statusMessage.getText();
    ASSERT_EQ (f.processor->rows.load(), 6);

    for (int column = 0; column < 5; ++column)
        for (int row = 0; row < 6; ++row)
        {
            const auto index = f.processor->cellTable[tanvo::cellIndex (column, row)];
            ASSERT_GE (index, 0);
            EXPECT_NEAR (juce::Decibels::gainToDecibels (f.processor->samples[(size_t) index].peak), previewDb[(size_t) column][(size_t) row], 0.2f)
                << "V" << column + 1 << "/RR" << row + 1;
        }
}

TEST (WindowImportReview, AnAuditionDecodesOnlyItsHitOfAStemWithoutFramesAtItsEnd)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    // A FLAC stem followed by 8 MB of zeros, as a recorder that sets its file's size ahead
    // leaves it. Each hit the user auditions is read near where it is, with what the analysis
    // found: it decodes and reads about its own frames, never the whole stem again nor the zeros.
    const auto performance = tanvo::test::Performance::steady (8, 2.5, 0.5f);
    tanvo::test::ScratchFolder scratch;
    const auto stem = scratch.file ("Rack Tom.flac");
    ASSERT_TRUE (tanvo::test::writeStem (stem, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 3), performance.rate, 16));
    const auto audioBytes = stem.getSize();
    {
        juce::FileOutputStream out (stem); // appends
        ASSERT_TRUE (out.openedOk() && out.writeRepeatedByte (0, (size_t) 8 << 20));
    }

    EditorFixture f (true, 0);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo import review");
    const auto shown = window.waitUntilShown (screen);
    ASSERT_TRUE (shown.has_value());

    auto* review = reviewOf (screen, f, { stem });
    ASSERT_NE (review, nullptr);
    const auto& m = review->getModel();
    ASSERT_EQ (m.getHitCount(), (int) performance.attacks.size());
    EXPECT_EQ (m.getAnalysis().leadLengthSamples, performance.frames);

    click (review->getButton (ImportAnalysisComponent::auditionButton));
    ASSERT_TRUE (m.auditionEnabled);

    for (const auto hit : { 0, m.getHitCount() - 1 })
    {
        const auto& h = m.getHit (hit);
        ASSERT_TRUE (h.included);
        f.processor->stopPreview();
        const auto frames = tanvo::analysis::framesDecodedByStemDecoders();
        const auto bytes = tanvo::analysis::bytesReadByStemDecoders();
        click (*review, cellCentre (*review, { h.velocityColumn, h.roundRobinRow }));
        ASSERT_EQ (m.getPrimaryHit(), hit);

        // 50 ms before the hit to 5 s after it, and what decoding from the place before it and
        // reading the file a buffer at a time add.
        const auto segment = (juce::int64) (5.05 * performance.rate) + 4096;
        EXPECT_LE (tanvo::analysis::framesDecodedByStemDecoders() - frames, segment + tanvo::analysis::DecodingStemReader::placeSpacing) << "hit " << hit;
        EXPECT_LE (tanvo::analysis::bytesReadByStemDecoders() - bytes, ((juce::int64) 1 << 20) + audioBytes * segment / performance.frames) << "hit " << hit;
        const std::lock_guard<std::mutex> guard (f.processor->previewLock);
        EXPECT_GT (f.processor->preview.previewMix.getNumSamples(), 0) << "hit " << hit;
    }
}

TEST (WindowImportReview, TheFirstAuditionFindsTheResamplingFilterItNeedsBuilt)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    // A stem at a rate other than the device's: an audition converts its hit to the device's rate
    // through a filter whose table takes milliseconds of sines and cosines to build, once. Built
    // by the first click, it held the window for tens of milliseconds; the analysis's worker
    // builds it before the review opens, and the first click finds it. (A rate no other test
    // converts from, so that no earlier conversion in the process built it.)
    const auto performance = tanvo::test::Performance::steady (4, 1.5, 0.5f, 37800.0);
    tanvo::test::ScratchFolder scratch;
    const auto stem = scratch.file ("Floor Tom.wav");
    ASSERT_TRUE (tanvo::test::writeStem (stem, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 4), performance.rate));

    EditorFixture f (true, 0);
    tanvo::test::EditorWindow window (*f.editor, "Tanvo import review");
    ASSERT_TRUE (window.waitUntilShown (screen).has_value());
    ASSERT_NE (f.processor->previewSampleRate, performance.rate);

    auto* review = reviewOf (screen, f, { stem });
    ASSERT_NE (review, nullptr);
    const auto& m = review->getModel();
    ASSERT_EQ (m.getHitCount(), (int) performance.attacks.size());
    click (review->getButton (ImportAnalysisComponent::auditionButton));
    ASSERT_TRUE (m.auditionEnabled);

    const auto built = resamplerKernelTablesBuilt();
    click (*review, cellCentre (*review, m.cellOf (0)));
    ASSERT_EQ (m.getPrimaryHit(), 0);
    EXPECT_EQ (resamplerKernelTablesBuilt(), built) << "the first click built a filter";
    const std::lock_guard<std::mutex> guard (f.processor->previewLock);
    EXPECT_GT (f.processor->preview.previewMix.getNumSamples(), 0);
}
