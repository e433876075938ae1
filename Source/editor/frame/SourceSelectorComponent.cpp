/*
 * Draws a picture between two arrows and turns clicks into onStep (-1), onStep (1) or onAction.
 * getAreaAt is the single hit test: a mouse move passes its result to setHovered, a press stores
 * it in pressedArea, and a release compares a fresh result with that. paint reads both stored
 * areas for the highlight. Drawing and hit test share the same centres, scaled by unit().
 */
#include "editor/frame/SourceSelectorComponent.h"

namespace tanvo::editor
{
namespace
{
std::unique_ptr<juce::Drawable> copyOf (const juce::Drawable* d)
{
    return d != nullptr ? d->createCopy() : nullptr;
}

// Horizontal centres before scaling by unit(). With the half widths in getAreaAt the zones span 31
// to 61, 81 to 125 and 145 to 175, so they never overlap and the gaps between them hit nothing.
constexpr float leftCentre = 46.0f, middleCentre = 103.0f, rightCentre = 160.0f;
} // namespace

void SourceSelectorComponent::setImages (const juce::Drawable* live, const juce::Drawable* stems, const juce::Drawable* virtualInstrument,
                                         const juce::Drawable* exportPicture, const juce::Drawable* left, const juce::Drawable* right)
{
    // The slots follow the picture index in paint, not the parameter order: virtualInstrument is 1
    // and stems is 2. Copies are kept, so the caller's drawables need not outlive this call.
    images[0] = copyOf (live);
    images[1] = copyOf (virtualInstrument);
    images[2] = copyOf (stems);
    images[3] = copyOf (exportPicture);
    leftArrow = copyOf (left);
    rightArrow = copyOf (right);
    repaint();
}

SourceSelectorComponent::Area SourceSelectorComponent::getAreaAt (juce::Point<float> p) const
{
    if (! isEnabled() || ! getLocalBounds().toFloat().contains (p))
        return none;

    const auto u = unit();

    if (std::abs (p.x - leftCentre * u) <= 15.0f * u)
        return leftArrowArea;

    if (std::abs (p.x - rightCentre * u) <= 15.0f * u)
        return rightArrowArea;

    // Without an available action the middle gives none, so it neither highlights nor clicks.
    if (actionAvailable && std::abs (p.x - middleCentre * u) <= 22.0f * u)
        return middleArea;

    return none;
}

void SourceSelectorComponent::paint (juce::Graphics& g)
{
    const auto u = unit();
    const auto height = (float) getHeight();
    // Export wins over the mode; mode 1 shows picture 2, mode 2 picture 1 and any other mode
    // picture 0.
    const auto index = showsExport ? 3 : (sourceMode == 1 ? 2 : (sourceMode == 2 ? 1 : 0));
    const auto dim = isEnabled() ? 1.0f : 0.34f;

    auto boxAt = [&] (float centreX, float w, float h)
    {
        return juce::Rectangle<float> (w * u, h * u).withCentre ({ centreX * u, height / 2.0f });
    };

    if (hoveredArea != none && isEnabled())
    {
        const auto centre = hoveredArea == leftArrowArea ? leftCentre : (hoveredArea == rightArrowArea ? rightCentre : middleCentre);
        g.setColour (juce::Colour (0xffd9c186).withAlpha (hoveredArea == pressedArea ? 0.12f : 0.065f));
        g.fillRoundedRectangle (juce::Rectangle<float> (30.0f * u, height).withCentre ({ centre * u, height / 2.0f }).reduced (2.0f * u),
                                5.0f * u);
    }

    static constexpr float pictureSizes[4][2] { { 23.0f, 21.0f }, { 21.0f, 17.0f }, { 17.0f, 19.0f }, { 21.0f, 17.0f } };

    // The two dimming factors multiply: disabled and without an action, the picture is drawn at
    // 0.34 * 0.34, about 0.12.
    if (auto* picture = images[(size_t) index].get())
        picture->drawWithin (g, boxAt (middleCentre, pictureSizes[index][0], pictureSizes[index][1]),
                             juce::RectanglePlacement::centred, dim * (actionAvailable ? 1.0f : 0.34f));

    if (leftArrow != nullptr)
        leftArrow->drawWithin (g, boxAt (leftCentre, 7.0f, 9.0f), juce::RectanglePlacement::centred,
                               dim * (hoveredArea == leftArrowArea ? 1.0f : 0.82f));

    if (rightArrow != nullptr)
        rightArrow->drawWithin (g, boxAt (rightCentre, 7.0f, 9.0f), juce::RectanglePlacement::centred,
                                dim * (hoveredArea == rightArrowArea ? 1.0f : 0.82f));
}

void SourceSelectorComponent::setHovered (Area area)
{
    hoveredArea = area;
    setMouseCursor (isEnabled() && hoveredArea != none ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SourceSelectorComponent::mouseMove (const juce::MouseEvent& e)
{
    // Only a change of area goes on, which spares a repaint for each move within one area.
    if (const auto area = getAreaAt (e.position); area != hoveredArea)
        setHovered (area);
}

void SourceSelectorComponent::mouseExit (const juce::MouseEvent&)
{
    pressedArea = none;
    setHovered (none);
}

void SourceSelectorComponent::mouseDown (const juce::MouseEvent& e)
{
    pressedArea = getAreaAt (e.position);
    repaint();
}

void SourceSelectorComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto released = getAreaAt (e.position);
    // The press is copied and cleared before a callback runs, so no callback sees it still held. A
    // press on one area released over another does nothing; none on both sides passes the
    // comparison but matches no branch below.
    const auto pressed = pressedArea;
    pressedArea = none;
    repaint();

    if (released != pressed)
        return;

    if (released == leftArrowArea && onStep != nullptr)
        onStep (-1);
    else if (released == rightArrowArea && onStep != nullptr)
        onStep (1);
    else if (released == middleArea && onAction != nullptr)
        onAction();
}

void SourceSelectorComponent::enablementChanged()
{
    if (! isEnabled())
    {
        hoveredArea = none;
        pressedArea = none;
    }

    // Also runs when nothing was cleared, because the cursor and the dimming depend on the enabled
    // state.
    setHovered (hoveredArea);
}
} // namespace tanvo::editor
