/*
 * Lets the user build a file-name pattern by clicking, dragging and typing, and draws it. The
 * parts list is the source: pointer and text handlers edit it, updateLayout() derives the chip
 * rectangles and partTargets from it, and the timer springs partBounds towards those targets.
 * partBounds and partVelocities match parts by index, so an insertion, removal or move has to
 * treat them alike. insertPart() and removePart() lay out but do not report; their callers follow
 * with notifyChanged(). showStoredNaming() replaces the pattern without reporting. Lengths pass
 * through u(), so they follow uiScale.
 */
#include "editor/settings/TokenNamingEditorComponent.h"

namespace tanvo::editor::settings
{
namespace
{
const juce::Colour accent (0xffd9c186);
const juce::Colour lightText (0xfff6f1e2);
const juce::Colour captionColour (0xadd9c186);
const juce::Colour warningColour (0xf0b96a2e);
const juce::Colour chipBase (0xff252624);
const juce::Colour chipEdgeBlend (0xff383934);

const juce::String warningText ("ADD VELOCITY + RR OR INDEX TO KEEP NAMES UNIQUE");

// Separators are not tokens either, but they do not count as custom text, so a double click on "_"
// or "-" starts a drag instead of an edit.
bool isCustomText (const NamingPart& part)
{
    return ! part.isToken && part.raw != "_" && part.raw != "-";
}

juce::Rectangle<int> roundedRect (float x, float y, float w, float h)
{
    // Rounds the edges, not the size, so areas that share an edge meet without a gap: x 10.4 and w
    // 10.4 give left 10 and right 21, so width 11, where rounding w alone would give 10.
    const auto left = juce::roundToInt (x), top = juce::roundToInt (y);
    return { left, top, juce::roundToInt (x + w) - left, juce::roundToInt (y + h) - top };
}

/** The stored layout, else the template; the default pattern when neither gives a part. */
NamingParts partsOfStoredNaming (const juce::String& templateText, const juce::String& layoutText)
{
    auto parts = parseNamingLayout (layoutText, templateText);
    return parts.empty() ? parseNamingTemplate (getDefaultNamingTemplate()) : parts;
}
} // namespace

TokenNamingEditorComponent::TokenNamingEditorComponent (const juce::String& templateText, const juce::String& layoutText,
                                                        ChangeCallback changeCallback)
    : onChange (std::move (changeCallback))
{
    parts = partsOfStoredNaming (templateText, layoutText);

    customTextEditor.setMultiLine (false);
    customTextEditor.setJustification (juce::Justification::centredLeft);
    customTextEditor.setTextToShowWhenEmpty ("CUSTOM TEXT", juce::Colour (0x61d9c186));
    customTextEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x75000000));
    customTextEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x8ad9c186));
    customTextEditor.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    customTextEditor.setColour (juce::TextEditor::textColourId, lightText);
    customTextEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x47d9c186));
    customTextEditor.onReturnKey = [this] { commitCustomText(); };
    customTextEditor.onEscapeKey = [this] { cancelEdit(); };
    customTextEditor.getProperties().set ("helpText", "Enter custom text to include in exported filenames.");
    addAndMakeVisible (customTextEditor);

    for (auto* button : { &addButton, &resetButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, accent);
        button->setColour (juce::TextButton::textColourOnId, accent);
        addAndMakeVisible (*button);
    }

    addButton.getProperties().set ("helpText", "Add this text to the filename, or update the text being edited.");
    resetButton.getProperties().set ("helpText", "Restore the default filename pattern.");
    addButton.onClick = [this] { commitCustomText(); };
    resetButton.onClick = [this] { resetPattern(); };

    startTimer (16);
}

TokenNamingEditorComponent::~TokenNamingEditorComponent()
{
    stopTimer();
}

//============================================================================== layout
juce::Rectangle<float> TokenNamingEditorComponent::getChipSize (const NamingPart& part) const
{
    const auto labelWidth = juce::Font (u (11.0f), juce::Font::bold).getStringWidthFloat (part.label);
    // At scale 1 a label 40 wide gives a chip of 61, one of 5 is raised to 30 and one of 100 is
    // held at 108; drawChip() then squeezes the label. The position is left at zero for the caller
    // to set.
    return { 0.0f, 0.0f, juce::jlimit (u (30.0f), u (108.0f), u (21.0f) + labelWidth), u (18.0f) };
}

