/*
 * Looks up the instrument element in the stored editor state, and gives its name only when nothing
 * is loaded and the element carries a non-empty identifier.
 */
#include "processor/ProjectInstrument.h"

#include "processor/TanvoAudioProcessor.h"

namespace tanvo
{
std::unique_ptr<juce::XmlElement> getProjectInstrumentXml (const TanvoAudioProcessor& processor)
{
    // A copy is returned because the parsed document owning the element is freed here.
    if (const auto stored = juce::parseXML (processor.getEditorStateText()))
        if (const auto* kept = stored->getChildByName ("INSTRUMENT"))
            return std::make_unique<juce::XmlElement> (*kept);

    return nullptr;
}

std::optional<juce::String> getProjectInstrumentNotLoaded (TanvoAudioProcessor& processor)
{
    if (processor.getInstrumentHost().isInstrumentLoaded())
        return std::nullopt;

    const auto kept = getProjectInstrumentXml (processor);

    if (kept == nullptr || kept->getStringAttribute ("identifier").isEmpty())
        return std::nullopt;

    return kept->getStringAttribute ("name");
}
} // namespace tanvo
