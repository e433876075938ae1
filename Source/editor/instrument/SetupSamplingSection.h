#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "editor/instrument/SetupLayout.h"

namespace tanvo::editor::instrument
{
/** The SAMPLING panel of the setup screen: SINGLE, ALTERNATE or BATCH, and for a batch its
    destination folder and key range (the range is edited on the strip under the keyboard). */
class SetupSamplingSection
{
public:
    SetupSamplingSection (std::function<void()> onModeChanged, std::function<void()> onChooseFolder);

    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);
    void setEnabled (bool unlocked);

    int modeId() const { return modeBox.getSelectedId(); }
    void setModeId (int id) { modeBox.setSelectedId (id, juce::dontSendNotification); }

    const juce::String& folder() const noexcept { return batchFolder; }
    void setFolder (const juce::String& path) { batchFolder = path; }

    int rangeStart() const noexcept { return batchRangeStart; }
    int rangeEnd() const noexcept { return batchRangeEnd; }
    void setRange (int start, int end) noexcept { batchRangeStart = start; batchRangeEnd = end; }

    /** The folder button: usable for a batch only, and named after the chosen folder. */
    void showTarget (bool isBatch, bool unlocked);

    /** Asks for the batch folder over the screen's window; onChosen gets the result, an empty
        file when the user cancelled. */
    void launchFolderChooser (juce::Component& screen, std::function<void (const juce::File&)> onChosen);

    juce::ComboBox& modeBoxControl() noexcept { return modeBox; }

private:
    juce::Label heading, modeCaption;
    juce::ComboBox modeBox;
    juce::TextButton chooseFolderButton { "CHOOSE FOLDER" };
    juce::String batchFolder;
    int batchRangeStart = 0, batchRangeEnd = 127;
    std::unique_ptr<juce::FileChooser> folderChooser;
};
} // namespace tanvo::editor::instrument
