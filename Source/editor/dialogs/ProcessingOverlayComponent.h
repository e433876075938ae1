#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "processor/VirtualInstrumentStatus.h"

namespace tanvo::editor
{
/** What the processing overlay shows, read from the editor at every paint. */
struct ProcessingOverlayState
{
    int uiScalePreset = 0;
    bool samplingMode = false;                            // a virtual-instrument run, else an operation
    float progress = 0.0f;                                // the shown progress, normally 0..1
    bool batchActive = false;
    int batchIndex = 0;
    std::vector<int> batchKeys;                           // MIDI notes of the batch
    bool operationRunning = false;
    std::shared_ptr<std::atomic<bool>> cancelFlag;        // the operation's, may be empty
    juce::String operationCaption;
    VirtualInstrumentStatus instrument;                   // sampling mode only
};

/** The card's texts and places in design units (700 x 573). */
struct ProcessingOverlayContent
{
    juce::Rectangle<float> card;
    juce::String title, caption, detail, percentage;
    bool hasDetail = false;
    bool hasButton = false;
    juce::Rectangle<float> button;
    juce::String buttonLabel;
};

ProcessingOverlayContent describeProcessingOverlay (const ProcessingOverlayState& state);

/** True when a click at the design point presses the overlay's button. */
bool hitsProcessingOverlayButton (const ProcessingOverlayState& state, juce::Point<float> designPoint);

/** The modal progress card over the editor, for background operations and sampling runs. It only
    draws and forwards its one button: CANCEL of a cancellable operation raises the cancel flag,
    the sampling run's button goes to the editor. */
class ProcessingOverlayComponent : public juce::Component
{
public:
    using StateReader = std::function<ProcessingOverlayState()>;

    ProcessingOverlayComponent (StateReader readState, std::function<void()> cancelVirtualSampling);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** Repaints what the state changed since the last refresh: only the card when its texts or bar
        moved (the dim around it shows the same), everything when the card itself moved or scaled. */
    void refresh();

private:
    struct Shown
    {
        ProcessingOverlayContent content;
        float progress = 0.0f;
        int uiScalePreset = 0;
    };

    StateReader readState;
    std::optional<Shown> lastRefreshed;
    std::function<void()> cancelVirtualSampling;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingOverlayComponent)
};
} // namespace tanvo::editor
