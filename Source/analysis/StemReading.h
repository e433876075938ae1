#pragma once

#include "analysis/FiniteSampleReader.h"
#include "platform/PagedAudioBuffer.h"
#include "session/ImportRecords.h"
#include "session/Progress.h"
#include "session/SlotSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tanvo::platform
{
class ReadableFile;
}

namespace tanvo::analysis
{
/** One stem file open for reading. */
struct Stem
{
    juce::File file;                                             // the name it was opened by
    std::shared_ptr<const tanvo::platform::ReadableFile> source; // what the open found there, which every read reads
    std::unique_ptr<FiniteSampleReader> reader;
    int channels = 1;                 // used channels, 1..2
    juce::int64 length = 0;           // see lengthKnown()
    PagedAudioBuffer work;            // reused by every pass over the stem
    PagedAudioBuffer decoded;         // every frame of the stem, once its first pass has kept them ...
    bool whole = false;               // ... which it has

    /** Every frame of the stem, kept by its first pass; nullptr when it was not kept. */
    const juce::AudioBuffer<float>* keptAudio() const noexcept { return whole ? &decoded.audio() : nullptr; }

    /** Whether length is where the stem's audio ends. A compressed stem's length is what its file
        claims until a reading in order from its start (its first pass) reaches where its decoder
        stops yielding audio; a pass in order reads on until then (see nextBlockFrames). */
    bool lengthKnown() const noexcept { return reader == nullptr || reader->isLengthKnown(); }

    /** A compressed stem's places, length and data end, once its reading in order found its end;
        null for any other. */
    std::shared_ptr<const StemDecodeIndex> decodeIndex() const;

    /** The frames a pass in order reads next from position: a block, and no more than the stem
        holds once its length is known (0 at its end). */
    int nextBlockFrames (juce::int64 position, int blockFrames) const noexcept
    {
        return lengthKnown() ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) blockFrames, length - position) : blockFrames;
    }
};

/** The stems of an import, open, with the slot layout they make: the lead in slot 0, the others
    after it in file order. */
struct StemSet
{
    std::vector<Stem> stems;          // in file order
    std::vector<int> stemOfSlot;      // the stem each slot holds
    SlotChannelLayout layout;
    double rate = 0.0;

    Stem& inSlot (int slot) { return stems[(size_t) stemOfSlot[(size_t) slot]]; }
    const Stem& inSlot (int slot) const { return stems[(size_t) stemOfSlot[(size_t) slot]]; }
    Stem& lead() { return inSlot (0); }
    const Stem& lead() const { return inSlot (0); }
    int size() const noexcept { return (int) stems.size(); }

    /** The lead's channels used for detection, 1..2. */
    int leadChannels() const noexcept { return juce::jlimit (1, 2, layout.leadChannelCount); }
};

constexpr int maxStems = 10;

/** Reads an opened file as a stem, its format chosen by the name's extension: read through a
    buffer, its non-finite samples read as silence, its length no more than its file can hold (for
    a compressed file, no more than its decoder yields, found by reading). WAV and AIFF samples
    narrower than their containers are read from them. A compressed file read with the index that
    an earlier reading of it made (see Stem::decodeIndex) has its length known, reaches any frame
    from a place near it and reads nothing past its audio's data. nullptr when no format reads it,
    or its samples are of a depth or in containers that JUCE's reader would misread and nothing
    else reads; then refusal, when given, is set to what is not supported about them where the
    header says (see PcmSampleReading). */
std::unique_ptr<FiniteSampleReader> openStemReader (const std::shared_ptr<const tanvo::platform::ReadableFile>& opened,
                                                    const juce::File& file, const StemDecodeIndex* index = nullptr,
                                                    juce::String* refusal = nullptr);

/** Opens the file without waiting (only a regular file) and reads it as a stem. */
std::unique_ptr<FiniteSampleReader> openStemReader (const juce::File& file, const StemDecodeIndex* index = nullptr);

/** "Cannot read " and the stem's file name as the user reads it, and the reason after a colon
    where one is given. */
juce::String cannotReadMessage (const juce::File& stem, const juce::String& reason = {});

/** Checks the choice of stems, opens each (with its rate check) and lays them out in slots;
    false with the user's message when a stem cannot be used. Reports "LOADING FILES i/n". */
bool openStems (const juce::Array<juce::File>& files, int leadIndex, StemSet& out, juce::String& message,
                const ProgressReporter& report);

/** Reads frames [start, start + count) of a stem into the first frames of buffer (which the
    caller has sized; frames past the stem's end come back as silence); false when the reader
    reports an error. A stem whose frames were kept is read from them. Where the read finds the
    stem's end, its length becomes known. */
bool readStem (Stem& stem, juce::AudioBuffer<float>& buffer, juce::int64 start, int count);

/** readStem for a pass in order: returns how many of the frames read are the stem's (fewer where
    it ends), -1 when the read fails. */
int readStemInOrder (Stem& stem, juce::AudioBuffer<float>& buffer, juce::int64 start, int count);

/** What a pass in order is handed: a block of the stem, the frames of it that are the stem's,
    and the block's first frame. */
using StemBlockPass = std::function<void (const juce::AudioBuffer<float>& block, int frames, juce::int64 position)>;

/** Reads the stem in order from frame `from` to its end (where its length is not known yet, to
    where its decoder stops, which makes it known), blockFrames at a time through its work buffer,
    handing each block to pass and setting done to the part of the stem read; false when a read
    fails, which ends the pass there. */
bool readRestInOrder (Stem& stem, juce::int64 from, int blockFrames, const StemBlockPass& pass, std::atomic<float>& done);

/** The end of a summary that names the stems whose non-finite samples were read as silence;
    empty when there were none. */
juce::String silencedSamplesNote (const StemSet& stems);
} // namespace tanvo::analysis
