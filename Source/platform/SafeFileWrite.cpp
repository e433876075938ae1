#include "SafeFileWrite.h"

#include "FileOperations.h"
#include "ReplacedFile.h"

namespace tanvo
{
namespace
{
bool replaceWithText (const juce::File& target, const juce::String& text, platform::NewFilePermissions permissions)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    // Through a link, the file the link names is replaced and the link stays; another user's link
    // in a shared folder is not followed, nor is another user's file there replaced. Only a regular
    // file (or none) is replaced, never a device or pipe a link leads to, nor a file made read-only.
    const auto destination = platform::fileBehindLinks (target);

    if (destination == juce::File() || ! destination.getParentDirectory().isDirectory()
        || (destination.exists() && ! platform::isRegularFile (destination)) || platform::isReadOnlyFile (destination)
        || platform::isAnotherUsersFileInSharedFolder (destination))
        return false;

    // TemporaryFile only picks an unused hidden name beside the file, in the same folder so that
    // the rename never crosses file systems, and removes whatever is left there at the end. The
    // file itself is made here, for its owner alone, so that no one else may open it while it is
    // written.
    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    const auto& temporaryFile = temporary.getFile();

    {
        platform::ScopedFileHandle handle (platform::createNewFile (temporaryFile, platform::NewFilePermissions::ownerOnly));

        if (! handle.isValid() || ! platform::writeToFile (handle.get(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return false;

        // Whole now, it takes what the file it replaces has, and goes to the disk with it.
        if (! platform::giveReplacedFileAttributes (destination, handle.get(), permissions) || ! platform::flushFile (handle.get()))
            return false;
    }

    // One rename over the old file: File::moveFileTo deletes the target first, and a reader (or a
    // crash) between the two steps would find no file at all.
    if (platform::replaceUnlessAnotherUsersFile (temporaryFile, destination, platform::ReplacedFileRelease::now)
        != platform::ReplaceResult::replaced)
        return false;

    platform::flushFolder (destination.getParentDirectory());
    return true;
}
} // namespace

bool replaceFileSafely (const juce::File& target, const juce::String& text)
{
    return replaceWithText (target, text, platform::NewFilePermissions::usual);
}

bool replacePrivateFileSafely (const juce::File& target, const juce::String& text)
{
    return replaceWithText (target, text, platform::NewFilePermissions::ownerOnly);
}

bool writeXmlFileSafely (const juce::XmlElement& element, const juce::File& target)
{
    return replaceFileSafely (target, element.toString());
}
} // namespace tanvo
