// GCC 12 at -O3 takes JUCE's ListenerList iterator, inlined from AnimatedPosition's callbacks, for a
// dangling pointer; the list unlinks it before the call returns.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "editor/instrument/SetupSamplingKeyboard.h"

#include "platform/SettingsFiles.h"

#include <cmath>

namespace tanvo::editor::instrument
{
namespace
{
// Milliseconds without a wheel event before easeScroll may act; with its 16 ms timer that is about
// the third tick.
constexpr double wheelQuietMs = 35.0;

const juce::Colour accent (0xffc44b08);
const juce::Colour outline (0xff7d2607);
const juce::Colour ground (0xff080302);

bool isBlack (int key)
{
    return juce::MidiMessage::isMidiNoteBlack (key);
}

const char* octaveKey = "virtualInstrumentComputerKeyboardOctave";
} // namespace

SetupSamplingKeyboard::SetupSamplingKeyboard (juce::MidiKeyboardState& stateToShow, std::function<void (int, juce::ModifierKeys)> clicked)
    : juce::MidiKeyboardComponent (stateToShow, horizontalKeyboard), onKeyClicked (std::move (clicked)), keyboardState (stateToShow)
{
    easingTimer.onTick = [this] { easeScroll(); };
    setAvailableRange (0, 127);
    setLowestVisibleKey (24);
    setScrollButtonsVisible (true);
    setOctaveForMiddleC (4);
    setColour (whiteNoteColourId, ground);
    setColour (keySeparatorLineColourId, outline);

    // Without a settings file computerOctave keeps its initial value; a file without the entry
    // gives 6, and a stored value outside 0 to 9 is clamped.
    if (auto settings = tanvo::openUiSettingsFile())
        computerOctave = juce::jlimit (0, 9, settings->getIntValue (octaveKey, 6));

    setKeyPressBaseOctave (computerOctave);

    auto& behaviour = scrollPosition.behaviour;
    // The scroll position is in pixels, so the minimum velocity is a speed in pixels per second
    // below which a released drag comes to rest.
    behaviour.setFriction (0.1);
    behaviour.setMinimumVelocity (4.0);
    scrollPosition.addListener (this);
}

SetupSamplingKeyboard::~SetupSamplingKeyboard()
{
    scrollPosition.removeListener (this);
}

void SetupSamplingKeyboard::setPlan (const SamplingPlan& newPlan)
{
    plan = newPlan;
    repaint();
}

void SetupSamplingKeyboard::setDetectionStates (const std::array<std::uint8_t, 128>& states)
{
    // The screen hands the states over at every tick; unchanged, they need no paint.
    if (states == detectionStates)
        return;

    detectionStates = states;
    repaint();
}

void SetupSamplingKeyboard::setSelection (const juce::BigInteger& keys)
{
    selection = keys;
    repaint();
}

void SetupSamplingKeyboard::setSoundingNotes (const juce::BigInteger& keys)
{
    soundingNotes = keys;
    repaint();
}

void SetupSamplingKeyboard::setUiScale (float scale)
{
    uiScale = juce::jlimit (1.0f, 2.0f, scale);
    const int buttonWidth = (int) std::nearbyint (13.0f * uiScale);

    // Changing the button width makes the base lay out again by itself. Scales 1.0 and 1.02 both
    // round to 13 pixels, so in that case resized() is called here to apply the new scale.
    if (buttonWidth != getScrollButtonWidth())
        setScrollButtonWidth (buttonWidth);
    else
        resized();

    repaint();
}

bool SetupSamplingKeyboard::isKeyIncludedForDisplay (int key) const
{
    key = juce::jlimit (0, 127, key);
    // A positive include forces the key in, a negative one forces it out, and 0 follows detection,
    // where only state 2 counts as audible.
    const int include = plan.notes[(size_t) key].include;
    return include != 0 ? include > 0 : detectionStates[(size_t) key] == 2;
}

bool SetupSamplingKeyboard::hasOwnSettings (int key) const
{
    const auto& note = plan.notes[(size_t) juce::jlimit (0, 127, key)];
    return note.ownVelocity || note.ownRR != 0;
}

int SetupSamplingKeyboard::auditionVelocity (int key, float y) const
{
    const auto height = (float) juce::jmax (getHeight(), 1);
    // The top edge asks for 127 and the bottom edge for 1; halfway down, 0.5 * 126 + 1 gives 64.
    const int wanted = juce::jlimit (1, 127, (int) std::lround ((1.0f - juce::jlimit (0.0f, 1.0f, y / height)) * 126.0f) + 1);
    const auto settings = tanvo::normaliseMidiSamplingSettings (plan.resolveSettingsForNote (key));

    // With a single layer the height of the click has no effect.
    if (settings.velocityLayers <= 1)
        return settings.velocityPoints[0];

    // Picks the layer's velocity nearest to the wanted one, so an audition plays only velocities
    // the key is sampled at. A tie keeps the earlier point: with points 32 and 96, a wanted 64
    // gives 32.
    int best = settings.velocityPoints[0];

    for (int i = 1; i < juce::jmin (12, settings.velocityLayers); ++i)
        if (std::abs (settings.velocityPoints[(size_t) i] - wanted) < std::abs (best - wanted))
            best = settings.velocityPoints[(size_t) i];

    return best;
}

//============================================================================== geometry and scrolling
juce::Rectangle<float> SetupSamplingKeyboard::getShiftedKeyArea (int key) const
{
    // The base is scrolled by whole keys; subKeyOffset holds the remaining pixels. The draw
    // methods apply the same shift, so hit tests match what is seen only while both use it.
    return getRectangleForKey (juce::jlimit (0, 127, key)).translated (-subKeyOffset, 0.0f);
}

int SetupSamplingKeyboard::keyAt (juce::Point<float> point) const
{
    if (! getLocalBounds().toFloat().contains (point))
        return -1;

    // The first pass tests the black keys alone, because they lie over the white ones and a point
    // on a black key is often inside a white key's area too.
    for (int pass = 0; pass < 2; ++pass)
        for (int key = 0; key < 128; ++key)
            if (isBlack (key) == (pass == 0) && getShiftedKeyArea (key).contains (point))
                return key;

    return -1;
}

int SetupSamplingKeyboard::getKeyNearestToX (float x) const
{
    // Unlike keyAt this always yields a key: an x beyond either end gives the nearest one, black
    // keys count as well, and a tie keeps the lower key.
    int best = 0;
    float bestDistance = std::numeric_limits<float>::max();

    for (int key = 0; key < 128; ++key)
    {
        const auto distance = std::abs (getShiftedKeyArea (key).getCentreX() - x);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = key;
        }
    }