std::vector<juce::Rectangle<float>> TokenNamingEditorComponent::layoutChips (const NamingParts& chips,
                                                                             juce::Rectangle<float> area) const
{
    std::vector<juce::Rectangle<float>> placed;
    auto x = area.getX(), y = area.getY();

    for (const auto& chip : chips)
    {
        const auto size = getChipSize (chip);

        // Wraps like text: in an area 100 wide at scale 1, chips of 60 and 50 go to x 0 and then,
        // as 63 + 50 passes 100, to x 0 one row down at y 23. The second test keeps a chip wider
        // than the area on its row instead of leaving an empty one above it. The area's height is
        // not checked, so rows can run past its bottom.
        if (x + size.getWidth() > area.getRight() && x > area.getX())
        {
            x = area.getX();
            y += u (18.0f + 5.0f);
        }

        placed.push_back (size.withPosition (x, y));
        x += size.getWidth() + u (3.0f);
    }

    return placed;
}

// Full hover grows the chip by 16 percent around its centre, so 50 by 18 becomes 58 by about 20.9.
// Painting and the press test both use this rectangle, so the chip can be pressed wherever it is
// drawn. The index must be within chipBounds; chipHover may be shorter.
juce::Rectangle<float> TokenNamingEditorComponent::getHoverBounds (size_t chip) const
{
    const auto amount = chip < chipHover.size() ? chipHover[chip] : 0.0f;
    const auto& plain = chipBounds[chip];
    const auto factor = 1.0f + 0.16f * amount;
    return plain.withSizeKeepingCentre (plain.getWidth() * factor, plain.getHeight() * factor);
}

juce::Rectangle<float> TokenNamingEditorComponent::chipCentredOn (const NamingPart& part, juce::Point<float> centre) const
{
    return getChipSize (part).withCentre (centre);
}

juce::Rectangle<float> TokenNamingEditorComponent::getRemoveMark (juce::Rectangle<float> chip) const
{
    // For a chip from x 0 to 60 at scale 1 the strip runs from 49 to 58; a press on the last 2
    // units still drags the part.
    const auto width = juce::jmin (chip.getWidth(), u (9.0f));
    return { chip.getRight() - u (2.0f) - width, chip.getY(), width, chip.getHeight() };
}

bool TokenNamingEditorComponent::isInsidePattern (juce::Point<float> point, float margin) const
{
    return patternArea.toFloat().expanded (u (margin)).contains (point);
}

void TokenNamingEditorComponent::resized()
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    auto y = 0.0f;

    tokensLabelArea = roundedRect (0.0f, y, width, u (12.0f));
    y += u (12.0f + 5.0f);

    // Measures the full palette, not the chips still available, so the pattern and the rows below
    // stay put while chips are used up. The huge height is only room, as layoutChips() wraps by
    // width alone.
    const auto fullPalette = layoutChips (createTokenPalette(), { 0.0f, 0.0f, width, 1.0e6f });
    const auto needed = fullPalette.empty() ? 0.0f : fullPalette.back().getBottom();
    // At least 54 units, but no more than the height left: at scale 1 a need of 41 gives 54 and a
    // need of 64 gives 64, while a component shorter than y gives 0 rather than a negative height.
    const auto paletteHeight = juce::jmin (juce::jmax (needed, u (54.0f)), juce::jmax (0.0f, height - y));
    paletteArea = roundedRect (0.0f, y, width, paletteHeight);
    y += paletteHeight + u (2.0f);

    patternLabelArea = roundedRect (0.0f, y, width, u (12.0f));
    y += u (12.0f + 5.0f);
    patternArea = roundedRect (0.0f, y, width, u (64.0f));
    y += u (64.0f + 8.0f);

    const auto rowHeight = u (22.0f);
    const auto resetX = width - u (47.0f), addX = resetX - u (8.0f + 49.0f);
    resetButton.setBounds (roundedRect (resetX, y, u (47.0f), rowHeight));
    addButton.setBounds (roundedRect (addX, y, u (49.0f), rowHeight));
    customTextEditor.setBounds (roundedRect (0.0f, y, juce::jmax (0.0f, addX - u (8.0f)), rowHeight));
    y += rowHeight + u (2.0f);

    previewArea = roundedRect (0.0f, y, width, u (22.0f));
    // The strip depends on the template, which is why adding, removing or retyping a part ends in
    // resized() and not just updateLayout(). The empty rectangle also switches off its drawing and
    // its help text.
    warningArea = needsUniquenessWarning (getTemplate()) ? roundedRect (0.0f, height - u (12.0f), width, u (12.0f))
                                                         : juce::Rectangle<int>();

    // With no places yet the parts appear at rest; in later layouts they spring from where they
    // are.
    updateLayout (partBounds.empty());
}

