#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <limits>
#include <memory>

namespace tanvo::analysis
{
/** A compressed stem (FLAC or Ogg Vorbis) read through its decoder, its frames counted as the
    decoder yields them from the start of the stream: no position or length that the file states
    (a stream header, a page's position, a frame's number) places or ends its audio. The stem
    ends where the decoder stops yielding audio, which a reading in order finds when it gets
    there; until then lengthInSamples is what the file claims, and reads go on past it.

    A read far from where the decoder is seeks: to a place a reading in order has passed, by the
    frames' places noted on the way (exact, whatever the file claims); further, by the format's
    own seek, which trusts the positions the file states. */
class DecodingStemReader : public juce::AudioFormatReader
{
public:
    ~DecodingStemReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) final;

    /** The frames the decoder yields before it stops, once a reading in order reached that; -1
        before. */
    juce::int64 foundLength() const noexcept { return found; }

    /** Takes the length that an earlier reading of the same file found: frames past it read as
        silence, and the decoder is never sent looking for them. */
    void assumeLength (juce::int64 frames) noexcept;

    /** Bounds the frames decoded in order to reach a place that no seek can reach (the format's
        seek failed, and the decoder would have to go there from the last place it passed): a read
        that needs more fails instead. For a reader on the message thread. */
    void limitDecodingToReach (juce::int64 frames) noexcept { reachLimit = juce::jmax ((juce::int64) 0, frames); }

    /** How far through its file the decoder has read, 0..1: progress that no claimed length can
        mislead. */
    virtual double fractionOfFileRead() const = 0;

protected:
    DecodingStemReader (juce::InputStream* stream, const juce::String& name);

    /** Decodes the frames after the last ones into the reservoir (channels as numChannels, floats
        or left-justified integers as usesFloatingPointData says) and returns how many; 0 when the
        decoder yields no more, -1 on an error that ends reading. `position` is where the frames
        start, and `counted` says whether it was counted from the start of the stream. */
    virtual int decodeNext (juce::int64 position, bool counted) = 0;

    /** Puts the decoder where its next frames start at `landed`, at or before target: through a
        place noted by a reading in order up to `passed` (then `counted` is set), else by the
        format's seek (landed is then the target). The decoder's next frames start at `here` (or
        nowhere known when it is negative), counted as `hereCounted` says. False when it cannot. */
    virtual bool seekNear (juce::int64 target, juce::int64 passed, juce::int64 here, bool hereCounted, juce::int64& landed,
                           bool& counted) = 0;

    /** Has the reservoir hold at least frames x numChannels. */
    void reserveFrames (int frames);

    juce::AudioBuffer<float> reservoir;

private:
    void copyOut (int* const* destChannels, int numDestChannels, int destOffset, int from, int frames) const;

    juce::int64 held = 0; // the first frame in the reservoir
    int heldFrames = 0;
    bool heldFromStart = true; // held was counted from the start of the stream
    juce::int64 passed = 0;    // frames a reading in order has gone through
    juce::int64 found = -1;
    juce::int64 reachLimit = std::numeric_limits<juce::int64>::max();
};

/** Opens a FLAC file; nullptr when it is no FLAC stream the decoder can start. */
std::unique_ptr<DecodingStemReader> openFlacStem (const juce::File& file);

/** Opens an Ogg Vorbis file; nullptr when it is none, or when it chains streams of different
    channel counts or rates (one reader reads one format). */
std::unique_ptr<DecodingStemReader> openOggVorbisStem (const juce::File& file);

/** The frames every stem decoder in this process has decoded: a count of work for tests and
    benchmarks. */
juce::int64 framesDecodedByStemDecoders() noexcept;
} // namespace tanvo::analysis
