#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class TanvoAudioProcessor;

namespace tanvo
{
/** The INSTRUMENT element of the project's editor state as it was opened or last saved; null when
    it has none. A save without a loaded instrument writes it again. */
std::unique_ptr<juce::XmlElement> getProjectInstrumentXml (const TanvoAudioProcessor& processor);
} // namespace tanvo
