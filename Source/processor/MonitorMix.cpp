/*
 * Sums the routed channels into the monitor outputs within one shared buffer, weighting each route
 * by its own gain and the whole mix by a smoothed one.
 */
#include "MonitorMix.h"

namespace tanvo
{
void mixMonitorRoutes (juce::AudioBuffer<float>& buffer, const MonitorRoutes& routes, int outputs,
                       juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& gain) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples > 0)
    {
        std::array<const float*, maxSlots> lefts {}, rights {};

        for (int k = 0; k < routes.count; ++k)
        {
            lefts[(size_t) k] = buffer.getReadPointer (routes.routes[(size_t) k].left);
            rights[(size_t) k] = buffer.getReadPointer (routes.routes[(size_t) k].right);
        }

        auto* out0 = buffer.getWritePointer (0);
        auto* out1 = outputs > 1 ? buffer.getWritePointer (1) : nullptr;

        // With no routes the sums stay 0, so the outputs get silence instead of keeping the raw
        // input.
        for (int i = 0; i < numSamples; ++i)
        {
            float l = 0.0f, r = 0.0f;

            for (int k = 0; k < routes.count; ++k)
            {
                const auto routeGain = routes.routes[(size_t) k].gain;
                l += routeGain * lefts[(size_t) k][i];
                r += routeGain * rights[(size_t) k][i];
            }

            // Taken once per frame, so both sides share one gain value and the ramp's length
            // counts in frames.
            const auto g = gain.getNextValue();

            if (out1 == nullptr)
            {
                // A mono slot keeps its level: 0.4 on both sides gives (0.4 + 0.4) * 0.5 = 0.4
                // before g.
                out0[i] = (l + r) * 0.5f * g;
            }
            else
            {
                out0[i] = g * l;
                out1[i] = g * r;
            }
        }
    }

    for (int ch = 2; ch < outputs; ++ch)
        buffer.clear (ch, 0, numSamples);
}
} // namespace tanvo