void TokenNamingEditorComponent::updateLayout (bool snap)
{
    const auto chips = getAvailableChips (parts);
    // The available chips depend on the parts, so chip indices hold only until the parts change.
    // chipHover is merely resized and keeps its amounts by index.
    chipBounds = layoutChips (chips, paletteArea.toFloat());
    chipHover.resize (chipBounds.size(), 0.0f);

    const auto patternInner = patternArea.toFloat().reduced (u (4.0f));

    if (draggedChip >= 0 && draggedChip < (int) chips.size() && dropIndex >= 0)
    {
        // The parts open a gap where the chip will land.
        auto withChip = parts;
        const auto at = juce::jlimit (0, (int) parts.size(), dropIndex);
        withChip.insert (withChip.begin() + at, makePatternPart (chips[(size_t) draggedChip]));
        partTargets = layoutChips (withChip, patternInner);
        // The chip's own place is taken out again so that partTargets matches parts. With three
        // parts and dropIndex 1, four places are laid out, the second is erased, and parts 1 and 2
        // move on to the third and fourth.
        partTargets.erase (partTargets.begin() + at);
    }
    else
    {
        partTargets = layoutChips (parts, patternInner);
    }

    const auto count = partTargets.size();

    // Only the length is corrected here, by cutting the tail. Whoever removes a part from the
    // middle must erase its own entry first, as removePart() does, or the parts after it would
    // take over the wrong places.
    if (partBounds.size() > count)
        partBounds.resize (count);

    // A part without a place starts on its target and so does not spring in.
    while (partBounds.size() < count)
        partBounds.push_back (partTargets[partBounds.size()]);

    partVelocities.resize (count, {});

    if (snap)
    {
        partBounds = partTargets;
        std::fill (partVelocities.begin(), partVelocities.end(), juce::Point<float>());
    }

    repaint();
}

void TokenNamingEditorComponent::notifyChanged()
{
    if (onChange != nullptr)
        onChange (getTemplate(), createNamingLayoutXml (parts));
}

// Counts the parts that come before the point in reading order. With centres at (30, 20), (90, 20)
// and (30, 43) at scale 1, the point (60, 22) gives 1, and (200, 20) gives 2 because the third
// part lies a row below. It reads the targets, not the moving places, so the answer does not waver
// during a spring. The left-out part is not counted, so the result is an index into the list
// without it.
int TokenNamingEditorComponent::getDropIndexAt (juce::Point<float> point, int leftOutPart) const
{
    const auto slack = u (9.0f);
    int position = 0;

    for (int i = 0; i < (int) partTargets.size(); ++i)
    {
        if (i == leftOutPart)
            continue;

        const auto centre = partTargets[(size_t) i].getCentre();

        if (point.y < centre.y - slack || (std::abs (point.y - centre.y) <= slack && point.x < centre.x))
            return position;

        ++position;
    }

    return position;
}

