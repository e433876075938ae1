#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

#include "editor/settings/FileNameTokenModel.h"
#include "editor/frame/HoverHelp.h"

namespace tanvo::editor::settings
{
/** The export file-name editor of the settings window: the chips that can still be added
    (TOKENS), the pattern being built (FILE NAME FORMAT), a custom-text row, the example name
    (PREVIEW) and, when names may repeat, a warning. Chips are clicked or dragged in, parts are
    dragged to reorder or out to remove, "×" removes, a double click edits custom text. Every
    change reports the template and the layout text through onChange; nothing is saved on
    destruction. Parts spring to their places on a 16 ms timer. Message thread only.

    The pointer functions take positions in this component's pixels; the mouse handlers forward
    to them, so the editing can be driven without a display. */
class TokenNamingEditorComponent : public juce::Component,
                                   public HoverHelpSource,
                                   private juce::Timer
{
public:
    using ChangeCallback = std::function<void (const juce::String& templateText, const juce::String& layoutText)>;

    TokenNamingEditorComponent (const juce::String& templateText, const juce::String& layoutText, ChangeCallback onChange);
    ~TokenNamingEditorComponent() override;

    /** 1 to 2; every length of the editor is multiplied by it. The host sets it before layout. */
    void setUiScale (float scale) noexcept { uiScale = juce::jlimit (1.0f, 2.0f, scale); }
    float getUiScale() const noexcept { return uiScale; }

    /** The date the preview shows comes from here (today when none is set). */
    void setPreviewClock (std::function<juce::Time()> clock) { previewClock = std::move (clock); }

    juce::String getTemplate() const { return joinNamingTemplate (parts); }
    juce::String getPreviewText() const { return getPreviewFileName (getTemplate(), previewClock); }
    const NamingParts& getParts() const noexcept { return parts; }
    NamingParts getAvailableChipList() const { return getAvailableChips (parts); }

    juce::String getHelpTextAt (juce::Point<int> localPoint) const override;

    //============================================================================== editing
    /** Position among the parts (without the left-out one) at which something dropped at the
        point lands. */
    int getDropIndexAt (juce::Point<float> point, int leftOutPart = -1) const;
    void insertPart (int position, const NamingPart& part, juce::Rectangle<float> startPlace);
    void removePart (int index);
    void commitCustomText();
    void cancelEdit();
    void resetPattern();
    /** Shows naming stored from elsewhere (a preset, a project) without reporting it back. */
    void showStoredNaming (const juce::String& templateText, const juce::String& layoutText);

    void pointerMove (juce::Point<float> point);
    void pointerExit();
    void pointerDown (juce::Point<float> point, int clickCount);
    void pointerDrag (juce::Point<float> point);
    void pointerUp (juce::Point<float> point);

    /** One 16 ms animation step; true when something moved. */
    bool advanceAnimation();
    /** Puts every part on its place at once. */
    void settleAnimation();

    //============================================================================== state, for the views and tests
    int getEditingPart() const noexcept { return editingPart; }
    int getDraggedChip() const noexcept { return draggedChip; }
    int getDraggedPart() const noexcept { return draggedPart; }
    int getDropIndex() const noexcept { return dropIndex; }
    int getHoveredChip() const noexcept { return hoveredChip; }
    bool isDragInProgress() const noexcept { return isDragging; }
    const std::vector<juce::Rectangle<float>>& getChipBounds() const noexcept { return chipBounds; }
    const std::vector<juce::Rectangle<float>>& getPartTargets() const noexcept { return partTargets; }
    const std::vector<juce::Rectangle<float>>& getPartBounds() const noexcept { return partBounds; }
    juce::Rectangle<int> getPatternArea() const noexcept { return patternArea; }
    juce::Rectangle<int> getPaletteArea() const noexcept { return paletteArea; }
    juce::Rectangle<int> getPreviewArea() const noexcept { return previewArea; }
    juce::Rectangle<int> getWarningArea() const noexcept { return warningArea; }

    /** The strip of a part's chip that removes it. */
    juce::Rectangle<float> getRemoveMark (juce::Rectangle<float> chip) const;

    juce::TextEditor customTextEditor;
    juce::TextButton addButton { "ADD" }, resetButton { "RESET" };

    //============================================================================== Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    float u (float units) const noexcept { return units * uiScale; }
    juce::Rectangle<float> getChipSize (const NamingPart& part) const;
    std::vector<juce::Rectangle<float>> layoutChips (const NamingParts& chips, juce::Rectangle<float> area) const;
    juce::Rectangle<float> getHoverBounds (size_t chip) const;
    juce::Rectangle<float> chipCentredOn (const NamingPart& part, juce::Point<float> centre) const;
    bool isInsidePattern (juce::Point<float> point, float margin) const;
    void updateLayout (bool snap = false);
    void notifyChanged();
    void drawChip (juce::Graphics& g, const NamingPart& part, juce::Rectangle<float> area, bool lifted, bool removeMark) const;

    float uiScale = 1.0f;
    NamingParts parts;
    std::vector<juce::Rectangle<float>> chipBounds;
    std::vector<juce::Rectangle<float>> partTargets, partBounds;
    std::vector<juce::Point<float>> partVelocities;
    std::vector<float> chipHover;
    ChangeCallback onChange;
    std::function<juce::Time()> previewClock;

    juce::Rectangle<int> tokensLabelArea, paletteArea, patternLabelArea, patternArea, previewArea, warningArea;
    juce::Point<float> pressPosition, dragPosition;
    int draggedChip = -1, draggedPart = -1, dropIndex = -1, hoveredChip = -1, editingPart = -1;
    bool isDragging = false, dragMoved = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TokenNamingEditorComponent)
};
} // namespace tanvo::editor::settings
