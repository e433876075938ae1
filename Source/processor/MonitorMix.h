#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

#include "session/SessionLimits.h"

namespace tanvo
{
/** One slot heard on the live monitor: its device channels for the left and right output
    (the same one for a mono slot) and its gain. */
struct MonitorRoute
{
    int left = 0, right = 0;
    float gain = 1.0f;
};

/** The routes that sound in a block, in slot order (only the soloed ones while any is soloed). */
struct MonitorRoutes
{
    std::array<MonitorRoute, maxSlots> routes {};
    int count = 0;
};

/** Adds the routes' inputs into the first outputs frame by frame at the monitor's gain: with one
    output both sides at half level, else left and right; outputs 2 and up are cleared. Inputs and
    outputs share the buffer: every input sample of a frame is read before the frame is written. */
void mixMonitorRoutes (juce::AudioBuffer<float>& buffer, const MonitorRoutes& routes, int outputs,
                       juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& gain) noexcept;
} // namespace tanvo
