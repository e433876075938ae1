#pragma once

namespace tanvo::platform
{
/** Lets the program paint its windows from a clock of its own instead of JUCE's.

    JUCE's Linux window paints what was invalidated from a timer of its own at the display's
    refresh rate (100 a second where the display reports none, as Xvfb does), whether anything
    waits to be painted or not, for as long as the window exists: every tick wakes JUCE's timer
    thread several times and the message thread once. The window takes that rate from the display
    it shows on when it is created and whenever its bounds change, and offers no other switch.
    While a WindowPaintClock is held every display reads a refresh rate of once a second, so the
    windows created or moved meanwhile keep their own timer only as a slow fallback, and the
    holder paints what waits in every window with paintPendingRegions, at its own pace.

    Painting through the window also counts as using its backing image: JUCE drops a window's
    image after 3 s without a paint, and the next paint (the first one of an operation after a
    rest) then allocates a window-sized shared-memory image afresh, an X round trip and a page
    fault on each of its pages on the message thread. Called at a steady pace, the image stays.

    Message thread only. Holds may overlap; the displays read their own rates again when the last
    one ends (windows keep the slow fallback until their bounds next change, which the holder
    should not leave without paintPendingRegions for long). */
class WindowPaintClock
{
public:
    WindowPaintClock();
    ~WindowPaintClock();

    WindowPaintClock (const WindowPaintClock&) = delete;
    WindowPaintClock& operator= (const WindowPaintClock&) = delete;

    /** Paints the regions waiting in every window of the program now. */
    static void paintPendingRegions();

    /** The refresh rate the displays read while a clock is held. */
    static constexpr double fallbackRateHz = 1.0;
};
} // namespace tanvo::platform