//============================================================================== part operations
void TokenNamingEditorComponent::insertPart (int position, const NamingPart& part, juce::Rectangle<float> startPlace)
{
    position = juce::jlimit (0, (int) parts.size(), position);

    // Keeps the edit on its part: with part 2 being edited, an insertion at 1 makes it 3. No edit,
    // -1, stays -1.
    if (editingPart >= position)
        ++editingPart;

    // The places may lag behind the parts before the first layout; keep them in step.
    partBounds.resize (parts.size(), startPlace);
    partVelocities.resize (parts.size(), {});

    parts.insert (parts.begin() + position, part);
    partBounds.insert (partBounds.begin() + position, startPlace);
    partVelocities.insert (partVelocities.begin() + position, juce::Point<float>());
    resized();
}

void TokenNamingEditorComponent::removePart (int index)
{
    if (index < 0 || index >= (int) parts.size())
        return;

    // Removing the part being edited drops the edit and its text; removing an earlier one shifts
    // the index, so 3 becomes 2.
    if (editingPart == index)
        cancelEdit();
    else if (editingPart > index)
        --editingPart;

    parts.erase (parts.begin() + index);

    if (index < (int) partBounds.size())
        partBounds.erase (partBounds.begin() + index);

    if (index < (int) partVelocities.size())
        partVelocities.erase (partVelocities.begin() + index);

    resized();
}

void TokenNamingEditorComponent::commitCustomText()
{
    // No typed brace gets into the template: "a{b}" is stored as "a[b]". Blank text changes
    // nothing and leaves an open edit open.
    const auto text = customTextEditor.getText().trim().replaceCharacter ('{', '[').replaceCharacter ('}', ']');

    if (text.isEmpty())
        return;

    if (editingPart >= 0 && editingPart < (int) parts.size())
    {
        // raw goes into the pattern and label onto the chip, so both must change. The part keeps
        // its index and its place, and the layout below lets the chip spring to its new width.
        parts[(size_t) editingPart].raw = text;
        parts[(size_t) editingPart].label = text;
        editingPart = -1;
        customTextEditor.clear();
        addButton.setButtonText ("ADD");
        notifyChanged();
        resized();
        return;
    }

    const NamingPart part { text, text, false };
    // The new chip starts over the text box, so it is seen travelling from there to the end of the
    // pattern.
    const auto start = chipCentredOn (part, customTextEditor.getBounds().toFloat().getCentre());
    customTextEditor.clear();
    insertPart ((int) parts.size(), part, start);
    notifyChanged();
    resized();
}

void TokenNamingEditorComponent::cancelEdit()
{
    // Leaves the parts alone and reports nothing. It also clears text typed without an open edit,
    // and it lays out, so it can be called while the parts are still the old ones.
    editingPart = -1;
    customTextEditor.clear();
    customTextEditor.repaint();
    addButton.setButtonText ("ADD");
    resized();
}

void TokenNamingEditorComponent::resetPattern()
{
    cancelEdit();
    parts = parseNamingTemplate (getDefaultNamingTemplate());
    // The old places belong to other parts. Emptied, they make resized() put the new pattern down
    // at rest.
    partBounds.clear();
    partVelocities.clear();
    resized();
    updateLayout (true);
    notifyChanged();
}

void TokenNamingEditorComponent::showStoredNaming (const juce::String& templateText, const juce::String& layoutText)
{
    cancelEdit();
    // The drag indices point into the old parts and chips, so the drag ends here; with isDragging
    // false, the rest of the gesture is ignored by pointerDrag() and pointerUp().
    isDragging = dragMoved = false;
    draggedChip = draggedPart = dropIndex = -1;
    parts = partsOfStoredNaming (templateText, layoutText);
    partBounds.clear();
    partVelocities.clear();
    resized();
    updateLayout (true);
    repaint();
}

//============================================================================== pointer
void TokenNamingEditorComponent::pointerMove (juce::Point<float> point)
{
    // The hovered chip holds on while the pointer is within its grown rectangle, but a new one
    // must be entered through its plain one. A 50-wide chip grows 4 units to each side across a
    // gap of 3, so without this the hover could flip back and forth at the border.
    const auto staysHovered = hoveredChip >= 0 && hoveredChip < (int) chipBounds.size()
                              && getHoverBounds ((size_t) hoveredChip).contains (point);

    if (! staysHovered)
    {
        hoveredChip = -1;

        for (int i = (int) chipBounds.size(); --i >= 0;)
        {
            if (chipBounds[(size_t) i].contains (point))
            {
                hoveredChip = i;
                break;
            }
        }
    }

    repaint();
}

