/*
 * Converts an export file-name pattern between its template text, the parts a user edits and a
 * stored XML layout, and describes the chips offered for it. The template text is the authority: a
 * stored layout only refines how that text is split, and is dropped once the two differ. The
 * palette table supplies labels, help and some colours, looked up by exact raw text. The remaining
 * functions decide which chips may be added, preview a name and tell when names may repeat.
 */
#include "editor/settings/FileNameTokenModel.h"

#include "export/FileNameTokens.h"

#include <algorithm>

namespace tanvo::editor::settings
{
namespace
{
struct PaletteEntry
{
    const char* raw;
    const char* label;
    bool token;
    juce::uint32 accent;
    const char* help;
};

// The order here is the order of the chips. Each spelling is an entry of its own, so "{rr}" and
// "{rr:02}" have separate labels and help.
const PaletteEntry palette[] {
    { "{instrument}", "INSTRUMENT", true, 0xffa83902, "Add the instrument name to each filename." },
    { "{slot_name}", "SLOT NAME", true, 0xffa87102, "Add the slot name to identify the microphone or output." },
    { "{velocity}", "V1", true, 0xffa2a802, "Add the velocity-layer number, such as V1." },
    { "{velocity:02}", "V01", true, 0xffa2a802, "Add a two-digit velocity-layer number, such as V01." },
    { "{midi_velocity}", "MIDI VELOCITY", true, 0xff7f9f02, "Add the MIDI velocity value for this layer." },
    { "{rr}", "RR1", true, 0xff00c179, "Add the alternate-take number, such as RR1." },
    { "{rr:02}", "RR01", true, 0xff00c179, "Add a two-digit alternate-take number, such as RR01." },
    { "{index:03}", "INDEX 03", true, 0xffd264df, "Add a three-digit sample index to keep filenames unique." },
    { "{sample_rate}", "SAMPLE RATE", true, 0xff4b91a8, "Add the exported sample rate to the filename." },
    { "{peak}", "PEAK", true, 0xffa34c43, "Add the sample peak level to the filename." },
    { "{date}", "DATE", true, 0xff78699d, "Add the export date to the filename." },
    { "{channel_format}", "STEREO/MONO", true, 0xff4c8c79, "Add Mono or Stereo to identify the channel format." },
    { "_", "UNDERSCORE", false, 0xff9a9383, "Separate filename parts with an underscore." },
    { "-", "HYPHEN", false, 0xff9a9383, "Separate filename parts with a hyphen." },
};

// getTokenColour returns the first three before it looks at the table, so a new colour for
// velocity, round-robin or separator chips has to be set here; the accents in their rows are not
// read.
constexpr juce::uint32 plainAccent = 0xff9a9383, velocityAccent = 0xffa2a802, roundRobinAccent = 0xff00c179,
                       otherTokenAccent = 0xffd9c186;

const PaletteEntry* findPaletteEntry (const juce::String& raw)
{
    for (const auto& entry : palette)
        if (raw == entry.raw)
            return &entry;

    return nullptr;
}

bool isSeparator (juce::juce_wchar c) noexcept
{
    return c == '_' || c == '-';
}

// Splits at each separator and drops no character: "take-_1" gives "take", "-", "_" and "1". Empty
// runs between neighbouring separators add no part.
void appendPlainText (NamingParts& parts, const juce::String& text)
{
    juce::String run;

    const auto flushRun = [&]
    {
        if (run.isNotEmpty())
            parts.push_back ({ run, run, false });

        run.clear();
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (isSeparator (c))
        {
            flushRun();
            const juce::String separator = juce::String::charToString (c);
            parts.push_back ({ separator, separator, false });
        }
        else
        {
            run += c;
        }
    }

    // The last run has no separator after it to flush it.
    flushRun();
}

/** The first character decides, as JUCE's own attribute reading of a flag does. */
bool readFlag (const juce::String& text)
{
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}
} // namespace

juce::String getDefaultNamingTemplate()
{
    return tanvo::exportfiles::defaultFileNamePattern;
}

NamingParts createTokenPalette()
{
    NamingParts parts;

    for (const auto& entry : palette)
        parts.push_back ({ entry.raw, entry.label, entry.token });

    return parts;
}

juce::String getTokenLabel (const juce::String& raw)
{
    if (const auto* entry = findPaletteEntry (raw))
        return entry->label;

    // A token outside the palette gets a label from its name: "{take_count}" shows TAKE COUNT.
    // "{}" would leave nothing, so its raw text is shown instead.
    const auto label = raw.removeCharacters ("{}").replaceCharacter ('_', ' ').toUpperCase();
    return label.isEmpty() ? raw : label;
}

juce::String getTokenGroup (const NamingPart& part)
{
    // Exact spellings only: "{velocity:03}" forms a group of its own, although getTokenColour
    // colours it as velocity by its prefix.
    if (part.raw == "{velocity}" || part.raw == "{velocity:02}")
        return "velocity_layer";

    if (part.raw == "{rr}" || part.raw == "{rr:02}")
        return "round_robin";

    return part.raw;
}

juce::Colour getTokenColour (const NamingPart& part)
{
    if (! part.isToken)
        return juce::Colour (plainAccent);

    if (part.raw.startsWith ("{velocity"))
        return juce::Colour (velocityAccent);

    if (part.raw.startsWith ("{rr"))
        return juce::Colour (roundRobinAccent);

    if (const auto* entry = findPaletteEntry (part.raw); entry != nullptr && entry->token)
        return juce::Colour (entry->accent);

    return juce::Colour (otherTokenAccent);
}

juce::String getTokenHelpText (const juce::String& raw)
{
    if (const auto* entry = findPaletteEntry (raw))
        return entry->help;

    return "Custom filename text. Double-click to edit it.";
}

// Walks from brace to brace, so "Kick_{rr}" gives "Kick", "_" and "{rr}". The raws joined in order
// always spell the template again, which joinNamingTemplate relies on.
NamingParts parseNamingTemplate (const juce::String& templateText)
{
    NamingParts parts;
    int position = 0;
    const auto length = templateText.length();

    while (position < length)
    {
        const auto open = templateText.indexOfChar (position, '{');

        if (open < 0)
        {
            appendPlainText (parts, templateText.substring (position));
            break;
        }

        appendPlainText (parts, templateText.substring (position, open));
        const auto close = templateText.indexOfChar (open + 1, '}');

        if (close < 0)
        {
            // A brace that is never closed is custom text, brace included: "{a_b" gives "{a", "_"
            // and "b".
            appendPlainText (parts, templateText.substring (open));
            break;
        }

        const auto raw = templateText.substring (open, close + 1);
        parts.push_back ({ raw, getTokenLabel (raw), true });
        position = close + 1;
    }

    return parts;
}

juce::String joinNamingTemplate (const NamingParts& parts)
{
    juce::String joined;

    for (const auto& part : parts)
        joined += part.raw;

    return joined.isEmpty() ? getDefaultNamingTemplate() : joined;
}

juce::String createNamingLayoutXml (const NamingParts& parts)
{
    juce::XmlElement layout ("NAMING_LAYOUT");
    layout.setAttribute ("version", 1);

    // Labels are not stored; parseNamingLayout makes them again from raw and the token flag.
    for (const auto& part : parts)
    {
        auto* item = layout.createNewChildElement ("ITEM");
        item->setAttribute ("raw", part.raw);
        item->setAttribute ("token", part.isToken ? "1" : "0");
    }

    return layout.toString (juce::XmlElement::TextFormat().singleLine());
}

NamingParts parseNamingLayout (const juce::String& layoutText, const juce::String& templateText)
{
    const auto fallBack = [&] { return parseNamingTemplate (templateText); };
    const auto trimmed = layoutText.trim();

    if (trimmed.isEmpty())
        return fallBack();

    // Parsed from the text itself: a document read from a file could pull in external entities.
    const auto root = juce::parseXML (trimmed);

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase ("NAMING_LAYOUT"))
        return fallBack();

