#pragma once

#include <gtest/gtest.h>

#include "app/PluginHolderStart.h"
#include "PluginEditor.h"
#include "platform/SettingsFiles.h"
#include "processor/TanvoAudioProcessor.h"

namespace tanvo::test
{
/** The program as it stands once its window shows: the holder, its processor and the editor, the
    saved device not yet open (as it stays when the saved device cannot be opened). The editor's
    poll timer is stopped: the test runs its duties in the order it needs, on a clock of its own. */
struct StartedProgram
{
    explicit StartedProgram (juce::PropertiesFile& settings)
        : holder (createPluginHolderWithoutDevice (settings)),
          processor (dynamic_cast<TanvoAudioProcessor&> (*holder->processor))
    {
        setStandalonePluginHolder (holder.get());
        processor.getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });
        editor = std::make_unique<TanvoAudioProcessorEditor> (processor);
        editor->stopPollTimer();
        editor->setClock ([this] { return nowMs; });
    }

    ~StartedProgram()
    {
        editor = nullptr;
        setStandalonePluginHolder (nullptr);
        holder = nullptr;
    }

    /** The device opens after the window shows; a session untouched before stays unchanged. */
    void openDevice (juce::PropertiesFile& settings)
    {
        const auto saved = settings.getXmlValue (appSettingsKeys::audioSetup);
        ASSERT_EQ (openSavedDevice (*holder, settings, saved.get()).deviceError, "");
        ASSERT_NE (holder->deviceManager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "JACK");
        processor.storedStateSignature = editor->computeStateSignature();
    }

    std::unique_ptr<juce::StandalonePluginHolder> holder;
    TanvoAudioProcessor& processor;
    std::unique_ptr<TanvoAudioProcessorEditor> editor;
    double nowMs = 1000.0;
};
} // namespace tanvo::test
