#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace tanvo
{
/** The audio of a stored sample: copies share one buffer, and a copy that is about to change it
    first takes a buffer of its own (copy on write). So a copy of the library (a save, a snapshot)
    costs a pointer per sample, and a worker keeps reading the audio it copied while the library
    replaces it. Changes go through the mutating members below or edit(); a pointer from
    getWritePointer is only valid until the buffer is copied again.

    The audio may also live in memory the buffer does not own (referringTo). JUCE's AudioBuffer
    copy constructor shares such memory instead of copying it, so the buffer that get() returns
    is never copy-constructed: a copy of the audio is made with makeCopyOf. */
class SharedAudioBuffer
{
public:
    using Buffer = juce::AudioBuffer<float>;

    SharedAudioBuffer() = default;
    SharedAudioBuffer (Buffer&& audio) : buffer (std::make_shared<Buffer> (std::move (audio))) {}
    SharedAudioBuffer (const Buffer& audio) : buffer (copyOf (audio)) {}

    SharedAudioBuffer& operator= (Buffer&& audio)
    {
        buffer = std::make_shared<Buffer> (std::move (audio));
        borrowed = false;
        return *this;
    }

    SharedAudioBuffer& operator= (const Buffer& audio)
    {
        buffer = copyOf (audio);
        borrowed = false;
        return *this;
    }

    /** Audio that stays where it is: channel c of frames floats at data + c * frames, in memory
        that owner keeps alive (every copy of the result holds owner). It is only read in place;
        the first change works on an ordinary copy of it. */
    static SharedAudioBuffer referringTo (float* data, int channels, int frames, std::shared_ptr<const void> owner)
    {
        struct Borrowed
        {
            std::shared_ptr<const void> owner;
            Buffer audio;
        };

        auto held = std::make_shared<Borrowed>();
        held->owner = std::move (owner);
        std::vector<float*> pointers ((size_t) juce::jmax (0, channels));

        for (size_t c = 0; c < pointers.size(); ++c)
            pointers[c] = data + c * (size_t) juce::jmax (0, frames);

        held->audio.setDataToReferTo (pointers.data(), (int) pointers.size(), juce::jmax (0, frames));

        SharedAudioBuffer result;
        result.buffer = std::shared_ptr<Buffer> (held, &held->audio);
        result.borrowed = true;
        return result;
    }

    const Buffer& get() const noexcept { return buffer != nullptr ? *buffer : emptyBuffer(); }
    operator const Buffer&() const noexcept { return get(); }

    /** The buffer, unshared first when another copy holds it too, and made an ordinary buffer
        first when it refers to memory it does not own. */
    Buffer& edit()
    {
        if (buffer == nullptr)
            buffer = std::make_shared<Buffer>();
        else if (borrowed || buffer.use_count() > 1)
            buffer = copyOf (*buffer);
        else
        {
            // Taking a reference is an acquiring change of the count: it orders this change after
            // the last reads of the copies that have let go of the buffer.
            [[maybe_unused]] const auto ordered = buffer;
        }

        borrowed = false;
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
        if (! keepExistingContent && buffer != nullptr && (borrowed || buffer.use_count() > 1))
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

    /** A buffer of its own with the audio's samples (never the copy constructor: see above). */
    static std::shared_ptr<Buffer> copyOf (const Buffer& audio)
    {
        auto copy = std::make_shared<Buffer>();
        copy->makeCopyOf (audio);
        return copy;
    }

    std::shared_ptr<Buffer> buffer;
    bool borrowed = false; // buffer refers to memory that its holder, not the buffer, owns
};
} // namespace tanvo
