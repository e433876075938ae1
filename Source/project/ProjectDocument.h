#pragma once

#include <juce_core/juce_core.h>

#include "instrument/MidiSamplingSettings.h"
#include "project/XmlChildren.h"
#include "session/ImportRecords.h"
#include "session/PunchRecords.h"
#include "session/SampleRecord.h"

/* The project document: project.xml's element serializers, the fixed manifest and the checks
   every outside text of the document passes before it is trusted (encoded blocks, member paths).
   Reading throws std::runtime_error with a short user-facing sentence; writing does not fail. */
namespace tanvo::project
{

constexpr int projectDocumentVersion = 3;
constexpr const char* projectProduct = "tanvo";
constexpr const char* projectStateFileName = "project.xml";
constexpr const char* projectManifestFileName = "manifest.json";

/** The fixed manifest text, UTF-8, no byte-order mark, no line break. */
juce::String projectManifestText();

/** Writes or reads one SAMPLE element's keys (audio and raw are the caller's). */
void serializeSampleXml (juce::XmlElement& element, tanvo::SampleRecord& record, bool reading);

/** Writes or reads the analysis keys of the IMPORT element (leadFileIndex .. leadLengthSamples). */
void serializeImportAnalysisXml (juce::XmlElement& element, tanvo::OfflineImportAnalysis& analysis,
                                 bool reading);

/** Writes or reads one HIT element. */
void serializeHitXml (juce::XmlElement& element, tanvo::ImportHit& hit, bool reading);

/** Writes or reads a Punch model's per-column arrays; the bounds only when withBounds is set. */
void serializePunchModelXml (juce::XmlElement& element, tanvo::PunchModel& model, bool withBounds, bool reading);

/** Writes or reads the MIDI element. Missing keys read as 0 or false; nothing is clamped here. */
void serializeMidiSamplingSettingsXml (juce::XmlElement& element, tanvo::MidiSamplingSettings& settings, bool reading);

/** The text form of MemoryBlock::toBase64Encoding, decoded only when it has exactly that form: a
    decimal byte count without sign or leading zeros, a full stop, and exactly the number of
    characters of JUCE's 6-bit alphabet that the count needs. JUCE's own decoder accepts almost any
    text with a dot in it and sizes its block from the prefix alone, so it is never handed anything
    else. Returns false, with the block emptied, for any other text or a count above maxBytes. */
bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& out, size_t maxBytes);

/** A member path of the document (audio, raw, a source's path) as a file below the folder: an
    empty path, a path that starts with "/", holds "..", a backslash or a colon, or that does not
    name an existing regular file inside the folder gives an invalid (default) File. */
juce::File resolveMemberInside (const juce::File& folder, const juce::String& memberPath);

} // namespace tanvo::project
