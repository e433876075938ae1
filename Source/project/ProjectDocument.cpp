/*
 * Moves project records to and from XML attributes, and checks the encoded blocks and file paths
 * that a project brings in. Each public serializer builds a ProjectFieldIO on its element and runs
 * one list of field calls for both directions, with the reading flag deciding which way values
 * flow. Sample waveforms are the exception: they are packed as one base64 child element, which
 * decodeBase64Block must accept before a float is taken from it. Bad values end in a
 * std::runtime_error, and fields read before the throw keep their new values, so a failed read
 * leaves a partly filled record.
 */
#include "project/ProjectDocument.h"

#include "project/ProjectArchive.h"
#include "project/ProjectFieldIO.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace tanvo::project
{
namespace
{
constexpr const char* waveformEncoding = "float32le-v1";
constexpr int waveformValues = tanvo::maxSlots * tanvo::waveformPoints; // per direction
// Minimum and maximum tables together. With 10 slots of 512 points this is 5120 * 2 * 4 = 40960
// bytes.
constexpr size_t waveformBlockBytes = (size_t) waveformValues * 2 * sizeof (float);
// A full block needs "40960." plus 54614 characters, 54620 in all, so a valid text fits with room
// to spare. The limit has to grow if the slot or point count does.
constexpr int maxWaveformTextLength = 81920;

// The full stop is also the digit with value 0, so a payload may contain more of them. Only the
// first one in a text separates the byte count from the payload.
const char base64Alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

/** Each byte's value in JUCE's base64 alphabet (its place in base64Alphabet), or -1. */
struct Base64Values
{
    Base64Values() noexcept
    {
        std::fill (std::begin (values), std::end (values), (std::int8_t) -1);

        // Stops at the terminator without storing it, so a zero byte keeps -1 and never counts as
        // a digit.
        for (int i = 0; base64Alphabet[i] != 0; ++i)
            values[(std::uint8_t) base64Alphabet[i]] = (std::int8_t) i;
    }

    // One entry for every byte value, so an unsigned byte can index it without a range check.
    std::int8_t values[256];
};

const Base64Values base64Values;

[[noreturn]] void fail (const char* message)
{
    throw std::runtime_error (message);
}

// Adds a new child on every call, so the element must not already hold a WAVEFORMS child. The
// element owns the child.
void writeWaveforms (juce::XmlElement& sampleElement, const tanvo::SampleRecord& record)
{
    juce::MemoryOutputStream stream (waveformBlockBytes);

    // The order is all slots of the minimum table, then all slots of the maximum table. Nothing in
    // the block marks the boundary, so readWaveforms has to walk the tables in the same order.
    for (const auto* table : { &record.slotWaveformMinimum, &record.slotWaveformMaximum })
        for (const auto& slot : *table)
            for (auto value : slot)
                stream.writeFloat (value); // little-endian

    juce::MemoryBlock block (stream.getData(), stream.getDataSize());
    auto* waveforms = sampleElement.createNewChildElement ("WAVEFORMS");
    waveforms->setAttribute ("encoding", waveformEncoding);
    waveforms->addTextElement (block.toBase64Encoding());
}

void readWaveforms (const juce::XmlElement& waveforms, tanvo::SampleRecord& record)
{
    if (waveforms.getStringAttribute ("encoding") != waveformEncoding)
        fail ("Unsupported waveform encoding");

    const auto text = waveforms.getAllSubText();
    juce::MemoryBlock block;

    // The length test comes first, so an oversized text is refused before it is decoded. The
    // decoder only sets an upper limit, so the exact size is tested too: a shorter block would let
    // the loops below read past its end.
    if (text.length() > maxWaveformTextLength || ! decodeBase64Block (text, block, waveformBlockBytes)
        || block.getSize() != waveformBlockBytes)
        fail ("Invalid waveform block");

    const auto* bytes = static_cast<const char*> (block.getData());
    size_t offset = 0;

    for (auto* table : { &record.slotWaveformMinimum, &record.slotWaveformMaximum })
    {
        for (auto& slot : *table)
        {
            for (auto& value : slot)
            {
                // The integer is assembled from single bytes, so the result does not depend on the
                // machine's byte order. Copying its bits with memcpy then gives the float without
                // a numeric conversion.
                const auto bits = juce::ByteOrder::littleEndianInt (bytes + offset);
                offset += 4;
                float f;
                std::memcpy (&f, &bits, sizeof (f));

                // Any 32 bits can arrive here, including the patterns for infinity and NaN. Values
                // of earlier points are already stored in the record when this throws.
                if (! std::isfinite (f))
                    fail ("Invalid waveform value");

                value = f;
            }
        }
    }
}

/** 0 (no source), an integer depth of 1 to 32 bits, or a floating-point depth (negative): every
    value the readers of the stem formats report (an Ogg stem reads as 16-bit float, a FLAC stem
    as its own depth, such as 20). */
bool isKnownSourceFormat (juce::int64 bits) noexcept
{
    // 24 and -16 pass, while 33, 64 and -24 do not: 64 bits is accepted only as the floating-point
    // form.
    return (bits >= 0 && bits <= 32) || bits == -16 || bits == -32 || bits == -64;
}
} // namespace

juce::String projectManifestText()
{
    // The version and product are written out here, not built from projectDocumentVersion and
    // projectProduct, so a change to either constant has to be repeated in this text.
    return "{\"format\":\"tanvo\",\"version\":3,\"product\":\"tanvo\",\"state\":\"project.xml\",\"undo\":false}";
}

// All checks run on the text before the block is sized, so a short text with a huge count cannot
// cause a large allocation. "0." is valid and gives true with an empty block.
bool decodeBase64Block (const juce::String& text, juce::MemoryBlock& out, size_t maxBytes)
{
    out.reset();
    const auto dot = text.indexOfChar ('.');

    // Refuses a text with no dot (-1) or nothing before it (0). Nineteen digits always fit in an
    // unsigned 64-bit number.
    if (dot < 1 || dot > 19)
        return false;

    const auto prefix = text.substring (0, dot);

    // "0" is allowed but "05" is not, so each count has a single spelling.
    if (! prefix.containsOnly ("0123456789") || (prefix.length() > 1 && prefix[0] == '0'))
        return false;

    const auto count = (juce::uint64) prefix.getLargeIntValue();

    // Also keeps the count * 8 below far from overflow.
    if (count > (juce::uint64) maxBytes || count > (juce::uint64) std::numeric_limits<juce::int32>::max())
        return false;

    // toBase64Encoding writes ceil (8 n / 6) characters after the dot; each is one byte.
    const auto payloadLength = (size_t) ((count * 8 + 5) / 6);
    // The dot's character index serves as a byte offset because the prefix was shown to be plain
    // digits, one byte each.
    const auto* payload = reinterpret_cast<const std::uint8_t*> (text.toRawUTF8()) + dot + 1;

    // Measured in bytes up to the terminator. Equality here is what keeps the two loops below
    // inside the text.
    if (std::strlen (reinterpret_cast<const char*> (payload)) != payloadLength)
        return false;

    for (size_t i = 0; i < payloadLength; ++i)
        if (base64Values.values[payload[i]] < 0)
            return false;

    // Checked above: the block is no larger than the text justifies. The six bits of each
    // character follow one another from the lowest bit of the first byte up, as JUCE decodes them.
    out.setSize ((size_t) count, true);
    auto* bytes = static_cast<std::uint8_t*> (out.getData());
    // Holds the bits not yet written, lowest first. "2.AH." has digits 1, 8 and 0: after A and H
    // the value is 1 + 8 * 64 = 513 in 12 bits, which yields byte 1 and leaves 2 in 4 bits. The
    // last digit completes byte 2. At most 7 bits remain between rounds, so 13 is the peak.
    std::uint32_t bits = 0;
    int bitCount = 0;
    size_t written = 0;

    for (size_t i = 0; i < payloadLength; ++i)
    {
        bits |= (std::uint32_t) base64Values.values[payload[i]] << bitCount;
        bitCount += 6;

        if (bitCount >= 8)
        {
            if (written < (size_t) count)
                bytes[written++] = (std::uint8_t) bits;

            bits >>= 8;
            bitCount -= 8;
        }
    }

    if (bitCount > 0 && written < (size_t) count)
        bytes[written] = (std::uint8_t) bits;

    return true;
}

juce::File resolveMemberInside (const juce::File& folder, const juce::String& memberPath)
{
    // Tested before the path is joined, because getChildFile resolves ".." and absolute paths and
    // could lead elsewhere.
    if (! isPlainMemberPath (memberPath))
        return {};

    const auto file = folder.getChildFile (memberPath);

    // A link is refused because its own path can be inside the folder while its target is not.
    // Folders and missing files fail the last test.
    if (! file.isAChildOf (folder) || file.isSymbolicLink() || ! file.existsAsFile())
        return {};

    return file;
}

namespace
{
/** The overview: a WAVEFORMS child, or the attribute lists older files hold. */
void serializeWaveforms (ProjectFieldIO& io, juce::XmlElement& element, tanvo::SampleRecord& record, bool reading)
{
    if (reading)
    {
        // The child wins when both forms are present. With neither, the attribute fields read
        // every point as 0.
        if (auto* waveforms = findChildIgnoringCase (element, "WAVEFORMS"))
            readWaveforms (*waveforms, record);
        else
        {
            io.waveformArrayField ("slotWaveformMinimum", record.slotWaveformMinimum);
            io.waveformArrayField ("slotWaveformMaximum", record.slotWaveformMaximum);
        }
    }
    else
    {
        // Writing uses only the block form, so a project read from attribute lists is saved with a
        // WAVEFORMS child.
        writeWaveforms (element, record);
    }
}

/** Each slot's source bit depth; a missing key reads as unknown (0). */
void serializeSourceFormats (ProjectFieldIO& io, juce::XmlElement& element, tanvo::SampleRecord& record, bool reading)
{
    for (int s = 0; s < tanvo::maxSlots; ++s)
    {
        const auto key = ProjectFieldIO::indexedKey ("sourceFormat", s);
        auto& format = record.sourceFormat[(size_t) s];

        if (! reading)
        {
            element.setAttribute (key, juce::String (format));
            continue;
        }

        if (! element.hasAttribute (key))
        {
            format = 0;
            continue;
        }

        // Kept in 64 bits until it is checked. Narrowed first, 4294967312 would become 16 and pass
        // as a valid depth.
        const auto bits = io.getAttributeValue (key).getLargeIntValue();

        if (! isKnownSourceFormat (bits))
            fail ("Invalid source bit depth");

        format = (int) bits;
    }
}

/** The Auto Trim anchor: -1, or the sample's own zero start. */
void serializeAutoTrimAnchor (ProjectFieldIO& io, juce::XmlElement& element, tanvo::SampleRecord& record, bool reading)
{
    if (reading)
    {
        record.autoTrimZeroStartSample = -1;

        if (element.hasAttribute ("autoTrimZeroStartSample"))
        {
            const auto anchor = io.getAttributeValue ("autoTrimZeroStartSample").getLargeIntValue();

            // Compares with sourceZeroStartSample, which must already have been read into the
            // record. If that is 480, only -1 and 480 are accepted. The first test refuses other
            // negatives even when the two match.
            if (anchor < -1 || (anchor != -1 && anchor != (juce::int64) record.sourceZeroStartSample))
                fail ("Invalid Auto Trim anchor");

            record.autoTrimZeroStartSample = (int) anchor;
        }
    }
    else
    {
        element.setAttribute ("autoTrimZeroStartSample", juce::String (record.autoTrimZeroStartSample));
    }
}

void serializeDynamicsGain (ProjectFieldIO& io, juce::XmlElement& element, tanvo::SampleRecord& record, bool reading)
{
    if (reading)
    {
        const auto gain = element.hasAttribute ("dynamicsGainDb")
                              ? ProjectFieldIO::readNumber (io.getAttributeValue ("dynamicsGainDb"))
                              : 0.0;

        // readNumber lets infinity and NaN through, so they are stopped here. Both -120 and 120
        // are accepted; a missing key means 0 dB.
        if (! std::isfinite (gain) || std::abs (gain) > 120.0)
            fail ("Invalid dynamics gain");

        record.dynamicsGainDb = (float) gain;
    }
    else
    {
        element.setAttribute ("dynamicsGainDb", (double) record.dynamicsGainDb); // shortest text that reads back exactly
    }
}
} // namespace

void serializeSampleXml (juce::XmlElement& element, tanvo::SampleRecord& record, bool reading)
{
    // When reading, the attributes are indexed here, once. Fields are then found by key, so their
    // order matters only where one value is checked against another.
    ProjectFieldIO io (element, reading);

    io.stringArrayField ("slotNames", record.slotNames);

    // A project saved before names were cleaned, or edited by hand, may hold control characters.
    if (reading)
        for (auto& name : record.slotNames)
            name = tanvo::platform::displayName (name);

    io.intArrayField ("slotChannelStarts", record.slotChannelStarts);
    io.intArrayField ("slotChannelCounts", record.slotChannelCounts);
    io.floatArrayField ("slotPeaks", record.slotPeaks);
    io.floatArrayField ("slotRms", record.slotRms);

    serializeWaveforms (io, element, record, reading);

    io.floatField ("peak", record.peak);
    io.floatField ("rms", record.rms);
    io.doubleField ("sampleRate", record.sampleRate);

    serializeSourceFormats (io, element, record, reading);

    io.intField ("sourceOrder", record.sourceOrder);
    io.boolField ("punchRecorded", record.punchRecorded);

    // Only a touched take says so: the projects of takes without dropouts stay as they were.
    if (reading)
        record.touchedByDropout = io.getAttributeValue ("touchedByDropout").getIntValue() != 0;
    else if (record.touchedByDropout)
        element.setAttribute ("touchedByDropout", "1");

    io.intField ("appliedOffsetSamples", record.appliedOffsetSamples);
    io.intField ("appliedFadeOutSamples", record.appliedFadeOutSamples);
    io.intArrayField ("slotAppliedEndSamples", record.slotAppliedEndSamples);
    io.intArrayField ("slotDetectedEndSamples", record.slotDetectedEndSamples);
    io.intArrayField ("slotAppliedFadeOutSamples", record.slotAppliedFadeOutSamples);
    io.intField ("requestedOffsetMs", record.requestedOffsetMs);
    io.boolArrayField ("requestedManualEnd", record.requestedManualEnd);
    io.intArrayField ("requestedEndMs", record.requestedEndMs);
    io.intField ("requestedFadeOutMs", record.requestedFadeOutMs);
    io.intArrayField ("requestedSlotFadeOutMs", record.requestedSlotFadeOutMs);

    if (reading)
        record.requestedFadeCurve = element.hasAttribute ("requestedFadeCurve")
                                        ? (int) io.getAttributeValue ("requestedFadeCurve").getLargeIntValue()
                                        : 0;
    else
        element.setAttribute ("requestedFadeCurve", juce::String (record.requestedFadeCurve));

    // The record keeps these as int while uintArrayField wants unsigned values, so they pass
    // through a copy. The 32 bits are unchanged both ways: -1 becomes 4294967295 here and is still
    // stored as "-1".
    std::array<std::uint32_t, tanvo::maxSlots> curves {};

    for (size_t s = 0; s < curves.size(); ++s)
        curves[s] = (std::uint32_t) record.requestedSlotFadeCurve[s];

    io.uintArrayField ("requestedSlotFadeCurve", curves);

    // Only a read copies back; the values loaded from the record above have been replaced by then.
    if (reading)
        for (size_t s = 0; s < curves.size(); ++s)
            record.requestedSlotFadeCurve[s] = (int) curves[s];

    io.intField ("requestedAutoEndThresholdDb", record.requestedAutoEndThresholdDb);
    io.intField ("requestedAutoEndPadMs", record.requestedAutoEndPadMs);
    io.intField ("liveSourceStartSearchSample", record.liveSourceStartSearchSample);
    io.intField ("sourceZeroStartSample", record.sourceZeroStartSample);

    // Must stay after the sourceZeroStartSample field, or a read would check the anchor against
    // the record's previous value.
    serializeAutoTrimAnchor (io, element, record, reading);

    io.intField ("sourceLeadSlot", record.sourceLeadSlot);
    io.floatField ("layerNormalizationGain", record.layerNormalizationGain);

    serializeDynamicsGain (io, element, record, reading);

    io.boolField ("preserveAutomaticTailToBoundary", record.preserveAutomaticTailToBoundary);
}

void serializeImportAnalysisXml (juce::XmlElement& element, tanvo::OfflineImportAnalysis& analysis,
                                 bool reading)
{
    ProjectFieldIO io (element, reading);
    // int64Field takes a std::int64_t reference, and juce::int64 can be a different type of the
    // same width, so a local stands in and is copied back after a read.
    std::int64_t leadLength = (std::int64_t) analysis.leadLengthSamples;

    io.intField ("leadFileIndex", analysis.leadFileIndex);
    io.intField ("velocityColumns", analysis.velocityColumns);
    io.intField ("roundRobinRows", analysis.roundRobinRows);
    io.intField ("rawCandidateCount", analysis.rawCandidateCount);
    io.intField ("automaticRetriggerMs", analysis.automaticRetriggerMs);
    io.floatField ("layoutConfidence", analysis.layoutConfidence);
    io.floatArray12Field ("velocityImpactMinimum", analysis.velocityImpactMinimum);
    io.floatArray12Field ("velocityImpactMaximum", analysis.velocityImpactMaximum);
    io.floatArray12Field ("velocityNormalizationGainDb", analysis.velocityNormalizationGainDb);
    io.boolField ("normalizeVelocityLayers", analysis.normalizeVelocityLayers);
    io.boolField ("midiScheduleAuthoritative", analysis.midiScheduleAuthoritative);
    io.floatField ("normalizationTargetDb", analysis.normalizationTargetDb);
    io.floatField ("normalizationAmount", analysis.normalizationAmount);
    io.floatField ("leadNoiseFloorGain", analysis.leadNoiseFloorGain);
    io.doubleField ("sampleRate", analysis.sampleRate);
    io.int64Field ("leadLengthSamples", leadLength);

    if (reading)
        analysis.leadLengthSamples = (juce::int64) leadLength;
}

void serializePunchModelXml (juce::XmlElement& element, tanvo::PunchModel& model, bool withBounds, bool reading)
{
    ProjectFieldIO io (element, reading);
    io.floatArray12Field ("current", model.current);
    io.floatArray12Field ("target", model.target);
    io.floatArray12Field ("minimum", model.minimum);
    io.floatArray12Field ("maximum", model.maximum);
    io.floatArray12Field ("suggestion", model.suggestion);
    io.boolArray12Field ("valid", model.valid);
    io.boolArray12Field ("editable", model.editable);
    io.boolArray12Field ("suggested", model.suggested);
    io.boolArray12Field ("uncertain", model.uncertain);

    // Both directions need the same flag. Reading without it leaves the model's bounds as they
    // were, while reading with it from an element that lacks them sets them to 0.
    if (withBounds)
    {
        io.floatArray12Field ("lowerBound", model.lowerBound);
        io.floatArray12Field ("upperBound", model.upperBound);
        io.floatArray12Field ("halfWidth", model.halfWidth);
    }
}

void serializeHitXml (juce::XmlElement& element, tanvo::ImportHit& hit, bool reading)
{
    ProjectFieldIO io (element, reading);
    // Stored in 64 bits because int fields keep only the low 32: at 48 kHz an int runs out after
    // about 12.4 hours of samples.
    std::int64_t sourceSample = (std::int64_t) hit.sourceSample;

    io.int64Field ("sourceSample", sourceSample);
    io.doubleField ("timeSeconds", hit.timeSeconds);
    io.floatField ("peakDb", hit.peakDb);
    io.floatField ("dynamicsDb", hit.dynamicsDb);
    io.floatField ("linkedPeakDb", hit.linkedPeakDb);
    io.floatField ("attackMass80Db", hit.attackMass80Db);
    io.floatField ("impactScore", hit.impactScore);
    io.intField ("velocityColumn", hit.velocityColumn);
    io.intField ("roundRobinRow", hit.roundRobinRow);
    io.boolField ("included", hit.included);
    io.boolField ("excludedByUser", hit.excludedByUser);
    io.boolField ("automaticExtra", hit.automaticExtra);
    io.boolField ("manualAssignment", hit.manualAssignment);

    if (reading)
        hit.sourceSample = (juce::int64) sourceSample;
}

void serializeMidiSamplingSettingsXml (juce::XmlElement& element, tanvo::MidiSamplingSettings& settings, bool reading)
{
    ProjectFieldIO io (element, reading);

    io.intField ("midiNote", settings.midiNote);
    // All twelve entries are stored whatever midiNoteCount says, and the count is read separately
    // without being compared with the array size. The same holds for velocityPoints and
    // velocityLayers.
    io.intArray12Field ("midiNotes", settings.midiNotes);
    io.intField ("midiNoteCount", settings.midiNoteCount);
    io.intField ("midiChannel", settings.midiChannel);
    io.intField ("minimumVelocity", settings.minimumVelocity);
    io.intField ("maximumVelocity", settings.maximumVelocity);
    io.intField ("velocityLayers", settings.velocityLayers);
    io.boolField ("customVelocityMap", settings.customVelocityMap);
    io.intArray12Field ("velocityPoints", settings.velocityPoints);
    io.intField ("repetitions", settings.repetitions);
    io.intField ("noteLengthMs", settings.noteLengthMs);
    io.intField ("triggerIntervalMs", settings.triggerIntervalMs);
    io.boolField ("monitor", settings.monitor);
    io.boolField ("autoPreRun", settings.autoPreRun);
    io.intField ("renderMode", settings.renderMode);
}

} // namespace tanvo::project
