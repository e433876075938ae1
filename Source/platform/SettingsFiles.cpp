#include "SettingsFiles.h"

#include "FileOperations.h"
#include "SafeFileWrite.h"
#include "XmlTextCursor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

/** A per-user text file's content; empty when it is missing or cannot be read, a named pipe
    included (never waited on). */
juce::String readUserTextFile (const juce::File& file);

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
        const auto named = parseXdgUserDirectory (readUserTextFile (config.getChildFile ("user-dirs.dirs")), key, home);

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

/** Threads of one process share the inter-process lock (it counts entries, it does not
    exclude), so saves inside the process take this as well. */
std::recursive_mutex& getSaveLock()
{
    static std::recursive_mutex lock;
    return lock;
}

constexpr const char* propertiesTag = "PROPERTIES";

/** Whether an element of a properties document is one of its keys: a VALUE with a name. */
bool isPropertyEntry (const juce::XmlElement& entry)
{
    return entry.getTagName().equalsIgnoreCase ("VALUE") && entry.getStringAttribute ("name").isNotEmpty();
}

/** A key's value as JUCE's properties file reads it: its first child element as text, else "val". */
juce::String readPropertyValue (const juce::XmlElement& entry)
{
    if (const auto* child = entry.getFirstChildElement())
        return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    return entry.getStringAttribute ("val");
}

/** The keys of a properties document, read as JUCE's properties file reads its XML form. */
juce::StringPairArray readPropertiesDocument (const juce::XmlElement* document, bool ignoreCaseOfKeyNames)
{
    juce::StringPairArray properties (ignoreCaseOfKeyNames);

    if (document == nullptr)
        return properties;

    for (const auto* entry : document->getChildIterator())
        if (isPropertyEntry (*entry))
            properties.set (entry->getStringAttribute ("name"), readPropertyValue (*entry));

    return properties;
}

/** A key's VALUE as JUCE's properties file writes it (a value that is itself XML becomes its
    child element, else its "val"), built on the VALUE the file held for it, if any: whatever else
    that one carries (a later version's attributes and elements) stays, and an unchanged one is
    written as it was. */
juce::XmlElement* makePropertyEntry (const juce::XmlElement* asRead, const juce::String& name, const juce::String& value)
{
    if (asRead != nullptr && readPropertyValue (*asRead) == value)
        return new juce::XmlElement (*asRead);

    auto* entry = asRead != nullptr ? new juce::XmlElement (*asRead) : new juce::XmlElement ("VALUE");

    if (asRead == nullptr)
        entry->setAttribute ("name", name);
    else if (auto* old = entry->getFirstChildElement())
        entry->removeChildElement (old, true);

    if (auto child = juce::parseXML (value))
    {
        entry->removeAttribute ("val");
        entry->prependChildElement (child.release());
    }
    else
    {
        entry->setAttribute ("val", value);
    }

    return entry;
}

/** The file as JUCE's properties file writes it in XML, written readable by the user alone: the UI
    settings file holds the player instrument's wrapping key. The document on disk gives the order:
    its keys stay where they were (a key it holds twice, as JUCE reads it, once), what it holds
    beside them (the root's attributes, other elements, a VALUE without a name: a later version's)
    is written again where it was, and new keys follow. */
bool writePropertiesPrivately (const juce::File& file, const juce::StringPairArray& properties, bool ignoreCaseOfKeyNames,
                               const juce::XmlElement* onDisk)
{
    juce::XmlElement document (propertiesTag);
    juce::StringArray placed;

    if (onDisk != nullptr)
    {
        for (int i = 0; i < onDisk->getNumAttributes(); ++i)
            document.setAttribute (onDisk->getAttributeName (i), onDisk->getAttributeValue (i));

        for (const auto* entry : onDisk->getChildIterator())
        {
            if (! isPropertyEntry (*entry))
            {
                document.addChildElement (new juce::XmlElement (*entry));
                continue;
            }

            const auto name = entry->getStringAttribute ("name");

            // A key removed here, or one written already.
            if (! properties.containsKey (name) || placed.contains (name, ignoreCaseOfKeyNames))
                continue;

            placed.add (name);
            document.addChildElement (makePropertyEntry (entry, name, properties[name]));
        }
    }

    for (int i = 0; i < properties.size(); ++i)
        if (const auto& name = properties.getAllKeys()[i]; ! placed.contains (name, ignoreCaseOfKeyNames))
            document.addChildElement (makePropertyEntry (nullptr, name, properties.getAllValues()[i]));

    return replacePrivateFileSafely (file, document.toString());
}

