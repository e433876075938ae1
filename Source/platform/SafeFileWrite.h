#pragma once

#include <juce_core/juce_core.h>

namespace tanvo
{
/** Replaces the file's content without ever leaving it half written: the text goes into a
    temporary file beside it, which is flushed to disk, given the old file's permissions and then
    renamed over the old file. The file's folder is created when missing. On any failure the old
    file stays as it was, the temporary file is removed, and false is returned. */
bool replaceFileSafely (const juce::File& target, const juce::String& text);

/** replaceFileSafely for a file that only its owner may read: the temporary file is created
    with owner-only permissions, so the new content is never readable by anyone else, and the
    rename gives the target those permissions whatever the old file had. */
bool replacePrivateFileSafely (const juce::File& target, const juce::String& text);

/** The element as an XML document (declaration, JUCE's default line wrap and CR LF line ends),
    written with replaceFileSafely. */
bool writeXmlFileSafely (const juce::XmlElement& element, const juce::File& target);
} // namespace tanvo
