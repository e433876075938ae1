#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

#include "editor/instrument/SetupInspector.h"
#include "editor/instrument/SetupLayout.h"
#include "editor/instrument/SetupVelocityMap.h"

namespace tanvo::editor::instrument
{
/** The note inspector of the setup screen's MIDI panel: the velocity map with its VELOCITY and
    ROUND-ROBIN steppers, SET GLOBAL, COPY, PASTE, INCLUDE and EXCLUDE, and the summary lines of
    what the selection (or GLOBAL) samples. The screen computes what it shows (computeInspector). */
class SetupInspectorSection
{
public:
    struct Hooks
    {
        /** An edit of the velocity map, or VV minus or plus. */
        std::function<void (int minimum, int maximum, int count)> onVelocityMapChanged;
        std::function<void()> onSetGlobal, onCopy, onPaste;
        /** 1 INCLUDE, -1 EXCLUDE. */
        std::function<void (int include)> onInclude;
        std::function<void (int delta)> onStepRoundRobins;
    };

    explicit SetupInspectorSection (Hooks hooks);

    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);
    /** editable: unlocked and not a mixed selection. */
    void setEnabled (bool unlocked, bool editable, bool pasteAllowed);

    void show (const InspectorView& view);
    /** What a velocity map edit changes before the next full refresh. */
    void showVelocityEdit (int count, const juce::String& summary, const juce::String& gridLine, const juce::String& advice);

    /** The grid size the screen opened with, before the stored setup is read. */
    void showGridSize (int velocityLayers, int roundRobins);
    void showVelocityRange (int minimum, int maximum);

    int pointCount() const;
    int roundRobinCount() const;

    SetupVelocityMap& velocityMap() noexcept { return map; }
    const SetupVelocityMap& velocityMap() const noexcept { return map; }
    juce::Label& summaryLine (int line) noexcept { return summaryLines[(size_t) line]; }
    juce::TextButton& includeButton() noexcept { return include; }
    juce::TextButton& velocityMinusButton() noexcept { return velocityMinus; }
    juce::TextButton& velocityPlusButton() noexcept { return velocityPlus; }
    juce::TextButton& roundRobinMinusButton() noexcept { return roundRobinMinus; }
    juce::TextButton& roundRobinPlusButton() noexcept { return roundRobinPlus; }

private:
    void velocityMapChanged (int minimum, int maximum, int count);

    Hooks hooks;
    bool applyingVelocityMap = false;
    SetupVelocityMap map;
    juce::TextButton setGlobal { "SET GLOBAL" }, copy { "COPY" }, paste { "PASTE" }, include { "INCLUDE" },
        exclude { "EXCLUDE" };
    juce::Label velocityCaption, pointsLabel, roundRobinCaption, roundRobinLabel;
    juce::TextButton velocityMinus { "-" }, velocityPlus { "+" }, roundRobinMinus { "-" }, roundRobinPlus { "+" };
    juce::Label title;
    std::array<juce::Label, 3> summaryLines;
    juce::Label gridLine, adviceLine;
    // Never on the screen: the inspected grid as the steppers and the map last showed it.
    juce::Slider velocityMinSlider, velocityMaxSlider, pointCountSlider, roundRobinCountSlider;
};
} // namespace tanvo::editor::instrument
