/*
 * Drives the setup screen into fixed states and writes editor snapshots as PNG files into the
 * folder given by TANVO_RENDER_DIR. The assertions cover reaching the state and writing the file;
 * no pixels are compared, so the pictures are there to be looked at. Each scale builds its own
 * fixture, so nothing carries over from one picture to the next.
 */
#include "SetupScreenTestSupport.h"

namespace
{
juce::File renderFolder()
{
    return juce::File (TANVO_RENDER_DIR);
}
} // namespace

// Pictures of the setup screen at the three UI scales: an instrument loaded and routed, its
// keys detected, two keys selected, one of them with its own round robins, and BATCH chosen.
TEST (SetupRenders, PaintsTheSetupScreenAtEveryScale)
{
    ASSERT_TRUE (renderFolder().createDirectory());

    // The second value is the scale index handed to the fixture, not a percentage: 2 goes with the
    // 200 % picture.
    for (const auto& [name, scale] : { std::pair<const char*, int> { "setup-100", 0 }, { "setup-150", 1 }, { "setup-200", 2 } })
    {
        tanvo::test::SetupFixture f ({ "TanvoTestKeyMap", "TanvoTestTwoBus" }, scale);
        auto probe = f.open();
        ASSERT_TRUE (f.loadThroughScreen (probe, "Tanvo Test Key Map"));

        juce::String error;
        juce::XmlElement state ("TANVO_TEST_INSTRUMENT");
        state.setAttribute ("level", 1.0);

        // Each pair is note, then floor: { 38, 30 } becomes a KEY element with note 38 and floor
        // 30.
        for (const auto& key : { std::array<int, 2> { 36, 1 }, { 38, 30 }, { 40, 60 }, { 42, 20 }, { 46, 20 }, { 49, 90 } })
        {
            auto* element = state.createNewChildElement ("KEY");
            element->setAttribute ("note", key[0]);
            element->setAttribute ("floor", key[1]);
        }

        // The state has to be in place before the detect button is pressed, because detection
        // works on the instrument as it is then.
        ASSERT_TRUE (f.processor().getInstrumentHost().setInstrumentState (tanvo::test::hostStateFor (state), error)) << error;
        probe.press (probe.detectButton());
        ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&]
        {
            f.processor().pollVirtualInstrumentJob();
            probe.tick();
            return ! f.processor().getKeyMap().running;
        }, 120000));

        // The plain click starts the selection at 38 and the ctrl click adds 40 to it.
        probe.click (38);
        probe.click (40, juce::ModifierKeys::ctrlModifier);
        probe.press (probe.roundRobinPlus());
        probe.choose (probe.modeBox(), 3);
        f.processor().meters.slotInputPeaks[0].store (0.5f);
        probe.tick();

        const auto image = f.editor->snapshot();
        const auto file = renderFolder().getChildFile (juce::String (name) + ".png");
        // FileOutputStream appends to an existing file, so a picture left by an earlier run has to
        // go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

// The screen with the velocity map at its largest, 12 layers by 12 round robins, at 100 % and 200 %:
// the numbers at the map's edges stand apart.
TEST (SetupRenders, PaintsTheLargestVelocityMap)
{
    ASSERT_TRUE (renderFolder().createDirectory());

    for (const auto& [name, scale] : { std::pair<const char*, int> { "setup-map-12x12-100", 0 }, { "setup-map-12x12-200", 2 } })
    {
        tanvo::test::SetupFixture f ({ "TanvoTestSine" }, scale);
        auto probe = f.open();

        // Eleven steps of one cover the way from 1 to 12.
        for (int press = 0; press < 11; ++press)
        {
            probe.press (probe.velocityPlus());
            probe.press (probe.roundRobinPlus());
        }

        probe.tick();
        ASSERT_EQ (probe.velocityMap().getLayerCount(), 12);
        ASSERT_EQ (probe.plan().settings.repetitions, 12);

        const auto file = renderFolder().getChildFile (juce::String (name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (f.editor->snapshot(), out));
    }
}