/** Something the user is told once a run. Any thread. */
class OnceNotice
{
public:
    /** Found: to be told, unless it was told already. */
    void note()
    {
        auto expected = 0;
        state.compare_exchange_strong (expected, found);
    }

    /** True the first time it is asked after note. */
    bool take()
    {
        auto expected = found;
        return state.compare_exchange_strong (expected, told);
    }

    bool isNoted() const { return state.load() != 0; }
    void reset() { state = 0; }

private:
    static constexpr int found = 1, told = 2;
    std::atomic<int> state { 0 };
};

/** An unreadable per-user file: its changes are not kept. */
OnceNotice& unreadableNotice()
{
    static OnceNotice notice;
    return notice;
}

/** Per-user files to be told, oldest first, each named. Any thread. */
class FileNotices
{
public:
    enum class Repeat
    {
        onceARun,   // a file is told once for the whole run
        onceWaiting // a file waits once to be told, and is told again after that
    };

    explicit FileNotices (Repeat r) : repeat (r) {}

    void note (const juce::File& file)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! isNoted (file))
            waiting.push_back (file);
    }

    /** Whether the file is waiting to be told, or was told once a run. */
    bool isNotedAlready (const juce::File& file)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return isNoted (file);
    }

    juce::File take()
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (waiting.empty())
            return {};

        const auto oldest = waiting.front();
        waiting.erase (waiting.begin());

        if (repeat == Repeat::onceARun)
            told.push_back (oldest);

        return oldest;
    }

    void reset()
    {
        const std::lock_guard<std::mutex> guard (lock);
        waiting.clear();
        told.clear();
    }

private:
    bool isNoted (const juce::File& file) const
    {
        return std::find (waiting.begin(), waiting.end(), file) != waiting.end() || std::find (told.begin(), told.end(), file) != told.end();
    }

    const Repeat repeat;
    std::mutex lock;
    std::vector<juce::File> waiting, told;
};

/** Per-user files that cannot be written: what is changed in them is lost at the end. */
FileNotices& unwritableNotices()
{
    static FileNotices notices (FileNotices::Repeat::onceARun);
    return notices;
}

/** Per-user files whose write missed their lock: the changes are not kept. */
FileNotices& inUseNotices()
{
    static FileNotices notices (FileNotices::Repeat::onceWaiting);
    return notices;
}

/** Whether this process may not make files in the file's folder, or in the nearest folder above
    it that exists (the save makes the missing ones): the staging file and the rename need that.
    Only a refusal counts (permissions, a file system mounted read-only); the effective IDs
    decide. */
bool folderRefusesWrites (const juce::File& file)
{
    for (auto folder = file.getParentDirectory(); folder != juce::File();)
    {
        if (::faccessat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), W_OK | X_OK, AT_EACCESS) == 0)
            return false;

        if (const auto error = errno; error != ENOENT || folder.isRoot())
            return error == EACCES || error == EROFS || error == EPERM;

        folder = folder.getParentDirectory();
    }

    return false;
}

/** The damaged files set aside and not yet told, under the names they were kept as. */
FileNotices& damagedFileNotices()
{
    static FileNotices notices (FileNotices::Repeat::onceWaiting);
    return notices;
}

