#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <memory>

#include "editor/frame/EditorLayout.h"
#include "session/SessionLimits.h"
#include "session/Snapshots.h"

namespace tanvo::editor::matrix
{
/** What one paint of the slot strip shows, gathered by the editor. */
struct SlotStripSnapshot
{
    const EditorLayout* layout = nullptr;
    std::array<SlotInfo, tanvo::maxSlots> slots {};
    std::array<bool, tanvo::maxSlots> usedBySamples {}, polarityInverted {};
    std::array<float, tanvo::maxSlots> glow {};
    bool hasRecordedSamples = false;
    int selectedSlot = 0;
    int renameSlot = -1;
    float meterLevelDb = -60.0f, meterPeakDb = -60.0f;
    const std::array<std::unique_ptr<juce::Drawable>, tanvo::maxSlots>* phaseIcons = nullptr;
};

/** Paints the slot strip: the shown bank's tiles, the selection glow joining the selected tile to
    the meter column, and the selected slot's meter. Keeps nothing between paints. */
class SlotStripView
{
public:
    static void paint (juce::Graphics& g, const SlotStripSnapshot& snapshot);

    /** One segmented meter: 36 segments of 2 dB from +12 dB down, lit up to the level, with the
        peak-hold bar. */
    static void paintSlotMeter (juce::Graphics& g, juce::Rectangle<int> area, float levelDb, float peakDb);

    /** The gain box: a bar from the left for the gain and its value, dark where it lies on the bar. */
    static void paintSlotGainBox (juce::Graphics& g, juce::Rectangle<int> box, float gainDb, juce::Colour colour, float opacity,
                                  bool enabled);

private:
    static void paintSlotTile (juce::Graphics& g, const SlotStripSnapshot& s, int slot, bool selected);
    static void paintSlotToggleButton (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& letter, juce::Colour colour,
                                       float e, bool on, bool selected);
    static void paintSlotStereoRings (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, float e, bool lit);
};
} // namespace tanvo::editor::matrix
