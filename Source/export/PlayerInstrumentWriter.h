#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

/** Writer of the player's instrument files (QVI: one mixed signal per cell; QVM: every
    microphone kept apart): a 160-byte header followed by XChaCha20-Poly1305 chunks. */
namespace morvel::qvi
{
inline constexpr std::size_t headerSize = 160;
inline constexpr std::uint32_t framesPerChunk = 16384;
inline constexpr std::size_t maxMetadataSize = 65536;
inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t tagSize = 16;

/** The settings key under which the wrapping key for key id 1 is kept, as 64 hex digits. */
inline constexpr const char* wrappingKeySettingName = "qviWrappingKeyV1";

struct CellEntry
{
    std::uint8_t velocityIndex = 0;
    std::uint8_t roundRobinIndex = 0;
    std::uint64_t frameCount = 0;
    std::uint64_t frameOffset = 0;
};

struct Microphone
{
    std::string name;               // UTF-8
    std::uint8_t channels = 1;
    std::int32_t gain = 0;          // thousandths of a dB
    std::int32_t secondMixParameter = 0; // millionths
    bool flag1 = false;
    bool flag2 = false;
};

struct InstrumentDescription
{
    std::array<std::uint8_t, 16> identity1 {};
    std::array<std::uint8_t, 16> identity2 {};
    std::string text1, text2, text3;  // UTF-8; text1 must not be empty
    std::uint32_t sampleRate = 48000;
    std::uint8_t channels = 2;        // samples per frame in the file
    std::uint8_t velocityLayers = 1;
    std::uint8_t roundRobins = 1;
    std::vector<std::uint8_t> velocityZones { 127 }; // upper MIDI velocity per layer
    std::vector<CellEntry> cells;
    std::vector<Microphone> microphones; // non-empty makes the file a QVM
    std::uint32_t pcmGain = 0;        // millionths of a dB already taken off the PCM; QVM only
};

struct WriteLimits
{
    std::uint64_t maxFileSize = 0;
    std::uint64_t maxDecodedSize = 0;
    std::uint32_t maxSecondsPerCell = 0;
};

/** Error codes carried by Error. */
enum ErrorCode : int
{
    invalidInput = 0,
    keyUninitialised = 3,
    sizeLimit = 4,
    cancelled = 5,
    systemFailure = 6,
    targetExists = 7
};

class Error : public std::runtime_error
{
public:
    Error (const std::string& message, int failureCode) : std::runtime_error (message), errorCode (failureCode) {}
    int code() const noexcept { return errorCode; }

private:
    int errorCode;
};

/** Asked for (cell index, first frame, frame count, output): writes frame count x channels values,
    interleaved, each a signed 24-bit sample held in 32 bits. */
using AudioSource = std::function<void (std::uint64_t cellIndex, std::uint64_t firstFrame,
                                        std::uint32_t frameCount, std::int32_t* output)>;

/** Answers true to stop the write. */
using CancelHook = std::function<bool()>;

/** A 32-byte key that is overwritten with zeros when it goes away. */
struct WrappingKey
{
    std::array<std::uint8_t, keySize> bytes {};

