#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "session/Snapshots.h"

namespace tanvo::editor
{
/** The editor's own painting around its views, in the 700 x 573 design space: the background,
    the header strip (level history, noise-floor read-out, LEARN), the header value boxes and the
    file-drop notice. Plain functions of what they are given, so they paint into any image. */
namespace chrome
{
/** Everything the header strip shows; the editor fills it from the processor once per paint. */
struct HeaderStripState
{
    LevelHistory history;
    NoiseFloorStatus floor;          // of the selected slot
    int selectedSlot = 0;
    int sourceMode = 0;              // 0 live, 1 stems, 2 virtual instrument
    bool manualFloorEnabled = false;
    float manualFloorDb = -60.0f;
    bool slotHasOfflineFloor = false;
    float offlineFloorDb = -80.0f;
    bool slotHasInstrumentFloor = false;
    float instrumentFloorDb = -80.0f;
    bool canLearn = false;

    // Emphasis values moved by the poll timer, each 0..1.
    float stripCutout = 0.0f, shhhOpacity = 0.0f, noiseFloorEmphasis = 0.0f, learnGlow = 0.0f;
};

/** "NF MANUAL -60.0dB", "NF AUTO -71.3dB", "NF AUTO --", "NF -58dB" or "NF --". */
juce::String noiseFloorLabel (const HeaderStripState& state);

/** LEARN can be pressed: the live source without the manual floor, and the processor can learn. */
bool isLearnable (const HeaderStripState& state) noexcept;

/** "LEARN", or the seconds left followed by " sec" while a measurement runs. */
juce::String learnCaption (const HeaderStripState& state);

/** "Shhh" followed by three dots, or by 0..3 dots cycling with the measurement's progress. */
juce::String shhhText (const HeaderStripState& state);

/** How much of the level curve shows at x while the strip is cut out around LEARN: 0 inside the
    gap from c0 to c1, 1 outside it, with 7-unit smooth edges. */
float stripGap (float x, float c0, float c1) noexcept;

/** The header gradient (0 to 148.98) and the footer gradient (from 424.02 down) drawn when there
    is no background image. */
void paintBackgroundGradients (juce::Graphics& g);

/** The strip in its rectangle, LEARN in its own. hc is the history's slot colour, sc the
    selected slot's; the smiley's black takes sc. */
void paintHeaderStrip (juce::Graphics& g, juce::Rectangle<int> strip, juce::Rectangle<int> learnButton, const HeaderStripState& state,
                       juce::Colour historyColour, juce::Colour selectedColour, const juce::Drawable* smiley);

/** A black value box with its caption, the value and optional - and + steppers. */
void paintValueBox (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& label, const juce::String& value, bool hovered,
                    bool showSteppers);

/** The panel over the whole editor while files are dragged over it. */
void paintDropNotice (juce::Graphics& g, const juce::String& title, const juce::String& message);

/** The values the VELOCITY, ROUND-ROBIN, RETRIGGER and PLAYBACK boxes show. */
struct ValueBoxTexts
{
    bool shown = true;            // false during a live take review that is not stopped
    bool steppers = true;         // the live source
    juce::String velocity, roundRobin, retrigger, playback;
};

struct ValueBoxInputs
{
    double velocity = 1.0, roundRobin = 1.0, retrigger = 70.0;
    int sourceMode = 0;
    bool reviewActive = false, reviewStopped = false, matrixPlaybackActive = false;
    int playbackMode = 0;         // 0 RAND, 1 VV, 2 RR
};

ValueBoxTexts valueBoxTexts (const ValueBoxInputs& inputs);
} // namespace chrome

/** The notice painted over the editor while files are dragged over it. */
struct FileDropNotice
{
    bool shown = false;
    juce::String title, message;
};
} // namespace tanvo::editor
