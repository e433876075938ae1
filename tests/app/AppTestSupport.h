#pragma once

// Helpers for the tests that start the real program as a user would: a private home for each
// run, the settings file it leaves, and private ALSA configurations that give the program a
// working or a broken audio interface on a machine without a sound card.

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include "platform/SettingsFiles.h"
#include "support/TestProcess.h"

#include <csignal>
#include <map>
#include <thread>
#include <unistd.h>

#ifndef TANVO_APP_BINARY
 #error "the tests need the program's path"
#endif

namespace tanvo::test
{
inline juce::File appBinary()
{
    return juce::File (TANVO_APP_BINARY);
}

enum class AlsaInterface
{
    working, // "Null Interface": opens and runs (not clock-paced)
    broken,  // "Broken Interface": listed, but cannot be opened or asked for its rates
    none,    // no device at all, as on a machine without a sound card
};

/** Polls until the condition holds; false when the program ends or the time runs out first. */
template <typename Condition>
bool waitWhileRunning (TestProcess& process, Condition&& condition, int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (! process.isRunning() || juce::Time::getMillisecondCounter() >= deadline)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}

/** Whether the process has a handler for SIGINT (the kernel's record of caught signals). */
inline bool catchesInterrupt (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("SigCgt:"))
            return (line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() & (1LL << (SIGINT - 1))) != 0;

    return false;
}

/** One run's home folder and environment: HOME and XDG_CONFIG_HOME inside it, no JACK server
    (unless the test keeps the one scripts/test.sh runs), ALSA limited to one private device. */
class AppHome
{
public:
    explicit AppHome (const juce::String& name, AlsaInterface alsa = AlsaInterface::working)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {}))
    {
        folder.createDirectory();
        environment.usePrivateHome (folder);
        environment.set ("JACK_DEFAULT_SERVER", "tanvo-no-server-" + std::to_string (getpid()));

        const auto alsaConfig = folder.getChildFile ("alsa.conf");
        alsaConfig.replaceWithText (alsa == AlsaInterface::working
                                        ? "pcm.tanvo_null { type null hint { show on description \"Null Interface\" } }\n"
                                    : alsa == AlsaInterface::broken
                                        ? "pcm.tanvo_broken { type hw card 97 hint { show on description \"Broken Interface\" } }\n"
                                        : "\n");
        environment.set ("ALSA_CONFIG_PATH", alsaConfig.getFullPathName().toStdString());
    }

    ~AppHome()
    {
        folder.deleteRecursively();
    }

    juce::File configFolder() const { return folder.getChildFile (".config"); }
    juce::File settingsFile() const { return configFolder().getChildFile ("Tanvo/Tanvo.settings"); }

    /** The application settings as the program left them. */
    std::unique_ptr<juce::PropertiesFile> readSettings() const
    {
        auto options = makeApplicationSettingsOptions();
        options.processLock = nullptr;
        return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
    }

    void writeSettings (const std::map<juce::String, juce::String>& values) const
    {
        auto settings = readSettings();

        for (const auto& [key, value] : values)
            settings->setValue (key, value);

        settings->saveIfNeeded();
    }

    /** Starts the program with this home; without display unless the environment names one. */
    std::unique_ptr<TestProcess> start (const juce::StringArray& arguments = {},
                                        const ProcessEnvironment* display = nullptr) const
    {
        auto env = environment;

        if (display != nullptr)
            for (const auto& [name, value] : display->variables)
                if (name == "DISPLAY")
                    env.set (name, value);

        if (display == nullptr)
            env.unset ("DISPLAY");

        // A lock file left by an earlier run would tell waitUntilStarted that this one has read
        // its settings. A home's programs run one after another, so nothing holds it now.
        settingsLockFile().deleteFile();

        return std::make_unique<TestProcess> (appBinary(), arguments, env, folder.getNonexistentChildFile ("run", ".log"));
    }

    /** Waits until a started program has opened its settings and catches an interrupt, so that
        one makes it quit cleanly. */
    bool waitUntilStarted (TestProcess& process, int timeoutMilliseconds = 20000) const
    {
        return waitWhileRunning (process, [this, &process] { return settingsLockFile().existsAsFile() && catchesInterrupt (process.getPid()); },
                                 timeoutMilliseconds);
    }

    juce::File settingsLockFile() const { return settingsFile().getSiblingFile ("." + settingsFile().getFileName() + ".lock"); }

    /** Every file under the config folder, relative to it. */
    juce::StringArray listConfigFiles() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (configFolder(), true, "*", juce::File::findFiles))
            names.add (entry.getFile().getRelativePathFrom (configFolder()));

        names.sort (false);
        return names;
    }

    juce::File folder;
    ProcessEnvironment environment;
};

/** Waits until the file exists; false when it has not appeared within the time. */
inline bool waitForFile (const juce::File& file, int timeoutMilliseconds)
{
    for (int waited = 0; waited < timeoutMilliseconds; waited += 50)
    {
        if (file.existsAsFile())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return file.existsAsFile();
}

/** Waits until the program has written the text to its output; false when it ends first or the
    time runs out. */
inline bool waitForOutput (TestProcess& process, const juce::String& text, int timeoutMilliseconds = 20000)
{
    return waitWhileRunning (process, [&process, &text] { return process.readOutput().contains (text); }, timeoutMilliseconds);
}

/** Asks a running program to quit as Ctrl+C does, and waits for it. */
inline std::optional<int> quitWithInterrupt (TestProcess& process, int timeoutMilliseconds = 20000)
{
    process.sendSignal (SIGINT);
    return process.waitForExit (timeoutMilliseconds);
}
} // namespace tanvo::test
