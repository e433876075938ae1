#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/* The bytes of an exported WAV or AIFF file, built straight into one buffer: exactly the bytes
   JUCE's WavAudioFormat and AiffAudioFormat writers produce for the same audio when they are
   given no metadata (the same header, the same float-to-integer rounding and clipping, the same
   pad byte), without their intermediate integer buffers and small writes. */
namespace tanvo::exportfiles
{
/** The form of one file. */
struct AudioFileForm
{
    bool aiff = false;
    int bits = 24;              // WAV: 16, 24 or 32 (floats); AIFF: 16 or 24
    int channels = 1;           // 1 or more
    double sampleRate = 48000.0;
};

/** Samples to encode: the channels, and gains applied the way AudioBuffer::applyGain applies
    them (1 leaves the samples alone, 0 makes them zero, anything else multiplies in float):
    first preGain, then gain. */
struct EncoderSource
{
    const float* const* channels = nullptr;
    float gain = 1.0f;
    float preGain = 1.0f;
};

/** Bytes before the first sample: 104 for WAV, 54 for AIFF. */
std::size_t audioFileHeaderSize (const AudioFileForm& form) noexcept;

/** Bytes of the samples of that many frames, without the pad byte. */
std::uint64_t audioFileDataSize (const AudioFileForm& form, std::uint64_t frames) noexcept;

/** Bytes of the whole file: header, samples, and a zero pad byte when the samples are odd. */
std::uint64_t audioFileSize (const AudioFileForm& form, std::uint64_t frames) noexcept;

/** False when the format's writer would refuse that many frames (AIFF stops short of 4 GB). */
bool audioFileCanHold (const AudioFileForm& form, std::uint64_t frames) noexcept;

/** Writes the header of a file of that many frames; destination holds audioFileHeaderSize bytes. */
void writeAudioFileHeader (const AudioFileForm& form, std::uint64_t frames, std::uint8_t* destination) noexcept;

/** Instruction sets the conversion of samples to integers can use; each gives the same bytes.
    sse2 stands for the baseline (plain code where there is no SSE2). */
enum class EncoderInstructionSet
{
    sse2,
    avx2
};

/** True when this processor can run the given instruction set. */
bool isEncoderInstructionSetSupported (EncoderInstructionSet set) noexcept;

/** The widest instruction set the processor supports. */
EncoderInstructionSet defaultEncoderInstructionSet() noexcept;

/** Converts the frames [firstFrame, firstFrame + frames) of every channel and writes them
    interleaved, frame by frame, into destination (frames x channels x bits / 8 bytes). */
void encodeAudioFrames (const AudioFileForm& form, const EncoderSource& source, int firstFrame, int frames,
                        std::uint8_t* destination, EncoderInstructionSet set = defaultEncoderInstructionSet()) noexcept;

/** Memory for encoded files, kept by one worker for all the files it writes: fresh large
    buffers cost a page fault per page. */
class EncodedFileBuffer
{
public:
    std::uint8_t* reserve (std::size_t size);
    std::uint8_t* data() const noexcept { return block.get(); }

private:
    juce::HeapBlock<std::uint8_t> block;
    std::size_t capacity = 0;
};

/** Files larger than this are encoded and written in pieces of about this size. */
inline constexpr std::size_t audioFilePieceBytes = 16u << 20;

/** What became of a write of an audio file. */
enum class AudioFileWrite
{
    written,
    nameTaken, // something was at the target already; nothing was written
    failed
};

/** A file whose first piece (its header and the first frames, or all of it) is already encoded
    in a buffer, so that it can be encoded before its name is known. */
class EncodedAudioFile
{
public:
    /** Encodes the first piece into the scratch buffer, which must outlive this object and hold
        nothing else until the file is written. Encodes nothing when the form cannot hold that
        many frames. */
    EncodedAudioFile (const AudioFileForm& form, const EncoderSource& source, int frames, EncodedFileBuffer& scratch,
                      std::size_t pieceBytes = audioFilePieceBytes);

    /** Creates the file (never over an existing one) and writes the frames of the source encoded
        into it: one write unless the file is larger than a piece. On any failure the file, which
        this call created, is removed again. A target that is taken leaves the object as it was,
        to be written under another name. */
    AudioFileWrite writeTo (const juce::File& target);

    /** The system's error number for the last write that failed (0 when it gave none, as for
        frames the form cannot hold). */
    int lastError() const noexcept { return error; }

private:
    /** Puts the piece starting at the frame into the scratch buffer; returns its size in bytes. */
    std::size_t encodePiece (int first);

    AudioFileForm form;
    EncoderSource source;
    int frames;
    EncodedFileBuffer& scratch;
    int pieceFrames;
    bool fits;
    std::size_t firstPieceSize = 0;
    int error = 0;
};

/** Encodes the frames of the source and writes them into a new file, as EncodedAudioFile does. */
bool writeAudioFile (const juce::File& target, const AudioFileForm& form, const EncoderSource& source, int frames,
                     EncodedFileBuffer& scratch, std::size_t pieceBytes = audioFilePieceBytes);
} // namespace tanvo::exportfiles