/** Set in a process that cannot tell the user (a scan worker). */
std::atomic<bool>& damagedFilesLeftInPlace()
{
    static std::atomic<bool> leftInPlace { false };
    return leftInPlace;
}

/** Which file a descriptor or a name stands for. */
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    bool operator== (const FileIdentity& other) const noexcept { return device == other.device && inode == other.inode; }
};

/** One read of a per-user file. */
struct UserFileRead
{
    std::optional<juce::String> text;     // nothing: the file exists but cannot be read
    std::optional<FileIdentity> identity; // of the file read; nothing when there was none
};

/** Reads the whole file through one descriptor, so that what was read can be told apart from
    whatever the name names later. Anything but a regular file cannot be read: a named pipe would
    make the read wait for a writer, maybe forever, and a folder or a device holds no settings.
    The open itself never waits either, and what it opened is checked again, in case the name
    changed after it was looked at. */
UserFileRead readUserFileOnce (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto notOpened = [] { return UserFileRead { errno == ENOENT ? std::optional<juce::String> (juce::String()) : std::nullopt, std::nullopt }; };
    struct stat info = {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return notOpened();

    if (! S_ISREG (info.st_mode))
        return {};

    const auto handle = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (handle < 0)
        return notOpened();

    UserFileRead result;
    juce::MemoryOutputStream content;
    bool ok = ::fstat (handle, &info) == 0 && S_ISREG (info.st_mode);
    char buffer[16384];

    while (ok)
    {
        const auto count = ::read (handle, buffer, sizeof (buffer));

        if (count == 0)
            break;

        if (count > 0)
            ok = content.write (buffer, (size_t) count);
        else
            ok = errno == EINTR;
    }

    ::close (handle);

    if (ok)
    {
        // Decoded as juce::File::loadFileAsString decodes it.
        result.text = juce::String::createStringFromData (content.getData(), (int) content.getDataSize());
        result.identity = FileIdentity { info.st_dev, info.st_ino };
    }

    return result;
}

juce::String readUserTextFile (const juce::File& file)
{
    return readUserFileOnce (file).text.value_or (juce::String());
}

/** Follows a text as JUCE's parser reads it, where the text has the plain form of an XML document,
    and tells whether its first element ends the text but for blanks, comments and processing
    instructions. JUCE's parser stops at the end of that element and ignores the rest, and some
    forms make it skip what follows them without failing (an attribute value without quotes ends
    the element there; an unknown entity takes in the text up to the next semicolon): a file read
    that way would lose that part when it is written afresh. DOCTYPEs, which no file of the program
    holds, are refused too. */
class WholeDocumentScan : private platform::XmlTextCursor
{
public:
    explicit WholeDocumentScan (const juce::String& text) : XmlTextCursor (text.getCharPointer()) {}

    bool run()
    {
        if (! skipBlanksCommentsAndInstructions())
            return false;

        for (int depth = 0;;)
        {
            bool empty = false;

            if (! startTag (empty))
                return false;

            if (! empty)
                ++depth;

            // Text up to the next start tag, closing elements on the way.
            for (bool closing = true; depth > 0 && closing;)
            {
                if (! contentUpToTag (closing))
                    return false;

                if (closing)
                    --depth;
            }

            if (depth == 0)
                return skipBlanksCommentsAndInstructions() && *p == 0;
        }
    }

private:
    /** At a '<': the tag name and its attributes, up to and including "/>" or ">". */
    bool startTag (bool& empty)
    {
        if (*p != '<')
            return false;

        advance();

        if (! name())
            return false;

        for (std::string_view attributeName, value;;)
        {
            skipBlanks();
            empty = *p == '/' && p[1] == '>';

            if (empty || *p == '>')
            {
                p += empty ? 2 : 1;
                return true;
            }

            if (! attribute (attributeName, value))
                return false;
        }
    }

    /** Text, comments and CDATA up to the next tag. An end tag is taken in (closing set); at a
        start tag the scan stops on its '<'. */
    bool contentUpToTag (bool& closing)
    {
        for (;;)
        {
            if (*p == '&')
            {
                if (! reference())
                    return false;
            }
            else if (*p != '<')
            {
                if (*p == 0)
                    return false;

                advance();
            }
            else if (startsWith ("<!--") || startsWith ("<![CDATA["))
            {
                const auto comment = p[2] == '-';
                p += comment ? 4 : 9;

                if (! skipPast (comment ? "-->" : "]]>"))
                    return false;
            }
            else if (p[1] != '/')
            {
                closing = false;
                return isNameCharacter (p[1]);
            }
            else
            {
                p += 2;
                closing = true;

                if (! name())
                    return false;

                skipBlanks();

                if (*p != '>')
                    return false;

                advance();
                return true;
            }
        }
    }
};

/** The document a per-user file's text holds, when it holds one whole document of its kind (see
    readUserXmlFile); else null. */
std::unique_ptr<juce::XmlElement> parseWholeDocument (const juce::String& text, const juce::String& rootTag)
{
    if (! WholeDocumentScan (text).run())
        return nullptr;

    // The text overload reads no external entities.
    auto document = juce::parseXML (text);

    if (document == nullptr || (rootTag.isNotEmpty() && ! document->getTagName().equalsIgnoreCase (rootTag)))
        return nullptr;

    return document;
}

/** How moving a damaged file aside ended. */
enum class SetAside
{
    kept,        // moved to the name given back
    gone,        // no longer there to be moved
    replaced,    // its name names another file by now
    keptAnother, // another file, put in its place as it was moved, was moved instead and could not
                 // be put back: it is at the name given back
    failed
};

std::function<void (const juce::File&, DamagedFileMoveStep)>& damagedFileMoveHook()
{
    static std::function<void (const juce::File&, DamagedFileMoveStep)> hook;
    return hook;
}

void runDamagedFileMoveHook (const juce::File& file, DamagedFileMoveStep step)
{
    if (const auto& hook = damagedFileMoveHook())
        hook (file, step);
}

std::optional<FileIdentity> identityOf (const juce::String& path)
{
    struct stat info = {};
    return ::stat (path.toRawUTF8(), &info) == 0 ? std::optional<FileIdentity> (FileIdentity { info.st_dev, info.st_ino }) : std::nullopt;
}

SetAside setDamagedFileAside (const juce::File& file, const FileIdentity& identity, juce::File& keptAs)
{
    const auto from = file.getFullPathName();
    runDamagedFileMoveHook (file, DamagedFileMoveStep::beforeCheck);

    // Bounded, so that a folder full of earlier copies ends in "cannot be moved", never in a loop.
    for (int n = 1; n <= 1000; ++n)
    {
        // Another process may have put a file of its own in its place since it was read: that one
        // is not the damaged file. The name is followed as the read followed it.
        struct stat now = {};

        if (::stat (from.toRawUTF8(), &now) != 0)
            return errno == ENOENT ? SetAside::gone : SetAside::failed;

        if (! (FileIdentity { now.st_dev, now.st_ino } == identity))
            return SetAside::replaced;

        const auto target = file.getSiblingFile (file.getFileName() + ".damaged" + (n > 1 ? "-" + juce::String (n) : juce::String()));
        runDamagedFileMoveHook (file, DamagedFileMoveStep::beforeMove);

        switch (platform::renameWithoutReplacing (from.toRawUTF8(), target.getFullPathName().toRawUTF8()))
        {
            case platform::RenameResult::renamed:
            {
                // The check and the move are two steps: a file put in place between them by
                // something that takes no lock (a restore, a sync tool) was moved instead. It goes
                // back, to be read in its turn; where its name is taken by then, it stays where it
                // was moved, and is told as kept there, so that it is not lost either.
                keptAs = target;
                const auto moved = identityOf (target.getFullPathName());

                if (! moved.has_value() || *moved == identity)
                    return SetAside::kept;

                return platform::renameWithoutReplacing (target.getFullPathName().toRawUTF8(), from.toRawUTF8()) == platform::RenameResult::renamed
                           ? SetAside::replaced
                           : SetAside::keptAnother;
            }

            case platform::RenameResult::targetExists:
                break;

            case platform::RenameResult::failed:
                return file.exists() ? SetAside::failed : SetAside::gone;
        }
    }

    return SetAside::failed;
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
    options.processLock = getUserFileProcessLock (file);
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
std::optional<std::unique_ptr<juce::XmlElement>> readUserXmlFile (const juce::File& file, const juce::String& rootTag,
                                                                  DamagedUserFile damaged)
{
    // Two threads that both found the file damaged would otherwise both try to move it.
    const std::lock_guard<std::recursive_mutex> inProcess (getSaveLock());

    // A file another process puts in place of a damaged one is read in its turn; one that keeps
    // changing under the reads is left alone, as a file that cannot be read.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (file == juce::File() || ! file.exists())
            return std::unique_ptr<juce::XmlElement>();

        const auto read = readUserFileOnce (file);

        if (! read.text.has_value())
            break;

        if (! read.identity.has_value())
            return std::unique_ptr<juce::XmlElement>(); // gone since exists() was asked

        if (auto document = parseWholeDocument (*read.text, rootTag))
            return std::optional<std::unique_ptr<juce::XmlElement>> (std::move (document));

        if (damagedFilesLeftInPlace() || damaged == DamagedUserFile::leaveInPlace)
            break;

        juce::File kept;
        const auto setAside = setDamagedFileAside (file, *read.identity, kept);

        if (setAside == SetAside::kept || setAside == SetAside::keptAnother)
            damagedFileNotices().note (kept);

        switch (setAside)
        {
            case SetAside::kept:
                return std::unique_ptr<juce::XmlElement>();

            case SetAside::gone:
                return std::unique_ptr<juce::XmlElement>();

            case SetAside::replaced:
            case SetAside::keptAnother:
                continue;

            case SetAside::failed:
                break;
        }

        break;
    }

    unreadableNotice().note();
    return std::nullopt;
}

void setDamagedFileMoveHook (std::function<void (const juce::File&, DamagedFileMoveStep)> hook)
{
    const std::lock_guard<std::recursive_mutex> inProcess (getSaveLock());
    damagedFileMoveHook() = std::move (hook);
}

void leaveDamagedUserFilesInPlace (bool leave)
{
    damagedFilesLeftInPlace() = leave;
}

bool takeUnreadableUserFileNotice()
{
    return unreadableNotice().take();
}

void noteUnwritableUserFile (const juce::File& file)
{
    unwritableNotices().note (file);
}

juce::File takeUnwritableUserFileNotice()
{
    return unwritableNotices().take();
}

juce::File takeInUseUserFileNotice()
{
    return inUseNotices().take();
}

juce::File takeDamagedUserFileNotice()
{
    return damagedFileNotices().take();
}

void resetUnreadableUserFileNotice()
{
    unreadableNotice().reset();
    unwritableNotices().reset();
    inUseNotices().reset();
    damagedFileNotices().reset();
}

//============================================================================== locks
namespace
{
using LockClock = std::chrono::steady_clock;

/** A per-user file's inter-process lock, and whether the last wait for it ended without it. */
struct RegisteredUserFileLock
{
    explicit RegisteredUserFileLock (const juce::String& path) : lockFile (path), lock (path) {}

    const juce::File lockFile;
    juce::InterProcessLock lock;
    bool lastWaitFailed = false; // under the save lock
};

struct UserFileLockRegistry
{
    std::mutex lock;
    std::map<juce::String, std::unique_ptr<RegisteredUserFileLock>> byPath;

    RegisteredUserFileLock* find (const juce::InterProcessLock* lockOfAFile)
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& [path, registered] : byPath)
            if (&registered->lock == lockOfAFile)
                return registered.get();

        return nullptr;
    }
};

