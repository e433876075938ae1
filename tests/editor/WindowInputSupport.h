#pragma once

// The user's mouse and keyboard on the editor in a real window: presses and moves delivered to the
// editor's own handlers as JUCE delivers them, keys through the window's peer to whatever has the
// keyboard focus, and the posted messages run in between; and what the window then shows.

#include "PluginEditor.h"
#include "platform/WindowSystemFlush.h"
#include "support/JuceDisplaySync.h"
#include "support/MessagePump.h"
#include "support/X11Pixels.h"
#include "support/XvfbSession.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace tanvo::test
{
/** Waits until the window manager has handled everything asked of it so far (a window's placing,
    activation or raise) and the program's windows have handled every event the X server sent
    them until then, those left unseen in Xlib's queue among them. false when the manager did
    not answer in the time. */
inline bool settleWindows (const XvfbSession& screen, int timeoutMs = 20000)
{
    syncJuceDisplay();

    if (! screen.waitForWindowManager (timeoutMs))
        return false;

    // The round trip reads into Xlib's queue all that the server sent before its answer.
    syncJuceDisplay();

    while (juce::dispatchNextMessageOnSystemQueue (true) || tanvo::platform::dispatchQueuedWindowEvents())
    {
    }

    return true;
}

/** Waits until the window showing the component has the X input focus and has taken it in, and
    gives the component the keyboard focus; false when that did not come about in the time.

    Neither JUCE's flags nor a time of quiet tell that nothing on its way can still move the
    focus. The active-application flag is one for the whole process, still set by an earlier
    window of the test; a component takes the keyboard focus as soon as JUCE has put the X focus
    on its window itself, before the window has handled the FocusIn that follows, which, handled
    later, hands the keyboard focus to the window itself; and events the window manager sends
    late on a busy machine (the window's placing, its focus) can wait unseen in Xlib's queue,
    read there by a round trip, until other data arrives. So this waits until the window manager
    has handled all that was asked of it, asks the X server where the focus is (its answer comes
    behind every event sent before it, which the round trip reads into the queue) and hands the
    window every queued event before the component takes the focus; and looks again after that. */
inline bool focusWindowOf (XvfbSession& screen, juce::Component& component, int timeoutMs = 20000)
{
    auto* window = dynamic_cast<juce::TopLevelWindow*> (component.getTopLevelComponent());

    if (window == nullptr)
        return false;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    const auto remaining = [end] { return (int) (end - std::min (end, juce::Time::getMillisecondCounter())); };

    // Whether the window has the X focus, once everything sent to the program so far is handled.
    const auto settledWithFocus = [&]
    {
        if (! settleWindows (screen, remaining()))
            return false;

        auto* peer = window->getPeer();
        const auto focused = peer != nullptr && peer->isFocused();
        tanvo::platform::dispatchQueuedWindowEvents(); // what came before that answer
        return focused && juce::Process::isForegroundProcess();
    };

    while (remaining() > 0)
    {
        if (! settledWithFocus())
        {
            window->toFront (true);
            continue;
        }

        // Handling the FocusIn can have passed the keyboard focus to the window itself.
        if (! component.hasKeyboardFocus (false))
            component.grabKeyboardFocus();

        if (component.hasKeyboardFocus (false) && pumpMessagesUntil ([window] { return window->isActiveWindow(); }, remaining())
            && settledWithFocus() && component.hasKeyboardFocus (false))
            return true;
    }

    return false;
}

/** A left-button event on the editor at a pixel point, the press being the clickCount-th of a
    multiple click. */
inline juce::MouseEvent leftButtonEventAt (juce::Component& c, juce::Point<float> pixel, int clickCount, bool buttonDown)
{
    const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pixel, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pixel, now, clickCount, false);
}

/** One press and release of the left button at a design point, as JUCE delivers it to the editor:
    the clicked editor takes the keyboard focus, then mouseDown, mouseUp and, from the second press
    of a multiple click on, mouseDoubleClick; then the messages posted meanwhile run. The point
    must show the editor itself, not one of its child components. */
