#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "EditorTestSupport.h"
#include "EditorPictureSupport.h"
#include "editor/settings/TokenNamingEditorComponent.h"

using namespace tanvo::editor;
using tanvo::editor::settings::createNamingLayoutXml;
using tanvo::editor::settings::getDefaultNamingTemplate;
using tanvo::editor::settings::NamingPart;
using tanvo::editor::settings::NamingParts;
using tanvo::editor::settings::TokenNamingEditorComponent;

namespace
{
juce::String raws (const NamingParts& parts)
{
    juce::StringArray items;

    for (const auto& part : parts)
        items.add (part.label);

    return items.joinIntoString (" ");
}

/** The token editor at the size the settings window gives it, with every report recorded. */
struct TokenEditor
{
    explicit TokenEditor (const juce::String& templateText = getDefaultNamingTemplate(), const juce::String& layout = {})
        : editor (templateText, layout, [this] (const juce::String& t, const juce::String& l) { reports.push_back ({ t, l }); })
    {
        editor.setPreviewClock ([] { return juce::Time (2026, 2, 9, 12, 0); });
        editor.setBounds (0, 0, 366, 230);
    }

    juce::Point<float> chip (const juce::String& raw) const
    {
        const auto chips = editor.getAvailableChipList();

        for (size_t i = 0; i < chips.size(); ++i)
            if (chips[i].raw == raw)
                return editor.getChipBounds()[i].getCentre();

        ADD_FAILURE() << "no chip " << raw;
        return {};
    }

    juce::Point<float> part (int index) const { return editor.getPartBounds()[(size_t) index].getCentre(); }

    void click (juce::Point<float> p, int clicks = 1)
    {
        editor.pointerDown (p, clicks);
        editor.pointerUp (p);
    }

    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> path)
    {
        editor.pointerDown (from, 1);

        for (auto p : path)
            editor.pointerDrag (p);

        editor.pointerUp (*(path.end() - 1));
    }

    juce::String labels() const { return raws (editor.getParts()); }

    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::pair<juce::String, juce::String>> reports;
    TokenNamingEditorComponent editor;
};
} // namespace

TEST (TokenNamingEditor, ClickingChipsAppendsOrReplacesTheFamilyMemberInPlace)
{
    TokenEditor t;
    EXPECT_EQ (t.labels(), "INSTRUMENT _ SLOT NAME _ V01 _ RR01");
    EXPECT_TRUE (t.reports.empty()) << "construction reports nothing";

    t.click (t.chip ("{velocity}"));
    EXPECT_EQ (t.labels(), "INSTRUMENT _ SLOT NAME _ V1 _ RR01");
    ASSERT_EQ (t.reports.size(), 1u);
    EXPECT_EQ (t.reports.back().first, "{instrument}_{slot_name}_{velocity}_{rr:02}");
    EXPECT_EQ (t.reports.back().second, createNamingLayoutXml (t.editor.getParts()));

    // Only the exact raw in use leaves the palette.
    const auto chips = t.editor.getAvailableChipList();
    const auto offered = [&chips] (const char* raw)
    { return std::any_of (chips.begin(), chips.end(), [raw] (const NamingPart& p) { return p.raw == raw; }); };
    EXPECT_TRUE (offered ("{velocity:02}"));
    EXPECT_FALSE (offered ("{velocity}"));

    // A separator chip appends a part that reads "_"; {index:03} makes the names unique.
    t.click (t.chip ("_"));
    t.click (t.chip ("{index:03}"));
    EXPECT_EQ (t.labels(), "INSTRUMENT _ SLOT NAME _ V1 _ RR01 _ INDEX 03");
    EXPECT_EQ (t.editor.getPreviewText(), "Snare_Top_V3_RR02_007.wav");
    EXPECT_EQ (t.reports.size(), 3u);
}

