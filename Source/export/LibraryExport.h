#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "session/SessionLimits.h"
#include "session/SharedAudioBuffer.h"

namespace tanvo::exportfiles
{
/** The memory limit of an instrument export, for its snapshot, its render and its decoded size. */
inline constexpr std::uint64_t oneGiB = 1073741824ull;

/** -0.1 dBFS: the loudest exported sample of a mix or an instrument. */
inline const float exportPeakCeiling = std::pow (10.0f, -0.005f);

/** A rate the resampler converts from and to. */
bool isResamplerRate (double rate) noexcept;

/** One cell taken out of the library, so the export can work without holding the lock. The audio
    is shared with the library until either side changes it. */
struct ExportCellSnapshot
{
    tanvo::SharedAudioBuffer audio;                 // every slot's channels side by side
    float dynamicsGain = 1.0f;                      // linear; not yet in the audio unless 1
    std::array<int, tanvo::maxSlots> channelStart {};
    std::array<int, tanvo::maxSlots> channelCount {};
    std::array<int, tanvo::maxSlots> frameEnd {};   // 0 or less, or past the buffer: the whole buffer
    std::array<bool, tanvo::maxSlots> audible {};
    std::array<float, tanvo::maxSlots> gain {};     // linear, negative for inverted polarity
    double sampleRate = 0.0;
    int column = 0;
    int row = 0;

    /** True when the slot's channels lie inside the buffer. */
    bool slotChannelsInside (int slot) const noexcept;

    /** The slot's frame end resolved against the buffer length. */
    int slotFrames (int slot) const noexcept;
};

/** The cell with its Dynamics gain applied to its audio (a copy of its own, when the gain is not 1). */
ExportCellSnapshot withDynamicsGain (ExportCellSnapshot cell);

/** The mix of one cell: the audible slots with their gains, mono or stereo, as long as the
    longest of them. Empty when no audible slot has channels inside the buffer. */
juce::AudioBuffer<float> mixExportCell (const ExportCellSnapshot& snapshot);

/** One cell as the player instrument gets it: the mix for QVI; for QVM the selected microphone
    slots' channels side by side, untouched by gain, mute or solo. Throws std::runtime_error
    "Invalid QVM source channels." for a selected slot whose channels lie outside the buffer. */
juce::AudioBuffer<float> renderInstrumentCell (bool qvm,
                                               int microphoneChannelTotal,
                                               const std::vector<int>& microphoneSlots,
                                               const ExportCellSnapshot& snapshot);

/** The folder name of each slot: trimmed, legal, unique without regard to case. A name that is
    empty or made only of dots and blanks ("..", ". .") would name a folder outside the export
    and takes the slot's default name (from defaultNames) instead. */
std::array<juce::String, tanvo::maxSlots> makeSlotFolderNames (const std::array<juce::String, tanvo::maxSlots>& slotNames,
                                                                const std::array<juce::String, tanvo::maxSlots>& defaultNames);

/** A float sample as signed 24-bit PCM held in 32 bits: clipped at full scale, otherwise
    rounded (ties to even) at 32-bit resolution and shifted down by 8 bits. */
std::int32_t floatToPcm24 (float sample) noexcept;

/** Upper MIDI velocity of each of the given number of layers; the last is 127. */
std::vector<std::uint8_t> makeVelocityZones (int layers);
} // namespace tanvo::exportfiles
