#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace tanvo::editor::settings
{
/** One part of the export file-name pattern, or one chip of the token palette. */
struct NamingPart
{
    juce::String raw;    // what goes into the template: "{rr:02}", custom text, "_" or "-"
    juce::String label;  // what the chip shows
    bool isToken = false;

    bool operator== (const NamingPart& other) const
    {
        return raw == other.raw && label == other.label && isToken == other.isToken;
    }
};

using NamingParts = std::vector<NamingPart>;

/** The template used when the pattern is empty. */
juce::String getDefaultNamingTemplate();

/** The fourteen chips the token editor offers, in the order it shows them. */
NamingParts createTokenPalette();

/** The palette label of a palette token; else the name without braces, '_' as a blank, upper case. */
juce::String getTokenLabel (const juce::String& raw);

/** "velocity_layer" and "round_robin" for the two exclusive families, else the part's raw. */
juce::String getTokenGroup (const NamingPart& part);
juce::Colour getTokenColour (const NamingPart& part);
juce::String getTokenHelpText (const juce::String& raw);

/** Splits a template into tokens, separators ("_", "-") and runs of custom text. */
NamingParts parseNamingTemplate (const juce::String& templateText);

/** The raws in order, or the default template when they are empty. */
juce::String joinNamingTemplate (const NamingParts& parts);

/** The one-line NAMING_LAYOUT document that keeps the user's own split of the template. */
juce::String createNamingLayoutXml (const NamingParts& parts);

/** The parts of a stored layout while it still spells the template; else the template split. */
NamingParts parseNamingLayout (const juce::String& layoutText, const juce::String& templateText);

/** The palette without the tokens whose exact raw the pattern already holds. */
NamingParts getAvailableChips (const NamingParts& pattern);

/** Index of the token of the candidate's exclusive family (velocity or round robin) that the
    candidate would replace, or -1. */
int findGroupConflict (const NamingParts& pattern, const NamingPart& candidate);

/** The part a chip becomes in the pattern: separators read "_" and "-", not their names. */
NamingPart makePatternPart (const NamingPart& chip);

/** The example file name of a template: the name the export gives the sample cell (V3 RR2 of a
    five-layer snare, slot "Top", index 7, 48 kHz, peak -4.2 dB, stereo, live, lead slot) with
    ".wav"; the date comes from the clock, today by default. */
juce::String getPreviewFileName (const juce::String& templateText,
                                 const std::function<juce::Time()>& clock = nullptr);

/** True when the names of the template may repeat: no index token, and not both a velocity
    and a round-robin token. */
bool needsUniquenessWarning (const juce::String& templateText);
} // namespace tanvo::editor::settings