    return best;
}

float SetupSamplingKeyboard::absoluteKeyStart (int key) const
{
    // The distance in pixels from the left edge of key 0, independent of the current scroll;
    // scrollPosition uses the same scale.
    return getKeyPosition (key, getKeyWidth()).getStart() - getKeyPosition (0, getKeyWidth()).getStart();
}

double SetupSamplingKeyboard::getMaximumScroll() const
{
    // The 128 keys contain 75 white ones, so at a key width of 20 they span 1500 pixels, and a 726
    // pixel wide component can scroll by 774. When all the keys fit, the maximum is 0.
    const auto end = getKeyPosition (127, getKeyWidth()).getEnd() - getKeyPosition (0, getKeyWidth()).getStart();
    return juce::jmax (0.0, (double) end - getWidth());
}

void SetupSamplingKeyboard::resyncScrollPosition()
{
    // Rebuilds scrollPosition from what the base shows, since the base can move its lowest key
    // without telling it, for instance through the scroll buttons. The limits go first because
    // setPosition clips to them.
    const auto maximum = getMaximumScroll();
    scrollPosition.setLimits ({ 0.0, maximum });
    const auto position = juce::jlimit (0.0, maximum, (double) absoluteKeyStart (getLowestVisibleKey()) + subKeyOffset);
    scrollPosition.setPosition (position);
}