TEST (TokenNamingEditor, DropPositionsAndChipDrags)
{
    TokenEditor t ("{instrument}_{rr}");
    const auto targets = t.editor.getPartTargets();
    ASSERT_EQ (targets.size(), 3u);
    const auto row = targets[0].getCentreY();

    const struct
    {
        juce::Point<float> point;
        int leftOut, index;
    } cases[] {
        { { targets[0].getX(), row }, -1, 0 },
        { { targets[1].getCentreX() - 1.0f, row }, -1, 1 },
        { { targets[1].getCentreX() + 1.0f, row }, -1, 2 },
        { { targets[2].getRight() + 40.0f, row }, -1, 3 },
        { { targets[2].getRight() + 40.0f, row - 10.0f }, -1, 0 },   // more than 9 above the row
        { { targets[2].getRight() + 40.0f, row + 40.0f }, -1, 3 },   // below: the end
        { { targets[2].getCentreX() - 1.0f, row }, 0, 1 },           // counted without the left-out part
    };

    for (const auto& c : cases)
        EXPECT_EQ (t.editor.getDropIndexAt (c.point, c.leftOut), c.index) << c.point.toString() << " without " << c.leftOut;

    // A chip dragged over the second part opens a gap there and lands in it.
    const auto pattern = t.editor.getPatternArea().toFloat();
    const juce::Point<float> overSecond (targets[1].getCentreX() - 1.0f, row);
    t.editor.pointerDown (t.chip ("{peak}"), 1);
    t.editor.pointerDrag (overSecond);
    EXPECT_EQ (t.editor.getDropIndex(), 1);
    EXPECT_GT (t.editor.getPartTargets()[1].getX(), targets[1].getX() + 20.0f) << "the gap opens before the separator";
    t.editor.pointerUp (overSecond);
    EXPECT_EQ (t.labels(), "INSTRUMENT PEAK _ RR1");
    EXPECT_EQ (t.editor.getDropIndex(), -1);

    // Released in the 7-unit ring but more than 5 outside the box: no gap was shown, so it goes first.
    const juce::Point<float> ring (pattern.getCentreX(), pattern.getBottom() + 6.0f);
    t.drag (t.chip ("{date}"), { ring });
    EXPECT_EQ (t.labels(), "DATE INSTRUMENT PEAK _ RR1");

    // A moved chip released outside adds nothing.
    const auto before = t.reports.size();
    t.drag (t.chip ("{sample_rate}"), { { pattern.getCentreX(), pattern.getBottom() + 30.0f } });
    EXPECT_EQ (t.labels(), "DATE INSTRUMENT PEAK _ RR1");
    EXPECT_EQ (t.reports.size(), before);

    // A family member dragged in replaces the present one in its place and opens no gap.
    t.editor.pointerDown (t.chip ("{rr:02}"), 1);
    t.editor.pointerDrag ({ targets[0].getX(), row });
    EXPECT_EQ (t.editor.getDropIndex(), -1);
    t.editor.pointerUp ({ targets[0].getX(), row });
    EXPECT_EQ (t.labels(), "DATE INSTRUMENT PEAK _ RR01");
}

TEST (TokenNamingEditor, PartsAreReorderedRemovedAndRemovedByTheirMark)
{
    TokenEditor t;
    t.editor.settleAnimation();
    const auto pattern = t.editor.getPatternArea().toFloat();

    // Dragging the first part past the last moves it at once and reports each move.
    const auto last = t.editor.getPartTargets().back();
    t.drag (t.part (0), { { last.getRight() + 20.0f, last.getCentreY() } });
    EXPECT_EQ (t.labels(), "_ SLOT NAME _ V01 _ RR01 INSTRUMENT");
    EXPECT_EQ (t.reports.back().first, "_{slot_name}_{velocity:02}_{rr:02}{instrument}");

    // Out beyond 7 units of the box: removed.
    t.editor.settleAnimation();
    t.drag (t.part (0), { { pattern.getCentreX(), pattern.getY() - 8.0f } });
    EXPECT_EQ (t.labels(), "SLOT NAME _ V01 _ RR01 INSTRUMENT");

    // The remove mark removes on the press, without a drag.
    t.editor.settleAnimation();
    const auto mark = t.editor.getRemoveMark (t.editor.getPartBounds()[1]).getCentre();
    t.editor.pointerDown (mark, 1);
    EXPECT_FALSE (t.editor.isDragInProgress());
    EXPECT_EQ (t.labels(), "SLOT NAME V01 _ RR01 INSTRUMENT");
    EXPECT_EQ (t.editor.getHelpTextAt (t.editor.getRemoveMark (t.editor.getPartBounds()[0]).getCentre().toInt()),
               "Remove this part from the filename pattern.");

    // Removing every part: the box is empty, the reports and the preview fall back to the default.
    while (t.editor.getParts().size() > 1)
        t.editor.removePart (0);

    t.editor.settleAnimation();
    t.editor.pointerDown (t.editor.getRemoveMark (t.editor.getPartBounds()[0]).getCentre(), 1);
    EXPECT_TRUE (t.editor.getParts().empty());
    EXPECT_EQ (t.reports.back().first, getDefaultNamingTemplate());
    EXPECT_FALSE (t.reports.back().second.contains ("ITEM"));
    EXPECT_EQ (t.editor.getPreviewText(), "Snare_Top_V03_RR02.wav");

    TokenEditor next (t.reports.back().first, t.reports.back().second);
    EXPECT_EQ (next.labels(), "INSTRUMENT _ SLOT NAME _ V01 _ RR01");
}

