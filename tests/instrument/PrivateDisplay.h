#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tanvotest
{
/** A child process that dies with this process, even when this one crashes. */
class TiedChild
{
public:
    TiedChild() = default;
    ~TiedChild() { stop(); }

    /** Starts the program (a full path) with the arguments; its stdout can be read from
        getOutput() when asked for, everything else it writes goes to /dev/null. */
    bool start (const std::vector<std::string>& arguments, bool readStdout)
    {
        int pipeEnds[2] = { -1, -1 };

        if (readStdout && pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return false;

        std::vector<char*> argv;

        for (const auto& a : arguments)
            argv.push_back (const_cast<char*> (a.c_str()));

        argv.push_back (nullptr);
        const auto parent = getpid();
        pid = fork();

        if (pid == 0)
        {
            // Only async-signal-safe calls until exec.
            prctl (PR_SET_PDEATHSIG, SIGKILL);

            if (getppid() != parent)
                _exit (127);

            const int devNull = open ("/dev/null", O_RDWR);
            dup2 (readStdout ? pipeEnds[1] : devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            dup2 (devNull, STDIN_FILENO);
            execv (argv[0], argv.data());
            _exit (127);
        }

        if (readStdout)
        {
            close (pipeEnds[1]);
            output = pipeEnds[0];
        }

        return pid > 0;
    }

    /** Reads one line of the child's stdout (empty at its end). */
    std::string readLine()
    {
        std::string line;
        char c = 0;

        while (output >= 0 && read (output, &c, 1) == 1 && c != '\n')
            line += c;

        return line;
    }

    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }

        if (output >= 0)
        {
            close (output);
            output = -1;
        }
    }

private:
    pid_t pid = -1;
    int output = -1;
};

/** A private X server with a window manager, made on first use and kept until this process
    ends, after JUCE has closed its connection to it. Windows of this process go there; only
    usable while no window has been made in the process before. */
class PrivateDisplay
{
public:
    static PrivateDisplay& get()
    {
        static PrivateDisplay display;
        return display;
    }

    bool isReady() const { return problem.isEmpty(); }
    const juce::String& getProblem() const { return problem; }

    /** The whole screen as a PNG file. */
    bool screenshot (const juce::File& png) const
    {
        const auto raw = png.withFileExtension ("xwd");
        png.getParentDirectory().createDirectory();
        png.deleteFile();

        juce::ChildProcess grab;

        if (! grab.start (juce::StringArray { "/usr/bin/xwd", "-root", "-silent", "-display", name, "-out", raw.getFullPathName() }, 0)
            || ! grab.waitForProcessToFinish (10000) || grab.getExitCode() != 0)
            return false;

        // Debian's own convert: another one may come first on PATH.
        juce::ChildProcess convert;
        const auto ok = convert.start (juce::StringArray { "/usr/bin/convert", "xwd:" + raw.getFullPathName(), "png:" + png.getFullPathName() }, 0)
                        && convert.waitForProcessToFinish (20000) && convert.getExitCode() == 0;
        raw.deleteFile();
        return ok && png.existsAsFile();
    }

private:
    PrivateDisplay()
    {
        if (! juce::File ("/usr/bin/Xvfb").existsAsFile() || ! juce::File ("/usr/bin/matchbox-window-manager").existsAsFile())
        {
            problem = "Xvfb or matchbox-window-manager is not installed";
            return;
        }

        // Display-less test processes fall back to ":0.0" (JUCE does when DISPLAY is unset), so the
        // private server stays well above the low numbers. -displayfd writes the number once the
        // server listens; a taken number makes the server end without writing it.
        juce::String number;

        for (int attempt = 0; attempt < 40 && number.isEmpty(); ++attempt)
        {
            server.stop();
            const auto candidate = std::to_string (100 + (getpid() + attempt * 37) % 800);

            if (! server.start ({ "/usr/bin/Xvfb", ":" + candidate, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset" }, true))
            {
                problem = "Xvfb did not start";
                return;
            }

            number = juce::String (server.readLine()).trim();
        }

        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
        {
            problem = "Xvfb named no display";
            return;
        }

        name = ":" + number;
        setenv ("DISPLAY", name.toRawUTF8(), 1);

        if (! windowManager.start ({ "/usr/bin/matchbox-window-manager", "-use_titlebar", "yes" }, false))
        {
            problem = "the window manager did not start";
            return;
        }

        juce::Thread::sleep (500);
    }

    TiedChild server, windowManager;
    juce::String name, problem;
};
} // namespace tanvotest