void TokenNamingEditorComponent::pointerExit()
{
    hoveredChip = -1;
    repaint();
}

void TokenNamingEditorComponent::pointerDown (juce::Point<float> point, int clickCount)
{
    updateLayout();
    pressPosition = dragPosition = point;
    isDragging = true;
    dragMoved = false;
    draggedChip = draggedPart = dropIndex = -1;

    // Goes backwards because later parts are painted over earlier ones, so where moving chips
    // overlap the upper one gets the press. Parts are tested before palette chips.
    for (int i = juce::jmin ((int) parts.size(), (int) partBounds.size()); --i >= 0;)
    {
        const auto place = partBounds[(size_t) i];

        if (! place.contains (point))
            continue;

        if (getRemoveMark (place).contains (point))
        {
            // The gesture ends with the removal; a drag or release that follows must not act on
            // the part that moved up into this index.
            isDragging = false;
            removePart (i);
            notifyChanged();
            resized();
            return;
        }

        if (clickCount >= 2 && isCustomText (parts[(size_t) i]))
        {
            isDragging = false;
            editingPart = i;
            customTextEditor.setText (parts[(size_t) i].raw, false);
            customTextEditor.selectAll();

            // JUCE expects a component to be showing when it takes the focus; without a display
            // the edit still opens.
            if (isShowing())
                customTextEditor.grabKeyboardFocus();

            addButton.setButtonText ("UPDATE");
            resized();
            return;
        }

        // Pressing a part, even the one being edited, gives up the open edit unless the press
        // itself opens one.
        if (editingPart >= 0)
            cancelEdit();

        draggedPart = i;
        return;
    }

    for (int i = (int) chipBounds.size(); --i >= 0;)
    {
        if (getHoverBounds ((size_t) i).contains (point))
        {
            draggedChip = i;
            return;
        }
    }

    isDragging = false;
}

void TokenNamingEditorComponent::pointerDrag (juce::Point<float> point)
{
    if (! isDragging)
        return;

    dragPosition = point;

    // Once set, this stays set until release, so a drag that returns to its start is not taken for
    // a click.
    if (point.getDistanceFrom (pressPosition) > u (3.0f))
        dragMoved = true;

    if (draggedChip >= 0)
    {
        const auto chips = getAvailableChips (parts);

        // A chip that conflicts with a part already there opens no gap, because its release
        // replaces that part instead of inserting.
        if (draggedChip < (int) chips.size() && findGroupConflict (parts, makePatternPart (chips[(size_t) draggedChip])) < 0)
        {
            // Outside the pattern the index falls back to -1, which closes the gap at the next
            // layout.
            const auto newIndex = isInsidePattern (point, 5.0f) ? getDropIndexAt (point) : -1;

            if (newIndex != dropIndex)
            {
                dropIndex = newIndex;
                updateLayout();
            }
        }
    }
    else if (draggedPart >= 0 && draggedPart < (int) parts.size() && isInsidePattern (point, 5.0f))
    {
        // The index excludes the dragged part, which suits erasing first and inserting after.
        // Dragging A of A, B, C to between B and C counts B alone and gives 1; B, C without A then
        // becomes B, A, C.
        const auto target = juce::jlimit (0, (int) parts.size() - 1, getDropIndexAt (point, draggedPart));

        if (target != draggedPart)
        {
            const auto move = [target, this] (auto& list)
            {
                auto item = list[(size_t) draggedPart];
                list.erase (list.begin() + draggedPart);
                list.insert (list.begin() + target, item);
            };

            // All three lists move before draggedPart changes, since the lambda reads it as the
            // index to take from.
            move (parts);
            move (partBounds);
            move (partVelocities);
            draggedPart = target;
            updateLayout();
            notifyChanged();
        }
    }

    repaint();
}

