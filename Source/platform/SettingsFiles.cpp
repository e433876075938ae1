#include "SettingsFiles.h"

#include "SafeFileWrite.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace tanvo
{
namespace
{
juce::String readEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::File getHomeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File findUserDirectory (const char* key, const char* fallbackName)
{
    const auto home = getHomeFolder();

    if (home == juce::File())
        return {};

    const auto config = getUserApplicationDataFolder();

    if (config != juce::File())
    {
        const auto named = parseXdgUserDirectory (config.getChildFile ("user-dirs.dirs").loadFileAsString(), key, home);

        if (named.isDirectory())
            return named;
    }

    return home.getChildFile (fallbackName);
}

/** The value of a user-dirs.dirs entry: quoted, up to the closing quote, a backslash taking the
    next character as it is; unquoted, the trimmed text. Whether it starts with $HOME is told
    from the text as written, so an escaped dollar sign is just a character. */
struct UserDirsValue
{
    bool valid = false;
    bool homeRelative = false;
    juce::String path; // after "$HOME" when home relative
};

UserDirsValue readUserDirsValue (const juce::String& text)
{
    UserDirsValue value;

    if (! text.startsWithChar ('"'))
    {
        value.valid = true;
        value.homeRelative = text == "$HOME" || text.startsWith ("$HOME/");
        value.path = value.homeRelative ? text.substring (5) : text;
        return value;
    }

    auto rest = text.substring (1);
    value.homeRelative = rest.startsWith ("$HOME/") || rest.startsWith ("$HOME\"");

    if (value.homeRelative)
        rest = rest.substring (5);

    for (auto p = rest.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c == '"')
        {
            value.valid = true;
            return value;
        }

        if (c == '\\' && ! p.isEmpty())
            c = p.getAndAdvance();

        value.path << juce::String::charToString (c);
    }

    return {}; // no closing quote
}

/** One inter-process lock per settings file, kept for the life of the process: JUCE's lock
    counts nested entries per object, and a second object for the same file would close the
    descriptor that holds the first one's lock. The lock file sits beside the settings file,
    so it belongs to the user (an absolute name keeps JUCE from putting it in /var/tmp). */
juce::InterProcessLock* getProcessLockFor (const juce::File& settingsFile)
{
    if (settingsFile == juce::File())
        return nullptr;

    static std::mutex registryLock;
    static std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;

    const auto lockPath = settingsFile.getSiblingFile ("." + settingsFile.getFileName() + ".lock").getFullPathName();
    const std::lock_guard<std::mutex> guard (registryLock);
    auto& lock = locks[lockPath];

    if (lock == nullptr)
        lock = std::make_unique<juce::InterProcessLock> (lockPath);

    return lock.get();
}

/** Threads of one process share the inter-process lock (it counts entries, it does not
    exclude), so saves inside the process take this as well. */
std::recursive_mutex& getSaveLock()
{
    static std::recursive_mutex lock;
    return lock;
}

/** Both locks around a settings file's read and the write that follows: the one shared by the
    threads of this process, then the one between processes. */
class SettingsFileLock
{
public:
    explicit SettingsFileLock (const juce::PropertiesFile::Options& options)
        : inProcess (getSaveLock())
    {
        if (options.processLock != nullptr)
            betweenProcesses = std::make_unique<juce::InterProcessLock::ScopedLockType> (*options.processLock);
    }

    bool isLocked() const { return betweenProcesses == nullptr || betweenProcesses->isLocked(); }

private:
    std::lock_guard<std::recursive_mutex> inProcess;
    std::unique_ptr<juce::InterProcessLock::ScopedLockType> betweenProcesses;
};

constexpr const char* propertiesTag = "PROPERTIES";

/** The keys of a properties document, read as JUCE's properties file reads its XML form. */
juce::StringPairArray readPropertiesDocument (const juce::XmlElement* document, bool ignoreCaseOfKeyNames)
{
    juce::StringPairArray properties (ignoreCaseOfKeyNames);

    if (document == nullptr)
        return properties;

    for (const auto* entry : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = entry->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        if (const auto* child = entry->getFirstChildElement())
            properties.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            properties.set (name, entry->getStringAttribute ("val"));
    }

    return properties;
}

/** The file as JUCE's properties file writes it in XML (a value that is itself XML becomes a
    child element), written readable by the user alone: the UI settings file holds the player
    instrument's wrapping key. */
bool writePropertiesPrivately (const juce::File& file, const juce::StringPairArray& properties)
{
    juce::XmlElement document ("PROPERTIES");

    for (int i = 0; i < properties.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", properties.getAllKeys()[i]);

        if (auto child = juce::parseXML (properties.getAllValues()[i]))
            entry->addChildElement (child.release());
        else
            entry->setAttribute ("val", properties.getAllValues()[i]);
    }

    return replacePrivateFileSafely (file, document.toString());
}

/** 0: no unreadable file found; 1: found and not yet told; 2: told. */
std::atomic<int>& unreadableNoticeState()
{
    static std::atomic<int> state { 0 };
    return state;
}

void noteUnreadableUserFile()
{
    auto expected = 0;
    unreadableNoticeState().compare_exchange_strong (expected, 1);
}

/** The damaged files set aside and not yet told, oldest first. */
struct DamagedFileNotices
{
    std::mutex lock;
    std::vector<juce::File> kept;
};

DamagedFileNotices& damagedFileNotices()
{
    static DamagedFileNotices notices;
    return notices;
}

/** How moving a damaged file aside ended. */
struct SetAside
{
    juce::File kept;       // the name it is kept under; invalid when it was not moved
    bool vanished = false; // it was gone before it could be moved
};

/** Renames without ever replacing the target; errno tells why not. A file system that cannot
    refuse to replace in a rename gets a hard link and an unlink instead. */
bool renameWithoutReplacing (const char* from, const char* to)
{
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    if (::link (from, to) != 0)
        return false;

    if (::unlink (from) == 0)
        return true;

    // Still under its own name as well, it would be found damaged again: undo, report unmoved.
    const auto error = errno;
    ::unlink (to);
    errno = error;
    return false;
}

SetAside setDamagedFileAside (const juce::File& file)
{
    const auto from = file.getFullPathName();

    // Bounded, so that a folder full of earlier copies ends in "cannot be moved", never in a loop.
    for (int n = 1; n <= 1000; ++n)
    {
        const auto target = file.getSiblingFile (file.getFileName() + ".damaged" + (n > 1 ? "-" + juce::String (n) : juce::String()));

        if (renameWithoutReplacing (from.toRawUTF8(), target.getFullPathName().toRawUTF8()))
            return { target, false };

        if (errno != EEXIST)
            return { {}, errno == ENOENT && ! file.exists() };
    }

    return {};
}

juce::File getMorvelSoundTanvoFolder()
{
    const auto appData = getUserApplicationDataFolder();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("Morvel Sound").getChildFile ("Tanvo");
}

juce::File getMorvelTanvoFolder()
{
    const auto appData = getUserApplicationDataFolder();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("Morvel").getChildFile ("Tanvo");
}

juce::File childOrNothing (const juce::File& folder, const char* name)
{
    return folder == juce::File() ? juce::File() : folder.getChildFile (name);
}

/** Both files: XML, per user, case-sensitive keys, locked between processes. */
juce::PropertiesFile::Options makeSettingsOptions (const juce::String& applicationName, const juce::String& folderName,
                                                   int millisecondsBeforeSaving, const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = folderName;
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = millisecondsBeforeSaving;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.processLock = getProcessLockFor (file);
    return options;
}
} // namespace

