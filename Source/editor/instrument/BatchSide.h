#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

#include "editor/frame/VirtualInstrumentBatchRequest.h"
#include "editor/instrument/BatchQueue.h"

namespace tanvo::editor::instrument
{
/** The editor's virtual-instrument batch: its state, the queue that drives it, the host through
    which the queue reaches the editor, and the chooser of the folder that a batch resumed from the
    project menu exports into. Message thread only. */
class BatchSide
{
public:
    BatchSide() = default;

    /** Gives the queue its host and exporter: once, before the queue is used. */
    void connect (std::unique_ptr<BatchQueue::Host> host, BatchQueue::ExportFunction exporter);

    BatchQueue& getQueue() noexcept { return *queue; }

    /** Whether the project menu offers RESUME BATCH: a batch paused midway. */
    bool isResumable() const noexcept { return state.active && state.paused; }

    /** Whether the batch's folder exists, so that resuming needs no chooser. */
    bool hasUsableDestination() const;

    /** A folder chosen for the batch; false, with nothing changed, for a path that is not an
        existing absolute folder (a cancelled chooser gives an empty one). */
    bool chooseDestination (const juce::String& path);

    /** RESUME BATCH while a key was under review unpauses the batch for the review to show again
        (true); otherwise false and the queue resumes. */
    bool resumeIntoReview() noexcept;

    BatchState state;
    std::unique_ptr<juce::FileChooser> folderChooser;

private:
    std::unique_ptr<BatchQueue::Host> host;
    std::unique_ptr<BatchQueue> queue;

    JUCE_DECLARE_NON_COPYABLE (BatchSide)
};
} // namespace tanvo::editor::instrument
