/*
 * Sets up the controls for the sampling mode and the batch destination, lays them out, and asks
 * for the folder. A picked folder goes to the caller's callback and is not stored here: the path
 * enters through setFolder, and showTarget must run after that for the button to show the new
 * name. Mode changes made by code are silent, so onModeChanged answers to the user's choice alone.
 */
#include "editor/instrument/SetupSamplingSection.h"

#include "editor/frame/UiSettings.h"
#include "editor/instrument/SetupControlStyle.h"
#include "platform/UncoveredAreaPaint.h"

namespace tanvo::editor::instrument
{
SetupSamplingSection::SetupSamplingSection (std::function<void()> onModeChanged, std::function<void()> onChooseFolder)
{
    styleLabel (heading, "SAMPLING", true);
    styleLabel (modeCaption, "MODE", false);
    styleComboBox (modeBox, 0x9e);

    setHelp (modeCaption, "Sample one selection, all detected keys, or detected keys within the marked range.");
    const juce::String modeHelp ("SINGLE: current note. ALTERNATE: selected notes in RR order with GLOBAL settings. BATCH: "
                                 "included keys inside the range, each with its own settings.");
    setHelp (modeBox, modeHelp);
    modeBox.setTooltip (modeHelp);
    setHelp (chooseFolderButton, "Choose the destination for instruments saved during this batch.");
    chooseFolderButton.setTooltip ("Choose one destination folder for all instruments saved by this batch");

    modeBox.addItem ("SINGLE", 1);
    modeBox.addItem ("ALTERNATE", 2);
    modeBox.addItem ("BATCH", 3);
    modeBox.setSelectedId (1, juce::dontSendNotification);

    modeBox.onChange = std::move (onModeChanged);
    chooseFolderButton.onClick = std::move (onChooseFolder);
}

void SetupSamplingSection::addTo (juce::Component& screen)
{
    // The screen shows these controls but does not own them; they are members and live as long as
    // this object.
    for (auto* c : std::initializer_list<juce::Component*> { &heading, &modeCaption, &modeBox, &chooseFolderButton })
        screen.addAndMakeVisible (c);
}

void SetupSamplingSection::place (const SetupLayout& layout)
{
    heading.setFont (juce::Font (12.5f * layout.fontScale, juce::Font::bold));
    modeCaption.setFont (juce::Font (10.5f * layout.fontScale));
    heading.setBounds (layout.samplingHeading);
    modeCaption.setBounds (layout.modeCaption);
    modeBox.setBounds (layout.modeBox);
    chooseFolderButton.setBounds (layout.folderButton);
}

void SetupSamplingSection::setEnabled (bool unlocked)
{
    // The folder button is left out because its state also depends on the mode; showTarget sets
    // it.
    modeBox.setEnabled (unlocked);
}

void SetupSamplingSection::showTarget (bool isBatch, bool unlocked)
{
    chooseFolderButton.setEnabled (isBatch && unlocked);
    // Just the last part of the path is shown: a folder path ending in Kits reads FOLDER, the
    // separator, then KITS.
    chooseFolderButton.setButtonText (batchFolder.isEmpty() ? juce::String ("CHOOSE FOLDER")
                                                            : "FOLDER" + setupstyle::separator
                                                                  + juce::File (batchFolder).getFileName().toUpperCase());
}

void SetupSamplingSection::launchFolderChooser (juce::Component& screen, std::function<void (const juce::File&)> onChosen)
{
    const juce::File current (batchFolder);
    // A stored folder that has since been removed fails isDirectory and falls through to the
    // default start below.
    auto start = batchFolder.isNotEmpty() && current.isDirectory() ? current : juce::File();

    // In a folder that exists (a missing Documents folder made the chooser start nowhere).
    if (start == juce::File())
        start = tanvo::editor::chooseStartFolder (tanvo::editor::ChooserFolder::exports).getChildFile ("Tanvo Batch");

    // Held in a member because launchAsync returns at once and the chooser must outlive this call.
    // Launching again destroys the previous chooser.
    folderChooser = std::make_unique<juce::FileChooser> ("Choose batch destination", start, juce::String());
    // The callback captures no this, just what it needs. The result is copied out of the chooser
    // here, so the later call does not depend on the chooser still existing.
    folderChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories
                                    | juce::FileBrowserComponent::warnAboutOverwriting,
                                [chosen = std::move (onChosen), picture = std::make_shared<tanvo::platform::KeptWindowPicture> (screen)] (const juce::FileChooser& chooser) {
                                    // The chooser's window goes after this call: what it covered is painted first.
                                    tanvo::platform::afterUncoveredAreasPainted (picture, [chosen, folder = chooser.getResult()] { chosen (folder); });
                                });
}
} // namespace tanvo::editor::instrument