//============================================================================== per-user folders
juce::File getUserApplicationDataFolder()
{
    const auto configHome = readEnvironment ("XDG_CONFIG_HOME");

    if (juce::File::isAbsolutePath (configHome))
        return juce::File (configHome);

    const auto home = getHomeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".config");
}

juce::File getUserMusicFolder()
{
    return findUserDirectory ("XDG_MUSIC_DIR", "Music");
}

juce::File getUserDocumentsFolder()
{
    return findUserDirectory ("XDG_DOCUMENTS_DIR", "Documents");
}

juce::File parseXdgUserDirectory (const juce::String& userDirsText, const juce::String& key, const juce::File& home)
{
    juce::File found;

    for (const auto& rawLine : juce::StringArray::fromLines (userDirsText))
    {
        const auto line = rawLine.trim();

        if (line.startsWithChar ('#') || line.upToFirstOccurrenceOf ("=", false, false).trim() != key)
            continue;

        const auto value = readUserDirsValue (line.fromFirstOccurrenceOf ("=", false, false).trim());

        // The file allows only "$HOME/..." and absolute paths; the last entry counts.
        if (value.valid && value.homeRelative)
            found = home.getChildFile (value.path.trimCharactersAtStart ("/"));
        else if (value.valid && juce::File::isAbsolutePath (value.path))
            found = juce::File (value.path);
        else
            found = juce::File();
    }

    return found;
}

