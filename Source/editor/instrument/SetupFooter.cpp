#include "editor/instrument/SetupFooter.h"

#include "editor/instrument/SetupControlStyle.h"

namespace tanvo::editor::instrument
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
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
    actionMessageAtMs = nowMs();
}

void SetupFooter::showTickStatus (const StatusText& text)
{
    actionMessageAtMs = -1.0e9;
    isError = text.tone == StatusTone::error;
    status.setText (text.text, juce::dontSendNotification);

    const auto font = juce::Font (10.5f * fontScale, juce::Font::plain);

    if (status.getFont() != font)
        status.setFont (font);

    status.setColour (juce::Label::textColourId, text.tone == StatusTone::error      ? setupstyle::headingColour
                                                 : text.tone == StatusTone::scanning ? setupstyle::accentColour.withAlpha (117.0f / 255.0f)
                                                                                     : setupstyle::statusColour);
}

bool SetupFooter::hasFreshActionMessage() const
{
    return nowMs() - actionMessageAtMs < actionMessageHoldMs;
}
} // namespace tanvo::editor::instrument