TEST (TokenNamingEditor, CustomTextIsAddedEditedAndKeepsItsEditAcrossInserts)
{
    TokenEditor t ("{rr}");

    t.editor.customTextEditor.setText ("   ");
    t.editor.commitCustomText();
    EXPECT_EQ (t.labels(), "RR1");
    EXPECT_TRUE (t.reports.empty());

    t.editor.customTextEditor.setText (" a{b} ");
    t.editor.commitCustomText();
    EXPECT_EQ (t.labels(), "RR1 a[b]");
    EXPECT_EQ (t.editor.getTemplate(), "{rr}a[b]");
    EXPECT_TRUE (t.editor.customTextEditor.isEmpty());

    // It starts at the text field and springs into its place.
    const auto fieldCentre = t.editor.customTextEditor.getBounds().toFloat().getCentre();
    EXPECT_LT (t.editor.getPartBounds()[1].getCentre().getDistanceFrom (fieldCentre), 0.01f);
    EXPECT_TRUE (t.editor.advanceAnimation());
    t.editor.settleAnimation();
    EXPECT_EQ (t.editor.getPartBounds()[1], t.editor.getPartTargets()[1]);

    // A double click on a token starts a drag, on custom text an edit.
    t.editor.pointerDown (t.part (0), 2);
    EXPECT_EQ (t.editor.getDraggedPart(), 0);
    EXPECT_EQ (t.editor.getEditingPart(), -1);
    t.editor.pointerUp (t.part (0));

    t.editor.pointerDown (t.part (1), 2);
    EXPECT_EQ (t.editor.getEditingPart(), 1);
    EXPECT_EQ (t.editor.customTextEditor.getText(), "a[b]");
    EXPECT_EQ (t.editor.addButton.getButtonText(), "UPDATE");

    // A chip dropped before the edited part keeps the edit on that part.
    t.drag (t.chip ("{instrument}"), { t.editor.getPartTargets()[0].getTopLeft() + juce::Point<float> (1.0f, 9.0f) });
    EXPECT_EQ (t.labels(), "INSTRUMENT RR1 a[b]");
    EXPECT_EQ (t.editor.getEditingPart(), 2);

    t.editor.customTextEditor.setText ("kit_top");
    t.editor.addButton.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (t.labels(), "INSTRUMENT RR1 kit_top");
    EXPECT_EQ (t.editor.getEditingPart(), -1);
    EXPECT_EQ (t.editor.addButton.getButtonText(), "ADD");

    // The stored layout keeps "kit_top" as one part.
    TokenEditor next (t.reports.back().first, t.reports.back().second);
    EXPECT_EQ (next.labels(), "INSTRUMENT RR1 kit_top");

    // A part drag cancels an edit; RESET brings the default pattern back and reports it.
    t.editor.pointerDown (t.part (2), 2);
    ASSERT_EQ (t.editor.getEditingPart(), 2);
    t.editor.pointerDown (t.part (0), 1);
    EXPECT_EQ (t.editor.getEditingPart(), -1);
    EXPECT_EQ (t.editor.addButton.getButtonText(), "ADD");
    t.editor.pointerUp (t.part (0));

    t.editor.resetButton.triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (t.labels(), "INSTRUMENT _ SLOT NAME _ V01 _ RR01");
    EXPECT_EQ (t.reports.back().first, getDefaultNamingTemplate());
    EXPECT_EQ (t.editor.getPartBounds(), t.editor.getPartTargets());
}

