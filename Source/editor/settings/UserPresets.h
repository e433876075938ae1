#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace tanvo::editor::settings
{
/** A named copy of the processor's settings (its TANVO_STATE element) and, when there was one,
    the audio setup (AUDIO_SETUP) in force when it was saved. */
struct UserPreset
{
    juce::String name;
    std::unique_ptr<juce::XmlElement> state;
    std::unique_ptr<juce::XmlElement> audioSetup;
    /** The entry as the file held it, while the preset is unchanged since it was read: written
        again as it was, with whatever this version does not read in it. */
    std::unique_ptr<juce::XmlElement> asRead;
};

/** The user presets of "UserPresets.xml", in file order. Message thread only. */
class UserPresetList
{
public:
    static constexpr const char* defaultPresetName = "DEFAULT";

    /** Blank names and "DEFAULT" in any letter case are not user presets. */
    static bool isUsableName (const juce::String& name);

    /** Reads the file under its UserFileLock; a missing, unreadable or damaged file gives an empty
        list (anything but a regular file in its place is unreadable; a damaged one, no XML or of a
        foreign root, is first set aside: readUserXmlFile). Entries without a usable
        name or without a TANVO_STATE element are no presets of the list: they are kept aside in
        it, as is every other element and the root's attributes, and written again where they
        were (a later version's, or a preset another version keeps differently). A lock held by
        another process past the wait leaves the file read as it is, a damaged one in place. */
    static UserPresetList load (const juce::File& file);

    /** Writes the whole list, with the entries kept aside, over the file through a temporary file;
        false leaves the old file. */
    bool save (const juce::File& file) const;

    /** Saves as above, keeping the presets that another running instance stored in the file since
        this list was read: the file's presets in its order, each replaced by this list's preset of
        the same name (the n-th of a repeated name by the n-th here), then this list's other
        presets, with the file's other entries where they were. The list becomes that merged list.
        The file's UserFileLock is held from the read to the write. A file that exists but cannot
        be read, or whose lock another process holds past the wait (told as in use), is left as it
        is: false, and the list stays as it was; a damaged one is set aside first. A write that
        fails is told by the file's name (noteUnwritableUserFile), as the other per-user files are. */
    bool saveMerged (const juce::File& file);

    /** Stores the settings under the trimmed name: a preset of the same name in any letter case is
        renamed as entered and replaced, else a new one is appended. False for an unusable name or
        without a state (nothing changes). */
    bool store (const juce::String& name, const juce::XmlElement& state, const juce::XmlElement* audioSetup);

    int size() const noexcept { return (int) presets.size(); }
    const UserPreset* get (int index) const noexcept;
    juce::StringArray getNames() const;

    std::unique_ptr<juce::XmlElement> createXml() const;

private:
    /** The list a file's document holds (none: empty), as load describes it. */
    static UserPresetList parse (const juce::XmlElement* root);

    std::vector<UserPreset> presets;
    /** The file's entries that are no presets of the list, in file order, each after as many
        presets as stood before it there. */
    std::vector<std::pair<size_t, std::unique_ptr<juce::XmlElement>>> otherEntries;
    /** The file's root without its entries, for its attributes; null for a list of no file. */
    std::unique_ptr<juce::XmlElement> rootAsRead;
};

/** The snapshot that tells whether the settings changed since a preset was applied or saved:
    TANVO_PRESET_SNAPSHOT holding copies of the state and the audio setup, as one line of text. */
juce::String createPresetSnapshot (const juce::XmlElement* state, const juce::XmlElement* audioSetup);

/** One item of the preset submenu or the preset-saving item of the project menu. */
struct PresetMenuItem
{
    int id = 0;
    juce::String text;
    bool ticked = false;
    bool separatorBefore = false;
};

/** Project-menu ids: DEFAULT, "SAVE SETTINGS AS PRESET…", the first user preset. */
namespace presetMenuIds
{
inline constexpr int defaultPreset = 1;
inline constexpr int savePreset = 3;
inline constexpr int firstUserPreset = 1000;
inline constexpr int firstRecentProject = 2000;
} // namespace presetMenuIds

/** The items of "APPLY PRESET — settings only": DEFAULT, then the user presets (at most 1000,
    because the ids above belong to recent projects). The current preset is ticked only while the
    settings are unmodified. */
std::vector<PresetMenuItem> makePresetMenuItems (const juce::StringArray& presetNames, const juce::String& currentName, bool modified);
} // namespace tanvo::editor::settings
