/*
 * Checks the batch review panel, the search for the waveform it shows, and its painting. A fixture
 * builds the panel with callbacks that write into the fixture's own fields, so a test drives the
 * panel's buttons and name field and then reads what was saved, paused or toggled. The preview
 * search runs without a panel, on a hand-filled array of slots. The painting test renders normal,
 * failed and silent panels at two sizes, counts wave-coloured pixels and writes each picture as a
 * PNG.
 */
#include "EditorTestSupport.h"
#include "EditorPictureSupport.h"

#include "editor/instrument/BatchReviewComponent.h"
#include "editor/look/HeaderControlLookAndFeel.h"

using tanvo::editor::instrument::BatchReviewComponent;
using tanvo::editor::instrument::BatchReviewPreview;

namespace
{
/** A sine-like preview: louder in the middle. */
BatchReviewPreview makeWave()
{
    BatchReviewPreview preview;

    for (int i = 0; i < tanvo::waveformPoints; ++i)
    {
        // The envelope decays from 0.9 by a factor of e every 90 points: about 0.33 at point 90.
        // Point 0 is still zero because the sine starts there.
        const auto envelope = std::exp (-(float) i / 90.0f) * 0.9f;
        const auto value = envelope * std::abs (std::sin ((float) i * 0.35f));
        preview.maximum.push_back (value);
        preview.minimum.push_back (-value);
    }

    return preview;
}

struct ReviewFixture
{
    // The callbacks capture this, so the fixture must stay at one address while the panel lives.
    explicit ReviewFixture (BatchReviewPreview previewToShow = makeWave()) : preview (std::move (previewToShow))
    {
        BatchReviewComponent::Actions actions;
        actions.save = [this] (const juce::String& name) { saved.add (name); };
        actions.pause = [this] { ++pauses; };
        actions.isPlaying = [this] { return playing; };
        actions.togglePlayback = [this] { playing = ! playing; };
        // Reads the field at call time, so a preview assigned after construction is what later
        // calls return.
        actions.loadPreview = [this] { return preview; };
        actions.buttonLookAndFeel = &lookAndFeel;
        review = std::make_unique<BatchReviewComponent> (std::move (actions));
        review->setBounds (0, 0, 700, 573);
    }

    BatchReviewPreview preview;
    tanvo::editor::HeaderControlLookAndFeel lookAndFeel;
    juce::StringArray saved;
    int pauses = 0;
    bool playing = true;
    // Declared last so that it is destroyed first, while the look-and-feel and the fields its
    // callbacks use still exist.
    std::unique_ptr<BatchReviewComponent> review;
};
} // namespace

TEST (BatchReview, ItemCaptionsAndTheNameGuardTheSave)
{
    ReviewFixture f;
    f.review->setItem (61, 0, 3, "  Snare Top  ");
    EXPECT_EQ (f.review->getNameField().getText(), "Snare Top");
    EXPECT_EQ (f.review->getSaveButton().getButtonText(), "SAVE & NEXT");
    EXPECT_EQ (f.review->getPlayButton().getButtonText(), "STOP") << "the review starts with the matrix playing";

    f.review->getPlayButton().triggerClick();
    // triggerClick only posts a message; the caption changes once the queue is dispatched.
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (f.review->getPlayButton().getButtonText(), "PLAY");

    // Spaces only: SAVE is off and Return does nothing.
    f.review->getNameField().setText ("    ", true);
    tanvo::test::dispatchPendingMessages();
    EXPECT_FALSE (f.review->getSaveButton().isEnabled());
    // Calls the handler directly, so the name check must hold here too and not just in the
    // disabled button.
    f.review->getNameField().onReturnKey();
    EXPECT_TRUE (f.saved.isEmpty());

    f.review->getNameField().setText (" Kick ", true);
    tanvo::test::dispatchPendingMessages();
    EXPECT_TRUE (f.review->getSaveButton().isEnabled());
    f.review->getNameField().onReturnKey();
    EXPECT_EQ (f.saved, juce::StringArray { "Kick" });

    f.review->getNameField().onEscapeKey();
    EXPECT_EQ (f.pauses, 1);

    f.review->setMessage ("COULD NOT CREATE THE FOLDER");
    // Index 2 of 3 is the last item, hence FINISH instead of NEXT.
    f.review->setItem (64, 2, 3, "Kick");
    EXPECT_EQ (f.review->getSaveButton().getButtonText(), "SAVE & FINISH");
    EXPECT_TRUE (f.review->getMessage().isEmpty()) << "a new item clears the last failure";
}