UserFileLockRegistry& userFileLocks()
{
    static UserFileLockRegistry registry;
    return registry;
}

std::atomic<int>& userFileLockWait()
{
    static std::atomic<int> wait { userFileLockWaitMs };
    return wait;
}

struct UserFileLockWaitHook
{
    std::mutex lock;
    std::function<void (const juce::File&)> hook;

    void run (const juce::File& lockFile)
    {
        std::function<void (const juce::File&)> copy;

        {
            const std::lock_guard<std::mutex> guard (lock);
            copy = hook;
        }

        if (copy != nullptr)
            copy (lockFile);
    }
};

UserFileLockWaitHook& userFileLockWaitHook()
{
    static UserFileLockWaitHook hook;
    return hook;
}

/** The deadline a UserFileStart sets, while one lives. */
struct StartDeadline
{
    std::mutex lock;
    std::optional<LockClock::time_point> deadline;
};

StartDeadline& startDeadline()
{
    static StartDeadline start;
    return start;
}

/** When a wait for a lock ends, begun now. */
LockClock::time_point endOfWait (UserFileAccess access, bool lastWaitFailed)
{
    const auto now = LockClock::now();
    const auto bound = access == UserFileAccess::tryOnly || (access == UserFileAccess::read && lastWaitFailed) ? 0 : userFileLockWait().load();
    auto end = now + std::chrono::milliseconds (bound);

    auto& start = startDeadline();
    const std::lock_guard<std::mutex> guard (start.lock);

    if (start.deadline.has_value())
        end = std::max (now, std::min (end, *start.deadline));

    return end;
}
} // namespace