void SetupSamplingKeyboard::positionChanged (juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>&,
                                             double position)
{
    // Splits the pixel position into a whole key for the base and a rest for subKeyOffset. At a
    // key width of 20, position 50 gives key 4, which starts at 40, and an offset of 10.
    int lowest = 0;

    for (int key = 0; key < 128; ++key)
        if (absoluteKeyStart (key) <= (float) position)
            lowest = key;

    // Moving the lowest key makes the base call resized(); the flag keeps that nested call from
    // changing the key width or setting the scroll position again in the middle of this callback.
    const juce::ScopedValueSetter<bool> guard (updatingLayout, true);
    setLowestVisibleKey (lowest);
    // Measured from the key the base reports back, which may differ from the one asked for.
    subKeyOffset = juce::jmax (0.0f, (float) position - absoluteKeyStart (getLowestVisibleKey()));
    // Also a move within one key changes where the keys are drawn; the batch range follows.
    sendChangeMessage();
    repaint();
}

void SetupSamplingKeyboard::resized()
{
    // The key width is set before the base lays out, which would otherwise scroll back to key 0
    // whenever the old width lets every key fit.
    if (! updatingLayout && getWidth() > 0)
    {
        // Sizes the keys so that 35 white ones, five octaves, fill the space between the scroll
        // buttons. At scale 1 a width of 726 leaves 700 pixels, so each is 20 wide; the lower
        // bound keeps a key at least one pixel wide.
        const auto available = (float) (getWidth() - 2 * (int) std::nearbyint (13.0f * uiScale));
        const auto width = juce::jmax (available, 35.0f) / 35.0f;

        // The tolerance stops rounding noise from causing another layout.
        if (std::abs (width - getKeyWidth()) > 1.0e-4f)
        {
            const juce::ScopedValueSetter<bool> guard (updatingLayout, true);
            const int lowest = getLowestVisibleKey();
            // The offset was in pixels of the old key width, so it is dropped and the view
            // restarts at the left edge of the same lowest key.
            subKeyOffset = 0.0f;
            setKeyWidth (width);
            setLowestVisibleKey (lowest);
        }
    }

    juce::MidiKeyboardComponent::resized();

    // Calls nested inside a guarded change end here; the outermost one brings the scroll position
    // up to date.
    if (updatingLayout || getWidth() <= 0)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingLayout, true);
    resyncScrollPosition();
}

void SetupSamplingKeyboard::scrollToDetectedKeys()
{
    int first = -1, last = -1;

    for (int key = 0; key < 128; ++key)
        if (detectionStates[(size_t) key] == 2)
        {
            first = first < 0 ? key : first;
            last = key;
        }

    if (first < 0)
        return;

    const juce::ScopedValueSetter<bool> guard (updatingLayout, true);
    subKeyOffset = 0.0f;
    // Centres the middle of the detected span in a view of five octaves, 60 keys, hence half of
    // that is subtracted. Keys 36 to 84 give 60 - 30 = 30. The upper limit of 67 leaves 60 keys up
    // to 127. Gaps inside the span are ignored.
    setLowestVisibleKey (juce::jlimit (0, 67, (first + last) / 2 - 30));
    resyncScrollPosition();
    repaint();
}

void SetupSamplingKeyboard::easeScroll()
{
    // The drag owns the position while it lasts; the timer keeps running and is looked at again on
    // the next tick.
    if (momentumDrag)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto position = scrollPosition.getPosition();
    const auto clamped = juce::jlimit (0.0, getMaximumScroll(), position);

    if (! easing)
    {
        if (now - lastWheelMs < wheelQuietMs)
            return;

        // An exact comparison works because jlimit returns an in-range value unchanged. Nothing
        // needs pulling back, so the timer ends until the next wheel event.
        if (position == clamped)
        {
            easingTimer.stopTimer();
            return;
        }

        easing = true;
    }

    // Keeps 32 percent of the distance beyond the limit at each step, so 100 pixels beyond becomes
    // 32; once under 0.2 it settles on the limit itself.
    const auto next = (position - clamped) * 0.32 + clamped;

    if (std::abs (next - clamped) < 0.2)
    {
        easing = false;
        easingTimer.stopTimer();
        resyncScrollPosition();
        scrollPosition.setPosition (clamped);
        return;
    }

    scrollPosition.setPosition (next);
}

//============================================================================== mouse
void SetupSamplingKeyboard::setHoverKey (int key)
{
    if (key != hoverKey)
    {
        hoverKey = key;
        repaint();
    }
}

