#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "editor/instrument/SetupLayout.h"
#include "editor/instrument/SetupStatus.h"

namespace tanvo::editor::instrument
{
/** The bottom row of the setup screen: the status line and CANCEL, OK and START. A message set by
    the user's action outranks the timer's resting texts for a few seconds (see chooseSetupStatus). */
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
    /** A text of the timer's; it ends the head start of the user's message. */
    void showTickStatus (const StatusText& status);

    bool statusIsError() const noexcept { return isError; }
    bool hasFreshActionMessage() const;

    juce::Label& statusLabel() noexcept { return status; }
    juce::TextButton& cancelButton() noexcept { return cancel; }
    juce::TextButton& okButton() noexcept { return ok; }
    juce::TextButton& startButton() noexcept { return start; }

private:
    juce::Label status;
    juce::TextButton cancel { "CANCEL" }, ok { "OK" }, start { "START" };
    bool isError = false;
    float fontScale = 1.0f;
    double actionMessageAtMs = -1.0e9;
};
} // namespace tanvo::editor::instrument
