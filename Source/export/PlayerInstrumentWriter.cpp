/*
 * Writes one instrument as an encrypted QVI or QVM file that gets its final name only once it is
 * complete. writeQviFile checks the description, builds the metadata and computes the file size
 * before it creates anything, because the header carries both sizes and each chunk is
 * authenticated against that header. A fresh content key, sealed with the caller's wrapping key,
 * encrypts the metadata as chunk 0 and then the PCM chunks. The data goes to a locked temporary
 * file beside the target, which TemporaryFileGuard deletes unless publish has renamed it. Refusals
 * are thrown as Error with a code, and the wrapping key is kept in the UI settings file.
 */
#include "export/PlayerInstrumentWriter.h"
#include "platform/ExclusiveFileLock.h"
#include "platform/FileOperations.h"
#include "platform/SettingsFiles.h"

#include <juce_data_structures/juce_data_structures.h>

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <sys/random.h>

namespace morvel::qvi
{
namespace detail
{
// Runs, when set, after the temporary file is closed and before the first rename. It gets the path
// first asked for, which may differ from the one finally taken.
std::function<void (const std::string&)> beforePublish;
} // namespace detail

namespace
{
// Must not be 0, which writeQviFile refuses as a missing key ID.
constexpr std::uint32_t keyIdForExport = 1;
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
// The header's last fields follow each other without gaps: a 16-byte nonce prefix at 72, the
// 24-byte wrap nonce at 88, the 32-byte wrapped key at 112 and its 16-byte tag at 144, ending at
// 160.
constexpr std::size_t noncePrefixOffset = 72;
constexpr std::size_t wrapNonceOffset = 88;
constexpr std::size_t wrappedKeyOffset = 112;
constexpr std::size_t wrapTagOffset = 144;
// Counts bytes, not characters, and stays well within the two-byte length appendText writes.
constexpr std::size_t maxTextBytes = 1024;
constexpr std::int32_t pcmMin = -8388608;
constexpr std::int32_t pcmMax = 8388607;
constexpr int fileBufferSize = 65536;

// The offsets above are plain numbers, so a different nonce, key or tag size would make fields
// overlap; this stops the build instead.
static_assert (nonceSize == 24 && crypto_aead_xchacha20poly1305_ietf_KEYBYTES == keySize
               && crypto_aead_xchacha20poly1305_ietf_ABYTES == tagSize);

[[noreturn]] void fail (const std::string& message, int code)
{
    throw Error (message, code);
}

/** The kind a sealed header names (its magic ends in I or M). */
std::string fileKind (const std::uint8_t* header)
{
    return formatName (header[6] == 'M');
}

/** The kind of file a description makes: microphones make it a QVM. */
std::string fileKind (const InstrumentDescription& description)
{
    return formatName (! description.microphones.empty());
}

/** Fails with the message and, where the system gave one, its reason for the failed call. */
[[noreturn]] void failSystemCall (const std::string& message, int error, int code = systemFailure)
{
    // An errno of 0 means the system gave no reason, and the message then stands alone.
    fail (error != 0 ? message + ": " + std::generic_category().message (error) : message, code);
}

/** More than a few names taken at the moment of publishing means something other than another
    export takes every name: the export fails rather than trying for ever. */
constexpr int maxPublishAttempts = 100;

void ensureSodium()
{
    // sodium_init is safe to call repeatedly and from several threads; it only fails when the
    // system cannot give it randomness.
    static const int result = sodium_init();

    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (result < 0)
        fail ("System random generator failed", systemFailure);
}

/** Bytes that are overwritten with zeros when they go away (key material, plaintext PCM). */
template <typename T>
struct WipedBuffer
{
    // The size is fixed here and should stay so: growing the vector would free its old memory
    // without wiping it.
    explicit WipedBuffer (std::size_t count) : data (count) {}
    ~WipedBuffer() { wipe(); }
    WipedBuffer (const WipedBuffer&) = delete;
    WipedBuffer& operator= (const WipedBuffer&) = delete;

    void wipe()
    {
        // sodium_memzero is used because the compiler may drop an ordinary memset on memory that
        // is about to be freed.
        if (! data.empty())
            sodium_memzero (data.data(), data.size() * sizeof (T));
    }

    std::vector<T> data;
};

void fillRandom (std::uint8_t* destination, std::size_t length)
{
    while (length > 0)
    {
        // getrandom may deliver fewer bytes than asked for, so the loop moves on by what it got
        // until the whole length is filled.
        const auto got = ::getrandom (destination, length, 0);

        if (got < 0)
        {
            // A signal interrupted the call before it delivered anything; asking again is enough.
            if (errno == EINTR)
                continue;

            fail ("System random generator failed", systemFailure);
        }

        destination += got;
        length -= (std::size_t) got;
    }
}

// Decodes only to check: the result says whether the whole text is well-formed UTF-8 and, with
// printableOnly, free of the characters excluded below. An empty text passes.
bool decodeUtf8 (const std::string& text, bool printableOnly)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const auto size = text.size();

