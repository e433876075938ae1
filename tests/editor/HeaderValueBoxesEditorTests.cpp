// The header value boxes in the editor: typed values, side-zone steps and the held repeat.

#include "EditorTestSupport.h"
#include "editor/frame/HeaderValueBoxes.h"

using tanvo::test::EditorFixture;

namespace
{
// setText bypasses the field's input limits, which lets texts longer than the six characters a
// user can enter reach the commit. Pending messages are dispatched last so that what the commit
// posted has been handled before a test reads the processor.
void typeInto (EditorFixture& f, juce::Slider& slider, juce::Rectangle<int> box, const juce::String& text)
{
    TanvoEditorTestAccess::beginHeaderValueEntry (*f.editor, slider, box);
    TanvoEditorTestAccess::getHeaderValueField (*f.editor).setText (text, false);
    f.editor->commitHeaderValueEntry();
    tanvo::test::dispatchPendingMessages();
}

juce::Point<float> middleOf (juce::Rectangle<int> box)
{
    return box.toFloat().getCentre();
}

// Three pixels inside the right edge falls in the zone that steps the value up.
juce::Point<float> rightThirdOf (juce::Rectangle<int> box)
{
    return { (float) box.getRight() - 3.0f, box.toFloat().getCentreY() };
}
} // namespace

TEST (HeaderValueBoxesEditor, TypedVelocityIsClampedOrRejected)
{
    EditorFixture f;
    auto& slider = TanvoEditorTestAccess::getVelocitySlider (*f.editor);
    const auto box = f.editor->getLayout().velocityBox;

    // The velocity box runs from 1 to 12, so "20" ends at 12 and "0" at 1. Numbers too big for a
    // 32-bit int, such as 99999999999, must stop at the nearer limit and not wrap round. Text that
    // is not a whole number with at most one leading sign is rejected and leaves the 5 in place.
    struct Case
    {
        const char* text;
        int columns;
    };

    // Each case starts from 5 columns.
    const Case cases[] { { "7", 7 }, { "20", 12 }, { "0", 1 }, { "+3", 3 }, { "1-2", 5 }, { "--3", 5 }, { "+-4", 5 },
                         { " ", 5 }, { "3.5", 5 }, { "abc", 5 }, { "99999999999", 12 }, { "-99999999999", 1 } };

    for (const auto& c : cases)
    {
        // The synchronous notification brings the processor to 5 before the assertion, so a result
        // left by the previous case cannot pass for this one.
        slider.setValue (5.0, juce::sendNotificationSync);
        ASSERT_EQ (f.processor->getColumnCount(), 5);
        typeInto (f, slider, box, c.text);
        EXPECT_EQ (f.processor->getColumnCount(), c.columns) << "'" << c.text << "'";
        EXPECT_EQ ((int) slider.getValue(), c.columns) << "'" << c.text << "'";
        EXPECT_FALSE (TanvoEditorTestAccess::getHeaderValueField (*f.editor).isVisible());
    }

    // The field takes no more characters than any of the boxes needs.
    slider.setValue (5.0, juce::sendNotificationSync);
    TanvoEditorTestAccess::beginHeaderValueEntry (*f.editor, slider, box);
    // Inserting at the caret replaces the selection and obeys the input limit, unlike setText, so
    // the eleven digits are cut to the first six.
    TanvoEditorTestAccess::getHeaderValueField (*f.editor).selectAll();
    TanvoEditorTestAccess::getHeaderValueField (*f.editor).insertTextAtCaret ("12345678901");
    EXPECT_EQ (TanvoEditorTestAccess::getHeaderValueField (*f.editor).getText(), "123456");
    f.editor->cancelHeaderValueEntry();
    EXPECT_EQ ((int) slider.getValue(), 5);
}

TEST (HeaderValueBoxesEditor, RetriggerSnapsToItsStepAndItsRightThirdAddsTen)
{
    EditorFixture f;
    auto& slider = TanvoEditorTestAccess::getRetriggerSlider (*f.editor);
    const auto box = f.editor->getLayout().retriggerBox;

    // The slider moves in steps of 10, so 123 lands on 120. The two presses below then go up to
    // 130 and, near the left edge, back to 120.
    typeInto (f, slider, box, "123");
    EXPECT_EQ (slider.getValue(), 120.0);
    EXPECT_EQ (f.processor->retriggerMs.load(), 120);

    EXPECT_TRUE (f.editor->handleHeaderValueBoxesMouseDown (rightThirdOf (box), 1));
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (f.processor->retriggerMs.load(), 130);

    EXPECT_TRUE (f.editor->handleHeaderValueBoxesMouseDown ({ (float) box.getX() + 1.0f, box.toFloat().getCentreY() }, 1));
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (f.processor->retriggerMs.load(), 120);
}

