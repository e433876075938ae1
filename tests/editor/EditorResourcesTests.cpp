/*
 * Checks that embedded pictures and fonts are found by identifier rather than by file name, that
 * each listed SVG decodes, and that registering Inter makes it the default face.
 */
#include <gtest/gtest.h>

#include "editor/look/EditorResources.h"

using namespace tanvo::editor;

TEST (EditorResources, UnknownOrEmptyNamesGiveNothing)
{
    // The cast gives the list one element type: a bare nullptr would deduce as nullptr_t and clash
    // with the strings.
    for (const auto* name : { (const char*) nullptr, "", "tanvo.svg", "no_such_svg" })
    {
        const auto resource = getNamedResource (name);
        EXPECT_EQ (resource.data, nullptr) << (name != nullptr ? name : "null");
        EXPECT_EQ (resource.size, 0);
    }

    // The file name is a candidate too, but only identifiers are keys.
    EXPECT_NE (loadDrawableResource ({ "tanvo.svg", "tanvo_svg" }), nullptr);
    EXPECT_EQ (loadDrawableResource ({ "tanvo.svg" }), nullptr);
}

TEST (EditorResources, EveryPictureDecodesAndTheBackgroundMatchesTheDesign)
{
    for (const auto* svg : { "tanvo_svg", "morvellogo_svg", "tanvoflower_svg", "smiley_svg", "iconimport_svg", "iconexport_svg",
                             "iconsettings_svg", "iconphase_svg", "sourcelive_svg", "sourcefile_svg", "sourcevirtual_svg",
                             "sourcearrowleft_svg", "sourcearrowright_svg" })
    {
        const auto drawable = loadDrawableResource ({ svg });
        ASSERT_NE (drawable, nullptr) << svg;
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << svg;
    }

    const auto background = loadBackgroundImage();
    ASSERT_TRUE (background.isValid());
    // Cross-multiplied, so the ratio 700:573 is tested exactly in integers: 1400 x 1146 would
    // pass, since both products are 802200.
    EXPECT_EQ (background.getWidth() * 573, background.getHeight() * 700);
    EXPECT_FALSE (loadImageResource ({ "tanvo_svg" }).isValid());
}

TEST (EditorResources, InterBecomesTheDefaultFaceInBothWeights)
{
    registerInterTypeface();
    registerInterTypeface();

    const auto regular = juce::Font (14.0f).getTypefacePtr();
    const auto bold = juce::Font (14.0f, juce::Font::bold).getTypefacePtr();

    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_TRUE (regular->getName().startsWith ("Inter")) << regular->getName();
    // Two distinct faces, and a wider bold word below, show that a bold request does not fall back
    // to the regular face.
    EXPECT_NE (regular.get(), bold.get());
    EXPECT_GT (juce::Font (14.0f, juce::Font::bold).getStringWidthFloat ("MATRIX"), juce::Font (14.0f).getStringWidthFloat ("MATRIX"));
}
