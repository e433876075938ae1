#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/** Where the program keeps its per-user files, and how its two settings files are opened.

    Both settings files can be written by several processes at once (two running instances,
    scan workers), so they are opened as SharedPropertiesFile objects: every save takes an
    inter-process lock, re-reads the file and writes only this object's own changes on top of
    what the other processes stored meanwhile.

    This module includes nothing of the application or of any component, so the engine can
    use it. */
namespace tanvo
{
//============================================================================== per-user folders
/** The user's application-data folder: $XDG_CONFIG_HOME when it holds an absolute path, else
    ~/.config; an invalid File when neither is known. */
juce::File getUserApplicationDataFolder();

/** The user's Music and Documents folders: the XDG user directory where user-dirs.dirs names
    an existing folder, else ~/Music and ~/Documents. */
juce::File getUserMusicFolder();
juce::File getUserDocumentsFolder();

/** The folder that one entry of a user-dirs.dirs text names ("$HOME/Music" or an absolute
    path, quoted or not); an invalid File when the entry is missing or names neither. The text is
    read as data: inside quotes a backslash takes the next character as it is, and nothing but a
    leading $HOME is expanded. */
juce::File parseXdgUserDirectory (const juce::String& userDirsText, const juce::String& key, const juce::File& home);

/** The folder a file chooser starts in: lastUsed (the last folder used for that kind of file)
    while it is an existing folder, else the user's Documents folder, else the Music folder
    (the other way round with musicFirst), each only when it exists, else the home folder. */
juce::File chooseFileChooserFolder (const juce::File& lastUsed, bool musicFirst = false);

//============================================================================== unreadable per-user files
/** The XML document of a per-user file, read once. Nothing for a file that exists but cannot be
    read (its permissions deny the user, anything but a regular file stands in its place: a folder,
    a named pipe, a device, a read error): the program then runs with the defaults and never writes
    over such a file, so that what it holds outlives the run; finding one raises the
    unreadable-file notice below. Only a regular file is ever opened, and never for a read that
    waits (a named pipe's would wait for a writer). A null document for a missing file, and for a
    damaged one: a file whose text is not one whole XML document (an empty file too, one cut short,
    one with more than blanks, comments and processing instructions after its root element, or a
    form JUCE's parser would read only in part) or whose root is not rootTag (in any letter case; an
    empty rootTag takes any root). A damaged file is first moved to a free name beside it,
    "<name>.damaged", else "<name>.damaged-2", "-3" and so on, never over an existing file, so that
    writing the file afresh loses nothing; that raises the damaged-file notice below. It is moved
    only while its name still names the file that was read, and a file put in its place meanwhile
    (by another process, a restore, a sync tool), even between that check and the move, is left
    there, or put back, and read in its turn. One that cannot be moved counts as unreadable. Any
    thread; a caller that shares the file with other processes holds a UserFileLock around this and
    the write that follows; one that could not take that lock asks for a damaged file to be left
    in place, which then counts as unreadable. */
enum class DamagedUserFile
{
    setAside,
    leaveInPlace
};

std::optional<std::unique_ptr<juce::XmlElement>> readUserXmlFile (const juce::File& file, const juce::String& rootTag,
                                                                  DamagedUserFile damaged = DamagedUserFile::setAside);

/** Where readUserXmlFile stands when it calls the hook below. */
enum class DamagedFileMoveStep
{
    beforeCheck, // the damaged file was read; its name is about to be checked
    beforeMove   // the name still named it; the move follows
};

/** For tests, which put another file in a damaged file's place at these steps: called with the file
    on the reading thread, under the locks the reader holds. None by default. Process-wide. */
void setDamagedFileMoveHook (std::function<void (const juce::File&, DamagedFileMoveStep)> hook);

/** For a process that cannot tell the user (a scan worker): a damaged per-user file is then left
    where it is and counts as unreadable, so that it is never written here; the program's own
    process sets it aside when it next reads it, and says so. Process-wide. */
void leaveDamagedUserFilesInPlace (bool leave);

/** True the first time it is asked after an unreadable per-user file was found, false
    after that for the rest of the run: the user is told once that changes will not be kept.
    Any thread. */
bool takeUnreadableUserFileNotice();

/** Notes a per-user file that cannot be written: its folder (or the nearest one that exists) does
    not let this process make files in it, or a write of it failed. Each file is told once a run.
    Any thread. */
void noteUnwritableUserFile (const juce::File& file);

/** A per-user file that could not be written and is not told yet, oldest first (noteUnwritableUserFile);
    an invalid File when none is waiting. Any thread. */
juce::File takeUnwritableUserFileNotice();

/** A per-user file whose write found its lock held by another process past the wait (UserFileLock),
    so that what was changed in it is not kept, oldest first; an invalid File when none is waiting.
    A file is told again at a later write that misses the lock, once the earlier notice was taken.
    Any thread. */
juce::File takeInUseUserFileNotice();

/** The file that a damaged per-user file was kept as, once for each file readUserXmlFile moved
    aside, oldest first; an invalid File when none is waiting to be told. Any thread. */
juce::File takeDamagedUserFileNotice();

/** Forgets what was found and told, every notice, as at the start of a run (tests that run
    several in one process). */
void resetUnreadableUserFileNotice();

//============================================================================== locks
/** The inter-process lock of a per-user file, for the life of the process: one object per file
    (JUCE's lock counts nested entries per object, and a second object for the same file would
    close the descriptor that holds the first one's lock), its lock file ".<name>.lock" beside it.
    Null for an invalid File. */
juce::InterProcessLock* getUserFileProcessLock (const juce::File& file);

/** How long a UserFileLock waits for another process's hold on a per-user file. Those holds last
    one read and write of a small file (milliseconds, a few hundred on a disk busy with other
    writes), so a longer one is a holder that is stopped. */
inline constexpr int userFileLockWaitMs = 1500;

/** For tests whose processes write one file in turns as fast as they can, which a busy machine
    could make wait past the bound: the wait for every UserFileLock of this process. */
void setUserFileLockWaitForTests (int milliseconds);

/** For tests: called on the waiting thread, with the lock's file, each time a UserFileLock begins
    to wait for another process's hold (its first try found the lock held and its bound leaves
    time), before it waits. The wait has not taken this process's own lock, so the hook may let the
    holder go. None by default. */
void setUserFileLockWaitHook (std::function<void (const juce::File& lockFile)> hook);

/** What a UserFileLock is taken for, which decides how long it waits for another process. */
enum class UserFileAccess
{
    /** A read, which can do without the lock: once a wait for the lock has ended without it, the
        next reads only try it, until it is taken again (a start reads some files many times). */
    read,
    /** A write, whose changes are lost without the lock: it waits the whole bound each time, and
        a file whose write misses it is told as in use (takeInUseUserFileNotice). */
    write,
    /** Takes the lock only if it is free now; the caller keeps what it could not do. */
    tryOnly
};

/** Held around a per-user file's read, whatever the read sets aside and the write that follows, so
    that another running instance's read, move or write of the file comes wholly before or after
    them: first the lock shared by this process's threads (the inter-process lock counts entries,
    it does not exclude threads), then the inter-process lock.

    Another process can hold that lock for as long as it is stopped (Ctrl+Z, a debugger, a frozen
    network home), so the wait for it is bounded (userFileLockWaitMs, see UserFileAccess; while a
    UserFileStart lives, its deadline too). While it waits, this process's own lock is free: a
    thread that waits holds back no other thread's access to another file, or to the same one
    once the holder lets go. Without the lock the file is read but not written, and nothing is set
    aside. */
class UserFileLock
{
public:
    /** With the file's own inter-process lock. */
    UserFileLock (const juce::File& file, UserFileAccess access);
    /** With the given inter-process lock (none: this process's lock alone), for the file named. */
    UserFileLock (juce::InterProcessLock* betweenProcesses, const juce::File& file, UserFileAccess access);
    ~UserFileLock();

