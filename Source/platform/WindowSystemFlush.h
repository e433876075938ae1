#pragma once

namespace tanvo::platform
{
/** Hands the window system the drawing that waits in the program's connection to it. A window's
    paint reaches the X server only when the connection is next flushed, which the message loop
    does on its own only between events; before the message thread is held up by work it cannot
    hand elsewhere, this puts what was just painted on the screen. Message thread only. */
void flushWindowSystem();
} // namespace tanvo::platform