inline void clickEditor (TanvoAudioProcessorEditor& editor, juce::Point<float> design, int clickCount)
{
    const auto pixel = design * editor.getUiScaleFactor();
    EXPECT_EQ (editor.getComponentAt (pixel.roundToInt()), &editor) << "a press at " << design.toString() << " reaches the editor";

    editor.grabKeyboardFocus();
    editor.mouseDown (leftButtonEventAt (editor, pixel, clickCount, true));
    editor.mouseUp (leftButtonEventAt (editor, pixel, clickCount, false));

    if (clickCount >= 2)
        editor.mouseDoubleClick (leftButtonEventAt (editor, pixel, clickCount, false));

    pumpMessages (50);
}

/** The pointer moved over the editor to a pixel point, no button held. */
inline juce::MouseEvent moveEventAt (juce::Component& c, juce::Point<float> pixel)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pixel, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pixel, now, 0, false);
}

/** An image's pixels row by row as 0xRRGGBB, as windowPixels gives a window's. */
inline std::vector<std::uint32_t> rgbOf (const juce::Image& image)
{
    std::vector<std::uint32_t> pixels;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.push_back (data.getPixelColour (x, y).getARGB() & 0xffffffu);

    return pixels;
}

/** The editor's pixels as the X server shows them in its window, row by row as 0xRRGGBB. */
inline std::vector<std::uint32_t> windowPixels (XvfbSession& screen, juce::Component& editor)
{
    auto* peer = editor.getPeer();

    if (peer == nullptr)
        return {};

    // Paint now whatever has been asked for and not yet painted (a busy machine can delay the
    // window's own repaint past the test's wait), and make the X server take the blit before it
    // is read. Only regions someone invalidated are painted, so a missed repaint still shows.
    peer->performAnyPendingRepaintsNow();
    pumpMessages (50);
    syncJuceDisplay();

    const auto origin = peer->getComponent().getLocalPoint (&editor, juce::Point<int>());
    return readWindowPixels (screen.getDisplayName().toRawUTF8(), (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                             origin.x, origin.y, editor.getWidth(), editor.getHeight());
}

/** An area of a component (in its own coordinates) as the X server shows it, row by row as
    0xRRGGBB, once that is what the window paints there now; nothing when that does not come about
    in the time. A busy machine can show an earlier state for a while. The whole window's content
    is pictured and the area cut from it: pictured alone, an area under a scaled component lies on
    other pixel edges than in the window, and its antialiased edges differ. */
inline std::optional<std::vector<std::uint32_t>> paintedPixels (XvfbSession& screen, juce::Component& component, juce::Rectangle<int> area,
                                                                int timeoutMs = 20000)
{
    std::vector<std::uint32_t> shown;
    const auto painted = pumpMessagesUntil ([&]
    {
        auto* peer = component.getPeer();

        if (peer == nullptr)
            return false;

        peer->performAnyPendingRepaintsNow();
        syncJuceDisplay();
        auto& content = peer->getComponent();
        const auto inWindow = content.getLocalArea (&component, area);
        shown = readWindowPixels (screen.getDisplayName().toRawUTF8(), (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                  inWindow.getX(), inWindow.getY(), inWindow.getWidth(), inWindow.getHeight());
        return shown == rgbOf (content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f).getClippedImage (inWindow));
    }, timeoutMs);

    return painted ? std::optional (shown) : std::nullopt;
}

/** A see-through child that counts its paints: placed over part of the editor, it is painted with
    every repaint that reaches that part. */
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

/** A single click, or a double click (two presses, the second counted as such), at a design point. */
inline void clickEditorTimes (TanvoAudioProcessorEditor& editor, juce::Point<float> design, int clicks)
{
    for (int press = 1; press <= clicks; ++press)
        clickEditor (editor, design, press);
}

/** A key as the window's peer hands it on: to the component with the keyboard focus, then up its
    parents until one uses it; then the messages posted meanwhile run. */
inline bool pressKey (juce::Component& inWindow, const juce::KeyPress& key)
{
    auto* peer = inWindow.getPeer();
    const auto used = peer != nullptr && peer->handleKeyPress (key);
    pumpMessages (20);
    return used;
}

/** Types the characters one key after another. */
inline void typeText (juce::Component& inWindow, const juce::String& text)
{
    for (const auto character : text)
        pressKey (inWindow, juce::KeyPress ((int) character, juce::ModifierKeys(), character));
}
} // namespace tanvo::test