void SetupSamplingKeyboard::mouseMove (const juce::MouseEvent& e)
{
    setHoverKey (keyAt (e.position));
}

void SetupSamplingKeyboard::mouseExit (const juce::MouseEvent&)
{
    setHoverKey (-1);
}

void SetupSamplingKeyboard::mouseDown (const juce::MouseEvent& e)
{
    const int key = keyAt (e.position);

    if (key < 0)
        return;

    // A press starts one of three gestures: right button scrolls, Alt copies one key's settings to
    // another, and anything else is a click or an audition. The flags set here decide how
    // mouseDrag and mouseUp read the following events. The base's own mouse handling is not
    // called.
    if (e.mods.isRightButtonDown())
    {
        easingTimer.stopTimer();
        easing = false;
        // Must precede beginDrag, so that the drag starts from the keys as they are shown now and
        // not from an outdated position.
        resyncScrollPosition();
        scrollPosition.beginDrag();
        momentumDrag = true;
        dragStartX = e.position.x;
        dragStartPosition = scrollPosition.getPosition();
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (e.mods.isAltDown())
    {
        altDrag = true;
        altSourceKey = key;
        altTargetKey = -1;
        repaint();
        return;
    }

    pressedKey = key;
    // The click is reported on release, with the modifiers held at the press.
    pressModifiers = e.mods;
    pressPosition = e.position;
    moved = false;

    // Presses with these modifiers can still become clicks, but make no sound.
    if (e.mods.isCommandDown() || e.mods.isCtrlDown() || e.mods.isShiftDown())
        return;

    // Set even when the pressed key is excluded, so dragging on to an included key still sounds
    // that one.
    auditionDrag = true;
    lastAuditionedKey = key;

    if (isKeyIncludedForDisplay (key) && onAuditionNote != nullptr)
        onAuditionNote (key, auditionVelocity (key, e.position.y));
}

void SetupSamplingKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    const int key = keyAt (e.position);
    setHoverKey (key);

    if (momentumDrag)
    {
        // Keys follow the mouse: a drag from x 300 to 250 that began at position 100 aims at 150.
        // The drag call takes the distance from the start, not from the last event.
        const auto target = juce::jlimit (0.0, getMaximumScroll(), dragStartPosition + dragStartX - e.position.x);
        scrollPosition.drag (target - dragStartPosition);
        return;
    }

    if (altDrag)
    {
        if (key != altTargetKey)
        {
            altTargetKey = key;
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            repaint();
        }

        return;
    }

    // More than 3 pixels of travel or a change of key turns the press into a drag for good; coming
    // back to the first key does not make it a click again.
    if (pressedKey >= 0 && (e.position.getDistanceFrom (pressPosition) > 3.0f || key != pressedKey))
        moved = true;

    // A key sounds once on entry, not at each mouse move within it. Leaving the keyboard does not
    // clear the last key, so re-entering on the same one stays silent.
    if (auditionDrag && key >= 0 && key != lastAuditionedKey)
    {
        lastAuditionedKey = key;

        if (isKeyIncludedForDisplay (key) && onAuditionNote != nullptr)
            onAuditionNote (key, auditionVelocity (key, e.position.y));
    }
}

void SetupSamplingKeyboard::mouseUp (const juce::MouseEvent& e)
{
    if (momentumDrag)
    {
        momentumDrag = false;
        // Hands over to the momentum behaviour, which may keep the keys moving after the release.
        scrollPosition.endDrag();
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    const int key = keyAt (e.position);

    if (altDrag)
    {
        // Releasing on the source key or off the keyboard copies nothing, but the drag state is
        // cleared all the same.
        if (altSourceKey >= 0 && key >= 0 && key != altSourceKey && onCopyNoteSettings != nullptr)
            onCopyNoteSettings (altSourceKey, key);

        altDrag = false;
        altSourceKey = altTargetKey = -1;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }

    if (pressedKey >= 0 && ! moved && key == pressedKey && onKeyClicked != nullptr)
        onKeyClicked (pressedKey, pressModifiers);

    pressedKey = -1;
    auditionDrag = false;
    lastAuditionedKey = -1;
}

void SetupSamplingKeyboard::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Horizontal movement wins when there is any. The vertical sign is flipped, so a positive
    // deltaY moves towards the higher keys.
    const auto amount = std::abs (wheel.deltaX) > 1.0e-6f ? wheel.deltaX : -wheel.deltaY;
    lastWheelMs = juce::Time::getMillisecondCounterHiRes();
    resyncScrollPosition();
    easingTimer.stopTimer();
    easing = false;

    const auto widthOfKey = (double) getKeyWidth();
    // The step grows with the square of the key width: at 20 pixels, a deltaY of 0.1 moves 400 * 7
    // / 12 * 0.1, about 23 pixels.
    const auto target = juce::jlimit (0.0, getMaximumScroll(), scrollPosition.getPosition() - amount * widthOfKey * widthOfKey * 7.0 / 12.0);

    // Smooth and inertial devices send many small steps that are applied directly; a stepped wheel
    // goes through nudge.
    if (wheel.isSmooth || wheel.isInertial)
        scrollPosition.setPosition (target);
    else
        scrollPosition.nudge (target - scrollPosition.getPosition());

    easingTimer.startTimer (16);
}