juce::InterProcessLock* getUserFileProcessLock (const juce::File& file)
{
    if (file == juce::File())
        return nullptr;

    // An absolute name keeps JUCE from putting the lock file in /var/tmp: beside the file, it
    // belongs to the user.
    const auto lockPath = file.getSiblingFile ("." + file.getFileName() + ".lock").getFullPathName();
    auto& registry = userFileLocks();
    const std::lock_guard<std::mutex> guard (registry.lock);
    auto& registered = registry.byPath[lockPath];

    if (registered == nullptr)
        registered = std::make_unique<RegisteredUserFileLock> (lockPath);

    return &registered->lock;
}

void setUserFileLockWaitForTests (int milliseconds)
{
    userFileLockWait() = milliseconds;
}

void setUserFileLockWaitHook (std::function<void (const juce::File&)> hook)
{
    auto& waitHook = userFileLockWaitHook();
    const std::lock_guard<std::mutex> guard (waitHook.lock);
    waitHook.hook = std::move (hook);
}

UserFileLock::UserFileLock (const juce::File& file, UserFileAccess access)
    : UserFileLock (getUserFileProcessLock (file), file, access)
{
}

UserFileLock::UserFileLock (juce::InterProcessLock* lock, const juce::File& file, UserFileAccess access)
{
    std::unique_lock<std::recursive_mutex> held (getSaveLock());

    if (lock != nullptr)
    {
        // The threads of this process come one at a time (the save lock): the flag needs no lock of
        // its own. JUCE's own wait for the lock would hold the save lock all along; this one lets
        // it go between its tries, as JUCE's tries are spaced.
        auto* registered = userFileLocks().find (lock);
        const auto end = endOfWait (access, registered != nullptr && registered->lastWaitFailed);

        for (bool waiting = false;;)
        {
            if (lock->enter (0))
            {
                betweenProcesses = lock;
                break;
            }

            if (LockClock::now() >= end)
            {
                waitFailed = true;
                break;
            }

            held.unlock();

            if (! std::exchange (waiting, true))
                userFileLockWaitHook().run (registered != nullptr ? registered->lockFile : juce::File());

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            held.lock();
        }

        // A try that found the lock held is no wait that ended without it.
        if (registered != nullptr && (access != UserFileAccess::tryOnly || ! waitFailed))
            registered->lastWaitFailed = waitFailed;

        if (waitFailed && access == UserFileAccess::write)
            inUseNotices().note (file);
    }

    inProcess = std::move (held);
}

