#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

#include "PluginEditor.h"
#include "EditorTestAccess.h"
#include "editor/frame/UiScaleChoice.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"

#include "support/MessagePump.h"

namespace tanvo::test
{
/** Delivers the messages waiting on the message thread's queue. */
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Delivers messages until the condition holds or the time is up; true when it held. */
inline bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** Clicks a button and delivers what its click posted (a dialog's next step runs as a posted message). */
inline void pressAndDispatch (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
    dispatchPendingMessages();
}

/** A clock the test moves by hand. */
struct ManualClock
{
    double nowMs = 1000.0;
    std::function<double()> function() { return [this] { return nowMs; }; }
};

/** A processor and its editor, built as the standalone application or as a plain plug-in, with the
    editor's timer stopped and its clock in the test's hands. Nothing is shown on a screen. The
    editor sees the given display room (by default none, where every UI scale fits). */
struct EditorFixture
{
    explicit EditorFixture (bool standalone = false, std::optional<int> storedUiScale = std::nullopt,
                            std::optional<tanvo::editor::DisplayRoom> room = tanvo::editor::DisplayRoom {})
        : processor (makeProcessor (standalone))
    {
        if (room.has_value())
            displayRoom = std::make_unique<tanvo::editor::ScopedDisplayRoom> (*room);

        auto settings = tanvo::openUiSettingsFile();

        if (storedUiScale.has_value())
            settings->setValue ("uiScalePreset", *storedUiScale);
        else
            settings->removeValue ("uiScalePreset");

        settings->saveIfNeeded();
        settings.reset();

        // A standalone editor starts the instrument scan; its worker must not be this test program.
        processor->getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });

        editor = std::make_unique<TanvoAudioProcessorEditor> (*processor);
        TanvoEditorTestAccess::playbackRandom (*editor).setSeed (1);
        editor->stopPollTimer();
        editor->setClock (clock.function());
        editor->setVisible (true);
    }

    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
        displayRoom.reset();
    }

    /** Runs the poll timer for a stretch of the test's time, one 4 ms tick after another. */
    void runTimer (double milliseconds)
    {
        for (double elapsed = 0.0; elapsed < milliseconds; elapsed += 4.0)
        {
            dispatchPendingMessages();
            clock.nowMs += 4.0;
            editor->timerCallback();
        }
    }

    /** Runs the poll until the background operation has ended; false when the time ran out. */
    bool runUntilIdle (int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (editor->isOperationRunning())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            runTimer (8.0);
            juce::Thread::sleep (1);
        }

        dispatchPendingMessages();
        return true;
    }

    /** The editor as it would appear on screen. */
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    /** Runs the poll timer, in the test's time and with the workers' real time, until the
        condition holds; false when the time is up. */
    bool runTimerUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            runTimer (8.0);
            juce::Thread::sleep (1);
        }

        return true;
    }

    ManualClock clock;
    std::unique_ptr<tanvo::editor::ScopedDisplayRoom> displayRoom;
    std::unique_ptr<TanvoAudioProcessor> processor;
    std::unique_ptr<TanvoAudioProcessorEditor> editor;

private:
    static std::unique_ptr<TanvoAudioProcessor> makeProcessor (bool standalone)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                 : juce::AudioProcessor::wrapperType_Undefined);
        auto processor = std::make_unique<TanvoAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }
};
} // namespace tanvo::test