    const auto version = root->getStringAttribute ("version").trim();

    // The digit test comes first because getIntValue would read "1x" as 1.
    if (! version.containsOnly ("0123456789") || version.isEmpty() || version.getIntValue() != 1)
        return fallBack();

    NamingParts parts;
    juce::String joined;

    for (const auto* item : root->getChildIterator())
    {
        if (! item->getTagName().equalsIgnoreCase ("ITEM"))
            continue;

        const auto raw = item->getStringAttribute ("raw");

        if (raw.isEmpty())
            continue;

        const auto token = readFlag (item->getStringAttribute ("token"));
        parts.push_back ({ raw, token ? getTokenLabel (raw) : raw, token });
        joined += raw;
    }

    // The layout counts only while its raws spell the template exactly. It can then keep "my_take"
    // as one part, where parseNamingTemplate would make three; after an edit of the template
    // alone, the new text is split afresh.
    if (parts.empty() || joined != templateText)
        return fallBack();

    return parts;
}

NamingParts getAvailableChips (const NamingParts& pattern)
{
    NamingParts chips;

    for (const auto& chip : createTokenPalette())
    {
        // Separators may repeat, so they are always offered. With "{rr}" in use, "{rr:02}" stays
        // on offer too, and findGroupConflict names the part it would replace.
        const auto inUse = chip.isToken && std::any_of (pattern.begin(), pattern.end(),
                                                        [&chip] (const NamingPart& part) { return part.raw == chip.raw; });

        if (! inUse)
            chips.push_back (chip);
    }

    return chips;
}

