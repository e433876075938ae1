/*
 * Turns presses, drags and typed text on the slot strip into hook calls, reading the slots'
 * current values from the facts passed in. mouseDown finds the element hit and hands it to one
 * click method. A single press on a gain box prepares a drag that dragGain follows until
 * endGainDrag, while a double press opens the gain entry field. The rename and gain entry fields
 * each have a slot index that is -1 while closed; their commit methods store the text and close,
 * and their close methods drop it.
 */
#include "editor/matrix/SlotStripController.h"

#include "editor/frame/DesignGeometry.h"
#include "editor/look/EditorResources.h"

namespace tanvo::editor::matrix
{
SlotStripController::SlotStripController (SlotStripHooks h, const EditorLayout& l, frame::OnDemandTextField& rename,
                                          frame::OnDemandTextField& gain)
    : hooks (std::move (h)), layout (l), renameField (rename), gainField (gain)
{
}

double SlotStripController::now() const
{
    return hooks.now != nullptr ? hooks.now() : 0.0;
}

float SlotStripController::uiScale() const
{
    return hooks.uiScale != nullptr ? hooks.uiScale() : 1.0f;
}

namespace
{
// Every hook is optional: an empty std::function would throw when called, so it is skipped here.
template <typename Hook, typename... Args>
void call (const Hook& hook, Args&&... args)
{
    if (hook != nullptr)
        hook (std::forward<Args> (args)...);
}
} // namespace

bool SlotStripController::mouseDown (juce::Point<float> p, int clickCount, juce::ModifierKeys modifiers, const SlotStripFacts& facts)
{
    using slotstrip::Element;
    const auto hit = slotstrip::hitTest (layout, p, facts.selectedSlot, facts.selectedGlow);

    if (hit.element == Element::none)
        return false;

    const auto slot = hit.slot;

    // A press on an inactive slot is still reported as handled, but it calls no hook and changes
    // nothing.
    if (! facts.slots[(size_t) slot].active)
        return true;

    switch (hit.element)
    {
        case Element::solo: clickSolo (slot, modifiers.isCommandDown(), facts); return true;
        case Element::mute: clickMute (slot); return true;
        case Element::gain: pressGainBox (slot, p.x, clickCount, facts); return true;
        case Element::lead: clickLeadBox (slot, facts); return true;
        // A tile hit leaves the switch for clickTile below. Element::none has already returned
        // above and is listed to complete the cases.
        case Element::tile:
        case Element::none:
            break;
    }

    clickTile (slot, hit.onName, facts);
    return true;
}

void SlotStripController::repaintTile (int slot)
{
    call (hooks.repaintArea, layout.slotTiles[(size_t) slot].expanded (4));
}

void SlotStripController::clickSolo (int slot, bool exclusive, const SlotStripFacts& facts)
{
    slotstrip::SlotFlags solo {};

    for (int s = 0; s < tanvo::maxSlots; ++s)
        solo[(size_t) s] = facts.slots[(size_t) s].solo;

    // The hook receives the flags of all slots, not just the clicked one, which is why they are
    // gathered from the facts first.
    call (hooks.setSolo, slotstrip::applySoloClick (solo, slot, exclusive));
    call (hooks.playbackStateChanged);
    repaintTile (slot);
}

void SlotStripController::clickMute (int slot)
{
    call (hooks.toggleMute, slot);
    call (hooks.playbackStateChanged);
    repaintTile (slot);
}

void SlotStripController::pressGainBox (int slot, float x, int clickCount, const SlotStripFacts& facts)
{
    // The slot is selected before the check for samples, so a press on its gain box selects it
    // even when there is no gain to drag or type.
    call (hooks.selectSlot, slot);

    if (! facts.hasRecordedSamples)
        return;

    if (clickCount < 2)
    {
        // Gain and position are kept as they were at the press. dragGain works from these each
        // time instead of adding up small moves, so going back to the starting x does not depend
        // on the path taken.
        gainDragSlot = slot;
        gainDragStartDb = facts.slots[(size_t) slot].outputGainDb;
        gainDragStartX = x;
        tileClicks.remember (slot, now());
    }
    else
    {
        beginGainEntry (slot, facts);
        tileClicks.forget();
    }
}

void SlotStripController::clickLeadBox (int slot, const SlotStripFacts& facts)
{
    // A locked lead leads to the refusal hook instead of a change; the controls are refreshed and
    // repainted either way.
    if (facts.leadLocked)
        call (hooks.refuseLeadChange);
    else
        call (hooks.setLeadSlot, slot);

    call (hooks.refreshControls);
    call (hooks.repaintAll);
}

void SlotStripController::clickTile (int slot, bool onName, const SlotStripFacts& facts)
{
    const auto t = now();

    // Tiles judge a double click by slot and time through tileClicks, whereas the gain box goes by
    // the click count it is given. A double click on the name renames, and elsewhere on the tile
    // it toggles the slot.
    if (tileClicks.isDoubleClick (slot, t))
    {
        call (hooks.selectSlot, slot);

        if (onName)
            beginRename (slot, facts);
        else
            call (hooks.toggleEnabled, slot);

        // Forgetting the pair makes a third quick press start a new one instead of toggling the
        // slot straight back.
        tileClicks.forget();
    }
    else
    {
        call (hooks.selectSlot, slot);
        tileClicks.remember (slot, t);
    }

    call (hooks.repaintAll);
}

bool SlotStripController::dragGain (juce::Point<float> p, const SlotStripFacts& facts)
{
    // A gainDragSlot of -1 fails the index test, so moves without a prepared drag return false and
    // leave the gain alone.
    if (! tanvo::isSlotIndex (gainDragSlot) || ! facts.hasRecordedSamples)
        return false;

    const auto& box = layout.slotGainBoxes[(size_t) gainDragSlot];
    call (hooks.setGain, gainDragSlot, slotstrip::dragGain (gainDragStartDb, gainDragStartX, p.x, (float) box.getWidth()));
    repaintTile (gainDragSlot);
    return true;
}

void SlotStripController::endGainDrag() noexcept
{
    gainDragSlot = -1;
    gainDragStartDb = 0.0f;
    gainDragStartX = 0.0f;
}

juce::String SlotStripController::helpTextAt (juce::Point<float> p, const SlotStripFacts& facts) const
{
    slotstrip::HelpFacts help;
    help.hasRecordedSamples = facts.hasRecordedSamples;
    help.selectedSlot = facts.selectedSlot;
    help.selectedGlow = facts.selectedGlow;

    for (size_t s = 0; s < (size_t) tanvo::maxSlots; ++s)
    {
        help.active[s] = facts.slots[s].active;
        help.usedBySamples[s] = facts.usedBySamples[s];
        help.polarityInverted[s] = facts.polarityInverted[s];
    }

    return slotstrip::helpTextAt (layout, p, help);
}

int SlotStripController::findLeadBoxAt (juce::Point<float> p) const noexcept
{
    return slotstrip::findLeadBoxAt (layout, p);
}

int SlotStripController::findGainBoxAt (juce::Point<float> p) const noexcept
{
    return slotstrip::findGainBoxAt (layout, p);
}

//============================================================================== rename field
void SlotStripController::beginRename (int slot, const SlotStripFacts& facts)
{
    if (! tanvo::isSlotIndex (slot) || layout.slotTiles[(size_t) slot].isEmpty())
        return;

    // When the field is already open on this slot, the call just moves it and rescales its font.
    // The early return below then keeps the typed text and the selection, so it can be repeated
    // after a layout change.
    const auto placing = renamingSlot == slot && renameField.isVisible();
    renamingSlot = slot;
    const auto& tile = layout.slotTiles[(size_t) slot];
    const auto scale = uiScale();
    auto& field = renameField.open();
    // The field may be wider than its tile so that longer names fit: a tile 50 wide gives 180, one
    // 70 wide gives 210.
    field.setBounds (scaleToUi (juce::Rectangle<int> (tile.getX(), tile.getY() + 9, juce::jmax (180, 3 * tile.getWidth()), 24), scale));
    field.applyFontToAllText (typingFont (13.0f * scale, juce::Font::bold));

    if (placing)
        return;

    field.setText (facts.slots[(size_t) slot].name, false);
    field.setVisible (true);
    field.toFront (true);
    field.selectAll();
}

void SlotStripController::commitRename()
{
    if (renamingSlot < 0)
        return;

    // The text has to be read and sent while renamingSlot still names the slot, before the two
    // lines below clear and hide.
    if (const auto* field = renameField.get())
        call (hooks.renameSlot, renamingSlot, field->getText());

    // Cleared before hiding, so a commitRename reached while the field is being hidden returns at
    // once and does not rename twice.
    renamingSlot = -1;
    renameField.hide();
    call (hooks.repaintAll);
}

void SlotStripController::closeRename()
{
    renamingSlot = -1;
    renameField.hide();
}

void SlotStripController::syncRenameField (const SlotStripFacts& facts)
{
    auto* field = renameField.get();

    // A field with keyboard focus is left alone, since replacing its text would wipe what is being
    // typed.
    if (renamingSlot < 0 || field == nullptr || ! field->isVisible() || field->hasKeyboardFocus (true))
        return;

    field->setText (facts.slots[(size_t) renamingSlot].name, false);
}

//============================================================================== gain entry field
void SlotStripController::beginGainEntry (int slot, const SlotStripFacts& facts)
{
    if (! tanvo::isSlotIndex (slot) || layout.slotGainBoxes[(size_t) slot].isEmpty() || ! facts.hasRecordedSamples)
        return;

    // A field still open on this slot stores its gain first: the new one starts from that.
    const auto committed = commitGainEntryValue();
    call (hooks.commitOtherEntries);
    // The first press of the double click prepared a drag on this slot. Dropping it keeps a small
    // move with the button still down from changing the gain behind the open field.
    gainDragSlot = -1;
    gainEntrySlot = slot;
    // The facts may still hold the gain from before the commit. With -3 dB there and -6 just typed
    // for this slot, the field opens with -6; a value committed for another slot is ignored.
    const auto gainDb = committed.has_value() && committed->first == slot ? committed->second : facts.slots[(size_t) slot].outputGainDb;

    const auto colour = slotColour (slot);
    auto& field = gainField.open();
    field.setColour (juce::TextEditor::outlineColourId, colour.withAlpha ((juce::uint8) 0xb8));
    field.setColour (juce::TextEditor::focusedOutlineColourId, colour);
    // Has to follow both the setting of gainEntrySlot and the opening of the field, as it reads
    // the one and places the other.
    layoutGainEntry();
    field.setText (slotstrip::gainEntryText (gainDb), false);
    field.setVisible (true);
    field.toFront (true);
    field.grabKeyboardFocus();
    field.selectAll();
}

std::optional<std::pair<int, float>> SlotStripController::commitGainEntryValue()
{
    if (gainEntrySlot < 0)
        return std::nullopt;

    // Slot and text are taken before closeGainEntry, which resets the index to -1 and hides the
    // field.
    const auto slot = gainEntrySlot;
    const auto* field = gainField.get();
    const auto gain = field != nullptr ? slotstrip::parseGainText (field->getText()) : std::nullopt;
    closeGainEntry();

    // Text that does not parse as a gain still closes the field, but the slot's gain stays as it
    // was.
    if (! gain.has_value())
        return std::nullopt;

    call (hooks.setGain, slot, *gain);
    return std::make_pair (slot, *gain);
}

void SlotStripController::commitGainEntry()
{
    commitGainEntryValue();
}

void SlotStripController::closeGainEntry()
{
    gainEntrySlot = -1;
    gainField.hide();
    call (hooks.repaintAll);
}

void SlotStripController::layoutGainEntry()
{
    if (! tanvo::isSlotIndex (gainEntrySlot))
        return;

    const auto& box = layout.slotGainBoxes[(size_t) gainEntrySlot];

    // A gain box that has no area in the current layout leaves the field nowhere to sit, so the
    // entry is closed and its text is not stored.
    if (box.isEmpty())
    {
        closeGainEntry();
        return;
    }

    if (auto* field = gainField.get())
    {
        // Bounds and font use the same scale, so the text keeps its proportion to the box when the
        // window is resized.
        const auto scale = uiScale();
        field->setBounds (scaleToUi (box.expanded (1, 2), scale));
        field->applyFontToAllText (juce::Font (11.0f * scale, juce::Font::bold));
    }
}
} // namespace tanvo::editor::matrix
