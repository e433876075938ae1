// Names in other scripts in a real window at 100 % and 200 %: a slot's name and the project's
// caption show their own letters, drawn from the system's faces where Inter has none, and a
// right-to-left name shows as it is read.

#include "EditorPictureSupport.h"
#include "EditorTestAccess.h"
#include "EditorTestSupport.h"
#include "MatrixSessionSupport.h"
#include "WindowInputSupport.h"
#include "platform/SystemFontFallback.h"

#include <tuple>

using tanvo::test::EditorFixture;

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (WindowOtherScripts, SlotNamesAndTheProjectCaptionShowTheirLetters)
{
    auto& screen = tanvo::test::largeScreenForThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for its display before the test";

    // Each second name differs from the first only in characters Inter lacks, as many of them:
    // drawn as boxes, the two would be the same picture.
    const char* slotNames[] { "\xe9\xbc\x93_\xe4\xb8\x8a", "\xe9\xbc\x93_\xe4\xb8\x8b" };   // 鼓_上, 鼓_下
    const char* projects[] { "/p/\xe9\xbc\x93\xe3\x82\xad\xe3\x83\x83\xe3\x83\x88.tanvo",   // 鼓キット
                             "/p/\xe9\xbc\x93\xe3\x82\xab\xe3\x83\x83\xe3\x83\x88.tanvo" }; // 鼓カット
    // The second slot: طبل_سفلي, and its letters' joined forms in the same stored order. A line
    // shows the second reversed as it is; the first looks the same only when it is reversed and
    // joined.
    const char* rightToLeftNames[] { "\xd8\xb7\xd8\xa8\xd9\x84_\xd8\xb3\xd9\x81\xd9\x84\xd9\x8a",
                                     "\xef\xbb\x83\xef\xba\x92\xef\xbb\x9e_\xef\xba\xb3\xef\xbb\x94\xef\xbb\xa0\xef\xbb\xb2" };

    for (const auto* text : { slotNames[0], slotNames[1], projects[0], projects[1], rightToLeftNames[0], rightToLeftNames[1] })
        for (const auto character : utf8 (text))
            if (character > 0x7f && tanvo::platform::SystemFontFallback::getInstance().findFace (character, false) == 0)
                GTEST_SKIP() << "no system face has U+" << juce::String::toHexString ((int) character)
                             << " (scripts/setup.sh installs fonts-noto-cjk and fonts-dejavu-core)";

    for (const auto preset : { 0, 2 })
    {
        const auto percent = juce::String (preset == 0 ? 100 : 200);
        SCOPED_TRACE (percent.toStdString());
        EditorFixture f (true, preset);
        tanvo::test::fillDrumMatrix (*f.processor, 3, 3, 2);
        auto& editor = *f.editor;
        juce::String projectPath;
        TanvoEditorTestAccess::getProjectHooks (editor).currentProjectPath = [&projectPath] { return projectPath; };
        tanvo::test::EditorWindow window (editor, "Tanvo other scripts " + percent);
        const auto shownWindow = window.waitUntilShown (screen);
        ASSERT_TRUE (shownWindow.has_value());

        auto& caption = TanvoEditorTestAccess::getProjectButton (editor);
        const auto captionArea = editor.getLocalArea (&caption, caption.getLocalBounds());
        const auto tileArea = [&] (int slot) {
            return (editor.getLayout().slotTiles[(size_t) slot].toFloat() * editor.getUiScaleFactor()).getSmallestIntegerContainer().getIntersection (editor.getLocalBounds());
        };
        const auto tile = tileArea (0), secondTile = tileArea (1);
        ASSERT_FALSE (tile.isEmpty() || secondTile.isEmpty());

        // Named as an opened project names them.
        const auto show = [&] (int which) {
            const auto state = f.processor->createStateXml();
            state->getChildByName ("SLOTS")->getChildElement (0)->setAttribute ("name", utf8 (slotNames[which]));
            state->getChildByName ("SLOTS")->getChildElement (1)->setAttribute ("name", utf8 (rightToLeftNames[which]));
            f.processor->restoreStateXml (*state);
            projectPath = utf8 (projects[which]);
            TanvoEditorTestAccess::updateProjectButtonText (editor);
            f.runTimer (100.0);
            const auto shownTile = tanvo::test::paintedPixels (screen, editor, tile);
            const auto shownCaption = tanvo::test::paintedPixels (screen, editor, captionArea);
            const auto shownSecondTile = tanvo::test::paintedPixels (screen, editor, secondTile);
            EXPECT_TRUE (shownTile.has_value() && shownCaption.has_value() && shownSecondTile.has_value())
                << "the screen does not show what the editor paints";
            const std::vector<std::uint32_t> none;
            return std::make_tuple (shownTile.value_or (none), shownCaption.value_or (none), shownSecondTile.value_or (none));
        };

        const auto first = show (0);
        ASSERT_EQ (f.processor->getSlotName (0), utf8 (slotNames[0]));
        ASSERT_EQ (f.processor->getSlotName (1), utf8 (rightToLeftNames[0]));
        screen.takeScreenshot ("editor-names-in-other-scripts-" + percent, shownWindow->requestedBounds());
        const auto second = show (1);
        EXPECT_NE (std::get<0> (first), std::get<0> (second)) << "the slot's name is drawn as boxes";
        EXPECT_NE (std::get<1> (first), std::get<1> (second)) << "the project's caption is drawn as boxes";
        EXPECT_EQ (std::get<2> (first), std::get<2> (second)) << "the right-to-left name is not shown reversed and joined";
    }
}
