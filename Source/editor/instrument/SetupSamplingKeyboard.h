#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <functional>

#include "instrument/SamplingPlan.h"

namespace tanvo::editor::instrument
{
/** The setup screen's MIDI keyboard: all 128 keys with their sampling state (included, excluded,
    found audible, sounding, selected, own settings). A click reports the key to the screen, a
    press or drag auditions included keys at the velocity of its height, an Alt-drag copies one
    key's VV/RR to another, the keyboard scrolls by pixels (wheel, right-drag with momentum, the
    octave buttons), and Z and X move the octave of the computer-keyboard note keys. It keeps no
    session data: the screen pushes the plan, the detection states and the selection into it. */
class SetupSamplingKeyboard : public juce::MidiKeyboardComponent,
                              public juce::SettableTooltipClient,
                              private juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>::Listener
{
public:
    SetupSamplingKeyboard (juce::MidiKeyboardState& state, std::function<void (int key, juce::ModifierKeys)> onKeyClicked);
    ~SetupSamplingKeyboard() override;

    std::function<void (int key, juce::ModifierKeys)> onKeyClicked;
    std::function<void (int sourceKey, int targetKey)> onCopyNoteSettings;
    std::function<void (int key, int velocity)> onAuditionNote;

    void setPlan (const SamplingPlan& newPlan);
    void setDetectionStates (const std::array<std::uint8_t, 128>& states);
    void setSelection (const juce::BigInteger& keys);
    void setSoundingNotes (const juce::BigInteger& keys);
    const juce::BigInteger& getSoundingNotes() const noexcept { return soundingNotes; }
    void setUiScale (float scale);

    bool isKeyIncludedForDisplay (int key) const;
    bool hasOwnSettings (int key) const;

    /** The velocity a press at height y auditions: the nearest layer point of the key's settings. */
    int auditionVelocity (int key, float y) const;

    /** A key's rectangle as drawn, moved by the sub-key scroll. */
    juce::Rectangle<float> getShiftedKeyArea (int key) const;
    /** The key under a point (black keys first), or -1. */
    int keyAt (juce::Point<float> point) const;
    /** The key whose drawn centre is horizontally nearest to x (the lower on a tie). */
    int getKeyNearestToX (float x) const;

    /** Brings the keys found audible into view; nothing when none was. */
    void scrollToDetectedKeys();

    int getComputerKeyboardOctave() const noexcept { return computerOctave; }
    void shiftComputerKeyboardOctave (int delta);

    /** Reads the Z and X keys after a key-state change; on a press, Z going down lowers and X
        raises the computer-keyboard octave. True when the octave moved. */
    bool handleOctaveKeys (bool isKeyDown);

    float getSubKeyOffset() const noexcept { return subKeyOffset; }
    double getMaximumScroll() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;

protected:
    void drawUpDownButton (juce::Graphics&, int w, int h, bool isMouseOver, bool isButtonPressed, bool movesOctavesUp) override;
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;
    bool mouseDownOnKey (int, const juce::MouseEvent&) override { return false; }

private:
    void positionChanged (juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum>&, double) override;
    void easeScroll();
    void resyncScrollPosition();
    float absoluteKeyStart (int key) const;
    void setHoverKey (int key);
    void drawOverlay (int note, juce::Graphics&, juce::Rectangle<float> area, bool black);

    juce::MidiKeyboardState& keyboardState;
    SamplingPlan plan;
    std::array<std::uint8_t, 128> detectionStates {};
    juce::BigInteger selection, soundingNotes;
    float uiScale = 1.0f;
    int computerOctave = 6;

    int pressedKey = -1, lastAuditionedKey = -1, hoverKey = -1;
    int altSourceKey = -1, altTargetKey = -1;
    juce::ModifierKeys pressModifiers;
    juce::Point<float> pressPosition;
    bool moved = false, auditionDrag = false, altDrag = false, momentumDrag = false;
    float dragStartX = 0.0f;
    double dragStartPosition = 0.0;
    float subKeyOffset = 0.0f;
    double lastWheelMs = 0.0;
    bool zHeld = false, xHeld = false;
    bool easing = false;
    bool updatingLayout = false;
    juce::AnimatedPosition<juce::AnimatedPositionBehaviours::ContinuousWithMomentum> scrollPosition;

    // A timer of its own: a second Timer base would clash with the keyboard's private one.
    struct EasingTimer : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };
    EasingTimer easingTimer;
};
} // namespace tanvo::editor::instrument
