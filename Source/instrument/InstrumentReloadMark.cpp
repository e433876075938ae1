#include "InstrumentReloadMark.h"

#include "platform/ExclusiveFileLock.h"
#include "platform/FileOperations.h"
#include "platform/SettingsFiles.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace tanvo
{
namespace
{
using ClaimNumber = juce::uint64;

constexpr const char* markFolderName = "Instrument reloads";
constexpr const char* markExtension = ".mark";

/** More than any identifier string holds; what a file has beyond it is not read. */
constexpr size_t maxMarkBytes = 8192;

/** A claim of this run: its mark file, locked for as long as the claim is held. */
struct HeldMark
{
    juce::String identifier;
    juce::File file;
    std::unique_ptr<ExclusiveFileLock> lock;
    std::unique_ptr<platform::ScopedFileHandle> handle; // holds the lock with it
};

/** This run's claims still held, in the order they were written. */
std::map<ClaimNumber, HeldMark> heldClaims;
ClaimNumber lastClaim = 0;

bool isHeld (const juce::String& identifier)
{
    return std::any_of (heldClaims.begin(), heldClaims.end(), [&identifier] (const auto& held) { return held.second.identifier == identifier; });
}

/** Removes the mark file while this run still holds its lock, then lets the lock go: another
    instance that opened it meanwhile finds it held and leaves it be. */
void removeHeldMark (HeldMark& mark)
{
    platform::removeFile (mark.file.getFullPathName().toRawUTF8());
    mark.handle = nullptr;
    mark.lock = nullptr;
}

struct MarkFound
{
    juce::String identifier;
    bool held = false; // by a running instance (or its lock cannot be told)
};

/** Reads every mark file in the folder: the identifier it names, and whether a running instance
    holds its lock. A mark whose lock is free, where shouldRemove asks for it, is removed while
    this process holds that lock, and only while its name still names the file read. A mark being
    made by another instance, not yet locked, may be taken so: its maker then makes another. */
std::vector<MarkFound> visitMarks (const juce::File& folder, const std::function<bool (const juce::String&)>& shouldRemove)
{
    std::vector<MarkFound> found;

    if (! folder.isDirectory())
        return found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + markExtension, juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const platform::ScopedFileHandle opened (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat info {};

        if (! opened.isValid() || ::fstat (opened.get(), &info) != 0 || ! S_ISREG (info.st_mode))
            continue;

        std::vector<char> bytes (maxMarkBytes);
        const auto got = platform::readFileAt (opened.get(), bytes.data(), bytes.size(), 0);
        MarkFound mark;
        mark.identifier = got > 0 ? juce::String::fromUTF8 (bytes.data(), (int) got).trim() : juce::String();

        // Where files cannot be locked, no mark can be told a crash's.
        mark.held = tryLockOpenFile (opened.get()) != 0;

        if (! mark.held && shouldRemove != nullptr && shouldRemove (mark.identifier) && pathNamesOpenFile (file, opened.get()))
        {
            platform::removeFile (file.getFullPathName().toRawUTF8());
            continue;
        }

        found.push_back (mark);
    }

    return found;
}

/** The mark an earlier version left in the UI settings file; empty when there is none. Read as
    it is, without waiting for another instance's hold on the file, which only a removal needs. */
juce::String readEarlierVersionsMark()
{
    const auto document = readUserXmlFile (getUiSettingsFile(), "PROPERTIES", DamagedUserFile::leaveInPlace);

    if (! document.has_value() || *document == nullptr)
        return {};

    for (auto* value : (*document)->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == instrumentReloadMarkKey)
            return value->getStringAttribute ("val");

    return {};
}

/** Writes this run's mark file for the identifier and pushes it to the disk; false when it is not
    there. Made for its owner alone, under a fresh name, and locked through the handle that made
    it before anything is in it. */
bool storeMark (const juce::String& identifier, HeldMark& mark)
{
    const auto folder = getInstrumentReloadMarkFolder();

    if (folder == juce::File() || ! platform::createFolder (folder))
        return false;

    platform::FileHandle handle = platform::invalidFileHandle();
    mark.lock = ExclusiveFileLock::createLockedUnderNewName ([&folder] { return folder.getChildFile (juce::Uuid().toString() + markExtension); },
                                                             mark.file, handle, platform::NewFilePermissions::ownerOnly);
    mark.handle = std::make_unique<platform::ScopedFileHandle> (handle);
    mark.identifier = identifier;

    if (! mark.handle->isValid())
        return false;

    const auto text = identifier.toStdString();

    if (! platform::writeToFile (handle, text.data(), text.size()) || ! platform::flushFile (handle))
    {
        removeHeldMark (mark);
        return false;
    }

    platform::flushFolder (folder);
    return true;
}

void giveUp (ClaimNumber number)
{
    const auto found = heldClaims.find (number);

    if (found == heldClaims.end())
        return;

    removeHeldMark (found->second);
    heldClaims.erase (found);
}
} // namespace

struct InstrumentReloadHold::Claim
{
    explicit Claim (ClaimNumber n) noexcept
        : number (n)
    {
    }

    ~Claim()
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            giveUp (number);
    }

    const ClaimNumber number;

    JUCE_DECLARE_NON_COPYABLE (Claim)
};

