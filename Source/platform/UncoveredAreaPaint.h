#pragma once

#include <functional>

namespace tanvo::platform
{
/** Puts on the screen now what the program's windows have to paint again, above all the area
    that a menu or a chooser uncovered when its window went: waits until the X server has handled
    every request so far (the window's removal among them), hands the windows the events that
    this brought (the server's requests to paint what the removal uncovered), paints what waits
    in every window and waits until the server has put it on the screen. Two round trips to the X
    server. Message thread only. */
void paintUncoveredAreasNow();

/** For a menu's or a chooser's result: what the closing uncovered is painted now, and the
    action runs on a later message, once what closed by then (a window removed after its own
    callback) is painted too. What the action starts (a chooser, a dialog, a long paint) then
    never holds the closed window's picture on the screen. Message thread only. */
void afterUncoveredAreasPainted (std::function<void()> action);
} // namespace tanvo::platform