    /** Whether the inter-process lock is held (or none was given). */
    bool isLocked() const;

private:
    std::unique_lock<std::recursive_mutex> inProcess;
    juce::InterProcessLock* betweenProcesses = nullptr; // while held
    bool waitFailed = false;

    JUCE_DECLARE_NON_COPYABLE (UserFileLock)
};

/** The program's start, from its first read of a per-user file until its window shows and its
    device is open: while one lives, the waits of every UserFileLock, in every thread, share one
    deadline, the budget after it was made, and past it they only try. Another instance that holds
    every per-user file's lock then holds the start back once, not once for each file, and the
    window comes before the user is told which changes were not kept. One at a time. */
class UserFileStart
{
public:
    explicit UserFileStart (int budgetMilliseconds = userFileLockWaitMs);
    ~UserFileStart();

    JUCE_DECLARE_NON_COPYABLE (UserFileStart)
};

//============================================================================== shared settings files
/** A properties file that other processes may write at the same time. A save takes the
    options' process lock, re-reads the file from disk and applies to it only the keys this
    object set or removed since it last loaded or saved; the merged content becomes this
    object's content. The file is written readable and writable by the user alone. With millisecondsBeforeSaving 0 every change is saved at once; above 0
    the save follows that long after the last change; pending changes are saved when the
    object is destroyed. A file that exists but cannot be read is never written: its keys read as
    their defaults and the changes stay in this object (readUserXmlFile). One that can be read
    but holds no properties document is set aside when it is opened or saved (readUserXmlFile),
    and this object starts from the defaults; a save that meets one writes every key this object
    holds. What the file holds beside its keys (the root's attributes, other elements, more on a
    key's VALUE than its name and value) is written again where it was; a key keeps its place, a
    new one follows the others. With the lock held by another process past the wait (UserFileLock)
    the file is read as it is, never set aside, and a save writes it only once the lock is taken
    again: a save of new changes waits for it (UserFileAccess::write), and one that misses it keeps
    the changes pending and raises the in-use notice; saved again with nothing changed since (as
    the object goes, or the program ends), they only try it. A folder that refuses the file's writes, found as it is opened, and a write
    that fails raise the unwritable-file notice. */
class SharedPropertiesFile : public juce::PropertiesFile
{
public:
    SharedPropertiesFile (const juce::File& file, const juce::PropertiesFile::Options& options);
    ~SharedPropertiesFile() override;

