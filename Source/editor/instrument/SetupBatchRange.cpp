/*
 * Holds an ordered pair of MIDI keys and draws it as a bracket lined up with the keys of the
 * keyboard it follows. Pointer input goes through dragTo, which reports the new range to the
 * callback, while setRange takes a range from outside and stays silent. Key positions are asked of
 * the keyboard at each paint, so its change message needs no more than a repaint.
 */
#include "editor/instrument/SetupBatchRange.h"

#include "editor/instrument/SetupSamplingKeyboard.h"

namespace tanvo::editor::instrument
{
SetupBatchRange::SetupBatchRange (SetupSamplingKeyboard& keyboardToFollow, std::function<void (int, int)> onChange)
    : keyboard (keyboardToFollow), onRangeChanged (std::move (onChange))
{
    keyboard.addChangeListener (this);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

SetupBatchRange::~SetupBatchRange()
{
    // The broadcaster keeps a plain pointer to its listener, so the keyboard must outlive this
    // strip.
    keyboard.removeChangeListener (this);
}

void SetupBatchRange::setRange (int start, int end)
{
    const int newStart = juce::jlimit (0, 127, juce::jmin (start, end));
    // Limiting from newStart keeps the pair ordered: setRange (140, 60) gives 60..127.
    const int newEnd = juce::jlimit (newStart, 127, juce::jmax (start, end));

    // The screen's timer sets the range on every tick; only a change needs a repaint.
    if (newStart != rangeStart || newEnd != rangeEnd)
    {
        rangeStart = newStart;
        rangeEnd = newEnd;
        repaint();
    }
}

void SetupBatchRange::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void SetupBatchRange::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.position.x;
    const auto startEdge = keyboard.getShiftedKeyArea (rangeStart).getX();
    const auto endEdge = keyboard.getShiftedKeyArea (rangeEnd).getRight();
    // Equal distances pick the start. With both ends on one key, a press to its right is nearer
    // the right edge and moves the end, so a collapsed range can be opened either way.
    movingStart = std::abs (x - endEdge) >= std::abs (x - startEdge);
    dragTo (x);
}

void SetupBatchRange::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position.x);
}

void SetupBatchRange::dragTo (float x)
{
    const int key = keyboard.getKeyNearestToX (x);

    // The moving end stops at the other one: in 60..72, dragging the start to key 80 gives 72..72.
    if (movingStart)
        rangeStart = juce::jmin (key, rangeEnd);
    else
        rangeEnd = juce::jmax (key, rangeStart);

    if (onRangeChanged != nullptr)
        onRangeChanged (rangeStart, rangeEnd);

    repaint();
}

void SetupBatchRange::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The floor of 2 keeps the limits of the next line in order in a very narrow strip: a width of
    // 1 gives outer 2, left 1 and right 2.
    const auto outer = juce::jmax (w - 1.0f, 2.0f);
    const auto left = juce::jlimit (1.0f, outer - 1.0f, keyboard.getShiftedKeyArea (rangeStart).getX());
    const auto right = juce::jmax (juce::jmin (keyboard.getShiftedKeyArea (rangeEnd).getRight(), outer), left + 1.0f);

    juce::Path bracket;
    bracket.startNewSubPath (left, 2.0f);
    bracket.lineTo (left, h - 4.0f);
    bracket.lineTo (right, h - 4.0f);
    bracket.lineTo (right, 2.0f);
    g.setColour (juce::Colour (0xffc44b08).withAlpha ((juce::uint8) 0xe0));
    g.strokePath (bracket, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    g.setColour (juce::Colour (0xffff7540).withAlpha ((juce::uint8) 0x38));
    g.fillRect (juce::Rectangle<float> (left, h - 7.0f, right - left, 3.0f));
}
} // namespace tanvo::editor::instrument
