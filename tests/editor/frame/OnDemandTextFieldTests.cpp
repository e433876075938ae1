// A typed-entry field that exists only while it is in use: made hidden and set up on first use,
// kept while shown, dropped once hidden.

#include <gtest/gtest.h>

#include "editor/frame/OnDemandTextField.h"
#include "support/ComponentChildren.h"

using tanvo::editor::frame::OnDemandTextField;

namespace
{
// Counts what the parent really holds, so the tests need not rely on the field's own account of
// itself.
int textEditorChildren (const juce::Component& parent)
{
    return tanvo::test::countChildrenOfType<juce::TextEditor> (parent);
}
} // namespace

TEST (OnDemandTextField, IsMadeOnFirstUseAndDroppedOnlyOnceHidden)
{
    juce::Component parent, sibling;
    parent.addAndMakeVisible (sibling);
    int setUps = 0;
    // The set-up callback runs once for each editor made, not once for each open(), which the
    // counter shows.
    OnDemandTextField field (parent, [&] (juce::TextEditor& made)
    {
        ++setUps;
        made.setJustification (juce::Justification::centred);
    });

    EXPECT_EQ (field.get(), nullptr);
    EXPECT_FALSE (field.isVisible());
    field.hide();
    field.release();
    EXPECT_EQ (textEditorChildren (parent), 0) << "hiding or dropping a missing field makes none";

    auto& text = field.open();
    EXPECT_EQ (&field.open(), &text) << "a second use finds the same field";
    EXPECT_EQ (setUps, 1);
    EXPECT_EQ (text.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (text.getParentComponent(), &parent);
    EXPECT_FALSE (text.isVisible()) << "made hidden";
    // The sibling added first has index 0, and later children are drawn above earlier ones.
    EXPECT_EQ (parent.getIndexOfChildComponent (&text), 1) << "on top of the siblings";

    text.setVisible (true);
    EXPECT_TRUE (field.isVisible());
    field.release();
    EXPECT_EQ (field.get(), &text) << "a shown field stays";

    field.hide();
    EXPECT_FALSE (text.isVisible());
    // From here the reference text is dead, because release() destroys a hidden editor; only
    // field.get() may be asked.
    field.release();
    EXPECT_EQ (field.get(), nullptr);
    EXPECT_EQ (textEditorChildren (parent), 0);

    field.open();
    EXPECT_EQ (setUps, 2) << "a field made again is set up again";
}

TEST (OnDemandTextField, GoesFromItsParentWithItself)
{
    // The parent outlives the field's inner scope. The editor is still shown when the scope ends,
    // so destruction must remove it even though release() would keep it.
    juce::Component parent;

    {
        OnDemandTextField field (parent, {});
        field.open().setVisible (true);
        EXPECT_EQ (textEditorChildren (parent), 1);
    }

    EXPECT_EQ (textEditorChildren (parent), 0);
}