//============================================================================== keys
bool SetupSamplingKeyboard::keyPressed (const juce::KeyPress& key)
{
    const auto c = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    // Claims the two letters so that they are not passed on as unused; the octave change itself
    // happens in handleOctaveKeys, reached through keyStateChanged.
    if (c == 'z' || c == 'x')
        return true;

    return juce::MidiKeyboardComponent::keyPressed (key);
}

bool SetupSamplingKeyboard::keyStateChanged (bool isKeyDown)
{
    const bool used = juce::MidiKeyboardComponent::keyStateChanged (isKeyDown);
    // handleOctaveKeys stands first because, after a true value, || would skip it and leave zHeld
    // and xHeld outdated.
    return handleOctaveKeys (isKeyDown) || used;
}

bool SetupSamplingKeyboard::handleOctaveKeys (bool isKeyDown)
{
    const bool zNow = juce::KeyPress::isKeyCurrentlyDown ('z') || juce::KeyPress::isKeyCurrentlyDown ('Z');
    const bool xNow = juce::KeyPress::isKeyCurrentlyDown ('x') || juce::KeyPress::isKeyCurrentlyDown ('X');
    const int before = computerOctave;

    if (isKeyDown)
    {
        // Only the change from up to down shifts the octave, so key repeat while holding Z or X
        // has no further effect.
        if (zNow && ! zHeld)
            shiftComputerKeyboardOctave (-1);

        if (xNow && ! xHeld)
            shiftComputerKeyboardOctave (1);
    }

    // Also updated on releases, which is what lets the next press count again.
    zHeld = zNow;
    xHeld = xNow;
    return computerOctave != before;
}

void SetupSamplingKeyboard::shiftComputerKeyboardOctave (int delta)
{
    const int next = juce::jlimit (0, 9, computerOctave + delta);

    if (next == computerOctave)
        return;

    // The base derives a note from the computer key and the current octave. A key held across the
    // shift would be released as another note, so notes are ended while the old octave still
    // applies.
    keyboardState.allNotesOff (1);
    computerOctave = next;
    setKeyPressBaseOctave (computerOctave);

    if (auto settings = tanvo::openUiSettingsFile())
    {
        settings->setValue (octaveKey, computerOctave);
        settings->saveIfNeeded();
    }
}

