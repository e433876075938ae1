#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace tanvo::editor::instrument
{
/** The velocity map of the setup screen: one column per velocity layer at its velocity on a 1..127
    axis, one row per round robin. A point is dragged sideways or double-clicked back to its even
    place; every edit makes the map custom and is reported through onChange. */
class SetupVelocityMap : public juce::Component, public juce::SettableTooltipClient
{
public:
    using Points = std::array<int, 12>;
    std::function<void (bool custom, int minimum, int maximum, int count, Points& points)> onChange;

    SetupVelocityMap();

    /** Takes values without reporting them; custom points are sorted and kept strictly inside
        the range, other maps are spread evenly. */
    void setValues (bool custom, int minimum, int maximum, int count, const Points& newPoints);

    /** The VV minus and plus: grows by splitting the widest gap or shrinks by dropping the
        crowded (or held) inner point; the ends stay. 2..12 points; reports the change. */
    void setLayerCount (int count);

    void setMixed (bool isMixed);
    void setRoundRobins (int rows);
    void setUiScale (float scale);

    const Points& getPoints() const noexcept { return points; }
    int getLayerCount() const noexcept { return layerCount; }
    int getMinimumVelocity() const noexcept { return minimumVelocity; }
    int getMaximumVelocity() const noexcept { return maximumVelocity; }
    bool isCustom() const noexcept { return custom; }
    bool isMixed() const noexcept { return mixed; }
    int getDragIndex() const noexcept { return dragIndex; }

    /** The point under a pointer x (nearest column within 8 scaled pixels, the later on a tie). */
    int pickPoint (float x) const;
    float xForVelocity (int velocity) const;
    juce::Rectangle<float> getPlotArea() const;

    /** The layers and round robins (0-based, ascending) whose numbers are drawn: as many as keep
        clear of one another at the map's size and scale, the first and last among them, and the
        held point's layer. */
    std::vector<int> getVelocityLabels() const;
    std::vector<int> getRoundRobinLabels() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void spreadPointsEvenly();
    void notifyChange();
    int limitToNeighbours (int index, int velocity) const;
    void takeRangeFromPoints();
    float yForRoundRobin (int row) const;
    juce::Font labelFont() const;
    float digitHeight() const;
    juce::Rectangle<int> velocityLabelArea (int layer) const;

    Points points {};
    float uiScale = 1.0f;
    mutable float measuredDigitScale = 0.0f, measuredDigitHeight = 0.0f; // digitHeight() at that scale
    int minimumVelocity = 1, maximumVelocity = 127;
    int layerCount = 5;
    int dragIndex = -1;
    bool custom = false;
    bool mixed = false;
    int roundRobins = 5;
};
} // namespace tanvo::editor::instrument
