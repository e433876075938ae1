#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <utility>

namespace tanvo
{
/** The audio of a stored sample: copies share one buffer, and a copy that is about to change it
    first takes a buffer of its own (copy on write). So a copy of the library (a save, a snapshot)
    costs a pointer per sample, and a worker keeps reading the audio it copied while the library
    replaces it. Changes go through the mutating members below or edit(); a pointer from
    getWritePointer is only valid until the buffer is copied again. */
class SharedAudioBuffer
{
public:
    using Buffer = juce::AudioBuffer<float>;

    SharedAudioBuffer() = default;
    SharedAudioBuffer (Buffer&& audio) : buffer (std::make_shared<Buffer> (std::move (audio))) {}
    SharedAudioBuffer (const Buffer& audio) : buffer (std::make_shared<Buffer> (audio)) {}

    SharedAudioBuffer& operator= (Buffer&& audio)
    {
        buffer = std::make_shared<Buffer> (std::move (audio));
        return *this;
    }

    SharedAudioBuffer& operator= (const Buffer& audio)
    {
        buffer = std::make_shared<Buffer> (audio);
        return *this;
    }

    const Buffer& get() const noexcept { return buffer != nullptr ? *buffer : emptyBuffer(); }
    operator const Buffer&() const noexcept { return get(); }

    /** The buffer, unshared first when another copy holds it too. */
    Buffer& edit()
    {
        if (buffer == nullptr)
            buffer = std::make_shared<Buffer>();
        else if (buffer.use_count() > 1)
            buffer = std::make_shared<Buffer> (*buffer);
        else
        {
            // Taking a reference is an acquiring change of the count: it orders this change after
            // the last reads of the copies that have let go of the buffer.
            [[maybe_unused]] const auto ordered = buffer;
        }

        return *buffer;
    }

    /** Exchanges the contents with a plain buffer, which receives this one's audio. */
    void swapWith (Buffer& other)
    {
        auto& mine = edit();
        std::swap (mine, other);
    }

    bool sharesBufferWith (const SharedAudioBuffer& other) const noexcept
    {
        return buffer != nullptr && buffer == other.buffer;
    }

    //============================================================================== reading
    int getNumChannels() const noexcept { return get().getNumChannels(); }
    int getNumSamples() const noexcept { return get().getNumSamples(); }
    bool hasBeenCleared() const noexcept { return get().hasBeenCleared(); }
    const float* getReadPointer (int channel) const noexcept { return get().getReadPointer (channel); }
    const float* getReadPointer (int channel, int index) const noexcept { return get().getReadPointer (channel, index); }
    const float* const* getArrayOfReadPointers() const noexcept { return get().getArrayOfReadPointers(); }
    float getSample (int channel, int index) const noexcept { return get().getSample (channel, index); }
    float getMagnitude (int channel, int start, int count) const noexcept { return get().getMagnitude (channel, start, count); }
    float getMagnitude (int start, int count) const noexcept { return get().getMagnitude (start, count); }
    float getRMSLevel (int channel, int start, int count) const noexcept { return get().getRMSLevel (channel, start, count); }

    //============================================================================== changing
    void setSize (int channels, int frames, bool keepExistingContent = false, bool clearExtraSpace = false,
                  bool avoidReallocating = false)
    {
        // A shared buffer's old content is of no use unless it is kept: start a new one.
        if (! keepExistingContent && buffer != nullptr && buffer.use_count() > 1)
            buffer.reset();

        edit().setSize (channels, frames, keepExistingContent, clearExtraSpace, avoidReallocating);
    }

    void makeCopyOf (const Buffer& other) { *this = other; }
    void clear() { edit().clear(); }
    void clear (int start, int count) { edit().clear (start, count); }
    void clear (int channel, int start, int count) { edit().clear (channel, start, count); }
    void setSample (int channel, int index, float value) { edit().setSample (channel, index, value); }
    void applyGain (float gain) { edit().applyGain (gain); }
    void applyGain (int start, int count, float gain) { edit().applyGain (start, count, gain); }
    void applyGain (int channel, int start, int count, float gain) { edit().applyGain (channel, start, count, gain); }
    void copyFrom (int destChannel, int destStart, const Buffer& source, int sourceChannel, int sourceStart, int count)
    {
        edit().copyFrom (destChannel, destStart, source, sourceChannel, sourceStart, count);
    }
    void copyFrom (int destChannel, int destStart, const float* source, int count)
    {
        edit().copyFrom (destChannel, destStart, source, count);
    }
    float* getWritePointer (int channel) { return edit().getWritePointer (channel); }
    float* getWritePointer (int channel, int index) { return edit().getWritePointer (channel, index); }
    float* const* getArrayOfWritePointers() { return edit().getArrayOfWritePointers(); }

private:
    static const Buffer& emptyBuffer() noexcept
    {
        static const Buffer empty;
        return empty;
    }

    std::shared_ptr<Buffer> buffer;
};
} // namespace tanvo