bool InstrumentReloadHold::holdsMark() const noexcept
{
    return claim != nullptr && heldClaims.count (claim->number) > 0;
}

void InstrumentReloadHold::release() const
{
    if (claim != nullptr)
        giveUp (claim->number);
}

juce::File getInstrumentReloadMarkFolder()
{
    const auto settings = getUiSettingsFile();
    return settings == juce::File() ? juce::File() : settings.getSiblingFile (markFolderName);
}

juce::StringArray readInstrumentReloadMarks (const juce::File& folder)
{
    juce::StringArray identifiers;

    for (const auto& mark : visitMarks (folder, nullptr))
        if (mark.identifier.isNotEmpty())
            identifiers.addIfNotAlreadyThere (mark.identifier);

    return identifiers;
}

juce::StringArray readInstrumentReloadMarks()
{
    auto identifiers = readInstrumentReloadMarks (getInstrumentReloadMarkFolder());

    if (const auto earlier = readEarlierVersionsMark(); earlier.isNotEmpty())
        identifiers.addIfNotAlreadyThere (earlier);

    return identifiers;
}

bool instrumentReloadStoppedTheProgram (const juce::String& identifier)
{
    if (identifier.isEmpty() || isHeld (identifier))
        return false;

    const auto marks = visitMarks (getInstrumentReloadMarkFolder(), nullptr);
    const auto leftByACrash = std::any_of (marks.begin(), marks.end(), [&identifier] (const MarkFound& mark) {
        return ! mark.held && mark.identifier == identifier;
    });

    return leftByACrash || readEarlierVersionsMark() == identifier;
}

InstrumentReloadHold writeInstrumentReloadMark (const juce::String& identifier)
{
    InstrumentReloadHold hold;
    HeldMark mark;

    if (identifier.isEmpty() || ! storeMark (identifier, mark))
        return hold;

    heldClaims[++lastClaim] = std::move (mark);
    hold.claim = std::make_shared<InstrumentReloadHold::Claim> (lastClaim);
    return hold;
}

void releaseHeldInstrumentReloadMark()
{
    for (auto& held : heldClaims)
        removeHeldMark (held.second);

    heldClaims.clear();
}

void clearInstrumentReloadMark (const juce::String& identifier)
{
    if (identifier.isEmpty() || isHeld (identifier))
        return;

    // A file that names nothing was left by a run that died while writing it.
    visitMarks (getInstrumentReloadMarkFolder(), [&identifier] (const juce::String& named) { return named == identifier || named.isEmpty(); });

    if (readEarlierVersionsMark() == identifier)
        openUiSettingsFile()->removeValue (instrumentReloadMarkKey);
}

juce::String instrumentNotReloadedMessage (const juce::String& instrumentName)
{
    return instrumentName + " was not reloaded: it stopped the program last time";
}
} // namespace tanvo
