#include "export/FileNameTokens.h"

#include <cmath>
#include <sys/stat.h>

namespace tanvo::exportfiles
{
namespace
{
juce::String padded (int value, int digits)
{
    return juce::String (value).paddedLeft ('0', digits);
}

juce::String midiVelocityText (int layers, int column)
{
    layers = juce::jmax (1, layers);
    const int c = juce::jlimit (0, layers - 1, column);
    const int velocity = (layers / 2 + 127 * (c + 1)) / layers;
    return juce::String (juce::jlimit (1, 127, velocity));
}

juce::String sampleRateText (double sampleRate)
{
    const double k = sampleRate / 1000.0;

    if (! std::isfinite (k))
        return "0kHz";

    const double whole = std::round (k);

    if (std::abs (k - whole) < 0.0001)
        return juce::String ((juce::int64) whole) + "kHz";

    return juce::String (k, 1) + "kHz";
}

juce::String peakText (float peakDb)
{
    // The export floors peaks at -100 dB; anything not finite is shown the same way.
    double value = std::isfinite (peakDb) ? (double) peakDb : -100.0;

    // Decide the sign on the value as printed, so that 0.04 and -0.04 both read "0.0dB".
    value = std::round (value * 10.0) / 10.0;

    if (value == 0.0)
        value = 0.0; // drops a negative zero

    return (value > 0.0 ? "+" : "") + juce::String (value, 1) + "dB";
}
} // namespace

juce::String limitUtf8Bytes (const juce::String& text, int maxBytes)
{
    if ((int) text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    auto end = text.getCharPointer();
    size_t bytes = 0;

    while (! end.isEmpty())
    {
        const auto next = bytes + juce::CharPointer_UTF8::getBytesRequiredFor (*end);

        if (next > (size_t) juce::jmax (0, maxBytes))
            break;

        bytes = next;
        ++end;
    }

    return juce::String (text.getCharPointer(), end);
}

juce::String nameWithSuffix (const juce::String& base, const juce::String& suffix)
{
    return limitUtf8Bytes (base, maxFileNameBytes - (int) suffix.getNumBytesAsUTF8()) + suffix;
}

juce::File childOfFolder (const juce::File& folder, const juce::String& name)
{
    auto entry = name;

    if (entry.isEmpty() || entry == "." || entry == "..")
        entry = "_" + entry;

    return juce::File (folder.getFullPathName().trimCharactersAtEnd (juce::File::getSeparatorString())
                       + juce::File::getSeparatorString() + entry);
}

bool isNameTaken (const juce::File& file)
{
    // lstat: a link counts as what it is, not as what it points to (maybe nothing).
    struct stat entry;
    return ::lstat (file.getFullPathName().toRawUTF8(), &entry) == 0;
}

juce::String makeExportDateText (const juce::Time& when)
{
    return when.formatted ("%Y-%m-%d");
}

namespace
{
/** The longest name that expandFileNamePattern gives (as createLegalFileName cuts a longer one). */
constexpr int maxNameCharacters = 128;

/** The bytes of the number a taken name gets, "_02" to "_999". */
constexpr int numberSuffixBytes = 4;

/** The pattern with every token replaced, the instrument and slot names given, made a legal name
    without being shortened. */
juce::String expandTokens (const FileNamingContext& context, const FileNameTokenValues& values, const juce::String& instrument,
                           const juce::String& slotName)
{
    // Replaced in this order; a value may hold a later token and is then expanded too.
    const std::pair<const char*, juce::String> tokens[] = {
        { "{instrument}", instrument },
        { "{slot_name}", slotName },
        { "{slot}", values.slotLabel },
        { "{velocity}", "V" + juce::String (values.column + 1) },
        { "{velocity:02}", "V" + padded (values.column + 1, 2) },
        { "{midi_velocity}", midiVelocityText (context.velocityLayers, values.column) },
        { "{rr}", "RR" + juce::String (values.row + 1) },
        { "{rr:02}", "RR" + padded (values.row + 1, 2) },
        { "{index}", juce::String (values.index) },
        { "{index:03}", padded (values.index, 3) },
        { "{sample_rate}", sampleRateText (values.sampleRate) },
        { "{peak}", peakText (values.peakDb) },
        { "{date}", context.dateText },
        { "{channel_format}", values.channelFormat },
        { "{mode}", context.modeText },
        { "{lead}", values.isLeadSlot ? juce::String ("LEAD") : juce::String() },
    };

    juce::String name = context.pattern;

    for (const auto& [token, value] : tokens)
        name = name.replace (token, value, false);

    // Trimmed again after the illegal characters are gone, so no name starts or ends with a blank.
    // The characters are those createLegalFileName removes; it would also cut the name's end.
    return name.trim().removeCharacters ("\"#@,;:<>*^|?\\/").trim();
}
} // namespace

juce::String expandFileNamePattern (const FileNamingContext& context, const FileNameTokenValues& values, int maxBytes)
{
    const auto fits = [maxBytes] (const juce::String& name) {
        return name.length() <= maxNameCharacters && (int) name.getNumBytesAsUTF8() <= maxBytes;
    };

    // Cut to at most `level` characters, the end trimmed.
    const auto capped = [] (const juce::String& text, int level) { return text.length() > level ? text.substring (0, level).trimEnd() : text; };
    const auto expandedAt = [&] (int level) {
        return expandTokens (context, values, capped (context.instrumentName, level), capped (values.slotName, level));
    };

    auto name = expandTokens (context, values, context.instrumentName, values.slotName);

    // A name too long is cut in its free text, the instrument's and the slot's names: the longer
    // first, down to the other's length, then both alike. The values of the other tokens (the
    // cell's velocity and round robin, which tell the files apart) stay whole. Where cutting them
    // cannot make it fit, the pattern's own text is too long and the name loses its end.
    if (! fits (name) && fits (expandedAt (0)))
    {
        int fitting = 0, over = juce::jmax (context.instrumentName.length(), values.slotName.length());

        while (over - fitting > 1)
        {
            const auto level = (fitting + over) / 2;
            (fits (expandedAt (level)) ? fitting : over) = level;
        }

        name = expandedAt (fitting);
    }

    if (name.isEmpty())
        name = limitUtf8Bytes (context.instrumentName.substring (0, maxNameCharacters - 4), maxBytes - 4) + "_" + padded (values.index, 3);

    return limitUtf8Bytes (juce::File::createLegalFileName (name), maxBytes).trim();
}

bool namesUsePeak (const FileNamingContext& context, const juce::String& slotName, const juce::String& slotLabel)
{
    return context.pattern.replace ("{instrument}", context.instrumentName)
        .replace ("{slot_name}", slotName)
        .replace ("{slot}", slotLabel)
        .contains ("{peak}");
}

ExportPathDraft draftExportPath (const juce::String& extension,
                                 const juce::File& folder,
                                 const juce::String& folderName,
                                 const juce::String& rawBaseName)
{
    ExportPathDraft draft;
    // Names come from user text: keep every one a plain entry of the folder.
    draft.baseName = juce::File::createLegalFileName (rawBaseName);
    const auto fileName = nameWithSuffix (draft.baseName, extension);
    draft.key = folderName + "/" + fileName;
    draft.foldedKey = draft.key.toUpperCase().toStdString();
    draft.target = childOfFolder (folder, fileName);
    draft.onDisk = isNameTaken (draft.target);
    return draft;
}

ExportPathDraft draftExportPath (const juce::String& extension,
                                 const juce::File& folder,
                                 const juce::String& folderName,
                                 const FileNamingContext& naming,
                                 const FileNameTokenValues& values)
{
    const auto room = maxFileNameBytes - (int) extension.getNumBytesAsUTF8();
    auto draft = draftExportPath (extension, folder, folderName, expandFileNamePattern (naming, values, room));

    // Room for a number of up to three digits, made only for a name that would not have it.
    if ((int) draft.baseName.getNumBytesAsUTF8() > room - numberSuffixBytes)
        draft.numberedBaseName = juce::File::createLegalFileName (expandFileNamePattern (naming, values, room - numberSuffixBytes));

    return draft;
}

juce::File claimExportPath (ExportPathContext& context, const juce::File& folder, const juce::String& folderName,
                            const ExportPathDraft& draft)
{
    if (context.foldedCount > context.usedKeys.size())
    {
        context.foldedKeys.clear();
        context.foldedCount = 0;
    }

    for (; context.foldedCount < context.usedKeys.size(); ++context.foldedCount)
        context.foldedKeys.insert (context.usedKeys[context.foldedCount].toUpperCase().toStdString());

    auto key = draft.key;
    auto folded = draft.foldedKey;
    auto target = draft.target;

    const auto& numbered = draft.numberedBaseName.isNotEmpty() ? draft.numberedBaseName : draft.baseName;

    for (int n = 2; context.foldedKeys.count (folded) != 0 || (n == 2 ? draft.onDisk : isNameTaken (target)); ++n)
    {
        const auto fileName = nameWithSuffix (numbered, "_" + padded (n, 2) + context.extension);
        key = folderName + "/" + fileName;
        folded = key.toUpperCase().toStdString();
        target = childOfFolder (folder, fileName);
    }

    context.usedKeys.add (key);
    context.foldedKeys.insert (std::move (folded));
    ++context.foldedCount;
    return target;
}

juce::File assembleExportPath (ExportPathContext& context,
                               const juce::File& folder,
                               const juce::String& folderName,
                               const juce::String& rawBaseName)
{
    return claimExportPath (context, folder, folderName, draftExportPath (context.extension, folder, folderName, rawBaseName));
}
} // namespace tanvo::exportfiles
