#include "EditorPictureSupport.h"
#include "SetupScreenTestSupport.h"
#include "VelocityMapInk.h"
#include "WindowInputSupport.h"
#include "editor/instrument/SetupLayout.h"

// The setup screen in a real window at 100 % and 200 %, its velocity map grown to 12 layers by 12
// round robins with the plus buttons: the numbers along the map's edges stand apart on the screen.
TEST (WindowVelocityMap, TheNumbersAtItsEdgesStandApartAtTwelveByTwelve)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        tanvo::test::SetupFixture f ({ "TanvoTestSine" }, preset);
        tanvo::test::EditorWindow window (*f.editor->editor, "Tanvo velocity map " + percent);
        const auto shown = window.waitUntilShown (screen);
        ASSERT_TRUE (shown.has_value());

        auto probe = f.open();

        for (int press = 0; press < 11; ++press)
        {
            tanvo::test::pressAndDispatch (probe.velocityPlus());
            tanvo::test::pressAndDispatch (probe.roundRobinPlus());
        }

        auto& map = probe.velocityMap();
        ASSERT_EQ (map.getLayerCount(), 12);
        ASSERT_EQ (probe.plan().settings.repetitions, 12);

        // The map as the X server shows it, once that is the map the editor now paints: a busy
        // machine shows the map as it was a few presses ago for a while.
        const auto shownMap = tanvo::test::paintedPixels (screen, map, map.getLocalBounds());
        ASSERT_TRUE (shownMap.has_value()) << "the map on the screen is not the one the editor paints";
        const auto& pixels = *shownMap;
        ASSERT_EQ (pixels.size(), (size_t) (map.getWidth() * map.getHeight()));
        juce::Image picture (juce::Image::RGB, map.getWidth(), map.getHeight(), false);

        for (int y = 0; y < map.getHeight(); ++y)
            for (int x = 0; x < map.getWidth(); ++x)
                picture.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[(size_t) (y * map.getWidth() + x)]));

        const auto scale = tanvo::editor::instrument::computeSetupLayout (probe.screen.getWidth(), probe.screen.getHeight()).scale;
        const auto drawn = tanvo::test::countVelocityMapNumbers (picture, scale);
        EXPECT_EQ (drawn.roundRobins, map.getRoundRobinLabels().size()) << "round-robin numbers run together";
        EXPECT_EQ (drawn.velocities, map.getVelocityLabels().size()) << "velocity numbers run together";
        EXPECT_GE (drawn.roundRobins, 2u);

        screen.takeScreenshot ("setup-velocity-map-12x12-" + percent, shown->requestedBounds());
    }
}
