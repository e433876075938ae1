#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>

namespace tanvo::editor
{
/** The header's source carousel in the standalone application: a left arrow, the picture of the
    current position (live, virtual instrument, stems, export) and a right arrow. It only draws and
    reports clicks; the editor keeps its mode, export flag and action availability up to date. */
class SourceSelectorComponent : public juce::Component
{
public:
    enum Area { none = 0, leftArrowArea = 1, rightArrowArea = 2, middleArea = 3 };

    SourceSelectorComponent() = default;

    std::function<void (int step)> onStep;
    std::function<void()> onAction;

    bool actionAvailable = false;
    bool showsExport = false;
    int sourceMode = 0;

    /** Takes copies of the pictures; a missing one clears its place. */
    void setImages (const juce::Drawable* live, const juce::Drawable* stems, const juce::Drawable* virtualInstrument,
                    const juce::Drawable* exportPicture, const juce::Drawable* leftArrow, const juce::Drawable* rightArrow);

    Area getAreaAt (juce::Point<float> position) const;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override;

private:
    float unit() const noexcept { return (float) getHeight() / 27.0f; }
    void setHovered (Area area);

    std::array<std::unique_ptr<juce::Drawable>, 4> images;   // live, virtual instrument, stems, export
    std::unique_ptr<juce::Drawable> leftArrow, rightArrow;
    Area hoveredArea = none, pressedArea = none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceSelectorComponent)
};
} // namespace tanvo::editor
