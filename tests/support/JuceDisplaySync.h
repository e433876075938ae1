#pragma once

namespace tanvo::test
{
/** Waits until the X server has taken every request the program's windows sent it so far. */
void syncJuceDisplay();
}
