#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "editor/frame/EditorLayout.h"
#include "editor/frame/EditorSession.h"
#include "editor/frame/HoverHelp.h"
#include "editor/frame/OnDemandTextField.h"
#include "editor/frame/PollTimerDuties.h"

namespace tanvo::editor::frame
{
/** The header's VELOCITY, ROUND ROBIN and RETRIGGER boxes: a press on a side zone steps the box's
    slider and starts the held repeat, a double click on the number opens the typed entry in the
    shared header field, and the pointer over a box lights it. The sliders, the field and the
    playback-order button stay the editor's children; this holds what the boxes do with them. */
class HeaderValueBoxesController
{
public:
    /** The editor's components and layout the boxes act on; all outlive this object. */
    struct Controls
    {
        const EditorLayout& layout;
        juce::Slider& velocity;
        juce::Slider& roundRobin;
        juce::Slider& retrigger;
        OnDemandTextField& field;
        const juce::Button& playbackButton;   // its face is painted as the PLAYBACK box
    };

    struct Hooks
    {
        std::function<double()> clockMs;
        /** Whether the left mouse button is held now: the repeat ends when it is released. */
        std::function<bool()> leftButtonDown;
        std::function<float()> uiScale;
        std::function<void()> repaintAll;
        std::function<void (juce::Rectangle<int> designArea)> repaintArea;
        /** The editor's other typed fields commit before the header field opens. */
        std::function<void()> commitOtherEntries;
    };

    HeaderValueBoxesController (Controls controls, Hooks hooks);

    /** The three boxes and, in area, the PLAYBACK box (design units), as the session shows them. */
    void paint (juce::Graphics& g, juce::Rectangle<int> area, const EditorSession& session) const;

    /** VELOCITY, ROUND ROBIN and RETRIGGER in turn; true when one of them used the press. While
        the take review's buttons stand in the boxes' places, none does. */
    bool mouseDown (juce::Point<float> designPoint, int clickCount, bool reviewButtonsShown);
    /** One box's part of a press: a step on a side zone, the typed entry on a double click on the number. */
    bool mouseDownOn (juce::Point<float> designPoint, juce::Rectangle<int> box, juce::Slider& slider, int clickCount);
    /** The button was released or the pointer left the editor. */
    void mouseUp() noexcept { repeat.stop(); }

    /** The hover highlight follows the pointer (no box lights while the About card is shown). */
    void mouseMove (juce::Point<float> designPoint, bool aboutShown);
    void mouseExit();

    /** The held repeat; true when it stepped a value. */
    bool tick() noexcept;
    bool isRepeatActive() const noexcept { return repeat.isActive(); }

    void beginEntry (juce::Slider& slider, juce::Rectangle<int> box);
    /** The typed value, clamped by the slider into its range and onto its interval; a text that is
        not a number changes nothing. */
    void commitEntry();
    void cancelEntry();
    bool isEntryOpen() const noexcept { return entrySlider != nullptr; }
    /** After a resize: the open field over its box at the new scale. */
    void layOutField();

    bool isHovered (int box) const noexcept { return hover.isHovered (box); }

private:
    ValueBoxHover::Boxes boxes() const noexcept;

    Controls controls;
    Hooks hooks;
    juce::Slider* entrySlider = nullptr;
    juce::Rectangle<int> entryBox;
    ValueBoxRepeat repeat;
    ValueBoxHover hover;
};
} // namespace tanvo::editor::frame
