#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "EditorRecords.h"

/** The virtual-instrument setup screen over the whole editor. It reports through the callbacks it
    is given; its controls are not built yet. */
class VirtualInstrumentSetupComponent : public juce::Component
{
public:
    struct Callbacks
    {
        std::function<void (int columns, int rows)> onMatrixSize;
        std::function<void()> onClose;
        std::function<void (const VirtualInstrumentBatchRequest&)> onStartBatch;
        std::function<void (const tanvo::MidiSamplingSettings&)> onStartSampling;
    };

    VirtualInstrumentSetupComponent (TanvoAudioProcessor& processorToUse, Callbacks callbacksToUse)
        : processor (processorToUse), callbacks (std::move (callbacksToUse))
    {
    }

    /** Closes the screen. */
    void applyAndClose()
    {
        if (callbacks.onClose != nullptr)
            callbacks.onClose();
    }

    /** The text of the screen's status line, in the error colour when flagged. */
    void setStatusMessage (const juce::String& text, bool isError)
    {
        statusText = text;
        statusIsError = isError;
        repaint();
    }

private:
    TanvoAudioProcessor& processor;
    Callbacks callbacks;
    juce::String statusText;
    bool statusIsError = false;
};