    WrappingKey() = default;
    WrappingKey (const WrappingKey&) = delete;
    WrappingKey& operator= (const WrappingKey&) = delete;
    ~WrappingKey();
};

/** How messages name a file: "QVM" for one that keeps its microphones apart, else "QVI". */
std::string formatName (bool qvm);

//==============================================================================
/** Reads the wrapping key from a settings file into key. A missing or malformed setting leaves
    32 zero bytes, which the writer refuses. Returns true when a key was read. */
bool readQviWrappingKey (const juce::File& settingsFile, WrappingKey& key);

/** Reads 64 hexadecimal digits (white space around them ignored) into key; false, with 32 zero
    bytes in key, for any other text. */
bool parseQviWrappingKey (const juce::String& text, WrappingKey& key);

/** What became of a wrapping key the user entered. */
enum class WrappingKeyEntry
{
    stored,
    malformed, // not 64 hexadecimal digits
    allZero,   // the writer would refuse it
    notWritten // the UI settings file could not be written
};

/** Checks a key the user entered and stores it in the UI settings file, which is written
    readable by the user alone. Nothing is stored unless the key is usable. */
WrappingKeyEntry storeQviWrappingKey (const juce::String& text);

/** Whether the UI settings file holds a usable wrapping key. */
bool hasQviWrappingKey();

/** Reads the wrapping key from the UI settings file for an export about to start; a missing,
    malformed or all-zero key throws Error "QVI wrapping key is uninitialized" (code 3), or "QVM
    ..." for a QVM, so the export fails before it renders anything. */
void loadQviWrappingKey (WrappingKey& key, bool qvm);

//==============================================================================
/** Writes the target with key id 1 and the wrapping key read from the UI settings file at this
    moment. Throws Error, or whatever the audio source throws. */
void writeQviInstrument (const juce::File& target,
                         const InstrumentDescription& description,
                         const AudioSource& audioSource,
                         const WriteLimits& limits,
                         const std::function<bool()>& cancelQuery);

/** The entry used by the export: as above, with the key it loaded when it started, and the
    next free name (see writeQviFile). Returns the file published. */
juce::File writeQviInstrument (const juce::File& target,
                               const InstrumentDescription& description,
                               const AudioSource& audioSource,
                               const WriteLimits& limits,
                               const std::function<bool()>& cancelQuery,
                               const WrappingKey& key,
                               const std::function<juce::File()>& nextFreeTarget);

/** Writes into a temporary file beside the target and publishes it without ever replacing an
    existing file. A target that another file took meanwhile fails with "Cannot publish QVI file"
    (QVM for a QVM), code 7, unless nextFreeTarget is given: the file is then published under
    the name it gives, asked again while that name is taken too. Returns the path published.
    Throws Error, or whatever the audio source throws; the messages name the file's own kind,
    and a failed write, flush, close or rename ends with the system's reason. */
std::string writeQviFile (const std::string& targetPath,
                          const InstrumentDescription& description,
                          const AudioSource& audioSource,
                          std::uint32_t keyId,
                          const std::array<std::uint8_t, keySize>& wrappingKey,
                          const WriteLimits& limits,
                          const CancelHook& cancelHook,
                          const std::function<std::string()>& nextFreeTarget = {});

CancelHook makeQviCancelHook (std::function<bool()> cancelQuery);

/** Returns the decoded size in bytes (frames x channels x 4 over all cells) or throws Error. */
std::uint64_t validateQviDescription (const InstrumentDescription& description, const WriteLimits& limits);

/** At most 1024 bytes of well-formed UTF-8 whose code points are all printable. */
bool isValidUtf8Text (const std::string& text);

std::vector<std::uint8_t> buildQviMetadata (const InstrumentDescription& description);

/** Header + metadata chunk + audio chunks, in bytes; throws Error on overflow. */
std::uint64_t computeQviFileSize (const InstrumentDescription& description, std::uint64_t metadataLength);

/** Enciphers buffer in place as chunk number counter and writes it with its tag. */
void writeQviChunk (juce::OutputStream& stream,
                    const std::uint8_t* header,
                    const std::uint8_t* contentKey,
                    std::uint64_t counter,
                    std::uint8_t* buffer,
                    std::size_t length);

/** The target's folder + ".qvi-" (".qvm-" for a QVM) + 32 random hex digits + ".tmp". */
std::string makeQviTempPath (const std::string& targetPath, bool qvm);

/** Deletes the temporary file when this writer created it. */
void removeQviTempFile (const std::string& tempPath, bool ownedByWriter);

/** 16 bytes from the system random generator; throws Error code 6 when it fails. */
std::array<std::uint8_t, 16> drawRandomId();

void appendLittleEndian (std::vector<std::uint8_t>& bytes, std::uint64_t value, int byteCount);

namespace detail
{
/** Tests only: runs when a finished file is about to take its name (the target's path), the
    moment in which another export of the same name may publish first. */
extern std::function<void (const std::string&)> beforePublish;
} // namespace detail
} // namespace morvel::qvi