TEST (HeaderValueBoxesEditor, StepAtTheLimitAndTheHeldRepeat)
{
    EditorFixture f;
    auto& slider = TanvoEditorTestAccess::getVelocitySlider (*f.editor);
    const auto box = f.editor->getLayout().velocityBox;
    slider.setValue (11.0, juce::sendNotificationSync);

    // From 11 the press itself makes one step to the upper limit of 12, and it starts the repeat
    // as well.
    EXPECT_TRUE (TanvoEditorTestAccess::handleHeaderValueMouseDown (*f.editor, rightThirdOf (box), box, slider, 1));
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (f.processor->getColumnCount(), 12);
    EXPECT_TRUE (TanvoEditorTestAccess::isHeaderValueRepeatActive (*f.editor));

    // No button is down in a test: the next tick ends the repeat without a further step.
    f.runTimer (400.0);
    EXPECT_FALSE (TanvoEditorTestAccess::isHeaderValueRepeatActive (*f.editor));
    EXPECT_EQ (f.processor->getColumnCount(), 12);

    // A disabled box takes no press.
    slider.setEnabled (false);
    EXPECT_FALSE (TanvoEditorTestAccess::handleHeaderValueMouseDown (*f.editor, rightThirdOf (box), box, slider, 1));
    // Enabled again so that the refusal below can come from the review flag alone.
    slider.setEnabled (true);

    // During a live take review the review buttons own the boxes' places.
    f.processor->review = true;
    EXPECT_FALSE (f.editor->handleHeaderValueBoxesMouseDown (rightThirdOf (box), 1));
}

TEST (HeaderValueBoxesEditor, DoubleClickOnTheNumberOpensTheEntryAndASecondEntryCommitsTheFirst)
{
    EditorFixture f;
    const auto& layout = f.editor->getLayout();
    auto& velocity = TanvoEditorTestAccess::getVelocitySlider (*f.editor);
    auto& roundRobin = TanvoEditorTestAccess::getRoundRobinSlider (*f.editor);
    auto& field = TanvoEditorTestAccess::getHeaderValueField (*f.editor);

    // A single click in the middle is taken and does nothing.
    EXPECT_TRUE (f.editor->handleHeaderValueBoxesMouseDown (middleOf (layout.velocityBox), 1));
    EXPECT_FALSE (field.isVisible());

    // Two clicks in the middle but above the number open nothing.
    const auto aboveNumber = juce::Point<float> (middleOf (layout.velocityBox).x, (float) layout.velocityBox.getY() + 1.0f);
    // The point has to lie outside the number for the next check to mean anything; if a layout
    // change moves the number there, the test stops here.
    ASSERT_FALSE (TanvoEditorTestAccess::getHeaderValueTextArea (*f.editor, layout.velocityBox).toFloat().contains (aboveNumber));
    EXPECT_TRUE (f.editor->handleHeaderValueBoxesMouseDown (aboveNumber, 2));
    EXPECT_FALSE (field.isVisible());

    const auto onNumber = TanvoEditorTestAccess::getHeaderValueTextArea (*f.editor, layout.velocityBox).toFloat().getCentre();
    EXPECT_TRUE (f.editor->handleHeaderValueBoxesMouseDown (onNumber, 2));
    ASSERT_TRUE (field.isVisible());
    EXPECT_EQ (field.getText(), "5");
    // The whole number is selected, so the first digit typed replaces it.
    EXPECT_EQ (field.getHighlightedText(), "5");

    field.setText ("3", false);
    // Both boxes share one text field. Opening it for the round robin must first commit the 3 to
    // the velocity, or the new text would overwrite it. The 5 read from the field afterwards is
    // the round-robin value.
    TanvoEditorTestAccess::beginHeaderValueEntry (*f.editor, roundRobin, layout.roundRobinBox);
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ ((int) velocity.getValue(), 3);
    EXPECT_EQ (f.processor->getColumnCount(), 3);
    EXPECT_TRUE (field.isVisible());
    EXPECT_EQ (field.getText(), "5");
    // The layout keeps its boxes unscaled, so the expected bounds go through scaleToUi before the
    // comparison.
    EXPECT_EQ (field.getBounds(), f.editor->scaleToUi (tanvo::editor::headerValueFieldBounds (layout.roundRobinBox)));

    f.editor->cancelHeaderValueEntry();
    EXPECT_FALSE (field.isVisible());
    EXPECT_EQ (f.processor->rows.load(), 5);
}
