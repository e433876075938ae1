#pragma once

namespace tanvo::test
{
/** Waits until the X server has taken every request the program's windows sent it so far. */
void syncJuceDisplay();

/** How many X events wait in Xlib's queue on the program's connection, read from it already and
    not yet handed to the windows. Reads nothing from the connection. */
int queuedJuceEvents();
} // namespace tanvo::test