    for (std::size_t i = 0; i < size;)
    {
        const unsigned char lead = bytes[i];
        std::uint32_t codePoint = 0;
        std::size_t length = 0;

        // The lead byte fixes the length. 0x80 to 0xBF can only continue a character, 0xC0 and
        // 0xC1 could only begin overlong forms, and anything above 0xF4 lies beyond Unicode.
        if (lead < 0x80)            { codePoint = lead;        length = 1; }
        else if (lead >= 0xC2 && lead <= 0xDF) { codePoint = lead & 0x1Fu; length = 2; }
        else if (lead >= 0xE0 && lead <= 0xEF) { codePoint = lead & 0x0Fu; length = 3; }
        else if (lead >= 0xF0 && lead <= 0xF4) { codePoint = lead & 0x07u; length = 4; }
        else return false;

        // A character cut off by the end of the text is refused here, before the loop below could
        // read past it.
        if (length > size - i)
            return false;

        for (std::size_t k = 1; k < length; ++k)
        {
            const unsigned char next = bytes[i + k];

            if (next < 0x80 || next > 0xBF)
                return false;

            // Each following byte adds six bits: E2 82 AC grows from 0x2 through 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }

        // The bytes E0 80 AF, for example, decode to 0x2F, which belongs in a single byte.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF)
            return false; // overlong or beyond Unicode

        if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
            return false; // surrogates are never characters

        if (printableOnly)
        {
            // Leaves out the control characters below 0x20 and from 0x7F to 0x9F, and U+FFFD, the
            // replacement character that usually marks text damaged in a conversion.
            const bool allowed = (codePoint >= 0x20 && codePoint <= 0x7E)
                              || (codePoint >= 0xA0 && codePoint <= 0xD7FF)
                              || (codePoint >= 0xE000 && codePoint <= 0xFFFC)
                              || (codePoint >= 0xFFFE && codePoint <= 0x10FFFF);
            if (! allowed)
                return false;
        }

        i += length;
    }

    return true;
}

// Returns false on overflow, when the result holds only the wrapped product and must not be used.
bool multiplyChecked (std::uint64_t a, std::uint64_t b, std::uint64_t& result)
{
    return ! __builtin_mul_overflow (a, b, &result);
}

// The operands are taken by value, so the result may be one of them, as in the running totals
// below.
bool addChecked (std::uint64_t a, std::uint64_t b, std::uint64_t& result)
{
    return ! __builtin_add_overflow (a, b, &result);
}

// Writes into existing memory, which must have room for byteCount bytes, at most 8. Higher bytes
// of the value are dropped: 0x1234 in two bytes becomes 34 12.
void putLittleEndian (std::uint8_t* destination, std::uint64_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i)
        destination[i] = (std::uint8_t) (value >> (8 * i));
}

// The text follows its two-byte length without a terminator. validateQviDescription must have
// capped the text before, or a longer length would be cut to 16 bits.
void appendText (std::vector<std::uint8_t>& bytes, const std::string& text)
{
    appendLittleEndian (bytes, text.size(), 2);
    bytes.insert (bytes.end(), text.begin(), text.end());
}

constexpr std::string_view qviTempNamePrefix { ".qvi-" }, qvmTempNamePrefix { ".qvm-" }, tempNameSuffix { ".tmp" };
// Two hex digits for each of the 16 bytes drawRandomId returns.
constexpr std::size_t tempIdDigits = 32;

/** The temporary file while this call owns it: closed and deleted on every way out unless it
    was published. Locked while it is written, so that another export into the folder leaves it
    alone. */
struct TemporaryFileGuard
{
    // Can name a file that was never created, so the path alone is no reason to delete anything;
    // owned decides that.
    std::string path;
    std::unique_ptr<tanvo::platform::NewFileOutputStream> stream;
    std::unique_ptr<tanvo::ExclusiveFileLock> lock;
    // True from the successful creation in openTemporary until the rename in publish.
    bool owned = false;

