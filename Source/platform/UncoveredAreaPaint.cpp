#include <juce_events/juce_events.h>

#include "platform/UncoveredAreaPaint.h"
#include "platform/WindowPaintClock.h"
#include "platform/WindowSystemFlush.h"

namespace tanvo::platform
{
void paintUncoveredAreasNow()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The server's requests to paint come back before the reply to the round trip, and the
    // confirmations of the windows' last pictures with them, without which a window paints
    // nothing.
    syncWindowSystem();
    dispatchQueuedWindowEvents();
    WindowPaintClock::paintPendingRegions();
    syncWindowSystem();
}

void afterUncoveredAreasPainted (std::function<void()> action)
{
    paintUncoveredAreasNow();

    juce::MessageManager::callAsync ([action = std::move (action)]
    {
        paintUncoveredAreasNow();

        if (action != nullptr)
            action();
    });
}
} // namespace tanvo::platform
