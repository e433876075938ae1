/*
 * Turns the preset document into a list in memory and back, and builds the menu items and
 * comparison text that go with it. Loading and merging both go through parse, which splits the
 * root's children into usable presets and entries kept only to be written back; createXml weaves
 * the two together in their former order. A preset unchanged since reading is written from its
 * stored copy, which store drops so that new contents take its place. The merging save reads the
 * document again under the write lock, because the list in memory may be older than the file.
 */
#include "editor/settings/UserPresets.h"

#include "platform/SafeFileWrite.h"
#include "platform/SettingsFiles.h"

#include <cstddef>

namespace tanvo::editor::settings
{
namespace
{
constexpr const char* rootTag = "TANVO_USER_PRESETS";
constexpr const char* presetTag = "PRESET";
constexpr const char* stateTag = "TANVO_STATE";
constexpr const char* audioSetupTag = "AUDIO_SETUP";

// A deep copy, as the source belongs to a document or a caller; null stays null, so an absent
// element needs no check at the call.
std::unique_ptr<juce::XmlElement> copyOf (const juce::XmlElement* element)
{
    return element != nullptr ? std::make_unique<juce::XmlElement> (*element) : nullptr;
}
} // namespace

bool UserPresetList::isUsableName (const juce::String& name)
{
    // Trimmed before the comparison, so " default " is refused just as "DEFAULT" is.
    const auto trimmed = name.trim();
    return trimmed.isNotEmpty() && ! trimmed.equalsIgnoreCase (defaultPresetName);
}

UserPresetList UserPresetList::load (const juce::File& file)
{
    // Anything else in its place (a folder, a named pipe) is read as a file that cannot be read.
    if (! file.exists())
        return {};

    // Another instance's save waits, so that a file it writes meanwhile is never the one set aside.
    // One that holds the lock past the wait leaves the file to be read as it is.
    const UserFileLock lock (file, UserFileAccess::read);
    const auto document = readUserXmlFile (file, rootTag, lock.isLocked() ? DamagedUserFile::setAside : DamagedUserFile::leaveInPlace);
    return document.has_value() ? parse (document->get()) : UserPresetList {};
}

UserPresetList UserPresetList::parse (const juce::XmlElement* root)
{
    UserPresetList list;

    if (root == nullptr)
        return list;

    // Tag and attributes alone are kept, since the children go into the two lists below.
    list.rootAsRead = std::make_unique<juce::XmlElement> (root->getTagName());

    for (int i = 0; i < root->getNumAttributes(); ++i)
        list.rootAsRead->setAttribute (root->getAttributeName (i), root->getAttributeValue (i));

    for (const auto* element : root->getChildIterator())
    {
        UserPreset preset;

        // An element with another tag leaves the preset without name and state, and so ends in
        // otherEntries.
        if (element->getTagName().equalsIgnoreCase (presetTag))
        {
            preset.name = element->getStringAttribute ("name").trim();
            preset.state = copyOf (element->getChildByName (stateTag));
            preset.audioSetup = copyOf (element->getChildByName (audioSetupTag));
        }

        if (isUsableName (preset.name) && preset.state != nullptr)
        {
            // The whole element is kept, including children not read here, so that createXml can
            // write it back complete.
            preset.asRead = copyOf (element);
            list.presets.push_back (std::move (preset));
        }
        else
        {
            // The number is how many presets stood before the entry: for preset, X, preset, Y, X
            // gets 1 and Y gets 2.
            list.otherEntries.emplace_back (list.presets.size(), copyOf (element));
        }
    }

    return list;
}

std::unique_ptr<juce::XmlElement> UserPresetList::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> (rootTag);

    if (rootAsRead != nullptr)
        for (int i = 0; i < rootAsRead->getNumAttributes(); ++i)
            root->setAttribute (rootAsRead->getAttributeName (i), rootAsRead->getAttributeValue (i));

    // Shared by all calls of the lambda and only moving forward, so each kept entry is written
    // once; this relies on parse having stored the counts in rising order.
    auto other = otherEntries.begin();

    const auto addOtherEntriesUpTo = [&] (size_t presetsBefore) {
        for (; other != otherEntries.end() && other->first <= presetsBefore; ++other)
            root->addChildElement (new juce::XmlElement (*other->second));
    };

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        // Before preset 1 come the entries with a count of 1 or less that are still unwritten,
        // which puts X back between the first two presets.
        addOtherEntriesUpTo (i);

        if (preset.asRead != nullptr)
        {
            root->addChildElement (new juce::XmlElement (*preset.asRead));
            continue;
        }

        // Written without a name or a state, the element would come back from parse as a kept
        // entry, not as a preset.
        if (preset.name.trim().isEmpty() || preset.state == nullptr)
            continue;

        auto* element = root->createNewChildElement (presetTag);
        element->setAttribute ("name", preset.name);
        element->addChildElement (new juce::XmlElement (*preset.state));

