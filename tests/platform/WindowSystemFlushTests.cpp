// The X events that a round trip on the program's connection read into Xlib's queue, with a real
// window: the message loop does not see them, and dispatchQueuedWindowEvents hands them over.

#include <gtest/gtest.h>

#include "platform/WindowSystemFlush.h"
#include "support/JuceDisplaySync.h"
#include "support/MessagePump.h"
#include "support/X11Messages.h"
#include "support/XvfbSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

using tanvo::platform::dispatchQueuedWindowEvents;
using tanvo::test::pumpMessagesUntil;
using tanvo::test::queuedJuceEvents;

namespace
{
struct CountingWindow : juce::Component
{
    CountingWindow()
    {
        setSize (240, 160);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkslategrey);
    }

    int paints = 0;
};
} // namespace

TEST (WindowSystemFlush, ARepaintRequestLeftInXlibsQueueIsHandedToItsWindow)
{
    auto& screen = tanvo::test::XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "this process looked for a display before the test started; run the test on its own (ctest does)";

    CountingWindow window;
    ASSERT_TRUE (pumpMessagesUntil ([&window] { return window.isShowing() && window.paints > 0; }, 10000));

    // Showing a window leaves events of its own there; once they are handed over nothing waits.
    // (A window manager's events may still come later, on the connection or read into the queue
    // by a round trip: what follows holds with them too.)
    dispatchQueuedWindowEvents();
    ASSERT_EQ (queuedJuceEvents(), 0);
    EXPECT_FALSE (dispatchQueuedWindowEvents());

    // Another client uncovers part of the window; a round trip on the program's connection then
    // reads the X server's request to paint it into Xlib's queue, where no descriptor shows it.
    const auto windowId = (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle();
    ASSERT_TRUE (tanvo::test::exposeWindowArea (screen.getDisplayName().toRawUTF8(), windowId, 20, 20, 100, 60));
    tanvo::test::syncJuceDisplay();
    ASSERT_GT (queuedJuceEvents(), 0);

    const auto paintsBefore = window.paints;
    EXPECT_TRUE (dispatchQueuedWindowEvents());
    EXPECT_EQ (queuedJuceEvents(), 0);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return window.paints > paintsBefore; }, 10000)) << "the uncovered area was painted";
}
