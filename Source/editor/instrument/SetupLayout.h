#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tanvo::editor::instrument
{
/** Where every control of the virtual-instrument setup screen sits for one screen size. Plain
    maths: the screen's resized applies it, tests compare it with the design rectangles. */
struct SetupLayout
{
    float scale = 1.0f;      // width / 700 limited to 1..2; every design length is scaled and rounded
    float fontScale = 1.0f;  // the square root of scale

    juce::Rectangle<int> title;
    juce::Rectangle<int> instrumentPanel, meterArea, midiPanel, routingPanel, timingPanel, samplingPanel, inspectorPanel;

    juce::Rectangle<int> instrumentHeading, instrumentBox, rescanButton, pluginUiButton;
    juce::Rectangle<int> routingHeading;
    std::array<juce::Rectangle<int>, 10> slotLabels, routeBoxes;

    juce::Rectangle<int> midiHeading, selectionLabel, channelCaption, channelMenu, detectKeysButton;
    juce::Rectangle<int> keyboard, batchRange, velocityMap;
    juce::Rectangle<int> setGlobalButton, copyButton, pasteButton, includeButton, excludeButton;
    juce::Rectangle<int> velocityCaption, velocityMinus, velocityValue, velocityPlus;
    juce::Rectangle<int> roundRobinCaption, roundRobinMinus, roundRobinValue, roundRobinPlus;
    std::array<juce::Rectangle<int>, 4> inspectorRows; // title and summary lines 1 to 3
    juce::Rectangle<int> gridLine, adviceLine;

    juce::Rectangle<int> timingHeading, noteLengthCaption, noteLengthSlider, intervalCaption, intervalSlider,
        renderCaption, renderBox;
    juce::Rectangle<int> samplingHeading, modeCaption, modeBox, folderButton;
    juce::Rectangle<int> statusLine, cancelButton, okButton, startButton;

    int keyboardScrollButtonWidth = 13;

    /** The two boxes drawn around the VELOCITY and ROUND-ROBIN steppers. */
    juce::Rectangle<int> velocityGroupBox() const;
    juce::Rectangle<int> roundRobinGroupBox() const;
};

/** A design length at a scale, rounded to the nearest integer with halves to even. */
int scaleDesignLength (int length, float scale) noexcept;

SetupLayout computeSetupLayout (int width, int height);
} // namespace tanvo::editor::instrument
