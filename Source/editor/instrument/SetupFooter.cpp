/*
 * Runs the setup screen's bottom row: it ties the three buttons to their callbacks, shows texts in
 * the status line and lets slow work wait until that line has been painted. Action messages,
 * results and timer texts share one path, showTickStatus, and the first two then tell the hold
 * what kind of message it was.
 */
#include "editor/instrument/SetupFooter.h"

#include "editor/instrument/SetupControlStyle.h"
#include "platform/WindowSystemFlush.h"

#include <memory>
#include <utility>

namespace tanvo::editor::instrument
{
namespace
{
// Longest wait for a paint that may not come.
constexpr int statusPaintWaitMs = 250;
} // namespace

SetupFooter::SetupFooter (std::function<void()> onCancel, std::function<void()> onOk, std::function<void()> onStart)
{
    styleLabel (status, "SELECT OR SCAN A VST3 INSTRUMENT", false);
    status.setColour (juce::Label::textColourId, setupstyle::statusColour);

    setHelp (cancel, "Close setup and restore the previous sampling settings.");
    setHelp (ok, "Keep these settings without starting sampling.");
    setHelp (start, "Begin sampling with these notes, velocity layers and output routes.");

    cancel.onClick = std::move (onCancel);
    ok.onClick = std::move (onOk);
    start.onClick = std::move (onStart);
}

void SetupFooter::addTo (juce::Component& screen)
{
    for (auto* c : std::initializer_list<juce::Component*> { &status, &cancel, &ok, &start })
        screen.addAndMakeVisible (c);
}

void SetupFooter::place (const SetupLayout& layout)
{
    // Stored because showTickStatus rebuilds the status font from it.
    fontScale = layout.fontScale;
    status.setFont (juce::Font (10.5f * fontScale));
    status.setBounds (layout.statusLine);
    cancel.setBounds (layout.cancelButton);
    ok.setBounds (layout.okButton);
    start.setBounds (layout.startButton);
}

void SetupFooter::setEnabled (bool unlocked, bool canStart)
{
    ok.setEnabled (unlocked);
    // Cancelling stays possible even while the other controls are locked.
    cancel.setEnabled (true);
    start.setEnabled (canStart);
}

void SetupFooter::showBatchStart (bool isBatch)
{
    start.setButtonText (isBatch ? "START BATCH" : "START");
}

void SetupFooter::setStatusMessage (const juce::String& text, bool error)
{
    showTickStatus ({ text, error ? StatusTone::error : StatusTone::normal });
    // Must follow showTickStatus, whose own tickText call would otherwise be the last thing the
    // hold hears.
    hold.actionMessage (clock());
}

void SetupFooter::setResultMessage (const juce::String& text, bool error)
{
    showTickStatus ({ text, error ? StatusTone::error : StatusTone::normal });
    hold.resultMessage();
}

void SetupFooter::showTickStatus (const StatusText& text)
{
    hold.tickText();
    isError = text.tone == StatusTone::error;
    status.setText (text.text, juce::dontSendNotification);

    const auto font = juce::Font (10.5f * fontScale, juce::Font::plain);

    if (status.getFont() != font)
        status.setFont (font);

    status.setColour (juce::Label::textColourId, text.tone == StatusTone::error      ? setupstyle::headingColour
                                                 : text.tone == StatusTone::scanning ? setupstyle::accentColour.withAlpha (117.0f / 255.0f)
                                                                                     : setupstyle::statusColour);
}

void SetupFooter::StatusLine::paint (juce::Graphics& g)
{
    juce::Label::paint (g);

    // Emptied before the call, so it fires for one paint only and the callback may set a new one.
    if (onPainted != nullptr)
        std::exchange (onPainted, nullptr)();
}

void SetupFooter::afterStatusShown (std::function<void()> then)
{
    // The paint or the end of the wait, whichever comes first, runs it.
    auto pending = std::make_shared<std::function<void()>> (std::move (then));
    // Copies of this lambda share one pending function through the pointer, so the paint and the
    // timer cannot both run it.
    auto runOnce = [pending]
    {
        if (*pending == nullptr)
            return;

        // Taken out before the call, so the copy that arrives later finds null and returns.
        const auto call = std::exchange (*pending, nullptr);
        // Pushes the painted line out before the call can hold up the message thread.
        tanvo::platform::flushWindowSystem();
        call();
    };

    // A line that is hidden or has no area gets no paint to wait for.
    if (! status.isShowing() || status.getBounds().isEmpty())
    {
        juce::MessageManager::callAsync (runOnce);
        return;
    }

    // Posted from the paint: the painted line is handed to the window system after the paint.
    status.onPainted = [runOnce] { juce::MessageManager::callAsync (runOnce); };
    status.repaint();
    // Also serves a call whose onPainted was replaced by a later one before the paint: its own
    // timer still runs it.
    juce::Timer::callAfterDelay (statusPaintWaitMs, runOnce);
}
} // namespace tanvo::editor::instrument
