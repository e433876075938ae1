#pragma once

#include <juce_core/juce_core.h>

namespace tanvo
{
/** Replaces the file's content without ever leaving it half written: the text goes into a
    temporary file beside it, readable by its owner alone while it is written, which then takes
    what the old file has (owner and group where they can be given, permissions with the access
    control list, extended attributes; a new file takes the user's usual permissions), is flushed
    to disk and renamed over the old file. Through a symbolic link, the file the link names is
    replaced and the link stays, where the system would follow the link (not another user's link
    in a shared sticky folder, which is refused). The file's folder is created when missing. A
    file the user made read-only, another user's file in a shared sticky folder, or anything but a
    regular file behind the path, is not replaced.
    On any failure the old file stays as it was, the temporary file is removed, and false is
    returned. */
bool replaceFileSafely (const juce::File& target, const juce::String& text);

/** replaceFileSafely for a file that only its owner may read: the file keeps the owner-only
    permissions of the temporary file whatever the old file had, and takes only its extended
    attributes. */
bool replacePrivateFileSafely (const juce::File& target, const juce::String& text);

/** The element as an XML document (declaration, JUCE's default line wrap and CR LF line ends),
    written with replaceFileSafely. */
bool writeXmlFileSafely (const juce::XmlElement& element, const juce::File& target);
} // namespace tanvo