TEST (BatchReview, ThePreviewIsTheLoudestLayerOfTheFirstSlotWithAudio)
{
    std::array<MatrixWaveformOverview, tanvo::maxSlots> slots {};
    // Fills a cell with one flat level, so the first preview value tells which cell was chosen.
    const auto mark = [&slots] (int slot, int column, int row, float level)
    {
        auto& cell = slots[(size_t) slot].cells[(size_t) tanvo::cellIndex (column, row)];
        cell.present = true;
        cell.maximum.fill (level);
        cell.minimum.fill (-level);
    };
    const auto read = [&slots] (int slot) { return slots[(size_t) slot]; };

    auto preview = tanvo::editor::instrument::findBatchReviewPreview (read, 3, 2);
    ASSERT_EQ (preview.maximum.size(), (size_t) tanvo::waveformPoints);
    EXPECT_EQ (preview.maximum[0], 0.0f) << "no audio anywhere: zeros";

    mark (4, 2, 0, 0.9f);  // a later slot, loudest column
    mark (2, 0, 0, 0.1f);
    mark (2, 1, 1, 0.5f);  // the first slot with audio: its highest column wins
    mark (2, 5, 0, 0.7f);  // outside the 3 x 2 matrix
    preview = tanvo::editor::instrument::findBatchReviewPreview (read, 3, 2);
    EXPECT_EQ (preview.maximum[0], 0.5f);
    EXPECT_EQ (preview.minimum[0], -0.5f);

    // The result drops from 0.5 to 0.3, which shows that row order decides within a column, not
    // loudness.
    mark (2, 1, 0, 0.3f);  // round robin 1 of the same column comes first
    EXPECT_EQ (tanvo::editor::instrument::findBatchReviewPreview (read, 3, 2).maximum[0], 0.3f);
}

TEST (BatchReview, PaintsAtEveryScaleIntoPngs)
{
    ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());

    for (const auto scale : { 1, 2 })
    {
        for (const auto* variant : { "batch-review", "batch-review-failed", "batch-review-silent" })
        {
            const juce::String name (variant);
            ReviewFixture f (name.endsWith ("silent") ? BatchReviewPreview() : makeWave());

            // Swapped in before setItem, giving the silent panel real zero points in place of an
            // empty preview.
            if (name.endsWith ("silent"))
                f.preview = { std::vector<float> (512, 0.0f), std::vector<float> (512, 0.0f) };

            f.review->setBounds (0, 0, 700 * scale, 573 * scale);
            f.review->setItem (62, name.endsWith ("failed") ? 2 : 0, 3, name.endsWith ("silent") ? "" : "Snare Top");

            if (name.endsWith ("failed"))
                f.review->setMessage ("COULD NOT CREATE THE FOLDER: PERMISSION DENIED");

            // The panel dims what lies under it: paint it over a light picture.
            juce::Image image (juce::Image::ARGB, 700 * scale, 573 * scale, true);
            {
                // The inner scope ends the drawing context before the pixels are read below.
                juce::Graphics g (image);
                g.fillAll (juce::Colour (0xff5a6a7a));
                g.drawImageAt (f.review->createComponentSnapshot (f.review->getLocalBounds(), true, 1.0f), 0, 0);
            }

            // The waveform box holds the wave unless the matrix is silent.
            const auto box = (BatchReviewComponent::waveformArea() * (float) scale).toNearestInt().reduced (2 * scale);
            // The backdrop cannot count as wave: its red is 90, not above 90, and its blue is 122.
            // The box was shrunk by 2 pixels per scale step to keep its edge out.
            const auto orange = [&image, box]
            {
                int count = 0;

                for (int y = box.getY(); y < box.getBottom(); ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                        if (const auto c = image.getPixelAt (x, y); c.getRed() > 90 && c.getRed() > 2 * c.getBlue())
                            ++count;

                return count;
            }();

            if (name.endsWith ("silent"))
                EXPECT_EQ (orange, 0) << name;
            else
                EXPECT_GT (orange, 200 * scale * scale) << name;

            EXPECT_TRUE (tanvo::test::writeRenderPng (image, name + "-" + juce::String (scale * 100))) << name;
        }
    }
}
