/*
 * Checks the card that covers the editor during an operation or instrument sampling: its size,
 * texts, button, progress bar and clicks. The tests fill a ProcessingOverlayState by hand and
 * compare what describeProcessingOverlay and hitsProcessingOverlayButton derive from it, without a
 * component. The painting and click checks build a ProcessingOverlayComponent whose provider
 * lambda captures a local state by reference, so changing that local is enough for the next paint
 * or click to see it. Layout numbers are design units on a 700 x 573 area, which scale preset 1
 * enlarges by 1.5.
 */
#include "EditorTestSupport.h"

#include "editor/dialogs/ProcessingOverlayComponent.h"

using namespace tanvo::editor;

namespace
{
// A realtime run in progress, which the tests then alter. The round robin counts from zero, so 1
// is shown as RR 2, and the floor of -71.26 is shown rounded to -71.3.
ProcessingOverlayState samplingState()
{
    ProcessingOverlayState state;
    state.samplingMode = true;
    state.instrument.running = true;
    state.instrument.triggersSent = 3;
    state.instrument.triggerCount = 25;
    state.instrument.velocity = 64;
    state.instrument.roundRobin = 1;
    state.instrument.retriggerMs = 450;
    state.instrument.noiseFloorDb = -71.26f;
    state.instrument.tailMs = 900;
    return state;
}
} // namespace

// The card is centred, so a height of 94 puts its top at (573 - 94) / 2 = 239.5. A cancel flag
// brings the button and makes the card 132 high.
TEST (ProcessingOverlay, CardSizeAndButtonByMode)
{
    ProcessingOverlayState operation;
    operation.operationRunning = true;
    operation.operationCaption = "SAVING PROJECT";

    auto content = describeProcessingOverlay (operation);
    EXPECT_EQ (content.card, juce::Rectangle<float> (178.0f, 239.5f, 344.0f, 94.0f));
    EXPECT_FALSE (content.hasButton);
    EXPECT_EQ (content.title, "PROCESSING AUDIO");
    EXPECT_EQ (content.caption, "SAVING PROJECT");
    // This point lies inside the button rectangle expected below, so it misses only because there
    // is no cancel flag yet.
    EXPECT_FALSE (hitsProcessingOverlayButton (operation, { 400.0f, 330.0f }));

    operation.cancelFlag = std::make_shared<std::atomic<bool>> (false);
    content = describeProcessingOverlay (operation);
    EXPECT_EQ (content.card.getHeight(), 132.0f);
    EXPECT_EQ (content.buttonLabel, "CANCEL");
    EXPECT_EQ (content.button, juce::Rectangle<float> (396.0f, 326.5f, 110.0f, 16.0f));

    // Once raised, the flag overrides the operation's own caption.
    operation.cancelFlag->store (true);
    EXPECT_EQ (describeProcessingOverlay (operation).caption, "CANCELLING EXPORT");

    content = describeProcessingOverlay (samplingState());
    EXPECT_EQ (content.card.getWidth(), 404.0f);
    EXPECT_EQ (content.title, "VIRTUAL INSTRUMENT SAMPLING");
    EXPECT_EQ (content.buttonLabel, "CANCEL");
}

TEST (ProcessingOverlay, SamplingCaptionsAndDetails)
{
    struct Case
    {
        const char* name;
        std::function<void (ProcessingOverlayState&)> setUp;
        juce::String title, caption, detail, button;
    };

    // The batch row's index 1 is shown as 2 / 3 and picks key 38 from the list. A trigger total of
    // 0 is shown as 1 in the pre-run row. A silent output or a failure replaces both text lines
    // and turns the button into the way back to the setup.
    const Case cases[] {
        { "realtime run", [] (ProcessingOverlayState&) {}, "VIRTUAL INSTRUMENT SAMPLING",
          "REALTIME   SAMPLING 3 / 25   VEL 64   RR 2", "RETRIGGER 450 ms   NF -71.3 dBFS   TAIL 900 ms", "CANCEL" },
        { "pre-run", [] (ProcessingOverlayState& s) { s.instrument.preRunActive = true; s.instrument.triggerCount = 0; }, "VIRTUAL INSTRUMENT SAMPLING",
          "REALTIME   WARMING UP   HIT 3 / 1", "ANALYSING ONSET / TAIL / NOISE FLOOR", "CANCEL" },
        { "offline stage", [] (ProcessingOverlayState& s) { s.instrument.offlineRenderActive = true; s.instrument.stageText = "SLICING"; }, "VIRTUAL INSTRUMENT SAMPLING",
          "OFFLINE   SAMPLING 3 / 25   VEL 64   RR 2", "SLICING", "CANCEL" },
        { "silent output", [] (ProcessingOverlayState& s) { s.instrument.silentSlotMask = 2; s.instrument.silentSlotsText = "SL2 Out 3"; }, "VIRTUAL INSTRUMENT SAMPLING",
          "OUTPUT CHECK FAILED: SL2 Out 3", "NO SIGNAL: SL2 Out 3   /   CHECK OR ENABLE THIS OUTPUT IN THE INSTRUMENT", "BACK TO SETUP" },
        { "failed render", [] (ProcessingOverlayState& s) { s.instrument.failureText = "Render stopped"; }, "VIRTUAL INSTRUMENT SAMPLING",
          "OFFLINE RENDER FAILED", "Render stopped", "BACK TO SETUP" },
        { "batch", [] (ProcessingOverlayState& s) { s.batchActive = true; s.batchIndex = 1; s.batchKeys = { 36, 38, 40 }; }, "BATCH SAMPLING   2 / 3",
          "MIDI 38   /   REALTIME   SAMPLING 3 / 25   VEL 64   RR 2", "RETRIGGER 450 ms   NF -71.3 dBFS   TAIL 900 ms", "PAUSE" },
    };

    for (const auto& c : cases)
    {
        // A fresh state for each row keeps one row's changes out of the next.
        auto state = samplingState();
        c.setUp (state);
        const auto content = describeProcessingOverlay (state);
        EXPECT_EQ (content.title, c.title) << c.name;
        EXPECT_EQ (content.caption, c.caption) << c.name;
        EXPECT_EQ (content.detail, c.detail) << c.name;
        EXPECT_EQ (content.buttonLabel, c.button) << c.name;
    }
}