juce::File chooseFileChooserFolder (const juce::File& lastUsed, bool musicFirst)
{
    if (lastUsed != juce::File() && lastUsed.isDirectory())
        return lastUsed;

    const auto documents = getUserDocumentsFolder(), music = getUserMusicFolder();

    for (const auto& folder : musicFirst ? juce::Array<juce::File> { music, documents } : juce::Array<juce::File> { documents, music })
        if (folder != juce::File() && folder.isDirectory())
            return folder;

    return getHomeFolder();
}

//============================================================================== unreadable per-user files
std::optional<juce::String> readUserFileText (const juce::File& file)
{
    if (file == juce::File() || ! file.exists())
        return juce::String();

    if (! file.isDirectory())
    {
        juce::FileInputStream in (file);
        juce::MemoryBlock content;

        if (in.openedOk())
        {
            in.readIntoMemoryBlock (content);

            // Decoded as juce::File::loadFileAsString decodes it.
            if (in.getStatus().wasOk())
                return juce::String::createStringFromData (content.getData(), (int) content.getSize());
        }
    }

    noteUnreadableUserFile();
    return std::nullopt;
}

std::optional<std::unique_ptr<juce::XmlElement>> readUserXmlFile (const juce::File& file, const juce::String& rootTag)
{
    // Two threads that both found the file damaged would otherwise both try to move it.
    const std::lock_guard<std::recursive_mutex> inProcess (getSaveLock());

    if (file == juce::File() || ! file.exists())
        return std::unique_ptr<juce::XmlElement>();

    const auto text = readUserFileText (file);

    if (! text.has_value())
        return std::nullopt;

    // The text overload reads no external entities.
    auto document = juce::parseXML (*text);

    if (document != nullptr && (rootTag.isEmpty() || document->getTagName().equalsIgnoreCase (rootTag)))
        return std::optional<std::unique_ptr<juce::XmlElement>> (std::move (document));

    const auto setAside = setDamagedFileAside (file);

    if (setAside.kept != juce::File())
    {
        auto& notices = damagedFileNotices();
        const std::lock_guard<std::mutex> guard (notices.lock);
        notices.kept.push_back (setAside.kept);
    }
    else if (! setAside.vanished)
    {
        noteUnreadableUserFile();
        return std::nullopt;
    }

    return std::unique_ptr<juce::XmlElement>();
}

bool takeUnreadableUserFileNotice()
{
    auto expected = 1;
    return unreadableNoticeState().compare_exchange_strong (expected, 2);
}

juce::File takeDamagedUserFileNotice()
{
    auto& notices = damagedFileNotices();
    const std::lock_guard<std::mutex> guard (notices.lock);

    if (notices.kept.empty())
        return {};

    const auto oldest = notices.kept.front();
    notices.kept.erase (notices.kept.begin());
    return oldest;
}

void resetUnreadableUserFileNotice()
{
    unreadableNoticeState() = 0;

    auto& notices = damagedFileNotices();
    const std::lock_guard<std::mutex> guard (notices.lock);
    notices.kept.clear();
}

//============================================================================== shared settings files
SharedPropertiesFile::SharedPropertiesFile (const juce::File& f, const juce::PropertiesFile::Options& o)
    : juce::PropertiesFile (f, o), sharedOptions (o)
{
    // JUCE reads a file it cannot load as empty, and a save would then replace it. Such a file is
    // read again here, once: what that read finds decides. Unreadable, it is told at once; damaged,
    // it is set aside before anything is written.
    if (! isValidFile())
    {
        const SettingsFileLock fileLock (sharedOptions);

        if (fileLock.isLocked())
            if (const auto onDisk = readUserXmlFile (f, propertiesTag); onDisk.has_value())
                getAllProperties() = readPropertiesDocument (onDisk->get(), sharedOptions.ignoreCaseOfKeyNames);
    }

    baseline = getAllProperties();
}

SharedPropertiesFile::~SharedPropertiesFile()
{
    delayedSave.stopTimer();
    saveChanges();
}

bool SharedPropertiesFile::hasPendingChanges() const
{
    const juce::ScopedLock sl (getLock());
    return pending;
}

void SharedPropertiesFile::propertyChanged()
{
    sendChangeMessage();

    {
        const juce::ScopedLock sl (getLock());
        pending = true;
    }

    if (sharedOptions.millisecondsBeforeSaving > 0)
        delayedSave.startTimer (sharedOptions.millisecondsBeforeSaving);
    else if (sharedOptions.millisecondsBeforeSaving == 0)
        saveChanges();
}

void SharedPropertiesFile::DelayedSave::timerCallback()
{
    stopTimer();
    owner.saveChanges();
}

