#pragma once

#include "editor/settings/PresetAudioSetup.h"
#include "editor/settings/UserPresets.h"

#include <vector>

class TanvoAudioProcessor;

namespace tanvo::editor::settings
{
/** The settings preset in force: its name, the user presets, the audio setup that presets and
    projects carry, and whether the settings changed since the preset was applied or saved (told
    by comparing a snapshot of the settings with the one taken then). Message thread only. */
class PresetSession
{
public:
    explicit PresetSession (TanvoAudioProcessor& processor) : audio (processor) {}

    /** The audio setup of presets and projects, with what waits for absent devices. */
    PresetAudioSetup audio;

    const juce::String& getName() const noexcept { return name; }
    /** A project's preset name, taken as it was saved. */
    void setName (const juce::String& newName) { name = newName; }
    bool isModified() const noexcept { return modified; }
    const UserPresetList& getPresets() const noexcept { return presets; }

    /** Replaces the list with the file's presets. */
    void loadPresets (const juce::File& file);
    /** Writes the list, merged with what another instance stored meanwhile; false when unwritten. */
    bool savePresets (const juce::File& file);

    /** The settings now, as a snapshot, count as the preset's own: unmodified from here on. */
    void markUnmodified (const juce::String& snapshotNow);
    /** Compares the settings now with the snapshot of the last markUnmodified; the new flag. */
    bool checkModified (const juce::String& snapshotNow);

    enum class StoreResult
    {
        unusableName,   // nothing changes
        saved,
        notWritten      // the list in memory keeps the preset; the file does not
    };

    /** Stores the settings under the trimmed name, which becomes the current preset's, and writes
        the list. The snapshot is the caller's to take afterwards. */
    StoreResult store (const juce::String& enteredName, const juce::XmlElement& state,
                       const juce::XmlElement* audioSetup, const juce::File& file);

    /** The name a save offers: the current one, or none while that is DEFAULT. */
    juce::String getNameToOffer() const;

    /** DEFAULT and the user presets, the current one ticked while unmodified. */
    std::vector<PresetMenuItem> makeMenuItems() const;

private:
    juce::String name { UserPresetList::defaultPresetName };
    UserPresetList presets;
    juce::String snapshot;
    bool modified = false;
};
} // namespace tanvo::editor::settings