void TokenNamingEditorComponent::pointerUp (juce::Point<float> point)
{
    if (! isDragging)
        return;

    // A part released up to 7 units outside the pattern's box is kept; further out it is removed.
    const auto inside = isInsidePattern (point, 7.0f);

    if (draggedPart >= 0 && draggedPart < (int) parts.size())
    {
        if (! inside)
        {
            const auto index = draggedPart;
            draggedPart = -1;
            removePart (index);
        }
        else
        {
            // While dragged, the part was painted at the pointer and its stored place stood still.
            // Setting the place to the drop point lets the spring start there and not jump back.
            partBounds[(size_t) draggedPart] = chipCentredOn (parts[(size_t) draggedPart], point);
        }

        notifyChanged();
        resized();
    }
    else if (draggedChip >= 0)
    {
        const auto chips = getAvailableChips (parts);

        // A press without real movement counts as a click and adds the chip; a drag has to end
        // inside, or nothing changes.
        if (draggedChip < (int) chips.size() && (! dragMoved || inside))
        {
            const auto part = makePatternPart (chips[(size_t) draggedChip]);
            const auto conflict = findGroupConflict (parts, part);

            if (conflict < 0)
            {
                const auto position = dragMoved ? juce::jlimit (0, (int) parts.size(), dropIndex) : (int) parts.size();
                // Cleared before insertPart(), which lays out: a chip still marked as dragged
                // would open another gap, and its index may no longer fit the changed chip list.
                // The position is worked out first because it reads dropIndex.
                draggedChip = dropIndex = -1;
                insertPart (position, part, chipCentredOn (part, point));
            }
            else
            {
                // The new part takes over the index and centre of the one it conflicts with, so
                // the number and order of the parts stay the same.
                const auto centre = partBounds[(size_t) conflict].getCentre();
                parts[(size_t) conflict] = part;
                partBounds[(size_t) conflict] = chipCentredOn (part, centre);
            }

            notifyChanged();
            resized();
        }
    }

    isDragging = dragMoved = false;
    draggedChip = draggedPart = dropIndex = -1;
    // With the drag cleared, this layout closes a gap left by a chip dropped nowhere.
    updateLayout();
    repaint();
}

void TokenNamingEditorComponent::mouseMove (const juce::MouseEvent& e)   { pointerMove (e.position); }
void TokenNamingEditorComponent::mouseExit (const juce::MouseEvent&)     { pointerExit(); }
void TokenNamingEditorComponent::mouseDown (const juce::MouseEvent& e)   { pointerDown (e.position, e.getNumberOfClicks()); }
void TokenNamingEditorComponent::mouseDrag (const juce::MouseEvent& e)   { pointerDrag (e.position); }
void TokenNamingEditorComponent::mouseUp (const juce::MouseEvent& e)     { pointerUp (e.position); }

//============================================================================== animation
bool TokenNamingEditorComponent::advanceAnimation()
{
    bool moved = false;

    for (size_t i = 0; i < chipHover.size(); ++i)
    {
        const auto target = (int) i == hoveredChip ? 1.0f : 0.0f;
        const auto difference = target - chipHover[i];

        if (difference == 0.0f)
            continue;

        // Covers 28 percent of the remaining way when growing and 20 percent when shrinking: 0,
        // 0.28, about 0.48 on the way in, and 1, 0.8, 0.64 on the way out. The last 0.002 is
        // jumped, so the value meets its target exactly and the test above can stop it.
        chipHover[i] = std::abs (difference) <= 0.002f ? target : chipHover[i] + difference * (difference > 0.0f ? 0.28f : 0.2f);
        moved = true;
    }

    // The springs pair parts, places and targets by index, so they wait until a layout has brought
    // the lists to one length. Hover still moves.
    if (partBounds.size() != parts.size() || partTargets.size() != parts.size() || partVelocities.size() != parts.size())
        return moved;

    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (isDragging && (int) i == draggedPart)
            continue;

        auto& place = partBounds[i];
        const auto& target = partTargets[i];

        if (place == target)
            continue;

        auto& velocity = partVelocities[i];
        const auto offset = target.getCentre() - place.getCentre();
        // A damped spring per tick: from rest and 100 away, the speed is 12; with 88 left it
        // becomes 5.04 + 10.56 = 15.6. The share kept from the last tick gives the gradual start.
        velocity = velocity * 0.42f + offset * 0.12f;

        // Both distance and speed must be small, or a chip passing quickly over its target would
        // be stopped there. Taking the target exactly is what lets the equality test above skip
        // the part from then on; any size still missing is jumped.
        if (offset.getDistanceFromOrigin() <= 0.08f && velocity.getDistanceFromOrigin() <= 0.03f)
        {
            place = target;
            velocity = {};
        }
        else
        {
            // The size closes 32 percent of its gap per tick, so a width of 60 heading for 100
            // becomes 72.8.
            const auto w = place.getWidth() + 0.32f * (target.getWidth() - place.getWidth());
            const auto h = place.getHeight() + 0.32f * (target.getHeight() - place.getHeight());
            place = juce::Rectangle<float> (w, h).withCentre (place.getCentre() + velocity);
        }

        moved = true;
    }

    return moved;
}

