#pragma once

#include "session/ImportRecords.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>
#include <memory>
#include <vector>

namespace tanvo::platform
{
class ReadableFile;
}

namespace tanvo::analysis
{
/** Every stem is read through a buffer of this size: the readers fetch a few kilobytes at a time,
    and each fetch would otherwise be a system call. A quarter of a megabyte makes those calls
    rare; more only adds fresh memory that every open of a stem must touch. */
constexpr int stemReadBufferBytes = 1 << 18;

/** A compressed stem (FLAC or Ogg Vorbis) read through its decoder, its frames counted as the
    decoder yields them from the start of the stream: no position or length that the file states
    (a stream header, a page's position, a frame's number) places or ends its audio. The stem
    ends where the decoder stops yielding audio, which a reading in order finds when it gets
    there; until then lengthInSamples is the most it could hold, and reads go on.

    A reading in order notes places a few thousand frames apart where decoding can start again
    and give the same frames. A read elsewhere starts from the last place at or before it, so the
    decoder is never sent looking for a frame by what the file states; a read past the places
    decodes on from the last one. Once the end is found, the places make an index (see
    StemDecodeIndex) that a later reader of the same file takes: it reaches any frame from a
    place near it, and reads no byte past the end of the data that holds the audio. */
class DecodingStemReader : public juce::AudioFormatReader
{
public:
    ~DecodingStemReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) final;

    /** The frames the decoder yields before it stops, once a reading got there (or an index or
        assumeLength said it); -1 before. */
    juce::int64 foundLength() const noexcept { return found; }

    /** The places noted, the length and the end of the data, once a reading from the start found
        the end; null before. */
    std::shared_ptr<const StemDecodeIndex> decodeIndex() const;

    /** Takes the length an earlier reading of the same file found, without its places: frames
        past it read as silence, and the decoder is never sent looking for them. */
    void assumeLength (juce::int64 frames) noexcept;

    /** Bounds the frames decoded to reach a read's first frame from where decoding starts for it
        (never below placeSpacing): a read that needs more fails at once, and the decoder is left
        as it was. For a reader on the message thread, which must not decode far. */
    void limitDecodingToReach (juce::int64 frames) noexcept { reachLimit = juce::jmax ((juce::int64) 0, frames); }

    /** How far through its data the decoder has read, 0..1: progress that no claimed length can
        mislead. */
    double fractionOfFileRead() const;

    /** Places are noted about this many frames apart: a read decodes at most this many frames
        before its first one. */
    static constexpr juce::int64 placeSpacing = 1 << 14;

protected:
    DecodingStemReader (juce::InputStream* stream, const juce::String& name);

    /** Decodes the frames after the last ones into the reservoir (channels as numChannels, floats
        or left-justified integers as usesFloatingPointData says) and returns how many; 0 when the
        decoder yields no more, -1 on an error that ends reading. The frames start at position. */
    virtual int decodeNext (juce::int64 position) = 0;

    /** Puts the decoder where it gives the frames from the place's on, as a reading in order gave
        them; false when it cannot. */
    virtual bool resume (const StemDecodeIndex::Place& place) = 0;

    /** Where the data ends that held the last frames decoded. */
    virtual juce::int64 dataEnd() const = 0;

    /** Whether a place at this frame would be noted: the first, or far enough past the last one. */
    bool wantsPlaceAt (juce::int64 frame) const noexcept;

    /** Notes a place that a reading in order passed, when wantsPlaceAt (place.frame). */
    void notePlace (const StemDecodeIndex::Place& place);

    /** Starts from an index an earlier reading of the file made, after the decoder has opened
        the file at its start; an index that does not fit the file is not taken. */
    void takeIndex (const StemDecodeIndex& index);

    /** Has the reservoir hold at least frames x numChannels. */
    void reserveFrames (int frames);

    juce::AudioBuffer<float> reservoir;

private:
    void copyOut (int* const* destChannels, int numDestChannels, int destOffset, int from, int frames) const;

    std::vector<StemDecodeIndex::Place> places;
    juce::int64 held = 0; // the first frame in the reservoir
    int heldFrames = 0;
    bool placed = true; // the decoder's next frames start at held + heldFrames
    juce::int64 found = -1, endByte = -1;
    juce::int64 reachLimit = std::numeric_limits<juce::int64>::max();
};

/** Reads a FLAC file, or with an index of it the file's data up to the index's end; nullptr when
    it is no FLAC stream the decoder can start, or FLAC in Ogg pages. A frame whose rate or channels
    differ from the stream's fails the reading that reaches it (one reader reads one format); frames
    of the same format after the stream's own (files joined) read on. */
std::unique_ptr<DecodingStemReader> openFlacStem (std::shared_ptr<const tanvo::platform::ReadableFile> file,
                                                  const StemDecodeIndex* index = nullptr);

/** Reads an Ogg Vorbis file, as openFlacStem. A chain of streams is read as one; a stream in it
    whose channels or rate differ from the first one's fails the reading that reaches it (one
    reader reads one format). */
std::unique_ptr<DecodingStemReader> openOggVorbisStem (std::shared_ptr<const tanvo::platform::ReadableFile> file,
                                                       const StemDecodeIndex* index = nullptr);

/** The frames every stem decoder in this process has decoded, and the bytes they read from their
    files: counts of work for tests and benchmarks. */
juce::int64 framesDecodedByStemDecoders() noexcept;
juce::int64 bytesReadByStemDecoders() noexcept;
} // namespace tanvo::analysis