    ~TemporaryFileGuard()
    {
        // The order matters: the stream closes first, and the lock goes last, so that the file is
        // never both unlocked and still waiting for its deletion, when another export could take
        // it for an abandoned one.
        stream.reset();
        removeQviTempFile (path, owned);
        lock.reset();
    }
};

/** The folder of a path ("/" alone separates folders). */
std::string folderOf (const std::string& path)
{
    // "a.qvi" gives ".", "/a.qvi" gives "/" and "/x/a.qvi" gives "/x".
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : slash == 0 ? std::string ("/")
                                                                       : path.substr (0, slash);
}

/** The path as a file; a relative path is taken from the working folder. */
juce::File fileAt (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

void syncFolderOf (const std::string& path)
{
    // Flushing the file does not secure its new name; that entry belongs to the folder.
    tanvo::platform::flushFolder (folderOf (path).c_str()); // best effort: the file itself is already on disk
}

std::string_view tempNamePrefix (bool qvm)
{
    return qvm ? qvmTempNamePrefix : qviTempNamePrefix;
}

/** Exactly the name makeQviTempPath gives a temporary file of the kind. */
bool isQviTempFileName (std::string_view name, bool qvm)
{
    const auto prefix = tempNamePrefix (qvm);

    // The test is strict because files with a matching name get deleted. A match is exactly 41
    // characters: 5 of prefix, 32 of ID and 4 of suffix. Checking the length first also keeps the
    // substr calls within the name.
    if (name.size() != prefix.size() + tempIdDigits + tempNameSuffix.size() || name.substr (0, prefix.size()) != prefix
        || name.substr (name.size() - tempNameSuffix.size()) != tempNameSuffix)
        return false;

    const auto id = name.substr (prefix.size(), tempIdDigits);
    // Capital letters do not match, since makeQviTempPath writes lower-case digits only.
    return std::all_of (id.begin(), id.end(), [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

/** Deletes what exports of the kind into this folder that were killed or crashed left behind. */
void removeAbandonedTempFiles (const std::string& targetPath, bool qvm)
{
    // Running exports hold a lock on their file, which sets it apart from a leftover. A QVI export
    // looks for QVI names only and leaves QVM ones alone, and the other way round.
    tanvo::removeUnlockedFiles (fileAt (folderOf (targetPath)), [qvm] (const juce::File& file) { return isQviTempFileName (file.getFileName().toStdString(), qvm); });
}

using Header = std::array<std::uint8_t, headerSize>;

/** The file's header: its fixed fields, fresh nonces, and a fresh content key (into contentKey)
    sealed with the wrapping key, the header up to the wrapped key as associated data. */
Header sealHeader (const InstrumentDescription& description, std::uint32_t keyId, std::uint64_t totalSize,
                   std::size_t metadataSize, const std::array<std::uint8_t, keySize>& wrappingKey,
                   WipedBuffer<std::uint8_t>& contentKey)
{
    Header header {};
    const bool isQvm = ! description.microphones.empty();
    // Seven letters and the byte 0x1A; the letter at index 6 is what fileKind reads back for error
    // messages.
    std::memcpy (header.data(), isQvm ? "KEVAQVM\x1A" : "KEVAQVI\x1A", 8);
    putLittleEndian (header.data() + 8, 1, 2);
    putLittleEndian (header.data() + 10, headerSize, 2);
    putLittleEndian (header.data() + 12, 0, 4);
    putLittleEndian (header.data() + 16, 1, 4);
    putLittleEndian (header.data() + 20, keyId, 4);
    // Both sizes must be final here: the whole header is associated data of each chunk, so it
    // cannot be patched after writing has begun.
    putLittleEndian (header.data() + 24, totalSize, 8);
    putLittleEndian (header.data() + 32, metadataSize, 4);
    putLittleEndian (header.data() + 36, framesPerChunk, 4);
    std::memcpy (header.data() + 40, description.identity1.data(), 16);
    std::memcpy (header.data() + 56, description.identity2.data(), 16);

    // writeQviChunk completes this 16-byte prefix with the 8-byte chunk counter to make a full
    // nonce.
    fillRandom (header.data() + noncePrefixOffset, 16);
    fillRandom (header.data() + wrapNonceOffset, nonceSize);
    // A new key for each file lets the chunk counter start at 0 again without reusing a nonce
    // under the same key.
    fillRandom (contentKey.data.data(), keySize);

    unsigned long long wrapTagLength = 0;
    // Runs last because it authenticates the first 112 bytes, which hold the fixed fields and both
    // nonces; changing one of them later would make the key impossible to unwrap. The null
    // argument is a parameter this cipher does not use.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached (header.data() + wrappedKeyOffset, header.data() + wrapTagOffset,
                                                         &wrapTagLength, contentKey.data.data(), keySize,
                                                         header.data(), wrappedKeyOffset, nullptr,
                                                         header.data() + wrapNonceOffset, wrappingKey.data());
    return header;
}

/** Creates the temporary file beside the target, locked from the start and written through the
    handle that made it; the guard removes it on every way out. */
void openTemporary (const std::string& targetPath, bool qvm, TemporaryFileGuard& temp)
{
    // Clears leftovers before this export adds a file of its own to the folder.
    removeAbandonedTempFiles (targetPath, qvm);

    juce::File made;
    auto handle = tanvo::platform::invalidFileHandle();
    temp.lock = tanvo::ExclusiveFileLock::createLockedUnderNewName (
        [&] {
            // Each name offered is recorded, so the guard knows the file that was made even if an
            // earlier name was not accepted.
            temp.path = makeQviTempPath (targetPath, qvm);
            return fileAt (temp.path);
        },
        made, handle);
    // Saved at once, because building the message or any other call may change errno.
    const auto error = errno;

    if (handle == tanvo::platform::invalidFileHandle())
        failSystemCall ("Cannot create " + formatName (qvm) + " temporary file", error);

    temp.stream = std::make_unique<tanvo::platform::NewFileOutputStream> (handle, fileBufferSize, nullptr);
    // Set only now that the file exists: after a failed creation the guard must not delete
    // something else that has this name.
    temp.owned = true;
}

/** The header, then the metadata (with the cell table) as chunk 0. */
void writeHeaderAndTable (juce::OutputStream& out, const Header& header, const WipedBuffer<std::uint8_t>& contentKey,
                          std::vector<std::uint8_t>& metadata)
{
    if (! out.write (header.data(), headerSize))
    {
        const auto error = errno;
        failSystemCall ("Cannot write " + fileKind (header.data()) + " file", error);
    }

    // Encrypts in place, so the caller's metadata holds ciphertext afterwards.
    writeQviChunk (out, header.data(), contentKey.data.data(), 0, metadata.data(), metadata.size());
}

/** Every cell's frames from the source, as 24-bit PCM in chunks of framesPerChunk frames,
    numbered from 1. */
void writeCells (juce::OutputStream& out, const Header& header, const WipedBuffer<std::uint8_t>& contentKey,
                 const InstrumentDescription& description, const AudioSource& audioSource,
                 const std::function<void()>& checkCancel)
{
    const std::size_t channels = description.channels;
    // Both buffers hold one full chunk and are reused for each chunk, so memory use does not grow
    // with the length of the cells.
    WipedBuffer<std::int32_t> samples (framesPerChunk * channels);
    WipedBuffer<std::uint8_t> pcm (framesPerChunk * channels * 3);
    // Runs on from cell to cell instead of restarting, since a repeated number would repeat a
    // nonce under the same key.
    std::uint64_t counter = 1;

    for (std::size_t cellIndex = 0; cellIndex < description.cells.size(); ++cellIndex)
    {
        const auto frameCount = description.cells[cellIndex].frameCount;

        // A chunk never spans two cells. With F frames per chunk, a cell of 2F + 10 frames becomes
        // chunks of F, F and 10 frames, the same split computeQviFileSize counts on.
        for (std::uint64_t firstFrame = 0; firstFrame < frameCount; firstFrame += framesPerChunk)
        {
            // Asked once per chunk, so a long cell can be cancelled partway; the exception lets
            // the guard remove the unfinished file.
            checkCancel();

            const auto frames = (std::uint32_t) std::min<std::uint64_t> (framesPerChunk, frameCount - firstFrame);
            const std::size_t values = (std::size_t) frames * channels;

            // A value the source leaves unwritten keeps this out-of-range marker and is refused.
            std::fill (samples.data.begin(), samples.data.begin() + (std::ptrdiff_t) values, std::numeric_limits<std::int32_t>::min());
            audioSource (cellIndex, firstFrame, frames, samples.data.data());

            for (std::size_t i = 0; i < values; ++i)
            {
                const auto value = samples.data[i];

                // Out-of-range values are refused, not clipped, because dropping their top byte
                // would turn them into quite different samples.
                if (value < pcmMin || value > pcmMax)
                    fail ("Audio exceeds signed PCM24 range", invalidInput);

                // The cast keeps the two's complement bits, so the three low bytes carry the sign:
                // -2 is stored as FE FF FF.
                putLittleEndian (pcm.data.data() + 3 * i, (std::uint32_t) value, 3);
            }

            // The PCM is encrypted in place; the next round overwrites the ciphertext from the
            // start of the buffer.
            writeQviChunk (out, header.data(), contentKey.data.data(), counter++, pcm.data.data(), values * 3);
        }
    }
}

/** Puts the finished temporary file on the disk and gives it the target's name, never over an
    existing file; returns the name it was given. */
std::string publish (TemporaryFileGuard& temp, const std::string& targetPath, const std::string& kind,
                     const std::function<std::string()>& nextFreeTarget, const std::function<void()>& checkCancel)
{
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (! temp.stream->flushToDisk())
    {
        const auto error = errno;
        failSystemCall ("Cannot flush " + kind + " file", error);
    }

    const bool closed = temp.stream->close();
    // Read before the stream is destroyed, which may itself change errno.
    const auto closeError = errno;
    temp.stream.reset();

    if (! closed)
        failSystemCall ("Cannot close " + kind + " output", closeError);

    // The last point at which cancelling still has an effect; after the rename the file is
    // published.
    checkCancel();

    if (detail::beforePublish != nullptr)
        detail::beforePublish (targetPath);

    // Another export of the same name may have published since this one chose the name: this
    // file then takes the next free name, as it would have after that export.
    auto target = targetPath;

    // Each round tries one name. Trying the rename and reacting to a clash leaves no gap between a
    // check and the rename in which another export could take the name.
    for (int attempt = 1;; ++attempt)
    {
        const auto result = tanvo::platform::renameWithoutReplacing (temp.path.c_str(), target.c_str());

        if (result == tanvo::platform::RenameResult::renamed)
            break;

        const auto error = errno;
        const bool taken = result == tanvo::platform::RenameResult::targetExists;

        // Without a way to get another name the first clash is final; with one, the hundredth
        // clash is.
        if (taken && (nextFreeTarget == nullptr || attempt == maxPublishAttempts))
            fail ("Cannot publish " + kind + " file", targetExists);

        // Failures other than a taken name would not go away with a different name, so they end
        // the export at once.
        if (! taken)
            failSystemCall ("Cannot publish " + kind + " file", error);

        target = nextFreeTarget();
    }

    // The temporary name no longer belongs to this call, so the guard must not delete whatever may
    // stand there later.
    temp.owned = false;
    syncFolderOf (target);
    return target;
}
} // namespace

//==============================================================================
std::string formatName (bool qvm)
{
    return qvm ? "QVM" : "QVI";
}

WrappingKey::~WrappingKey()
{
    sodium_memzero (bytes.data(), bytes.size());
}

// Expects 64 hex digits, with blanks around them allowed and either case accepted. On false the
// key is all zeros, whatever it held before.
bool parseQviWrappingKey (const juce::String& text, WrappingKey& key)
{
    sodium_memzero (key.bytes.data(), key.bytes.size());
    const auto digits = text.trim();

    if (digits.length() != (int) keySize * 2)
        return false;

    for (std::size_t i = 0; i < keySize; ++i)
    {
        // getHexDigitValue gives -1 for anything but a hex digit. For "A5" the halves are 10 and
        // 5, which combine to 165.
        const int high = juce::CharacterFunctions::getHexDigitValue (digits[(int) (2 * i)]);
        const int low = juce::CharacterFunctions::getHexDigitValue (digits[(int) (2 * i + 1)]);

        if (high < 0 || low < 0)
        {
            // Wipes the bytes already parsed, so that a partial key is never left behind.
            sodium_memzero (key.bytes.data(), key.bytes.size());
            return false;
        }

        key.bytes[i] = (std::uint8_t) ((high << 4) | low);
    }

    return true;
}

bool readQviWrappingKey (const juce::File& settingsFile, WrappingKey& key)
{
    // Cleared before the file is looked for, so a missing file also leaves no old key in place.
    sodium_memzero (key.bytes.data(), key.bytes.size());

    if (! settingsFile.exists())
        return false;

    // Read as every other reader of the file reads it: never a named pipe there, which JUCE's
    // PropertiesFile would wait on.
    const tanvo::SharedPropertiesFile settings (settingsFile, tanvo::makeUiSettingsOptions());
    return parseQviWrappingKey (settings.getValue (wrappingKeySettingName), key);
}

WrappingKeyEntry storeQviWrappingKey (const juce::String& text)
{
    WrappingKey key;

    // Checked before the settings are opened, so a malformed entry leaves the stored key as it
    // was.
    if (! parseQviWrappingKey (text, key))
        return WrappingKeyEntry::malformed;

    if (sodium_is_zero (key.bytes.data(), key.bytes.size()))
        return WrappingKeyEntry::allZero;

    // The UI settings file saves every change at once; a save that failed leaves it pending.
    const auto settings = tanvo::openUiSettingsFile();
    settings->setValue (wrappingKeySettingName, text.trim().toLowerCase());
    const auto* shared = dynamic_cast<const tanvo::SharedPropertiesFile*> (settings.get());
    // Success is reported only when it can be confirmed: settings of another type cannot be asked
    // about pending changes and count as not written.
    return shared != nullptr && ! shared->hasPendingChanges() ? WrappingKeyEntry::stored : WrappingKeyEntry::notWritten;
}

bool hasQviWrappingKey()
{
    WrappingKey key;
    // Applies the same test as loadQviWrappingKey but answers instead of throwing; the key read
    // for it is wiped when the local variable goes away.
    return readQviWrappingKey (tanvo::getUiSettingsFile(), key) && ! sodium_is_zero (key.bytes.data(), key.bytes.size());
}

//==============================================================================
void appendLittleEndian (std::vector<std::uint8_t>& bytes, std::uint64_t value, int byteCount)
{
    // Grows the vector, where putLittleEndian fills memory that is already there.
    for (int i = 0; i < byteCount; ++i)
        bytes.push_back ((std::uint8_t) (value >> (8 * i)));
}

bool isValidUtf8Text (const std::string& text)
{
    // The size test comes first, so an overlong text is refused without being decoded.
    return text.size() <= maxTextBytes && decodeUtf8 (text, true);
}

// Throws on the first rule broken and otherwise returns the decoded size in bytes.
// buildQviMetadata relies on these checks, as it stores several counts in one or two bytes without
// testing them.
std::uint64_t validateQviDescription (const InstrumentDescription& d, const WriteLimits& limits)
{
    const auto isZero = [] (const std::array<std::uint8_t, 16>& id)
    { return std::all_of (id.begin(), id.end(), [] (std::uint8_t b) { return b == 0; }); };
    const auto kind = fileKind (d);

    if (isZero (d.identity1) || isZero (d.identity2))
        fail ("Missing " + kind + " identity", invalidInput);

    // Only text1 is required; text2 and text3 may be empty.
    if (d.text1.empty() || ! isValidUtf8Text (d.text1) || ! isValidUtf8Text (d.text2) || ! isValidUtf8Text (d.text3))
        fail ("Invalid " + kind + " UTF-8 metadata", invalidInput);

    if (d.sampleRate < 8000 || d.sampleRate > 384000)
        fail ("Invalid " + kind + " sample rate", invalidInput);

    // The microphone list alone decides the kind, here as in fileKind: an empty one makes a QVI.
    if (d.microphones.empty())
    {
        if (d.channels != 1 && d.channels != 2)
            fail ("QVI requires mono or stereo", invalidInput);
    }
    else
    {
        if (d.microphones.size() > 10)
            fail ("QVM supports up to ten microphones", invalidInput);

        if (d.pcmGain > 96000000u)
            fail ("Invalid QVM PCM gain", invalidInput);

        unsigned channelTotal = 0;

        for (const auto& mic : d.microphones)
        {
            if (mic.name.empty() || ! isValidUtf8Text (mic.name) || (mic.channels != 1 && mic.channels != 2))
                fail ("Invalid QVM microphone", invalidInput);

            if (mic.gain < -96000 || mic.gain > 24000 || mic.secondMixParameter < -1000000 || mic.secondMixParameter > 1000000)
                fail ("Invalid QVM mix parameters", invalidInput);

            channelTotal += mic.channels;
        }

        // The channels of all microphones together must equal the frame width: a stereo and a mono
        // microphone need 3 channels.
        if (channelTotal != d.channels)
            fail ("QVM channel layout mismatch", invalidInput);
    }

    if (d.velocityLayers < 1 || d.velocityLayers > 12 || d.roundRobins < 1 || d.roundRobins > 12)
        fail (kind + " matrix exceeds 12 x 12", invalidInput);

    if (d.cells.size() != (std::size_t) d.velocityLayers * d.roundRobins)
        fail (kind + " requires a complete matrix", invalidInput);

    // At least one layer is guaranteed by now, so once the sizes agree front() has an element to
    // read.
    if (d.velocityZones.size() != d.velocityLayers || d.velocityZones.front() == 0)
        fail ("Invalid MIDI velocity zones", invalidInput);

    // Each value is a layer's upper velocity, and the layer starts one above the previous value.
    // So 32, 64, 95, 127 passes, while a repeated 64 is refused because its layer would have no
    // velocity left.
    for (std::size_t i = 0; i < d.velocityZones.size(); ++i)
        if (d.velocityZones[i] > 127 || (i > 0 && d.velocityZones[i] <= d.velocityZones[i - 1]))
            fail ("Invalid MIDI velocity zones", invalidInput);

    if (d.velocityZones.back() != 127)
        fail ("MIDI zones must cover 1..127", invalidInput);

    // Widened to 64 bits before the multiplication, which could overflow in 32.
    const std::uint64_t maxFramesPerCell = (std::uint64_t) d.sampleRate * limits.maxSecondsPerCell;
    std::uint64_t decodedSize = 0;

    for (std::size_t k = 0; k < d.cells.size(); ++k)
    {
        const auto& cell = d.cells[k];

        // Cells must run layer by layer with the round robins inside. With 3 round robins, cell 7
        // has to be layer 2, round robin 1. As the count is already right, this also rules out
        // duplicates and gaps.
        if (cell.velocityIndex != k / d.roundRobins || cell.roundRobinIndex != k % d.roundRobins)
            fail ("Duplicate, missing or unordered " + kind + " coordinates", invalidInput);

        if (cell.frameCount == 0 || cell.frameOffset >= cell.frameCount)
            fail ("Invalid " + kind + " frame bounds", invalidInput);

        if (cell.frameCount > maxFramesPerCell)
            fail (kind + " sample is too long", sizeLimit);

        std::uint64_t cellBytes = 0;

        // Counts 4 bytes per value for the decoded audio, against 3 in the file: 48000 stereo
        // frames take 384000 bytes.
        if (! multiplyChecked (cell.frameCount, (std::uint64_t) d.channels * 4u, cellBytes)
            || ! addChecked (decodedSize, cellBytes, decodedSize))
            fail (kind + " size overflow", sizeLimit);
    }

    if (decodedSize > limits.maxDecodedSize)
        fail (kind + " exceeds decoded memory limit", sizeLimit);

    return decodedSize;
}

std::vector<std::uint8_t> buildQviMetadata (const InstrumentDescription& d)
{
    const bool isQvm = ! d.microphones.empty();
    std::vector<std::uint8_t> bytes;
    // Only an estimate to save reallocations; long texts may exceed it, and the vector then grows.
    bytes.reserve (64 + d.cells.size() * 20 + d.microphones.size() * 32);

    const char* tag = isQvm ? "QVMM" : "QVIM";
    bytes.insert (bytes.end(), tag, tag + 4);
    appendLittleEndian (bytes, 1, 4);
    appendLittleEndian (bytes, d.sampleRate, 4);
    bytes.push_back (d.channels);
    bytes.push_back (d.velocityLayers);
    bytes.push_back (d.roundRobins);
    bytes.push_back (0);
    appendText (bytes, d.text1);
    appendText (bytes, d.text2);
    appendText (bytes, d.text3);
    // No count is written for the zones, since there is one per velocity layer and that number
    // stands above.
    bytes.insert (bytes.end(), d.velocityZones.begin(), d.velocityZones.end());
    appendLittleEndian (bytes, d.cells.size(), 2);

    for (const auto& cell : d.cells)
    {
        bytes.push_back (cell.velocityIndex);
        bytes.push_back (cell.roundRobinIndex);
        // Two zero bytes bring each cell entry to 20 bytes: 1 + 1 + 2 + 8 + 8.
        appendLittleEndian (bytes, 0, 2);
        appendLittleEndian (bytes, cell.frameCount, 8);
        appendLittleEndian (bytes, cell.frameOffset, 8);
    }

    if (isQvm)
    {
        appendLittleEndian (bytes, d.pcmGain, 4);
        bytes.push_back ((std::uint8_t) d.microphones.size());

        for (const auto& mic : d.microphones)
        {
            appendText (bytes, mic.name);
            bytes.push_back (mic.channels);
            // The cast to 32 unsigned bits keeps negative values in two's complement: -1000 is
            // written as 18 FC FF FF.
            appendLittleEndian (bytes, (std::uint32_t) mic.gain, 4);
            appendLittleEndian (bytes, (std::uint32_t) mic.secondMixParameter, 4);
            // The first flag is bit 0 and the second bit 1, so both together give 3.
            bytes.push_back ((std::uint8_t) ((mic.flag1 ? 1 : 0) | (mic.flag2 ? 2 : 0)));
        }
    }

    return bytes;
}

// Must follow exactly what writeHeaderAndTable and writeCells produce, because the result goes
// into the header before any chunk is written.
std::uint64_t computeQviFileSize (const InstrumentDescription& d, std::uint64_t metadataLength)
{
    std::uint64_t total = 0;
    // The header, then chunk 0: the metadata and its tag. Encryption adds no bytes beyond the tag.
    bool ok = addChecked (headerSize, metadataLength, total) && addChecked (total, tagSize, total);

    for (const auto& cell : d.cells)
    {
        std::uint64_t pcmBytes = 0;
        // A started chunk counts as a whole one: 2F frames make 2 chunks and 2F + 1 make 3, where
        // F is framesPerChunk.
        const std::uint64_t chunks = cell.frameCount / framesPerChunk + (cell.frameCount % framesPerChunk != 0 ? 1 : 0);

        // One failed step keeps ok false for the rest of the loop, so a wrapped total is never
        // returned.
        ok = ok && multiplyChecked (cell.frameCount, (std::uint64_t) d.channels * 3u, pcmBytes)
                && addChecked (total, pcmBytes, total)
                && addChecked (total, chunks * tagSize, total);
    }

    if (! ok)
        fail (fileKind (d) + " size overflow", sizeLimit);

    return total;
}

void writeQviChunk (juce::OutputStream& stream,
                    const std::uint8_t* header,
                    const std::uint8_t* contentKey,
                    std::uint64_t counter,
                    std::uint8_t* buffer,
                    std::size_t length)
{
    // The nonce ties each chunk to its place; the associated data ties it to the whole header.
    std::uint8_t nonce[nonceSize];
    std::memcpy (nonce, header + noncePrefixOffset, 16);
    putLittleEndian (nonce + 16, counter, 8);

    std::uint8_t associated[headerSize + 12];
    std::memcpy (associated, header, headerSize);
    // With the counter and length included, a chunk that was moved, shortened or taken from
    // another file no longer matches its tag.
    putLittleEndian (associated + headerSize, counter, 8);
    putLittleEndian (associated + headerSize + 8, length, 4);

    std::uint8_t tag[tagSize];
    unsigned long long tagLength = 0;
    // Input and output are the same buffer, so the caller's plaintext is replaced by ciphertext of
    // equal length.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached (buffer, tag, &tagLength, buffer, length,
                                                         associated, sizeof (associated), nullptr,
                                                         nonce, contentKey);

    // The tag follows its ciphertext directly, so a chunk takes length + tagSize bytes in the
    // file.
    if (! stream.write (buffer, length) || ! stream.write (tag, tagSize))
    {
        const auto error = errno;
        failSystemCall ("Cannot write " + fileKind (header) + " file", error);
    }
}

std::array<std::uint8_t, 16> drawRandomId()
{
    std::array<std::uint8_t, 16> id {};
    fillRandom (id.data(), id.size());
    return id;
}

std::string makeQviTempPath (const std::string& targetPath, bool qvm)
{
    if (targetPath.size() > (std::size_t) std::numeric_limits<std::int32_t>::max())
        fail (formatName (qvm) + " path too long", sizeLimit);

    // Control characters are allowed here, as a file name may contain them; only broken UTF-8 is
    // refused.
    if (! decodeUtf8 (targetPath, false))
        fail ("Invalid UTF-8 " + formatName (qvm) + " path", invalidInput);

    // Only "/" separates folders here: a backslash is an ordinary character of a file name.
    const auto slash = targetPath.find_last_of ('/');
    // Keeps the slash, so the temporary file lies in the target's own folder: a rename cannot move
    // a file to another file system. Without a slash the result is a bare name.
    std::string path = slash == std::string::npos ? std::string() : targetPath.substr (0, slash + 1);

    static const char hexDigits[] = "0123456789abcdef";
    path += tempNamePrefix (qvm);

    // The byte 0xA7 becomes "a7". Prefix, digits and suffix must stay in step with
    // isQviTempFileName, or leftovers would no longer be recognised.
    for (auto byte : drawRandomId())
    {
        path += hexDigits[byte >> 4];
        path += hexDigits[byte & 0x0F];
    }

    return path += tempNameSuffix;
}

void removeQviTempFile (const std::string& tempPath, bool ownedByWriter)
{
    // An empty path or a file this writer does not own is left alone, which lets the guard call
    // this unconditionally.
    if (ownedByWriter && ! tempPath.empty())
        tanvo::platform::removeFile (tempPath.c_str());
}

CancelHook makeQviCancelHook (std::function<bool()> cancelQuery)
{
    // The hook can be called even without a query and then answers that nothing was cancelled.
    return [query = std::move (cancelQuery)] { return query ? query() : false; };
}

//==============================================================================
std::string writeQviFile (const std::string& targetPath,
                          const InstrumentDescription& description,
                          const AudioSource& audioSource,
                          std::uint32_t keyId,
                          const std::array<std::uint8_t, keySize>& wrappingKey,
                          const WriteLimits& limits,
                          const CancelHook& cancelHook,
                          const std::function<std::string()>& nextFreeTarget)
{
    const bool qvm = ! description.microphones.empty();
    const auto kind = formatName (qvm);
    const auto checkCancel = [&cancelHook, &kind] {
        if (cancelHook && cancelHook())
            fail (kind + " operation cancelled", cancelled);
    };

    // The path is later passed on as a C string, which would end at an embedded zero byte and name
    // a different file.
    if (targetPath.empty() || targetPath.find ('\0') != std::string::npos)
        fail ("Invalid " + kind + " path", invalidInput);

    checkCancel();
    validateQviDescription (description, limits);

    if (keyId == 0 || ! audioSource)
        fail ("Missing " + kind + " key ID or audio source", invalidInput);

    // Refused before any file is created, because a key that was never set would otherwise seal
    // the content key.
    if (sodium_is_zero (wrappingKey.data(), wrappingKey.size()))
        fail (kind + " wrapping key is uninitialized", keyUninitialised);

    auto metadata = buildQviMetadata (description);

    if (metadata.size() > maxMetadataSize)
        fail (kind + " metadata too large", sizeLimit);

    const auto totalSize = computeQviFileSize (description, metadata.size());

    if (totalSize > limits.maxFileSize)
        fail (kind + " exceeds file size limit", sizeLimit);

    // Has to come before sealHeader makes the first encryption call.
    ensureSodium();

    // Wiped on each way out of this function, exceptions included.
    WipedBuffer<std::uint8_t> contentKey (keySize);
    const auto header = sealHeader (description, keyId, totalSize, metadata.size(), wrappingKey, contentKey);

    TemporaryFileGuard temp;
    // From here on an exception also deletes the temporary file, through the guard declared above.
    openTemporary (targetPath, qvm, temp);
    writeHeaderAndTable (*temp.stream, header, contentKey, metadata);
    writeCells (*temp.stream, header, contentKey, description, audioSource, checkCancel);
    return publish (temp, targetPath, kind, nextFreeTarget, checkCancel);
}

// Throws when no usable key is set; qvm only chooses the format named in the message.
void loadQviWrappingKey (WrappingKey& key, bool qvm)
{
    // Read afresh for every export, so a changed setting applies without a restart.
    if (! readQviWrappingKey (tanvo::getUiSettingsFile(), key) || sodium_is_zero (key.bytes.data(), key.bytes.size()))
        fail (formatName (qvm) + " wrapping key is uninitialized", keyUninitialised);
}

void writeQviInstrument (const juce::File& target,
                         const InstrumentDescription& description,
                         const AudioSource& audioSource,
                         const WriteLimits& limits,
                         const std::function<bool()>& cancelQuery)
{
    WrappingKey key;
    // The result can be ignored: a failed read leaves the key zeroed, and writeQviFile refuses
    // such a key.
    readQviWrappingKey (tanvo::getUiSettingsFile(), key);
    // With no source of further names, a target that already exists makes the export fail instead
    // of taking another name.
    writeQviInstrument (target, description, audioSource, limits, cancelQuery, key, {});
}

juce::File writeQviInstrument (const juce::File& target,
                               const InstrumentDescription& description,
                               const AudioSource& audioSource,
                               const WriteLimits& limits,
                               const std::function<bool()>& cancelQuery,
                               const WrappingKey& key,
                               const std::function<juce::File()>& nextFreeTarget)
{
    std::function<std::string()> nextPath;

    // nextPath stays empty without a callback, since publish tests for that. Capturing by
    // reference is enough because writeQviFile uses the function only until it returns.
    if (nextFreeTarget != nullptr)
        nextPath = [&nextFreeTarget] { return nextFreeTarget().getFullPathName().toStdString(); };

    const auto published = writeQviFile (target.getFullPathName().toStdString(), description, audioSource, keyIdForExport,
                                         key.bytes, limits, makeQviCancelHook (cancelQuery), nextPath);
    // Returns the name actually taken, which differs from the target when another file was
    // published there first.
    return fileAt (published);
}
} // namespace morvel::qvi
