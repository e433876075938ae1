#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** The application's plug-in holder. JUCE's own lookup (StandalonePluginHolder::getInstance)
    only finds JUCE's stock window, so the program keeps its own pointer: the main window's
    holder, or the application's when it runs without a display. */
namespace tanvo
{
/** The holder in use, or null (outside the standalone application, in a scan worker, and
    during start-up before the holder exists). Message thread only. */
juce::StandalonePluginHolder* getStandalonePluginHolder() noexcept;

/** Called by the application when it creates or destroys the holder. */
void setStandalonePluginHolder (juce::StandalonePluginHolder* holder) noexcept;
} // namespace tanvo