UserFileLock::~UserFileLock()
{
    if (betweenProcesses != nullptr)
        betweenProcesses->exit();
}

bool UserFileLock::isLocked() const
{
    return ! waitFailed;
}

UserFileStart::UserFileStart (int budgetMilliseconds)
{
    auto& start = startDeadline();
    const std::lock_guard<std::mutex> guard (start.lock);
    jassert (! start.deadline.has_value());
    start.deadline = LockClock::now() + std::chrono::milliseconds (budgetMilliseconds);
}

UserFileStart::~UserFileStart()
{
    auto& start = startDeadline();
    const std::lock_guard<std::mutex> guard (start.lock);
    start.deadline.reset();
}

//============================================================================== shared settings files
namespace
{
/** JUCE's PropertiesFile takes its options' process lock as it is made, and would wait for it
    without end: this class takes the lock itself. */
juce::PropertiesFile::Options withoutProcessLock (juce::PropertiesFile::Options options)
{
    options.processLock = nullptr;
    return options;
}
} // namespace

SharedPropertiesFile::SharedPropertiesFile (const juce::File& f, const juce::PropertiesFile::Options& o)
    : juce::PropertiesFile (juce::File(), withoutProcessLock (o)), file (f), sharedOptions (o)
{
    // The file is read here, once, and what that read finds decides: JUCE would read a file it
    // cannot parse as empty, one with more after its document as that document alone, and wait on
    // a named pipe. Unreadable, it is told at once; damaged, it is set aside before anything is
    // written. Without its lock, it is read as it is (a write replaces it whole), and no save of
    // this object writes it until the lock is taken again.
    {
        const UserFileLock fileLock (sharedOptions.processLock, file, UserFileAccess::read);
        const auto damaged = fileLock.isLocked() ? DamagedUserFile::setAside : DamagedUserFile::leaveInPlace;

        if (const auto onDisk = readUserXmlFile (file, propertiesTag, damaged); onDisk.has_value())
        {
            getAllProperties() = readPropertiesDocument (onDisk->get(), sharedOptions.ignoreCaseOfKeyNames);

            // Told now, while the user can still act: the window's position, for one, is saved
            // only as the program quits.
            if (! unwritableNotices().isNotedAlready (file) && folderRefusesWrites (file))
                unwritableNotices().note (file);
        }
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
        lastSaveMissedLock = false;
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

    // Changes whose save has waited the whole bound in vain were told as not kept: saved again
    // (as the object goes, or the program ends), they are not waited for a second time.
    const UserFileLock fileLock (sharedOptions.processLock, file, lastSaveMissedLock ? UserFileAccess::tryOnly : UserFileAccess::write);
    lastSaveMissedLock = ! fileLock.isLocked();

    if (lastSaveMissedLock)
        return false;

    // What the other processes have stored by now, read once, with this object's own edits on
    // top. A file this process cannot read would be replaced by this object's keys alone.
    const auto onDisk = readUserXmlFile (getFile(), propertiesTag);

    if (! onDisk.has_value())
        return false;

    // Without a document on disk (none yet, or a damaged one just set aside) everything this object
    // holds is written: the keys it saved earlier would otherwise go with that file.
    const auto* document = onDisk->get();
    const auto& mine = getAllProperties();
    auto merged = document != nullptr ? readPropertiesDocument (document, sharedOptions.ignoreCaseOfKeyNames) : mine;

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

    if (! writePropertiesPrivately (getFile(), merged, sharedOptions.ignoreCaseOfKeyNames, document))
    {
        unwritableNotices().note (file);
        return false;
    }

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