void TokenNamingEditorComponent::settleAnimation()
{
    // Stops at the first step that moves nothing; the limit of 2000 keeps the loop finite in any
    // case. A part being dragged is not moved.
    for (int tick = 0; tick < 2000 && advanceAnimation(); ++tick)
    {
    }
}

void TokenNamingEditorComponent::timerCallback()
{
    // The animation call must stand first: with isDragging in front, the short circuit would
    // freeze the springs during a drag. The drag itself still repaints on each tick.
    if (advanceAnimation() || isDragging)
        repaint();
}

//============================================================================== painting
void TokenNamingEditorComponent::drawChip (juce::Graphics& g, const NamingPart& part, juce::Rectangle<float> area, bool lifted,
                                           bool removeMark) const
{
    const auto edge = getTokenColour (part).interpolatedWith (chipEdgeBlend, 0.42f);
    const auto radius = area.getHeight() / 2.0f;

    g.setColour (chipBase.interpolatedWith (edge, part.isToken ? 0.26f : 0.12f).withAlpha (lifted ? 0.98f : 0.88f));
    g.fillRoundedRectangle (area, radius);
    g.setColour (edge.withAlpha (lifted ? 0.96f : 0.82f));
    g.drawRoundedRectangle (area.reduced (0.5f), radius, lifted ? 1.6f * uiScale : juce::jmax (1.0f, uiScale));

    const auto font = juce::Font (u (11.0f), juce::Font::bold);
    auto labelArea = area.reduced (u (6.0f), 0.0f);

    // Room for the "×" is cut from the label before centring, so a long name does not run under
    // it.
    if (removeMark)
        labelArea.removeFromRight (u (7.0f));

    g.setFont (font);
    g.setColour (lightText.interpolatedWith (edge, part.isToken ? 0.22f : 0.08f).withAlpha (lifted ? 1.0f : 0.92f));
    // One line, squeezed to 68 percent of its width at most, for labels that exceed the limit in
    // getChipSize().
    g.drawFittedText (part.label, labelArea.toNearestInt(), juce::Justification::centred, 1, 0.68f);

    if (removeMark)
    {
        const auto width = juce::jmin (area.getWidth(), u (10.0f));
        const juce::Rectangle<float> mark (area.getRight() - u (2.0f) - width, area.getY(), width, area.getHeight());
        // The cast picks the overload that counts from 0 to 255, where 0x94 is about 58 percent;
        // the float one takes 0 to 1.
        g.setColour (edge.withAlpha ((juce::uint8) 0x94));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x00d7), mark, juce::Justification::centred, false);
    }
}