bool SharedPropertiesFile::saveChanges()
{
    const juce::ScopedLock sl (getLock());

    if (! pending)
        return true;

    const SettingsFileLock fileLock (sharedOptions);

    if (! fileLock.isLocked())
        return false;

    // What the other processes have stored by now, read once, with this object's own edits on
    // top. A file this process cannot read would be replaced by this object's keys alone.
    const auto onDisk = readUserXmlFile (getFile(), propertiesTag);

    if (! onDisk.has_value())
        return false;

    auto merged = readPropertiesDocument (onDisk->get(), sharedOptions.ignoreCaseOfKeyNames);
    const auto& mine = getAllProperties();

    for (int i = 0; i < mine.size(); ++i)
    {
        const auto& key = mine.getAllKeys()[i];
        const auto& value = mine.getAllValues()[i];

        if (! baseline.containsKey (key) || baseline[key] != value)
            merged.set (key, value);
    }

    for (const auto& key : baseline.getAllKeys())
        if (! mine.containsKey (key))
            merged.remove (juce::StringRef (key));

    if (! writePropertiesPrivately (getFile(), merged))
        return false;

    getAllProperties() = merged;
    baseline = merged;
    pending = false;
    return true;
}

//============================================================================== application settings file
juce::PropertiesFile::Options makeApplicationSettingsOptions()
{
    return makeSettingsOptions ("Tanvo", {}, 3000, getApplicationSettingsFile());
}

juce::File getApplicationSettingsFile()
{
    const auto appData = getUserApplicationDataFolder();
    return appData == juce::File() ? juce::File() : appData.getChildFile ("Tanvo").getChildFile ("Tanvo.settings");
}

juce::File getMachineApplicationSettingsFile()
{
    auto folders = juce::StringArray::fromTokens (readEnvironment ("XDG_CONFIG_DIRS"), ":", {});
    folders.removeEmptyStrings();

    const auto first = folders.isEmpty() || ! juce::File::isAbsolutePath (folders[0]) ? juce::String ("/etc/xdg") : folders[0];
    return juce::File (first).getChildFile ("Tanvo").getChildFile ("Tanvo.settings");
}

ApplicationSettings::~ApplicationSettings()
{
    closeFiles();
}

SharedPropertiesFile* ApplicationSettings::getUserSettings()
{
    if (userSettings == nullptr)
    {
        auto machineOptions = makeApplicationSettingsOptions();
        machineOptions.doNotSave = true;
        machineOptions.millisecondsBeforeSaving = -1;
        machineOptions.processLock = nullptr;
        machineSettings = std::make_unique<juce::PropertiesFile> (getMachineApplicationSettingsFile(), machineOptions);

        userSettings = std::make_unique<SharedPropertiesFile> (getApplicationSettingsFile(), makeApplicationSettingsOptions());
        userSettings->setFallbackPropertySet (machineSettings.get());
    }

    return userSettings.get();
}

bool ApplicationSettings::saveIfNeeded()
{
    return userSettings == nullptr || userSettings->saveChanges();
}

void ApplicationSettings::closeFiles()
{
    saveIfNeeded();
    userSettings.reset();
    machineSettings.reset();
}

//============================================================================== UI settings file
juce::PropertiesFile::Options makeUiSettingsOptions()
{
    return makeSettingsOptions ("Tanvo UI", "Morvel Sound/Tanvo", 0, getUiSettingsFile());
}

juce::File getUiSettingsFile()
{
    return childOrNothing (getMorvelSoundTanvoFolder(), "Tanvo UI.settings");
}

std::unique_ptr<juce::PropertiesFile> openUiSettingsFile()
{
    return std::make_unique<SharedPropertiesFile> (getUiSettingsFile(), makeUiSettingsOptions());
}

//============================================================================== other per-user files
juce::File getScanDeadMansPedalFile()
{
    return childOrNothing (getMorvelSoundTanvoFolder(), "VST3ScanDeadMansPedal.txt");
}

juce::File getScanRequestFile()
{
    return childOrNothing (getMorvelSoundTanvoFolder(), "VST3ScanRequest.txt");
}

juce::File getScanLockFile()
{
    return childOrNothing (getMorvelSoundTanvoFolder(), ".VST3Scan.lock");
}

juce::File getUserPresetsFile()
{
    return childOrNothing (getMorvelTanvoFolder(), "UserPresets.xml");
}

juce::File getRecentProjectsFile()
{
    return childOrNothing (getMorvelTanvoFolder(), "RecentProjects.xml");
}

bool readFollowInterfaceSampleRate (const juce::PropertySet* settings)
{
    return settings == nullptr || settings->getBoolValue (appSettingsKeys::followInterfaceSampleRate, true);
}
} // namespace tanvo
