#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tanvo::platform
{
/** Puts on the screen now what the program's windows have to paint again, above all the area
    that a menu or a chooser uncovered when its window went: waits until the X server has handled
    every request so far (the window's removal among them), hands the windows the events that
    this brought (the server's requests to paint what the removal uncovered), paints what waits
    in every window and waits until the server has put it on the screen. Two round trips to the X
    server. Message thread only. */
void paintUncoveredAreasNow();

/** Keeps the picture of a window while a chooser of the program covers it, so that what the
    chooser uncovers when it closes is put back as a copy of that picture instead of being painted
    afresh: a whole window painted anew takes tens of milliseconds at a large UI scale on a busy
    machine, long enough for the user to see the window system's empty background there.

    The picture is taken once, a moment after this is made (by then the chooser shows), and is kept
    up to date by the window's own paints meanwhile, which only paint into it what changed.
    It is given up when this goes; the window then paints as before. The picture is a JUCE buffered
    image of the outermost opaque component that holds the given one (the editor); a component
    that something else already buffers is left alone. Message thread only. */
class KeptWindowPicture
{
public:
    explicit KeptWindowPicture (juce::Component& inWindow);
    ~KeptWindowPicture();

    KeptWindowPicture (const KeptWindowPicture&) = delete;
    KeptWindowPicture& operator= (const KeptWindowPicture&) = delete;

private:
    juce::Component::SafePointer<juce::Component> kept;
};

/** For a menu's or a chooser's result: what the closing uncovered is painted now, and the
    action runs on a later message, once what closed by then (a window removed after its own
    callback) is painted too. What the action starts (a chooser, a dialog, a long paint) then
    never holds the closed window's picture on the screen. Message thread only. */
void afterUncoveredAreasPainted (std::function<void()> action);

/** The same for a chooser over a window whose picture was kept while it was open: the picture is
    kept a little longer, for a window manager that takes the chooser's frame away late, and then
    given up. */
void afterUncoveredAreasPainted (std::shared_ptr<KeptWindowPicture> keptPicture, std::function<void()> action);
} // namespace tanvo::platform
