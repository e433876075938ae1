#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

class TanvoAudioProcessor;

namespace tanvo
{
/** The INSTRUMENT element of the project's editor state as it was opened or last saved; null when
    it has none. A save without a loaded instrument writes it again. */
std::unique_ptr<juce::XmlElement> getProjectInstrumentXml (const TanvoAudioProcessor& processor);

/** The name of the instrument the project names while no instrument is loaded (its restore found
    it unavailable or could not hand it its state); nothing when the project names none or one is
    loaded. Until the user loads another, that instrument stays the project's. Message thread. */
std::optional<juce::String> getProjectInstrumentNotLoaded (TanvoAudioProcessor& processor);
} // namespace tanvo
