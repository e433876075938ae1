// The paint clock with real windows: while it is held the displays read a refresh of once a
// second, so a window made meanwhile keeps its own paint timer only as a slow fallback, and what
// waits in a window is painted when the holder asks.

#include <gtest/gtest.h>

#include "platform/WindowPaintClock.h"
#include "support/MessagePump.h"
#include "support/XvfbSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

using tanvo::platform::WindowPaintClock;
using tanvo::test::XvfbSession;

namespace
{
/** The displays' refresh rates as text: Xvfb's reads as not a number, which equals nothing. */
juce::StringArray displayRates()
{
    juce::StringArray rates;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        rates.add (display.verticalFrequencyHz.has_value() ? juce::String (*display.verticalFrequencyHz) : juce::String ("none"));

    return rates;
}

/** A window that counts its paints and its peer's own vertical-blank ticks. */
struct CountingWindow : juce::Component, juce::ComponentPeer::VBlankListener
{
    CountingWindow()
    {
        setSize (240, 160);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        getPeer()->addVBlankListener (this);
        setVisible (true);
    }

    ~CountingWindow() override
    {
        if (auto* peer = getPeer())
            peer->removeVBlankListener (this);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkslategrey);
    }

    void onVBlank() override { ticks.push_back (juce::Time::getMillisecondCounterHiRes()); }

    int paints = 0;
    std::vector<double> ticks;
};
} // namespace

TEST (WindowPaintClock, DisplaysReadTheSlowRateWhileAnyHoldLastsAndTheirOwnAfter)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    const auto own = displayRates();
    ASSERT_FALSE (own.isEmpty());
    juce::StringArray slow;

    for (int i = 0; i < own.size(); ++i)
        slow.add (juce::String (WindowPaintClock::fallbackRateHz));

    {
        WindowPaintClock outer;
        EXPECT_EQ (displayRates(), slow);

        {
            WindowPaintClock inner;
            EXPECT_EQ (displayRates(), slow);
        }

        EXPECT_EQ (displayRates(), slow) << "the outer hold still lasts";
    }

    EXPECT_EQ (displayRates(), own);
}

TEST (WindowPaintClock, AWindowMadeWhileHeldPaintsWhenAskedAndTicksOnItsOwnOnlySlowly)
{
    auto& screen = XvfbSession::forThisProcess();
    TANVO_SKIP_WITHOUT_XVFB (screen);

    const WindowPaintClock clock;
    CountingWindow window;
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return window.isShowing(); }, 10000));

    // What waits is painted inside the call once the X server has taken the window's last picture
    // (until then the window holds its paints back); a paint by the window's own timer meanwhile
    // does not count.
    const auto paintedByTheClock = [&]
    {
        window.repaint();

        return tanvo::test::pumpMessagesUntil ([&]
        {
            const auto before = window.paints;
            WindowPaintClock::paintPendingRegions();
            return window.paints > before;
        }, 20000);
    };

    EXPECT_TRUE (paintedByTheClock()) << "the first paint";
    EXPECT_TRUE (paintedByTheClock()) << "a later repaint";

    // The window's own timer comes round about once a second.
    ASSERT_TRUE (tanvo::test::pumpMessagesUntil ([&] { return window.ticks.size() >= 3; }, 30000));

    for (size_t i = 1; i < window.ticks.size(); ++i)
        EXPECT_GE (window.ticks[i] - window.ticks[i - 1], 500.0) << "between ticks " << i - 1 << " and " << i;
}