void TokenNamingEditorComponent::paint (juce::Graphics& g)
{
    const auto captionFont = juce::Font (u (11.0f), juce::Font::bold);
    g.setFont (captionFont);
    g.setColour (captionColour);
    g.drawFittedText ("TOKENS", tokensLabelArea, juce::Justification::centredLeft, 1);
    g.drawFittedText ("FILE NAME FORMAT", patternLabelArea, juce::Justification::centredLeft, 1);

    const auto box = patternArea.toFloat();
    g.setColour (juce::Colour (0x57000000));
    g.fillRoundedRectangle (box, u (4.0f));
    g.setColour (juce::Colour (0x6bd9c186));
    g.drawRoundedRectangle (box.reduced (0.5f), u (4.0f), juce::jmax (1.0f, uiScale));

    const auto chips = getAvailableChips (parts);
    // The chips come from the current parts but their rectangles from the last layout, so the
    // shorter count bounds the index.
    const auto chipCount = juce::jmin (chips.size(), chipBounds.size());

    for (size_t i = 0; i < chipCount; ++i)
        if ((int) i != hoveredChip)
            drawChip (g, chips[i], getHoverBounds (i), false, false);

    const auto partCount = juce::jmin (parts.size(), partBounds.size());

    for (size_t i = 0; i < partCount; ++i)
        if (! (isDragging && (int) i == draggedPart))
            drawChip (g, parts[i], partBounds[i], false, true);

    // Painted after the parts so that its grown outline lies on top; what is being dragged follows
    // last, over everything drawn so far.
    if (hoveredChip >= 0 && (size_t) hoveredChip < chipCount)
        drawChip (g, chips[(size_t) hoveredChip], getHoverBounds ((size_t) hoveredChip), false, false);

    if (isDragging)
    {
        if (draggedPart >= 0 && (size_t) draggedPart < parts.size())
        {
            const auto& part = parts[(size_t) draggedPart];
            drawChip (g, part, chipCentredOn (part, dragPosition), true, true);
        }
        else if (draggedChip >= 0 && (size_t) draggedChip < chips.size())
        {
            const auto& chip = chips[(size_t) draggedChip];
            // Over a landing place the chip is shown as the part it would become, whose label and
            // width may differ.
            const auto shown = dropIndex >= 0 ? makePatternPart (chip) : chip;
            drawChip (g, shown, chipCentredOn (shown, dragPosition), true, false);
        }
    }

    g.setFont (captionFont);
    g.setColour (captionColour);
    g.drawFittedText ("PREVIEW", previewArea.withWidth (juce::roundToInt (u (54.0f))), juce::Justification::centredLeft, 1);
    g.setColour (juce::Colour (0xebf6f1e2));
    g.drawFittedText (getPreviewText(), previewArea.withTrimmedLeft (juce::roundToInt (u (54.0f))), juce::Justification::centredLeft,
                      1, 0.7f);

    if (! warningArea.isEmpty())
    {
        g.setColour (warningColour);
        g.drawFittedText (warningText, warningArea, juce::Justification::centredLeft, 1, 0.66f);
    }
}

//============================================================================== hover help
juce::String TokenNamingEditorComponent::getHelpTextAt (juce::Point<int> localPoint) const
{
    const auto point = localPoint.toFloat();
    const auto chips = getAvailableChips (parts);

    // Uses the plain rectangles, so a hovered chip's grown rim does not answer for its neighbour.
    for (size_t i = 0; i < juce::jmin (chips.size(), chipBounds.size()); ++i)
        if (chipBounds[i].contains (point))
            return getTokenHelpText (chips[i].raw) + " Click or drag to add.";

    for (size_t i = 0; i < juce::jmin (parts.size(), partBounds.size()); ++i)
    {
        if (partBounds[i].contains (point))
        {
            // The mark lies within the part's chip, so it is asked first, as in pointerDown(); the
            // shown place is tested, even in mid-spring.
            if (getRemoveMark (partBounds[i]).contains (point))
                return "Remove this part from the filename pattern.";

            return getTokenHelpText (parts[i].raw) + " Drag to reorder; drag outside to remove.";
        }
    }

    if (previewArea.contains (localPoint))
        return "Example filename using the current pattern.";

    if (! warningArea.isEmpty() && warningArea.contains (localPoint))
        return "Include Velocity and RR, or Index, to avoid duplicate filenames.";

    return "Build a filename from tokens and custom text. Drag parts into the order you want.";
}
} // namespace tanvo::editor::settings
