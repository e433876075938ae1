#pragma once

#include <cstdint>
#include <vector>

/** The pixels a window shows on the X server, read through a connection of its own. Kept apart
    from JUCE's headers, whose names Xlib's macros would clash with. */
namespace tanvo::test
{
/** The area of the window (window coordinates) as 0xRRGGBB, row by row; empty when it cannot
    be read. */
std::vector<std::uint32_t> readWindowPixels (const char* displayName, unsigned long windowId, int x, int y, int width, int height);
}
