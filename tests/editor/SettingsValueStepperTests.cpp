/*
 * Checks a number field that stores a whole number, shows it scaled and with a unit, and keeps it
 * on a grid of steps between two ends. The tests reach the value by a call from the owner, by
 * typed text and by the two step buttons, then read back both the stored number and the shown
 * text. User entry that changes the value notifies through onValueChange, while the owner's
 * setValue with false stays silent.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/settings/SettingsValueStepperComponent.h"

using tanvo::editor::settings::SettingsValueStepperComponent;

namespace
{
// The constructor arguments of one field. The range, step and initial value are in stored units;
// scale turns them into shown ones, so a stored -600 at scale 0.1 with one decimal reads -60.0.
struct FieldKind
{
    int minimum, maximum, step;
    const char* suffix;
    int initial;
    bool plus;
    float scale;
    int decimals;
};

const FieldKind bpm { 40, 300, 10, "", 120, false, 1.0f, 0 };
const FieldKind noiseFloor { -960, -100, 5, " dB", -600, false, 0.1f, 1 };
const FieldKind startOffset { -50, 20, 1, " ms", -5, true, 1.0f, 0 };

std::unique_ptr<SettingsValueStepperComponent> makeField (const FieldKind& kind, int width = 200)
{
    auto field = std::make_unique<SettingsValueStepperComponent> (kind.minimum, kind.maximum, kind.step, kind.suffix, kind.initial,
                                                                  kind.plus, kind.scale, kind.decimals);
    field->setBounds (0, 0, width, 17);
    return field;
}
} // namespace

TEST (SettingsValueStepper, SetValueClampsAndSnapsHalvesToEven)
{
    struct Case
    {
        const FieldKind* kind;
        int requested, stored;
        const char* shown;
    };

    // Steps are counted from the minimum, not from zero: -603 is (-603 + 960) / 5 = 71.4 steps,
    // which rounds to 71 and gives -960 + 355 = -605.
    const Case cases[] = {
        { &bpm, 125, 120, "120" },           // (125 - 40) / 10 = 8.5 rounds to 8
        { &bpm, 135, 140, "140" },           // 9.5 rounds to 10
        { &bpm, 9999, 300, "300" },
        { &bpm, -5, 40, "40" },
        { &noiseFloor, -600, -600, "-60.0 dB" },
        { &noiseFloor, -603, -605, "-60.5 dB" },
        { &startOffset, 5, 5, "+5 ms" },
        { &startOffset, -5, -5, "-5 ms" },
        { &startOffset, 0, 0, "0 ms" },
    };

    for (const auto& c : cases)
    {
        auto field = makeField (*c.kind);
        field->setValue (c.requested, false);
        EXPECT_EQ (field->getValue(), c.stored) << c.requested;
        EXPECT_EQ (field->getShownText(), c.shown) << c.requested;
    }
}

TEST (SettingsValueStepper, TypedTextIsParsedOrIgnored)
{
    struct Case
    {
        const FieldKind* kind;
        const char* typed;
        int stored;
        const char* shown;
    };

    // Typed numbers are in shown units: "-60,5" at scale 0.1 is stored as -605, and "-9" becomes
    // -90, which is clamped to -100. The "133" lands on the grid at (133 - 40) / 10 = 9.3, so 9
    // steps and 130. The minus sign in UTF-8 is a literal of its own because a hex escape would
    // otherwise take in the digits 5 and 0 after it.
    const Case cases[] = {
        { &noiseFloor, "-60,5", -605, "-60.5 dB" },
        { &noiseFloor, "-9", -100, "-10.0 dB" },
        { &noiseFloor, "-70 dB", -700, "-70.0 dB" },
        { &noiseFloor, "\xe2\x88\x92" "50", -500, "-50.0 dB" },
        { &startOffset, "+12", 12, "+12 ms" },
        { &startOffset, "1 0", 10, "+10 ms" },
        { &startOffset, "3 MS", 3, "+3 ms" },
        { &startOffset, "1.2.3", -5, "-5 ms" },
        { &startOffset, "5-", -5, "-5 ms" },
        { &startOffset, "--5", -5, "-5 ms" },
        { &startOffset, "+-5", -5, "-5 ms" },
        { &startOffset, "-", -5, "-5 ms" },
        { &startOffset, "abc", -5, "-5 ms" },
        { &bpm, "133", 130, "130" },
    };

    for (const auto& c : cases)
    {
        auto field = makeField (*c.kind);
        int notified = 0;
        field->onValueChange = [&notified] (int) { ++notified; };
        field->parseTypedText (juce::String::fromUTF8 (c.typed));
        EXPECT_EQ (field->getValue(), c.stored) << c.typed;
        EXPECT_EQ (field->getShownText(), c.shown) << c.typed;
        // Ignored text leaves the initial value in place and must not notify; an accepted change
        // notifies exactly once.
        EXPECT_EQ (notified, c.stored != c.kind->initial ? 1 : 0) << c.typed;
    }

    // 7 is within the range and on a step, so only the scale can keep the value at 5.
    SettingsValueStepperComponent noScale (0, 10, 1, "", 5, false, 0.0f, 0);
    noScale.parseTypedText ("7");
    EXPECT_EQ (noScale.getValue(), 5) << "a display scale of 0 ignores every typed text";
}

// What is typed into the open field reaches the reader whole: a letter is not dropped on the way,
// so "1e2" is no number (not 12) and the value stays, and the unit may be typed after the number.
TEST (SettingsValueStepper, TypedTextReachesTheReaderWhole)
{
    const struct
    {
        const char* typed;
        int stored;
    } cases[] = { { "1e2", -5 }, { "1e999", -5 }, { "--3", -5 }, { "3 ms", 3 }, { "-12", -12 } };

    for (const auto& c : cases)
    {
        auto field = makeField (startOffset);
        auto& label = field->getValueLabel();
        label.showEditor();
        auto* typing = label.getCurrentTextEditor();
        ASSERT_NE (typing, nullptr);
        // Goes in through the text editor, as typing does, so an input filter that drops letters
        // would show in the next check.
        typing->insertTextAtCaret (c.typed);
        EXPECT_EQ (typing->getText(), c.typed);
        // False commits the text instead of discarding it. The label deletes its editor here, so
        // typing must not be used afterwards.
        label.hideEditor (false);
        EXPECT_EQ (field->getValue(), c.stored) << c.typed;
    }
}

TEST (SettingsValueStepper, ButtonsStepAndDisableAtTheEnds)
{
    auto field = makeField (bpm);
    juce::Array<int> changes;
    field->onValueChange = [&changes] (int v) { changes.add (v); };

    // triggerClick only posts the click, so neither step has happened until the messages are
    // dispatched; then 120 goes to 130 and back.
    field->getIncreaseButton().triggerClick();
    field->getDecreaseButton().triggerClick();
    tanvo::test::dispatchPendingMessages();
    EXPECT_EQ (changes, juce::Array<int> ({ 130, 120 }));

    field->setValue (40, false);
    EXPECT_FALSE (field->getDecreaseButton().isEnabled());
    EXPECT_TRUE (field->getIncreaseButton().isEnabled());
    field->setValue (300, false);
    EXPECT_FALSE (field->getIncreaseButton().isEnabled());
    EXPECT_EQ (changes.size(), 2) << "the owner's fills do not notify";
}

TEST (SettingsValueStepper, TheUnitIsDroppedWhenItDoesNotFit)
{
    auto narrow = makeField (startOffset, 60);
    narrow->setValue (-50, false);
    EXPECT_EQ (narrow->getShownText(), "-50");

    // Widening alone brings the unit back, with no new setValue.
    narrow->setSize (200, 17);
    EXPECT_EQ (narrow->getShownText(), "-50 ms");
}