    /** The file. JUCE's PropertiesFile is given none: it would open the file itself, and wait
        forever on a named pipe there; this class alone reads and writes it. */
    const juce::File& getFile() const noexcept { return file; }

    /** Writes the pending changes merged into the file on disk; true when nothing was pending
        or the write succeeded. A failed write keeps the changes pending. */
    bool saveChanges();
    bool hasPendingChanges() const;

protected:
    void propertyChanged() override;

private:
    struct DelayedSave : juce::Timer
    {
        explicit DelayedSave (SharedPropertiesFile& f) : owner (f) {}
        void timerCallback() override;
        SharedPropertiesFile& owner;
    };

    const juce::File file;
    juce::PropertiesFile::Options sharedOptions;
    juce::StringPairArray baseline;
    bool pending = false;
    bool lastSaveMissedLock = false;
    DelayedSave delayedSave { *this };

    JUCE_DECLARE_NON_COPYABLE (SharedPropertiesFile)
};

//============================================================================== application settings file
/** The application settings file: "Tanvo.settings" in the folder "Tanvo" of the application
    data, saved 3000 ms after the last change. */
juce::PropertiesFile::Options makeApplicationSettingsOptions();
juce::File getApplicationSettingsFile();

/** A read-only, machine-wide file of the same name in the first folder of $XDG_CONFIG_DIRS
    (default /etc/xdg), consulted for keys the user's file lacks. Never written. */
juce::File getMachineApplicationSettingsFile();

/** The application settings as the application holds them for its whole run: the user's file,
    opened on first use, with the machine-wide file as its fallback. */
class ApplicationSettings
{
public:
    ApplicationSettings() = default;
    ~ApplicationSettings();

    /** Opens the files on first use; never null. */
    SharedPropertiesFile* getUserSettings();

    /** Saves what the user's file has pending; true when nothing failed. */
    bool saveIfNeeded();

    /** Saves what is pending and closes both files. */
    void closeFiles();

private:
    std::unique_ptr<juce::PropertiesFile> machineSettings;
    std::unique_ptr<SharedPropertiesFile> userSettings;

    JUCE_DECLARE_NON_COPYABLE (ApplicationSettings)
};

//============================================================================== UI settings file
/** The UI settings file's options: "Tanvo UI" with ".settings" in "Morvel Sound/Tanvo",
    saved at every change, guarded by an inter-process lock. */
juce::PropertiesFile::Options makeUiSettingsOptions();

/** <application data>/Morvel Sound/Tanvo/Tanvo UI.settings */
juce::File getUiSettingsFile();

/** Opens the UI settings file with those options (a SharedPropertiesFile). */
std::unique_ptr<juce::PropertiesFile> openUiSettingsFile();

//============================================================================== other per-user files
/** The scan files beside the UI settings file; invalid Files when no application-data folder
    is known. */
juce::File getScanDeadMansPedalFile();
juce::File getScanRequestFile();

/** The lock that lets one plug-in scan run per user at a time, beside the scan files. */
juce::File getScanLockFile();

/** "UserPresets.xml" and "RecentProjects.xml" in <application data>/Morvel/Tanvo. */
juce::File getUserPresetsFile();
juce::File getRecentProjectsFile();

//============================================================================== keys
/** Keys of the application settings file. */
namespace appSettingsKeys
{
inline constexpr const char* audioSetup = "audioSetup";
inline constexpr const char* shouldMuteInput = "shouldMuteInput";
inline constexpr const char* windowX = "windowX";
inline constexpr const char* windowY = "windowY";
inline constexpr const char* followInterfaceSampleRate = "followInterfaceSampleRate";
inline constexpr const char* filterState = "filterState";
inline constexpr const char* lastStateFile = "lastStateFile";

/** "windowX" and "windowY" hold this when no position is stored. */
inline constexpr int windowPositionNotStored = -100;
} // namespace appSettingsKeys

/** Whether the device setup follows the interface's own sample rate (default true). */
bool readFollowInterfaceSampleRate (const juce::PropertySet* settings);
} // namespace tanvo