        if (preset.audioSetup != nullptr)
            element->addChildElement (new juce::XmlElement (*preset.audioSetup));
    }

    // Writes what stood after the last preset, or every kept entry when the list has no presets.
    addOtherEntriesUpTo (presets.size());
    return root;
}

bool UserPresetList::save (const juce::File& file) const
{
    return writeXmlFileSafely (*createXml(), file);
}

bool UserPresetList::saveMerged (const juce::File& file)
{
    // Another instance's load or save of the file waits from this read to the write: neither sets
    // aside what the other writes, nor writes over what the other merged.
    const UserFileLock lock (file, UserFileAccess::write);

    if (! lock.isLocked())
        return false;

    // Merged onto a file that cannot be read, the presets it holds would be lost.
    const auto document = readUserXmlFile (file, rootTag);

    if (! document.has_value())
        return false;

    // The merge starts from the file, so the root's attributes and the kept entries are the
    // file's; those of this list are dropped by the assignment below.
    auto merged = parse (document->get());
    // Keeps the length of the file's own presets while new ones are appended, so the search never
    // matches a preset added by this merge.
    std::vector<bool> taken (merged.presets.size(), false);

    // Names may repeat: the n-th preset of a name here replaces the n-th of that name in the file,
    // so a later duplicate never lands on the entry that was just saved.
    for (auto& preset : presets)
    {
        auto same = merged.presets.end();

        for (size_t i = 0; i < taken.size(); ++i)
        {
            if (! taken[i] && merged.presets[i].name.equalsIgnoreCase (preset.name))
            {
                taken[i] = true;
                same = merged.presets.begin() + (std::ptrdiff_t) i;
                break;
            }
        }

        // Replacing in place keeps the positions of the kept entries valid: a file with A, B and a
        // list with B, C give A, the list's B, then C.
        if (same != merged.presets.end())
            *same = std::move (preset);
        else
            merged.presets.push_back (std::move (preset));
    }

    *this = std::move (merged);

    // The list is already the merged one here, so a failed write still leaves both sides' presets
    // in memory.
    if (save (file))
        return true;

    noteUnwritableUserFile (file);
    return false;
}

bool UserPresetList::store (const juce::String& name, const juce::XmlElement& state, const juce::XmlElement* audioSetup)
{
    const auto trimmed = name.trim();

    if (! isUsableName (trimmed))
        return false;

    for (auto& preset : presets)
    {
        if (preset.name.equalsIgnoreCase (trimmed))
        {
            preset.name = trimmed;
            preset.state = copyOf (&state);
            preset.audioSetup = copyOf (audioSetup);
            // Left in place, the old copy would be written by createXml instead of the new
            // contents.
            preset.asRead = nullptr;
            return true;
        }
    }

    presets.push_back ({ trimmed, copyOf (&state), copyOf (audioSetup), nullptr });
    return true;
}

const UserPreset* UserPresetList::get (int index) const noexcept
{
    // The pointer leads into the vector, so it must not be kept across a store or a merge.
    return juce::isPositiveAndBelow (index, size()) ? &presets[(size_t) index] : nullptr;
}

juce::StringArray UserPresetList::getNames() const
{
    juce::StringArray names;

    for (const auto& preset : presets)
        names.add (preset.name);

    return names;
}

juce::String createPresetSnapshot (const juce::XmlElement* state, const juce::XmlElement* audioSetup)
{
    juce::XmlElement snapshot ("TANVO_PRESET_SNAPSHOT");

    // A missing element is left out, so gaining or losing an audio setup changes the text too.
    if (state != nullptr)
        snapshot.addChildElement (new juce::XmlElement (*state));

    if (audioSetup != nullptr)
        snapshot.addChildElement (new juce::XmlElement (*audioSetup));

    return snapshot.toString (juce::XmlElement::TextFormat().singleLine());
}

std::vector<PresetMenuItem> makePresetMenuItems (const juce::StringArray& presetNames, const juce::String& currentName, bool modified)
{
    std::vector<PresetMenuItem> items;
    items.push_back ({ presetMenuIds::defaultPreset, UserPresetList::defaultPresetName,
                       ! modified && currentName == UserPresetList::defaultPresetName, false });

    // The ids from 1000 to 1999 are free for presets; names past the thousandth get no item.
    const auto count = juce::jmin (presetNames.size(), presetMenuIds::firstRecentProject - presetMenuIds::firstUserPreset);

    // An item's id less firstUserPreset is the preset's index in the names, and the separator
    // stands before the first one only.
    for (int i = 0; i < count; ++i)
        items.push_back ({ presetMenuIds::firstUserPreset + i, presetNames[i], ! modified && currentName == presetNames[i], i == 0 });

    return items;
}
} // namespace tanvo::editor::settings
