#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

#include "editor/instrument/SetupLayout.h"
#include "editor/instrument/SetupStatus.h"

namespace tanvo::editor::instrument
{
/** The bottom row of the setup screen: the status line and CANCEL, OK and START. A message set by
    the user's action outranks the timer's resting texts for a few seconds, a result until the
    user does something else (see StatusMessageHold). */
class SetupFooter
{
public:
    SetupFooter (std::function<void()> onCancel, std::function<void()> onOk, std::function<void()> onStart);

    void addTo (juce::Component& screen);
    void place (const SetupLayout& layout);
    void setEnabled (bool unlocked, bool canStart);
    void showBatchStart (bool isBatch);

    /** A message of the user's action. */
    void setStatusMessage (const juce::String& text, bool isError);
    /** A result the user waited for: it stays until the user does something else. */
    void setResultMessage (const juce::String& text, bool isError);
    /** A text of the timer's; it ends the head start of the user's message. */
    void showTickStatus (const StatusText& status);
    /** The user pressed a key or the mouse on the screen: a result gives way to the resting texts. */
    void userActed() noexcept { hold.userActed(); }

    bool statusIsError() const noexcept { return isError; }
    HeldMessage heldMessage() const { return hold.held (clock()); }

    /** The clock of the messages' hold, in milliseconds. */
    void setClock (std::function<double()> newClock) { clock = std::move (newClock); }

    /** Calls `then` on the message thread once the status line has been painted with the text it
        has now and the paint has gone to the window system; without a status line on the screen
        at once, and after a quarter of a second in any case (a line under an opaque component is
        never painted). Work that holds the message thread up starts from here, so that the line
        tells the user about it first. Always posted, never called from inside. */
    void afterStatusShown (std::function<void()> then);

    juce::Label& statusLabel() noexcept { return status; }
    juce::TextButton& cancelButton() noexcept { return cancel; }
    juce::TextButton& okButton() noexcept { return ok; }
    juce::TextButton& startButton() noexcept { return start; }

private:
    /** The status line, which reports its next paint. */
    struct StatusLine : public juce::Label
    {
        void paint (juce::Graphics&) override;

        std::function<void()> onPainted;
    };

    StatusLine status;
    juce::TextButton cancel { "CANCEL" }, ok { "OK" }, start { "START" };
    bool isError = false;
    float fontScale = 1.0f;
    StatusMessageHold hold;
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };
};
} // namespace tanvo::editor::instrument
