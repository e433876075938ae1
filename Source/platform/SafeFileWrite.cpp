#include "SafeFileWrite.h"

#include "FileOperations.h"

namespace tanvo
{
bool replaceFileSafely (const juce::File& target, const juce::String& text)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    // The temporary file sits in the same folder, so the final rename never crosses file systems.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk())
            return false;

        const auto utf8 = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();

        if (! stream.write (utf8, size))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) text.getNumBytesAsUTF8())
        return false;

    // One rename over the old file, which keeps its permissions: File::moveFileTo deletes the
    // target first, and a reader (or a crash) between the two steps would find no file at all.
    platform::keepPermissionsOf (target, temporary.getFile());

    if (! platform::replaceByRename (temporary.getFile(), target))
        return false;

    platform::flushFolder (target.getParentDirectory());
    return true;
}

bool replacePrivateFileSafely (const juce::File& target, const juce::String& text)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    if (! target.getParentDirectory().createDirectory().wasOk())
        return false;

    // TemporaryFile only picks an unused hidden name beside the target (and removes whatever is
    // left there at the end); the file itself is made here, private from its creation.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& temporaryFile = temporary.getFile();

    {
        platform::ScopedFileHandle handle (platform::createNewPrivateFile (temporaryFile));

        if (! handle.isValid())
            return false;

        if (! platform::writeToFile (handle.get(), text.toRawUTF8(), text.getNumBytesAsUTF8()) || ! platform::flushFile (handle.get()))
            return false;
    }

    if (! platform::replaceByRename (temporaryFile, target))
        return false;

    platform::flushFolder (target.getParentDirectory());
    return true;
}

bool writeXmlFileSafely (const juce::XmlElement& element, const juce::File& target)
{
    return replaceFileSafely (target, element.toString());
}
} // namespace tanvo
