/*
 * Keeps the current preset name beside the user preset list and tells changed settings by
 * comparing snapshot strings. A store goes to the list in memory first and then to the file, so a
 * failed write still leaves the preset in the list for this session.
 */
#include "editor/settings/PresetSession.h"

namespace tanvo::editor::settings
{
void PresetSession::loadPresets (const juce::File& file)
{
    presets = UserPresetList::load (file);
}

bool PresetSession::savePresets (const juce::File& file)
{
    // Another running instance may have stored presets since this one read the file.
    return presets.saveMerged (file);
}

void PresetSession::markUnmodified (const juce::String& snapshotNow)
{
    snapshot = snapshotNow;
    modified = false;
}

bool PresetSession::checkModified (const juce::String& snapshotNow)
{
    // Settings that were changed and then put back compare equal again, so the flag can return to
    // false without a save.
    modified = snapshotNow != snapshot;
    return modified;
}

PresetSession::StoreResult PresetSession::store (const juce::String& enteredName, const juce::XmlElement& state,
                                                 const juce::XmlElement* audioSetup, const juce::File& file)
{
    const auto trimmed = enteredName.trim();

    if (! UserPresetList::isUsableName (trimmed))
        return StoreResult::unusableName;

    presets.store (trimmed, state, audioSetup);
    name = trimmed;
    return savePresets (file) ? StoreResult::saved : StoreResult::notWritten;
}

juce::String PresetSession::getNameToOffer() const
{
    return name.equalsIgnoreCase (UserPresetList::defaultPresetName) ? juce::String() : name;
}

std::vector<PresetMenuItem> PresetSession::makeMenuItems() const
{
    return makePresetMenuItems (presets.getNames(), name, modified);
}
} // namespace tanvo::editor::settings