int findGroupConflict (const NamingParts& pattern, const NamingPart& candidate)
{
    if (! candidate.isToken)
        return -1;

    const auto group = getTokenGroup (candidate);

    if (group != "velocity_layer" && group != "round_robin")
        return -1;

    // The same raw is no conflict. For a pattern of "{velocity}" and "_", the candidate
    // "{velocity:02}" returns 0, while "{velocity}" returns -1.
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i].isToken && pattern[i].raw != candidate.raw && getTokenGroup (pattern[i]) == group)
            return (int) i;

    return -1;
}

NamingPart makePatternPart (const NamingPart& chip)
{
    if (chip.isToken)
        return chip;

    // The label becomes the raw text, so the UNDERSCORE chip reads "_" in the pattern.
    return { chip.raw, chip.raw, false };
}

juce::String getPreviewFileName (const juce::String& templateText, const std::function<juce::Time()>& clock)
{
    // The preview is the name the export itself gives one sample cell, so the two cannot drift apart.
    using namespace tanvo::exportfiles;
    FileNamingContext context;
    context.velocityLayers = 5; // the third of five layers plays at MIDI velocity 76
    // A template of blanks alone counts as empty and previews the default.
    context.pattern = templateText.trim().isNotEmpty() ? templateText : getDefaultNamingTemplate();
    context.instrumentName = "Snare";
    context.dateText = makeExportDateText (clock != nullptr ? clock() : juce::Time::getCurrentTime());
    context.modeText = "LIVE";

    const juce::String extension (".wav");
    // The layer and the take count from zero, so 2 and 1 read V3 and RR2. The extension's four
    // bytes are taken off the limit first, to leave room for the suffix.
    const auto base = expandFileNamePattern (context, { 2, 1, "Top", "SL1", true, "STEREO", -4.2f, 7, 48000.0 },
                                             maxFileNameBytes - (int) extension.getNumBytesAsUTF8());
    return nameWithSuffix (juce::File::createLegalFileName (base), extension);
}

bool needsUniquenessWarning (const juce::String& templateText)
{
    // Matched without the closing brace, so a width such as "{index:03}" counts too.
    if (templateText.contains ("{index"))
        return false;

    // "{velocity" does not match inside "{midi_velocity}", where no brace stands before the word,
    // hence the second test. "{velocity}_{instrument}" warns, because the takes of one layer would
    // share a name.
    const auto velocity = templateText.contains ("{velocity") || templateText.contains ("{midi_velocity}");
    return ! (velocity && templateText.contains ("{rr"));
}
} // namespace tanvo::editor::settings
