// JUCE's X11 window system, reached through its X11 declarations, which only this file includes.
#if defined(__linux__) || defined(__FreeBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "WindowPaintClock.h"
#include "WindowSystemFlush.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tanvo::platform
{
namespace
{
struct HeldRates
{
    int holds = 0;

    struct Original
    {
        juce::Rectangle<int> area;
        std::optional<double> rateHz;
    };

    // The displays' own rates, by area, to give back when the last hold ends.
    std::vector<Original> originals;
};

HeldRates& heldRates()
{
    static HeldRates held;
    return held;
}

/** JUCE hands its displays out read-only; their records are plain data that it reads again
    where it needs a rate and replaces when the screens change. */
juce::Array<juce::Displays::Display>& displayRecords()
{
    return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
}

/** Every display reads the fallback rate; a display that reads another one (all of them after
    JUCE found the screens again) keeps that one as its original. */
void slowEveryDisplay (HeldRates& held)
{
    for (auto& display : displayRecords())
    {
        if (display.verticalFrequencyHz == WindowPaintClock::fallbackRateHz)
            continue;

        auto known = std::find_if (held.originals.begin(), held.originals.end(), [&] (const auto& o) { return o.area == display.totalArea; });

        if (known == held.originals.end())
            held.originals.push_back ({ display.totalArea, display.verticalFrequencyHz });
        else
            known->rateHz = display.verticalFrequencyHz;

        display.verticalFrequencyHz = WindowPaintClock::fallbackRateHz;
    }
}

void restoreEveryDisplay (HeldRates& held)
{
    for (auto& display : displayRecords())
        if (display.verticalFrequencyHz == WindowPaintClock::fallbackRateHz)
            for (const auto& original : held.originals)
                if (original.area == display.totalArea)
                    display.verticalFrequencyHz = original.rateHz;

    held.originals.clear();
}
} // namespace

WindowPaintClock::WindowPaintClock()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& held = heldRates();

    if (held.holds++ == 0)
        slowEveryDisplay (held);
}

WindowPaintClock::~WindowPaintClock()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& held = heldRates();

    if (--held.holds == 0)
        restoreEveryDisplay (held);
}

void WindowPaintClock::paintPendingRegions()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto& held = heldRates(); held.holds > 0)
        slowEveryDisplay (held);

    // A paint may close a window: the count is read again on every step.
    auto blitted = false;

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        auto* peer = i < juce::ComponentPeer::getNumPeers() ? juce::ComponentPeer::getPeer (i) : nullptr;

        if (peer == nullptr)
            continue;

#if JUCE_LINUX || JUCE_BSD
        // A window paints nothing while the X server has not yet confirmed its last picture. The
        // confirmation can wait in Xlib's queue, where the message loop does not see it; the
        // window's own timer collects it on every tick, and so does this clock.
        auto* x11 = juce::XWindowSystem::getInstanceWithoutCreating();
        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        if (x11 != nullptr)
            x11->processPendingPaintsForWindow (window);
#endif

        peer->performAnyPendingRepaintsNow();

#if JUCE_LINUX || JUCE_BSD
        // A picture handed over through shared memory waits for the server's confirmation.
        blitted = blitted || (x11 != nullptr && x11->getNumPaintsPendingForWindow (window) > 0);
#endif
    }

    // The pictures wait in the connection's buffer until something next flushes it, the next
    // paint's check for confirmations at the earliest: the X server gets them now.
    if (blitted)
        flushWindowSystem();
}
} // namespace tanvo::platform