TEST (TokenNamingEditor, WarningLineLayoutAndHoverTexts)
{
    TokenEditor t ("{instrument}_{rr}");
    EXPECT_EQ (t.editor.getWarningArea(), juce::Rectangle<int> (0, 218, 366, 12));
    EXPECT_EQ (t.editor.getHelpTextAt (t.editor.getWarningArea().getCentre()),
               "Include Velocity and RR, or Index, to avoid duplicate filenames.");

    t.click (t.chip ("{index:03}"));
    EXPECT_TRUE (t.editor.getWarningArea().isEmpty());

    EXPECT_EQ (t.editor.getHelpTextAt (t.chip ("{peak}").toInt()), "Add the sample peak level to the filename. Click or drag to add.");
    EXPECT_EQ (t.editor.getHelpTextAt (t.part (0).toInt()),
               "Add the instrument name to each filename. Drag to reorder; drag outside to remove.");
    EXPECT_EQ (t.editor.getHelpTextAt (t.editor.getPreviewArea().getCentre()), "Example filename using the current pattern.");
    EXPECT_EQ (t.editor.getHelpTextAt ({ 365, 1 }),
               "Build a filename from tokens and custom text. Drag parts into the order you want.");

    // The hover holds while the pointer stays inside the enlarged chip, past its plain edge.
    t.editor.pointerMove (t.chip ("{peak}"));
    const auto hovered = t.editor.getHoveredChip();
    ASSERT_GE (hovered, 0);
    const auto peakChip = t.editor.getChipBounds()[(size_t) hovered];
    t.editor.settleAnimation();
    t.editor.pointerMove ({ peakChip.getRight() + 2.0f, peakChip.getCentreY() });
    EXPECT_EQ (t.editor.getHoveredChip(), hovered);
    t.editor.pointerExit();
    EXPECT_EQ (t.editor.getHoveredChip(), -1);

    // At twice the scale every length doubles.
    t.editor.setUiScale (2.0f);
    t.editor.setBounds (0, 0, 732, 460);
    EXPECT_EQ (t.editor.getPatternArea().getHeight(), 128);
    EXPECT_EQ (t.editor.getPartTargets()[0].getHeight(), 36.0f);
}

TEST (TokenNamingEditor, RendersADragInProgressIntoPngs)
{
    for (const auto& [name, scale] : { std::pair<const char*, float> { "token-editor-drag-100", 1.0f }, { "token-editor-drag-200", 2.0f } })
    {
        TokenEditor t ("{instrument}_{slot_name}_kit-{rr:02}");
        t.editor.setUiScale (scale);
        t.editor.setBounds (0, 0, juce::roundToInt (366.0f * scale), juce::roundToInt (230.0f * scale));
        t.editor.customTextEditor.setFont (juce::Font (11.0f * scale));

        // {velocity:02} on its way between SLOT NAME and the separator, the gap open; PEAK hovered.
        const auto targets = t.editor.getPartTargets();
        const juce::Point<float> over (targets[3].getX() + 2.0f * scale, targets[3].getCentreY() + 4.0f * scale);
        t.editor.pointerMove (t.chip ("{peak}"));
        t.editor.pointerDown (t.chip ("{velocity:02}"), 1);
        t.editor.pointerDrag (over);
        ASSERT_EQ (t.editor.getDropIndex(), 3);

        for (int i = 0; i < 6; ++i)
            t.editor.advanceAnimation();

        juce::Image image (juce::Image::ARGB, t.editor.getWidth() + juce::roundToInt (16.0f * scale),
                           t.editor.getHeight() + juce::roundToInt (16.0f * scale), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff222322));
            g.drawImageAt (t.editor.createComponentSnapshot (t.editor.getLocalBounds(), true, 1.0f), juce::roundToInt (8.0f * scale),
                           juce::roundToInt (8.0f * scale));
        }

        ASSERT_TRUE (tanvo::test::renderFolder().createDirectory());
        EXPECT_TRUE (tanvo::test::writeRenderPng (image, name));
        t.editor.pointerUp (over);
    }
}
