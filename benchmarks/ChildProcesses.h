#pragma once

// Starting, stopping and timing the helper programs a benchmark runs beside itself (a display
// server, a reference client, the program under test).
#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tanvo::bench
{
/** Starts a program (looked up in PATH) with this process's environment plus extraEnvironment
    ("NAME=value", replacing the same names), its output discarded; -1 when it cannot start. */
inline pid_t spawn (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> environment;

    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('='));
        auto replaced = name == "XAUTHORITY";

        for (const auto& extra : extraEnvironment)
            replaced = replaced || extra.compare (0, name.size() + 1, name + "=") == 0;

        if (! replaced)
            environment.push_back (entry);
    }

    environment.insert (environment.end(), extraEnvironment.begin(), extraEnvironment.end());

    std::vector<char*> argv, envp;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

/** Ends a program started by spawn: SIGTERM, then SIGKILL after three seconds. */
inline void stop (pid_t pid)
{
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);

    for (int waited = 0; waited < 3000; waited += 20)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
}

/** User + system CPU seconds of the process (all its threads); -1 when it is gone. Read from the
    scheduler's nanosecond counts of each thread (/proc/<pid>/task/<tid>/schedstat), so that a
    light client is not rounded to the kernel's 10 ms ticks; where those are missing, from
    /proc/<pid>/stat in ticks (which also counts threads that have ended). */
inline double cpuSeconds (pid_t pid)
{
    if (pid <= 0)
        return -1.0;

    const juce::File tasks ("/proc/" + juce::String (pid) + "/task");
    double nanoseconds = 0.0;
    bool any = false;

    for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
    {
        const auto fields = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), " ", {});

        if (fields.isEmpty())
            continue;

        nanoseconds += (double) fields[0].getLargeIntValue();
        any = true;
    }

    if (any)
        return nanoseconds / 1.0e9;

    const auto text = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto afterName = text.fromLastOccurrenceOf (")", false, false);
    const auto fields = juce::StringArray::fromTokens (afterName, " ", {});

    // After the name: state is field 3 of the file, utime 14 and stime 15.
    if (fields.size() < 14)
        return -1.0;

    return (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

/** Starts Xvfb on a free display number with one screen of the given geometry ("WxHxD"); returns
    the display (":N") and sets server, or returns an empty text (server stopped) when none starts.
    folder receives the file Xvfb writes the number to. */
inline std::string startPrivateDisplay (const juce::File& folder, const std::string& geometry, pid_t& server)
{
    const auto displayFile = folder.getChildFile ("display");
    std::string display;
    server = -1;

    // -displayfd writes the number once the server listens; a number in use makes it end unwritten.
    for (int attempt = 0; attempt < 20 && display.empty(); ++attempt)
    {
        stop (server);
        displayFile.deleteFile();
        const auto number = juce::String (300 + (getpid() + attempt * 41) % 600);
        server = spawn ({ "/bin/sh", "-c",
                          "exec Xvfb :" + number.toStdString() + " -displayfd 3 -nolisten tcp -noreset -screen 0 " + geometry + " 3>'"
                              + displayFile.getFullPathName().toStdString() + "'" },
                        {});

        for (int waited = 0; waited < 10000 && display.empty() && ::waitpid (server, nullptr, WNOHANG) == 0; waited += 20)
        {
            if (const auto text = displayFile.loadFileAsString(); text.endsWithChar ('\n'))
                display = ":" + text.trim().toStdString();
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    if (display.empty())
    {
        stop (server);
        server = -1;
    }

    return display;
}
/** Where a benchmark shows its windows: the display DISPLAY names, else a private Xvfb display of
    the given geometry with a small window manager (JUCE's windows need the window manager's
    atoms), started here (server and windowManager; -1 for none started, stop() them) and named in
    DISPLAY. folder receives the file Xvfb writes its number to. False when there is no display and
    none starts. */
inline bool useDisplayOrStartPrivateOne (const juce::File& folder, const std::string& geometry, pid_t& server, pid_t& windowManager)
{
    server = windowManager = -1;

    if (const auto* given = std::getenv ("DISPLAY"); given != nullptr && *given != 0)
        return true;

    const auto display = startPrivateDisplay (folder, geometry, server);

    if (display.empty())
        return false;

    ::setenv ("DISPLAY", display.c_str(), 1);
    ::unsetenv ("XAUTHORITY");
    windowManager = spawn ({ "matchbox-window-manager", "-use_titlebar", "no" }, {});
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    return true;
}

/** A fresh home folder, named in HOME and XDG_CONFIG_HOME: the editor reads and writes its UI
    settings there, and the user's stay untouched. The caller removes it. */
inline juce::File usePrivateHome (const juce::String& name)
{
    const auto home = juce::File::createTempFile (name);
    home.getChildFile (".config").createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    return home;
}
} // namespace tanvo::bench