TEST (ProcessingOverlay, PercentageBarAndButtonHitAtOneAndAHalf)
{
    auto state = samplingState();
    // The text is not limited to 100%.
    state.progress = 1.2f;
    EXPECT_EQ (describeProcessingOverlay (state).percentage, "120%");

    state.uiScalePreset = 1;
    // The hit test takes design units, so pixels are divided by the scale first.
    const auto atPixel = [&] (float x, float y) { return hitsProcessingOverlayButton (state, juce::Point<float> (x, y) / 1.5f); };
    EXPECT_TRUE (atPixel (639.0f, 490.0f));           // (426, 326.7) in design units
    // The button's left and top edges belong to it; its right edge at 536 and bottom edge at 342.5
    // do not.
    EXPECT_TRUE (atPixel (1.5f * 426.0f, 1.5f * 326.5f));
    EXPECT_FALSE (atPixel (1.5f * 536.0f, 490.0f));   // the right edge is not the button's
    EXPECT_FALSE (atPixel (639.0f, 1.5f * 342.5f));

    // Painting a barely started bar leaves it empty; a full one is filled (checked in pixels).
    juce::Image image (juce::Image::ARGB, 700, 573, true);
    ProcessingOverlayState operation;
    operation.operationRunning = true;
    operation.progress = 0.001f;
    ProcessingOverlayComponent overlay ([&] { return operation; }, {});
    overlay.setBounds (0, 0, 700, 573);
    {
        juce::Graphics g (image);
        overlay.paintEntireComponent (g, false);
    }
    // Row 297 crosses the bar. Column 200 is 22 pixels inside the card's left edge at 178, while
    // 0.001 of even the whole card width of 344 is less than one pixel.
    const auto barY = 239 + 12 + 16 + 5 + 14 + 7 + 4;
    const auto emptyBar = image.getPixelAt (200, barY);

    operation.progress = 1.0f;
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        overlay.paintEntireComponent (g, false);
    }
    // A margin in the red channel, rather than an exact colour, tells filled from empty.
    EXPECT_GT (image.getPixelAt (200, barY).getRed(), emptyBar.getRed() + 60);
}

TEST (ProcessingOverlay, CancelClickRaisesTheFlagOnlyOnTheButton)
{
    ProcessingOverlayState state;
    state.operationRunning = true;
    state.uiScalePreset = 1;
    state.cancelFlag = std::make_shared<std::atomic<bool>> (false);
    int samplingCancels = 0;

    ProcessingOverlayComponent overlay ([&] { return state; }, [&] { ++samplingCancels; });
    overlay.setBounds (0, 0, 1050, 860);

    // Calls the handler directly with a position in the overlay's own pixels.
    auto click = [&] (float x, float y)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &overlay, &overlay, juce::Time(), { x, y }, juce::Time(), 1, false);
        overlay.mouseUp (event);
    };

    // In design units this is (200, 200), above the card's top at 220.5.
    click (300.0f, 300.0f);
    EXPECT_FALSE (state.cancelFlag->load());
    click (639.0f, 490.0f);
    EXPECT_TRUE (state.cancelFlag->load());
    // An operation is cancelled through its flag alone; the callback serves sampling.
    EXPECT_EQ (samplingCancels, 0);

    // The new state has no cancel flag, so the same click must now reach the callback.
    state = samplingState();
    state.uiScalePreset = 1;
    click (639.0f, 490.0f);
    EXPECT_EQ (samplingCancels, 1);
}
