#include "processor/ProjectInstrument.h"

#include "processor/TanvoAudioProcessor.h"

namespace tanvo
{
std::unique_ptr<juce::XmlElement> getProjectInstrumentXml (const TanvoAudioProcessor& processor)
{
    if (const auto stored = juce::parseXML (processor.getEditorStateText()))
        if (const auto* kept = stored->getChildByName ("INSTRUMENT"))
            return std::make_unique<juce::XmlElement> (*kept);

    return nullptr;
}
} // namespace tanvo
