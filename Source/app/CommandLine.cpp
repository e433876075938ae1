/*
 * Reads the command line as one string, without splitting it into arguments, to tell whether it
 * asks for scan-worker mode and which project file it names. The two checks are independent and
 * share no state.
 */
#include "CommandLine.h"

namespace tanvo
{
namespace
{
bool isWordCharacter (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

juce::String withoutEnclosingQuotes (const juce::String& text)
{
    // A lone quote would match itself as both first and last character, so it is left as it is.
    if (text.length() >= 2)
    {
        const auto first = text[0];

        if ((first == '"' || first == '\'') && text.getLastCharacter() == first)
            return text.substring (1, text.length() - 1);
    }

    return text;
}
} // namespace

bool isScanWorkerCommandLine (const juce::String& commandLine)
{
    const juce::String word (scanWorkerSwitch);

    // A hit inside a longer word doesn't end the search, so a later free-standing switch still
    // counts.
    for (int at = commandLine.indexOf (word); at >= 0; at = commandLine.indexOf (at + 1, word))
    {
        const auto end = at + word.length();
        const auto freeBefore = at == 0 || ! isWordCharacter (commandLine[at - 1]);
        const auto freeAfter = end >= commandLine.length() || ! isWordCharacter (commandLine[end]);

        if (freeBefore && freeAfter)
            return true;
    }

    return false;
}

juce::File findProjectOnCommandLine (const juce::String& commandLine, const juce::File& workingFolder)
{
    // JUCE joins the arguments with spaces and quotes one that holds a space.
    const auto path = withoutEnclosingQuotes (commandLine.trim()).trim();

    if (path.isEmpty())
        return {};

    // An absolute path is taken as it stands, ignoring the working folder.
    const auto file = workingFolder.getChildFile (path);

    if (! file.hasFileExtension (projectFileExtension) || ! file.existsAsFile())
        return {};

    return file;
}
} // namespace tanvo
