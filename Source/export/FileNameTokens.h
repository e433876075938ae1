#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_set>

namespace tanvo::exportfiles
{
/** The pattern used when the user's pattern is blank. */
inline constexpr const char* defaultFileNamePattern = "{instrument}_{slot_name}_{velocity:02}_{rr:02}";

/** What every file name of one export shares; built once per export. */
struct FileNamingContext
{
    int velocityLayers = 1;            // layer count of the matrix, at least 1
    juce::String pattern;              // the user's token pattern
    juce::String instrumentName;       // trimmed, legal, "autosample" when empty
    juce::String dateText;             // local date of the export, "%Y-%m-%d"
    juce::String modeText;             // "OFFLINE" or "LIVE"
};

/** Where the files of one export go; keeps the names already handed out. */
struct ExportPathContext
{
    juce::String extension;            // ".wav" or ".aiff"
    juce::StringArray usedKeys;        // folder name + "/" + file name, per file placed so far

    /** usedKeys folded to upper case, which is how JUCE compares ignoring case, so that the check
        of a name does not search the whole list; brought up to date from usedKeys before a check. */
    std::unordered_set<std::string> foldedKeys;
    int foldedCount = 0;
};

/** The longest name a file or folder may have here: Linux counts 255 bytes of UTF-8. */
inline constexpr int maxFileNameBytes = 255;

/** The longest start of text whose UTF-8 form takes at most maxBytes, cut between characters. */
juce::String limitUtf8Bytes (const juce::String& text, int maxBytes);

/** base + suffix in at most maxFileNameBytes: the base is shortened, never the suffix (an
    extension, a uniqueness number or both). */
juce::String nameWithSuffix (const juce::String& base, const juce::String& suffix);

/** The entry of that name inside the folder. Never reads the name as a path: a leading "~"
    would otherwise point at a home folder and ".." at the parent. */
juce::File childOfFolder (const juce::File& folder, const juce::String& name);

/** True when anything is at the path, a link to nothing included: its name is not free, and
    nothing is ever written through such a link. */
bool isNameTaken (const juce::File& file);

/** Today's local date as the naming context wants it. */
juce::String makeExportDateText (const juce::Time& when = juce::Time::getCurrentTime());

/** What the tokens of one exported file stand for. */
struct FileNameTokenValues
{
    int column = 0;                    // 0-based velocity layer of the cell
    int row = 0;                       // 0-based round robin of the cell
    juce::String slotName;             // the slot's folder name, or "MIX"
    juce::String slotLabel;            // "SL1" .. "SL10", or "MIX"
    bool isLeadSlot = false;
    juce::String channelFormat;        // "MONO" or "STEREO"
    float peakDb = 0.0f;
    int index = 1;                     // running number from 1 among all files the export plans
    double sampleRate = 0.0;           // of the file
};

/** Base name (without extension) of one exported file: at most 128 characters and maxBytes of
    UTF-8. A longer name is cut in its free text, the instrument's and the slot's names, and keeps
    the values of its other tokens whole; only a pattern whose own text is too long loses its end. */
juce::String expandFileNamePattern (const FileNamingContext& context, const FileNameTokenValues& values,
                                    int maxBytes = maxFileNameBytes);

/** False when the {peak} token cannot occur in the names of a slot's files, so that the export
    need not measure their peaks. Only the instrument and slot names are free text; every value
    replaced before {peak} after them is non-empty and has no braces, so none can complete one. */
bool namesUsePeak (const FileNamingContext& context, const juce::String& slotName, const juce::String& slotLabel);

/** The first choice of a file for a base name in a folder, worked out before it is the file's
    turn to be placed: all of it depends on the name alone, so exports prepare it in parallel. */
struct ExportPathDraft
{
    juce::String baseName;             // legal
    juce::String numberedBaseName;     // what takes a number ("_02") when the name is taken; baseName where empty
    juce::String key;                  // folder name + "/" + file name
    std::string foldedKey;             // the key as foldedKeys holds it
    juce::File target;
    bool onDisk = false;               // something was at the target when the draft was made
};

/** The draft of the file for a base name in a folder; looks at the disk once. */
ExportPathDraft draftExportPath (const juce::String& extension,
                                 const juce::File& folder,
                                 const juce::String& folderName,
                                 const juce::String& baseName);

/** The draft of the file named by the pattern's tokens in a folder: the name expanded to fit
    with the extension, and with a number too where it is taken, its free text cut for them. */
ExportPathDraft draftExportPath (const juce::String& extension,
                                 const juce::File& folder,
                                 const juce::String& folderName,
                                 const FileNamingContext& naming,
                                 const FileNameTokenValues& values);

/** The file to write for a drafted name: the draft's target unless this export already used its
    key (compared without regard to case) or something was on disk there; then the first free
    numbered name. Records the chosen key in the context. */
juce::File claimExportPath (ExportPathContext& context, const juce::File& folder, const juce::String& folderName,
                            const ExportPathDraft& draft);

/** The file to write for a base name in a folder: never one this export already used (compared
    without regard to case) nor one present on disk. Records the chosen key in the context. */
juce::File assembleExportPath (ExportPathContext& context,
                               const juce::File& folder,
                               const juce::String& folderName,
                               const juce::String& baseName);
} // namespace tanvo::exportfiles
