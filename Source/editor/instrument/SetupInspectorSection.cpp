/*
 * Shows one computed InspectorView on the velocity map, steppers, buttons and labels, and hands
 * the user's edits back through hooks. View data comes in through show(), which sets sliders and
 * labels without notifications; edits go out through the button handlers and the map's onChange.
 * Four sliders that are never added to the screen hold the counts and velocity range last shown,
 * and the VV steppers take their next value from them. show() and setEnabled() write the enabled
 * state of some of the same controls, so the later call wins.
 */
#include "editor/instrument/SetupInspectorSection.h"

#include "editor/instrument/SetupControlStyle.h"

namespace tanvo::editor::instrument
{
// The handlers call the hooks without a null check, so the creator has to fill in each one;
// calling an empty std::function throws.
SetupInspectorSection::SetupInspectorSection (Hooks h)
    : hooks (std::move (h))
{
    // The point positions are not passed on. The hook gets the range and the count, and the map
    // itself can be read through velocityMap().
    map.onChange = [this] (bool, int minimum, int maximum, int count, SetupVelocityMap::Points&)
    {
        velocityMapChanged (minimum, maximum, count);
    };

    map.setComponentID ("velocityMap");
    velocityMinus.setComponentID ("velocityPointMinus");
    velocityPlus.setComponentID ("velocityPointPlus");
    roundRobinMinus.setComponentID ("roundRobinMinus");
    roundRobinPlus.setComponentID ("roundRobinPlus");
    pointCountSlider.setComponentID ("velocityPointCount");
    roundRobinCountSlider.setComponentID ("roundRobinCount");
    summaryLines[0].setComponentID ("midiInspectorStatus");

    for (auto* arrow : { &velocityMinus, &velocityPlus, &roundRobinMinus, &roundRobinPlus })
        arrow->getProperties().set ("axisArrow", true);

    map.setTooltip ("VV runs left to right and RR bottom to top. Drag a VV column horizontally; use the VV and RR "
                    "minus/plus controls to change the grid up to 12 by 12.");

    styleLabel (velocityCaption, "VELOCITY", false);
    styleLabel (pointsLabel, "POINTS", false);
    styleLabel (roundRobinCaption, "ROUND-ROBIN", false);
    styleLabel (roundRobinLabel, "5", false);
    styleLabel (title, "GLOBAL", false);
    styleLabel (summaryLines[0], "GLOBAL DEFAULTS", false);
    styleLabel (summaryLines[1], "KEY MAP NOT ANALYSED", false);
    styleLabel (summaryLines[2], "NO INCLUDED KEYS", false);
    styleLabel (gridLine, "VV 5  /  RR 5", false);
    styleLabel (adviceLine, "SELECT A KEY TO INSPECT OR EDIT IT", false);

    for (auto* centred : { &velocityCaption, &pointsLabel, &roundRobinCaption, &roundRobinLabel })
        centred->setJustificationType (juce::Justification::centred);

    copy.setTooltip ("Copy VV/RR from one selected key. Inclusion is not copied.");
    paste.setTooltip ("Apply copied VV/RR to every selected key.");
    include.setTooltip ("Manually include every selected key, even when DETECT KEYS found no audio.");
    exclude.setTooltip ("Exclude every selected key from sampling.");
    setHelp (pointsLabel, "Set the number of velocity points. CUSTOM points are editable on the velocity rail.");

    // Velocity starts at 1 because MIDI reads a note-on with velocity 0 as a note-off.
    styleSlider (velocityMinSlider, 1, 127, 1);
    styleSlider (velocityMaxSlider, 1, 127, 1);
    styleSlider (pointCountSlider, 1, 12, 1);
    styleSlider (roundRobinCountSlider, 1, 12, 1);
    velocityMinSlider.setValue (1, juce::dontSendNotification);
    velocityMaxSlider.setValue (127, juce::dontSendNotification);
    // A click must not flip the button by itself. Its lit state mirrors view.setGlobalOn and
    // changes when show() runs next.
    setGlobal.setClickingTogglesState (false);

    setGlobal.onClick = [this] { hooks.onSetGlobal(); };
    copy.onClick = [this] { hooks.onCopy(); };
    paste.onClick = [this] { hooks.onPaste(); };
    include.onClick = [this] { hooks.onInclude (1); };
    exclude.onClick = [this] { hooks.onInclude (-1); };
    // VV steps go through the map, whose onChange then reports the new count, while RR steps go
    // straight to a hook as a delta. With 5 points shown, plus asks the map for 6. There is no
    // limit here: the disabled buttons at either end of the range are what stop a step too far.
    velocityMinus.onClick = [this] { map.setLayerCount (pointCount() - 1); };
    velocityPlus.onClick = [this] { map.setLayerCount (pointCount() + 1); };
    roundRobinMinus.onClick = [this] { hooks.onStepRoundRobins (-1); };
    roundRobinPlus.onClick = [this] { hooks.onStepRoundRobins (1); };
}

// The screen becomes the parent but not the owner, as the controls stay members of this section.
// The four value sliders are left out on purpose.
void SetupInspectorSection::addTo (juce::Component& screen)
{
    for (auto* c : std::initializer_list<juce::Component*> {
             &map, &title, &setGlobal, &velocityMinus, &velocityPlus, &pointsLabel, &copy, &paste, &include, &exclude,
             &roundRobinMinus, &roundRobinPlus, &roundRobinLabel, &velocityCaption, &roundRobinCaption, &summaryLines[0],
             &summaryLines[1], &summaryLines[2], &gridLine, &adviceLine })
        screen.addAndMakeVisible (c);
}

// Bounds follow layout.scale but text follows layout.fontScale, its square root, so at scale 2 the
// 10.5 font grows to about 14.8 and not to 21.
void SetupInspectorSection::place (const SetupLayout& layout)
{
    const auto f = layout.fontScale;
    map.setUiScale (layout.scale);

    for (auto* label : { &title, &summaryLines[0], &gridLine, &adviceLine })
        label->setFont (juce::Font (10.5f * f));

    for (auto* label : { &summaryLines[1], &summaryLines[2], &velocityCaption, &roundRobinCaption, &pointsLabel, &roundRobinLabel })
        label->setFont (juce::Font (9.0f * f));

    map.setBounds (layout.velocityMap);
    setGlobal.setBounds (layout.setGlobalButton);
    copy.setBounds (layout.copyButton);
    paste.setBounds (layout.pasteButton);
    include.setBounds (layout.includeButton);
    exclude.setBounds (layout.excludeButton);
    velocityCaption.setBounds (layout.velocityCaption);
    velocityMinus.setBounds (layout.velocityMinus);
    pointsLabel.setBounds (layout.velocityValue);
    velocityPlus.setBounds (layout.velocityPlus);
    roundRobinCaption.setBounds (layout.roundRobinCaption);
    roundRobinMinus.setBounds (layout.roundRobinMinus);
    roundRobinLabel.setBounds (layout.roundRobinValue);
    roundRobinPlus.setBounds (layout.roundRobinPlus);
    title.setBounds (layout.inspectorRows[0]);

    // Row 0 belongs to the title, so summary line i sits in row i + 1.
    for (size_t i = 0; i < 3; ++i)
        summaryLines[i].setBounds (layout.inspectorRows[i + 1]);

    gridLine.setBounds (layout.gridLine);
    adviceLine.setBounds (layout.adviceLine);
}

// Reads the count from the hidden slider, so the slider has to be up to date before this call.
// Minus goes dark at 2 points and plus at 12. COPY, INCLUDE, EXCLUDE and the RR steppers are not
// touched and keep what show() gave them.
void SetupInspectorSection::setEnabled (bool unlocked, bool editable, bool pasteAllowed)
{
    const int points = pointCount();
    setGlobal.setEnabled (unlocked);
    pointsLabel.setEnabled (editable);
    map.setEnabled (editable);
    velocityMinus.setEnabled (editable && points > 2);
    velocityPlus.setEnabled (editable && points < 12);
    paste.setEnabled (pasteAllowed);
}

void SetupInspectorSection::show (const InspectorView& view)
{
    setGlobal.setToggleState (view.setGlobalOn, juce::dontSendNotification);
    copy.setEnabled (view.copyEnabled);
    paste.setEnabled (view.pasteEnabled);
    include.setEnabled (view.includeEnabled);
    exclude.setEnabled (view.excludeEnabled);
    title.setText (view.title, juce::dontSendNotification);

    const auto& inspected = view.inspected;
    // The hidden sliders are written silently here, so that pointCount() and roundRobinCount()
    // agree with the view and the next VV step starts from the inspected count.
    pointCountSlider.setValue (inspected.velocityLayers, juce::dontSendNotification);
    roundRobinCountSlider.setValue (inspected.repetitions, juce::dontSendNotification);
    velocityMinSlider.setValue (inspected.minimumVelocity, juce::dontSendNotification);
    velocityMaxSlider.setValue (inspected.maximumVelocity, juce::dontSendNotification);
    pointsLabel.setText (view.pointsText, juce::dontSendNotification);
    roundRobinLabel.setText (view.roundRobinsText, juce::dontSendNotification);

    map.setValues (inspected.customVelocityMap, inspected.minimumVelocity, inspected.maximumVelocity, inspected.velocityLayers,
                   inspected.velocityPoints);
    map.setRoundRobins (inspected.repetitions);
    map.setMixed (view.selectionMixed);
    // A view that is not mixed enables the map even if setEnabled() had disabled it. A caller that
    // wants the map locked has to call setEnabled() after show().
    map.setEnabled (! view.selectionMixed);
    velocityMinus.setEnabled (view.velocityMinusEnabled);
    velocityPlus.setEnabled (view.velocityPlusEnabled);
    roundRobinMinus.setEnabled (view.roundRobinMinusEnabled);
    roundRobinPlus.setEnabled (view.roundRobinPlusEnabled);

    setGlobal.setButtonText ("SET GLOBAL");
    setGlobal.setTooltip (view.setGlobalTooltip);

    for (size_t i = 0; i < 3; ++i)
        summaryLines[i].setText (view.summary[i], juce::dontSendNotification);

    gridLine.setText (view.gridLine, juce::dontSendNotification);
    adviceLine.setText (view.adviceLine, juce::dontSendNotification);
}

// Leaves the count slider alone, because velocityMapChanged() stores the new count before it calls
// the hook. The limits of 2 and 12 repeat those in setEnabled() and must change together with
// them.
void SetupInspectorSection::showVelocityEdit (int count, const juce::String& summary, const juce::String& grid,
                                              const juce::String& advice)
{
    pointsLabel.setText (juce::String (count), juce::dontSendNotification);
    velocityMinus.setEnabled (count > 2);
    velocityPlus.setEnabled (count < 12);
    summaryLines[0].setText (summary, juce::dontSendNotification);
    gridLine.setText (grid, juce::dontSendNotification);
    adviceLine.setText (advice, juce::dontSendNotification);
}

// Changes just the hidden sliders, and with them pointCount() and roundRobinCount(). The labels
// and the map keep their content until show() runs.
void SetupInspectorSection::showGridSize (int velocityLayers, int roundRobins)
{
    pointCountSlider.setValue (velocityLayers, juce::dontSendNotification);
    roundRobinCountSlider.setValue (roundRobins, juce::dontSendNotification);
}

void SetupInspectorSection::showVelocityRange (int minimum, int maximum)
{
    velocityMinSlider.setValue (minimum, juce::dontSendNotification);
    velocityMaxSlider.setValue (maximum, juce::dontSendNotification);
}

// The count last stored by show(), showGridSize() or a map edit. It does not come from the label,
// whose text need not be a number.
int SetupInspectorSection::pointCount() const
{
    return wholeValue (pointCountSlider);
}

int SetupInspectorSection::roundRobinCount() const
{
    return wholeValue (roundRobinCountSlider);
}

void SetupInspectorSection::velocityMapChanged (int minimum, int maximum, int count)
{
    // Setting the map from inside the hook can raise onChange again. That nested call ends here,
    // so the hook is not entered twice.
    if (applyingVelocityMap)
        return;

    // The scoped setter clears the flag on leaving, even if the hook throws. The sliders are
    // stored before the hook runs, so a hook that asks pointCount() already gets the new count.
    const juce::ScopedValueSetter<bool> guard (applyingVelocityMap, true);
    showVelocityRange (minimum, maximum);
    pointCountSlider.setValue (count, juce::dontSendNotification);
    hooks.onVelocityMapChanged (minimum, maximum, count);
}
} // namespace tanvo::editor::instrument
