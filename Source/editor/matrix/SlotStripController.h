#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <optional>

#include "editor/frame/EditorLayout.h"
#include "editor/frame/EditorSession.h"
#include "editor/frame/OnDemandTextField.h"
#include "editor/matrix/SlotStripModel.h"

namespace tanvo::editor::matrix
{
/** What the slot strip's presses and typed fields change outside it; the editor fills these.
    Unset hooks do nothing. */
struct SlotStripHooks
{
    std::function<double()> now;
    /** The window's scale: the fields are placed and sized in pixels. */
    std::function<float()> uiScale;
    /** Selects the slot when it is available. */
    std::function<void (int slot)> selectSlot;
    std::function<void (const slotstrip::SlotFlags& solo)> setSolo;
    std::function<void (int slot)> toggleMute;
    /** A double click on a tile outside its name. */
    std::function<void (int slot)> toggleEnabled;
    std::function<void (int slot)> setLeadSlot;
    /** A lead box was clicked while the library holds takes. */
    std::function<void()> refuseLeadChange;
    std::function<void (int slot, float gainDb)> setGain;
    std::function<void (int slot, const juce::String& name)> renameSlot;
    /** Solo or mute changed: the next click on a cell must play it again. */
    std::function<void()> playbackStateChanged;
    /** Commits the editor's other inline fields before the gain field opens. */
    std::function<void()> commitOtherEntries;
    std::function<void()> refreshControls;
    std::function<void (juce::Rectangle<int> designArea)> repaintArea;
    std::function<void()> repaintAll;
};

/** The slot strip's interaction: the gain drag, the strip's own double click, the rename and gain
    entry fields, and what a press on SOLO, MUTE, a gain box, a lead box or a tile does. The text
    fields are the editor's children; this places, fills, commits and hides them. Design units. */
class SlotStripController
{
public:
    /** The layout is the editor's, read at each press; the fields are the editor's children. */
    SlotStripController (SlotStripHooks hooks, const EditorLayout& layout, frame::OnDemandTextField& renameField,
                         frame::OnDemandTextField& gainField);

    /** The strip's part of a press: true when it hit an element (an unavailable slot swallows it). */
    bool mouseDown (juce::Point<float> point, int clickCount, juce::ModifierKeys modifiers, const SlotStripFacts& facts);

    /** The gain drag begun on a gain box: true while one runs and the library holds samples. */
    bool dragGain (juce::Point<float> point, const SlotStripFacts& facts);
    void endGainDrag() noexcept;
    bool isGainDragActive() const noexcept { return gainDragSlot >= 0; }
    int getGainDragSlot() const noexcept { return gainDragSlot; }

    /** The hover text of the strip's element at a point; empty outside the strip. */
    juce::String helpTextAt (juce::Point<float> point, const SlotStripFacts& facts) const;
    int findLeadBoxAt (juce::Point<float> point) const noexcept;
    int findGainBoxAt (juce::Point<float> point) const noexcept;

    //============================================================================== rename field
    /** Opens the rename field on a tile, 3 tiles wide; when it is open on that slot already it is
        only placed again (after a layout or scale change). */
    void beginRename (int slot, const SlotStripFacts& facts);
    /** Stores the typed name and closes the field. */
    void commitRename();
    /** Closes the field without storing. */
    void closeRename();
    /** Shows the stored name while the field is open but not being typed in. */
    void syncRenameField (const SlotStripFacts& facts);
    int getRenameSlot() const noexcept { return renamingSlot; }

    //============================================================================== gain entry field
    void beginGainEntry (int slot, const SlotStripFacts& facts);
    /** Stores a valid typed gain and closes the field. */
    void commitGainEntry();
    void closeGainEntry();
    /** Places the open gain field over its box again; closes it when the box is gone. */
    void layoutGainEntry();
    int getGainEntrySlot() const noexcept { return gainEntrySlot; }

private:
    void clickSolo (int slot, bool exclusive, const SlotStripFacts& facts);
    void clickMute (int slot);
    void pressGainBox (int slot, float x, int clickCount, const SlotStripFacts& facts);
    void clickLeadBox (int slot, const SlotStripFacts& facts);
    void clickTile (int slot, bool onName, const SlotStripFacts& facts);
    void repaintTile (int slot);
    /** The typed gain stored, with its slot; nothing when no field was open or the text was invalid. */
    std::optional<std::pair<int, float>> commitGainEntryValue();
    double now() const;
    float uiScale() const;

    SlotStripHooks hooks;
    const EditorLayout& layout;
    frame::OnDemandTextField& renameField;
    frame::OnDemandTextField& gainField;
    int renamingSlot = -1, gainEntrySlot = -1;
    int gainDragSlot = -1;
    float gainDragStartDb = 0.0f, gainDragStartX = 0.0f;
    slotstrip::TileClickTracker tileClicks;
};
} // namespace tanvo::editor::matrix