//============================================================================== painting
void SetupSamplingKeyboard::drawOverlay (int note, juce::Graphics& g, juce::Rectangle<float> area, bool black)
{
    const auto s = uiScale;

    if (selection[note] || note == altSourceKey || note == altTargetKey)
    {
        // The copy target's colour takes precedence over white, also when the target is selected.
        g.setColour (note == altTargetKey ? juce::Colour (0xff25b8d7) : juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
        g.drawRect (area.reduced (1.5f * s), 1.2f * s);
    }

    if (hasOwnSettings (note))
    {
        const auto half = juce::jmax (3.0f * s, 2.5f);
        // On white keys the marker clears the strip where drawWhiteNote prints the C names, so the
        // 3.0 and 10.5 terms must match that method. At scale 1 its centre is 3 + 10.5 + 3 + 2 =
        // 18.5 pixels above the bottom edge.
        const auto y = black ? area.getBottom() - 7.0f * s
                             : area.getBottom() - 3.0f * s - 10.5f * std::sqrt (s) - half - 2.0f * s;
        const auto x = area.getCentreX();
        juce::Path diamond;
        diamond.addQuadrilateral (x, y - half, x + half, y, x, y + half, x - half, y);
        g.setColour (juce::Colour (0xffff7540));
        g.fillPath (diamond);
    }
}

void SetupSamplingKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                           juce::Colour, juce::Colour)
{
    area = area.translated (-subKeyOffset, 0.0f);
    const bool sounding = soundingNotes[note];
    const bool downOrHover = isDown || note == hoverKey;
    const bool included = isKeyIncludedForDisplay (note);

    // The first state that applies sets the fill: sounding, then pressed or hovered, then
    // included.
    g.setColour (sounding ? juce::Colour (0xffa64218)
                 : downOrHover ? juce::Colour (0xff8d2d09)
                 : included ? juce::Colour (0xff681d06)
                            : ground);
    g.fillRect (area);
    g.setColour (outline);
    g.drawRect (area, 1.0f);

    drawOverlay (note, g, area, false);

    if (note % 12 == 0)
    {
        const auto s = uiScale;
        const auto fontHeight = 10.5f * std::sqrt (s);
        const auto strip = juce::Rectangle<float> (area.getX(), area.getBottom() - 3.0f * s - fontHeight, area.getWidth(), fontHeight);
        g.setFont (juce::Font (fontHeight, juce::Font::bold));
        // Dark text is used on the lit fills; on the near-black ground the outline colour keeps
        // the name readable.
        g.setColour (included || sounding || downOrHover ? juce::Colours::black.withAlpha ((juce::uint8) 0xf0) : outline);
        g.drawFittedText (juce::MidiMessage::getMidiNoteName (note, true, true, 4), strip.toNearestInt(),
                          juce::Justification::centred, 1, 0.75f);
    }
}

void SetupSamplingKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool,
                                           juce::Colour)
{
    area = area.translated (-subKeyOffset, 0.0f);
    const bool sounding = soundingNotes[note];

    g.setColour (sounding ? juce::Colour (0xffc4511b)
                 : isDown || note == hoverKey ? juce::Colour (0xffa93109)
                 : isKeyIncludedForDisplay (note) ? juce::Colour (0xff9a2807)
                                                  : ground);
    g.fillRoundedRectangle (area, 1.5f);
    g.setColour (outline);
    // Insets the path by half a pixel on each side, so the one pixel stroke stays within the key's
    // area.
    g.drawRoundedRectangle (area.withTrimmedRight (1.0f).withTrimmedBottom (1.0f).translated (0.5f, 0.5f), 1.5f, 1.0f);

    drawOverlay (note, g, area, true);
}

void SetupSamplingKeyboard::drawUpDownButton (juce::Graphics& g, int w, int h, bool isMouseOver, bool isButtonPressed,
                                              bool movesOctavesUp)
{
    const auto s = uiScale;
    g.fillAll (juce::Colour (0xff090302));

    if (isMouseOver || isButtonPressed)
    {
        g.setColour (accent.withAlpha (isButtonPressed ? 0.24f : 0.12f));
        g.fillRect (0, 0, w, h);
    }

    g.setColour (accent.withAlpha (isMouseOver ? 0.82f : 0.52f));
    g.drawRect (juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f), juce::jmax (s, 1.0f));

    // The sign turns the chevron: for the upward button the tip is right of centre, for the other
    // one left of it.
    const auto t = juce::jmax (3.0f * s, 2.0f) * (movesOctavesUp ? 1.0f : -1.0f);
    const auto half = juce::jmax (5.0f * s, 4.0f);
    const auto cx = (float) w / 2.0f, cy = (float) h / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - t, cy - half);
    chevron.lineTo (cx + t, cy);
    chevron.lineTo (cx - t, cy + half);
    g.setColour (accent.withAlpha (isButtonPressed ? 1.0f : isMouseOver ? 0.92f : 0.68f));
    g.strokePath (chevron, juce::PathStrokeType (juce::jmax (1.2f * s, 1.1f), juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}
} // namespace tanvo::editor::instrument
