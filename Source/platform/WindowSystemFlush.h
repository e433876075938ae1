#pragma once

namespace tanvo::platform
{
/** Hands the window system the drawing that waits in the program's connection to it. A window's
    paint reaches the X server only when the connection is next flushed, which the message loop
    does on its own only between events; before the message thread is held up by work it cannot
    hand elsewhere, this puts what was just painted on the screen. Message thread only. */
void flushWindowSystem();

/** Waits until the window system has handled every request the program sent it so far; the events
    it sent back meanwhile wait in Xlib's queue (dispatchQueuedWindowEvents hands them over).
    Message thread only. */
void syncWindowSystem();

/** Hands the program's windows the X events that wait in Xlib's own queue. The message loop
    hands them over only when new data arrives on the connection; any X round trip made outside
    that (a window destroyed, a picture confirmed, the pointer asked for) reads the events that
    came meanwhile into the queue, where they wait unseen until something else arrives: the
    request to paint what a closed menu or dialog uncovered among them. Costs no system call when
    nothing waits. Returns whether anything waited. Message thread only. */
bool dispatchQueuedWindowEvents();
} // namespace tanvo::platform
