#include "X11Pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tanvo::test
{
std::vector<std::uint32_t> readWindowPixels (const char* displayName, unsigned long windowId, int x, int y, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return pixels;

    // Whatever this connection asked before is done once this round trip returns (the program's
    // own connection is synchronised by syncJuceDisplay).
    XSync (display, False);
    // A window not viewable at the moment of the read (a window manager reparenting or mapping
    // it) answers with an error, which the test process's handler lets pass: the read fails, and
    // the caller reads again.
    auto* image = XGetImage (display, windowId, x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

    if (image != nullptr)
    {
        pixels.reserve ((size_t) width * (size_t) height);

        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
            {
                const auto p = XGetPixel (image, column, row);
                const auto channel = [p] (unsigned long mask)
                {
                    auto value = p & mask;

                    for (; mask != 0 && (mask & 1) == 0; mask >>= 1)
                        value >>= 1;

                    return (std::uint32_t) value & 0xff;
                };

                pixels.push_back ((channel (image->red_mask) << 16) | (channel (image->green_mask) << 8) | channel (image->blue_mask));
            }

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return pixels;
}
} // namespace tanvo::test
