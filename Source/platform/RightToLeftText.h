#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tanvo::platform
{
/** A place in a line as it is shown, left to right: which stored character it shows and what is
    drawn for it (a mirrored bracket, an Arabic letter's joined form), or 0 for nothing (the
    second half of a ligature, drawn by the first). */
struct ShownCharacter
{
    int stored = 0;
    juce::juce_wchar drawn = 0;
};

/** Whether the text holds a right-to-left letter (Hebrew, Arabic, Syriac and others): the only
    text whose shown order differs from its stored one. */
bool hasRightToLeftLetter (const juce::String& text) noexcept;

/** The text's characters in the order a left-to-right line shows them: each run of right-to-left
    text reversed (numbers in it kept left to right, brackets mirrored), the rest where it is
    stored. Arabic letters take their joined presentation forms (lam and alef one ligature) when
    canDraw accepts every form needed, else stay as stored. One entry per stored character. */
std::vector<ShownCharacter> showLeftToRight (const juce::String& text, const std::function<bool (juce::juce_wchar)>& canDraw);
} // namespace tanvo::platform
