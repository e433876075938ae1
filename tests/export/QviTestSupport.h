/*
 * Opens an encrypted instrument file held in memory and returns its metadata and audio chunks as
 * plain bytes, with helpers to make a key, store the key setting and load a file. The 160-byte
 * header drives everything: it carries the wrapped content key, the nonce prefix and the metadata
 * length. Decoding has a fixed order, because the content key opens the metadata and only the
 * metadata tells where the audio chunks lie. Each chunk is followed by a 16-byte tag and is bound
 * to the header, its position and its length.
 */
#pragma once

// The reading side of the player-instrument format, for tests: unwraps the content key and
// opens every chunk, as the player does.

#include "export/PlayerInstrumentWriter.h"
#include "platform/SettingsFiles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tanvo::test
{
using namespace morvel::qvi;
using tanvo::getUiSettingsFile;

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, keySize>;

// Goes from the highest byte down, so the bytes 01 02 with count 2 give 0x0201 = 513. The result
// holds at most eight bytes.
inline std::uint64_t readLE (const std::uint8_t* p, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

inline Key makeTestKey()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and repeated calls are fine.
    if (sodium_init() < 0)
        std::abort();
    Key key;
    randombytes_buf (key.data(), key.size());
    key[0] |= 1; // never all zero
    return key;
}

/** The reading side, as the player does it: unwrap the content key, then open chunk by chunk. */
struct TestDecryptor
{
    // Bytes 112 to 143 hold the encrypted key and 144 to 159 its tag. The first 112 bytes are
    // authenticated with it, including the nonce at 88, so a change to any of them makes
    // unwrapping fail.
    static bool unwrap (const std::uint8_t* header, const Key& wrappingKey, Key& contentKey)
    {
        return crypto_aead_xchacha20poly1305_ietf_decrypt_detached (contentKey.data(), nullptr, header + 112, 32,
                                                                    header + 144, header, 112, header + 88,
                                                                    wrappingKey.data()) == 0;
    }

    static bool openChunk (const std::uint8_t* header, const Key& contentKey, std::uint64_t counter,
                           const std::uint8_t* cipher, std::size_t length, Bytes& plain)
    {
        std::uint8_t nonce[24];
        std::memcpy (nonce, header + 72, 16);
        // The counter fills the last eight nonce bytes, low byte first, which gives each chunk of
        // a file its own nonce under the shared content key.
        for (int i = 0; i < 8; ++i)
            nonce[16 + i] = (std::uint8_t) (counter >> (8 * i));

        // 172 bytes are the whole header (160), the counter (8) and the ciphertext length (4). A
        // chunk that is moved, resized or put under another header therefore fails its tag check.
        std::uint8_t ad[172];
        std::memcpy (ad, header, 160);
        for (int i = 0; i < 8; ++i)
            ad[160 + i] = (std::uint8_t) (counter >> (8 * i));
        for (int i = 0; i < 4; ++i)
            ad[168 + i] = (std::uint8_t) (length >> (8 * i));

        plain.assign (length, 0);
        return crypto_aead_xchacha20poly1305_ietf_decrypt_detached (plain.data(), nullptr, cipher, length,
                                                                    cipher + length, ad, sizeof (ad), nonce,
                                                                    contentKey.data()) == 0;
    }

    struct Chunk
    {
        std::size_t offset; // of the ciphertext in the file
        std::size_t length;
    };

    /** Where each chunk lies, from the header and the (decrypted) metadata. */
    static std::vector<Chunk> layout (const Bytes& file, const Bytes& metadata, int channels)
    {
        // Chunk 0 is the metadata, right behind the header. With a length of 100, its tag ends at
        // 276, where the first audio chunk starts.
        std::vector<Chunk> chunks { { 160, (std::size_t) readLE (file.data() + 32, 4) } };
        std::size_t position = 160 + chunks[0].length + 16;
        const std::size_t textsAt = 16;
        std::size_t p = textsAt;
        // Skips three texts, each a two-byte length followed by that many bytes.
        for (int t = 0; t < 3; ++t)
            p += 2 + readLE (metadata.data() + p, 2);
        p += metadata[13]; // one zone per layer
        const auto cellCount = readLE (metadata.data() + p, 2);
        p += 2;

        // Cell records are 20 bytes long, with the frame count in the eight bytes at offset 4. A
        // cell with no frames adds no chunk.
        for (std::uint64_t c = 0; c < cellCount; ++c, p += 20)
        {
            auto frames = readLE (metadata.data() + p + 4, 8);
            while (frames > 0)
            {
                // Samples take three bytes, and a cell is split every 16384 frames. In stereo,
                // 20000 frames become chunks of 98304 and 21696 bytes, each with 16 tag bytes
                // after it.
                const auto n = std::min<std::uint64_t> (frames, 16384);
                chunks.push_back ({ position, (std::size_t) (n * (std::uint64_t) channels * 3) });
                position += n * (std::uint64_t) channels * 3 + 16;
                frames -= n;
            }
        }
        return chunks;
    }

    /** Decrypts the whole file; returns false on any tag failure or size mismatch. */
    static bool decode (const Bytes& file, const Key& wrappingKey, Bytes& metadata, std::vector<Bytes>& audio)
    {
        Key contentKey {};
        // 176 bytes are the header plus the tag of an empty metadata chunk, so the header reads
        // below stay inside the file.
        if (file.size() < 176 || ! unwrap (file.data(), wrappingKey, contentKey))
            return false;

        const auto metaLength = (std::size_t) readLE (file.data() + 32, 4);
        if (! openChunk (file.data(), contentKey, 0, file.data() + 160, metaLength, metadata))
            return false;

        const auto chunks = layout (file, metadata, metadata[12]);
        audio.clear();
        // The index doubles as the chunk counter, so the order in layout must match the order of
        // encryption. Chunk n ends up in audio[n - 1].
        for (std::size_t n = 1; n < chunks.size(); ++n)
        {
            if (chunks[n].offset + chunks[n].length + 16 > file.size())
                return false;
            Bytes plain;
            if (! openChunk (file.data(), contentKey, n, file.data() + chunks[n].offset, chunks[n].length, plain))
                return false;
            audio.push_back (std::move (plain));
        }
        const auto& last = chunks.back();
        // The last tag must end exactly at the end of the file, so extra trailing bytes are
        // refused even when every chunk opened.
        return last.offset + last.length + 16 == file.size();
    }
};

/** Stores the wrapping key setting in the UI settings file, where the exporter reads it. */
inline void storeWrappingKeySetting (const juce::String& value)
{
    auto settings = tanvo::openUiSettingsFile();
    settings->setValue (wrappingKeySettingName, value);
    // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed but
    // runs on.
    ASSERT_TRUE (getUiSettingsFile().existsAsFile());
}

inline Bytes loadFile (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

} // namespace tanvo::test
