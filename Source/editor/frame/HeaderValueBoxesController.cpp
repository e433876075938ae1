/*
 * Turns mouse events on the header's boxes into slider steps, a held repeat or a typed entry, and
 * paints the boxes from the sliders and the session. A press goes from mouseDown through
 * mouseDownOn to a step or to beginEntry; tick then carries the repeat on until mouseUp stops it.
 * entrySlider marks an open entry: beginEntry sets it together with entryBox, and cancelEntry
 * clears both, also on the way through commitEntry.
 */
#include "editor/frame/HeaderValueBoxesController.h"

#include "editor/frame/DesignGeometry.h"
#include "editor/frame/HeaderValueBoxes.h"
#include "editor/look/EditorChrome.h"

namespace tanvo::editor::frame
{
HeaderValueBoxesController::HeaderValueBoxesController (Controls c, Hooks h)
    : controls (c), hooks (std::move (h))
{
}

void HeaderValueBoxesController::paint (juce::Graphics& g, juce::Rectangle<int> area, const EditorSession& session) const
{
    chrome::ValueBoxInputs in;
    in.velocity = controls.velocity.getValue();
    in.roundRobin = controls.roundRobin.getValue();
    in.retrigger = controls.retrigger.getValue();
    in.sourceMode = session.sourceMode;
    in.reviewActive = session.reviewing;
    in.reviewStopped = session.stopped;
    in.matrixPlaybackActive = session.matrixPlaybackActive;
    in.playbackMode = session.playbackMode;
    const auto texts = chrome::valueBoxTexts (in);

    if (! texts.shown)
        return;

    // The indices 0, 1 and 2 given to isHovered follow the order of the array that boxes()
    // returns, so the two have to change together.
    const auto& layout = controls.layout;
    chrome::paintValueBox (g, layout.velocityBox, "VELOCITY", texts.velocity, hover.isHovered (0), texts.steppers);
    chrome::paintValueBox (g, layout.roundRobinBox, "ROUND-ROBIN", texts.roundRobin, hover.isHovered (1), texts.steppers);
    chrome::paintValueBox (g, layout.retriggerBox, "RETRIGGER", texts.retrigger, hover.isHovered (2), texts.steppers);
    chrome::paintValueBox (g, area, "PLAYBACK", texts.playback, controls.playbackButton.isMouseOver(), false);
}

bool HeaderValueBoxesController::mouseDown (juce::Point<float> designPoint, int clickCount, bool reviewButtonsShown)
{
    if (reviewButtonsShown)
        return false;

    const auto& layout = controls.layout;
    // The chain stops at the first box that uses the press, so one press cannot act on two boxes.
    return mouseDownOn (designPoint, layout.velocityBox, controls.velocity, clickCount)
           || mouseDownOn (designPoint, layout.roundRobinBox, controls.roundRobin, clickCount)
           || mouseDownOn (designPoint, layout.retriggerBox, controls.retrigger, clickCount);
}

bool HeaderValueBoxesController::mouseDownOn (juce::Point<float> designPoint, juce::Rectangle<int> box, juce::Slider& slider,
                                              int clickCount)
{
    using headervalues::Zone;

    if (! slider.isEnabled())
        return false;

    const auto zone = headervalues::zoneAt (designPoint, box);

    if (zone == Zone::outside)
        return false;

    // The zone is settled before the text area is looked at. In a box 100 wide and 33 high the
    // text spans 20 to 80 but the middle only 32 to 68, so a double click at 25 steps down twice
    // and opens no entry.
    if (zone == Zone::middle)
    {
        if (clickCount >= 2 && headervalues::textArea (box).toFloat().contains (designPoint))
            beginEntry (slider, box);

        return true;
    }

    const auto direction = zone == Zone::increment ? 1 : -1;
    // An interval below 1, such as the 0 of a continuous slider, still steps by 1, while an
    // interval of 5 steps by 5. The value changes at once and only the listeners hear of it later,
    // so the repaint below already shows the new number.
    slider.setValue (slider.getValue() + direction * juce::jmax (1.0, slider.getInterval()), juce::sendNotificationAsync);
    repeat.begin (slider, direction, hooks.clockMs());
    hooks.repaintAll();
    return true;
}

ValueBoxHover::Boxes HeaderValueBoxesController::boxes() const noexcept
{
    return { controls.layout.velocityBox, controls.layout.roundRobinBox, controls.layout.retriggerBox };
}

void HeaderValueBoxesController::mouseMove (juce::Point<float> designPoint, bool aboutShown)
{
    if (const auto area = hover.update (designPoint, boxes(), aboutShown))
        hooks.repaintArea (*area);
}

void HeaderValueBoxesController::mouseExit()
{
    if (const auto area = hover.clear (boxes()))
        hooks.repaintArea (*area);
}

bool HeaderValueBoxesController::tick() noexcept
{
    if (! repeat.isActive())
        return false;

    const auto values = [this]
    {
        return std::array<double, 3> { controls.velocity.getValue(), controls.roundRobin.getValue(), controls.retrigger.getValue() };
    };
    // The result comes from comparing the three numbers before and after, so a repeat that is
    // still waiting, or that leaves them as they were, reports false.
    const auto before = values();
    repeat.tick (hooks.clockMs(), hooks.leftButtonDown());
    return values() != before;
}

void HeaderValueBoxesController::beginEntry (juce::Slider& slider, juce::Rectangle<int> box)
{
    if (! slider.isEnabled())
        return;

    // The repeat ends first so that the number cannot move under the typing. An entry still open
    // on another box is committed before entrySlider is replaced, or its text would be lost or go
    // to the wrong slider.
    repeat.stop();
    commitEntry();
    hooks.commitOtherEntries();

    auto& field = controls.field.open();
    // layOutField returns early without a slider and a box, so both are set before it is called.
    entrySlider = &slider;
    entryBox = box;
    layOutField();
    field.setText (juce::String (juce::roundToInt (slider.getValue())), juce::dontSendNotification);
    field.setVisible (true);
    field.toFront (true);
    field.grabKeyboardFocus();
    field.selectAll();
}

void HeaderValueBoxesController::commitEntry()
{
    if (entrySlider == nullptr)
        return;

    // cancelEntry clears entrySlider and hides the field, so the slider and the typed value are
    // taken beforehand.
    auto* slider = entrySlider;
    const auto* field = controls.field.get();
    const auto value = field != nullptr ? headervalues::parseEntry (field->getText()) : std::nullopt;
    cancelEntry();

    // The slider clamps the value into its range and onto its interval.
    if (value.has_value() && slider->isEnabled())
        slider->setValue ((double) *value, juce::sendNotificationAsync);
}

void HeaderValueBoxesController::cancelEntry()
{
    // The box is copied before it is reset because the repaint needs it; without an open entry
    // nothing is repainted.
    const auto box = entryBox;
    const auto open = entrySlider != nullptr;
    entrySlider = nullptr;
    entryBox = {};
    controls.field.hide();

    if (open)
        hooks.repaintArea (box.expanded (2));
}

void HeaderValueBoxesController::layOutField()
{
    auto* field = controls.field.get();

    if (entrySlider == nullptr || entryBox.isEmpty() || field == nullptr)
        return;

    const auto s = hooks.uiScale();
    field->setBounds (scaleToUi (headerValueFieldBounds (entryBox), s));
    field->applyFontToAllText (juce::Font (headerValueFontHeight (s), juce::Font::bold));
}
} // namespace tanvo::editor::frame
