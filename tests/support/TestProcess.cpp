/*
 * Runs a program as a child process with its own environment and its output in a file, and keeps
 * track of its end. ProcessEnvironment starts as a copy of this process's variables, which a test
 * changes before passing it to TestProcess. The constructor forks and executes; waitForExit is
 * where the child is reaped and its status stored, and isRunning and kill both go through it.
 */
#include "TestProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tanvo::test
{
ProcessEnvironment::ProcessEnvironment()
{
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');

        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c".
        if (equals != std::string::npos)
            variables[text.substr (0, equals)] = text.substr (equals + 1);
    }
}

ProcessEnvironment& ProcessEnvironment::set (const std::string& name, const std::string& value)
{
    variables[name] = value;
    return *this;
}

ProcessEnvironment& ProcessEnvironment::unset (const std::string& name)
{
    variables.erase (name);
    return *this;
}

std::optional<std::string> ProcessEnvironment::get (const std::string& name) const
{
    const auto found = variables.find (name);
    return found != variables.end() ? std::optional<std::string> (found->second) : std::nullopt;
}

ProcessEnvironment& ProcessEnvironment::usePrivateHome (const juce::File& home)
{
    home.getChildFile (".config").createDirectory();
    set ("HOME", home.getFullPathName().toStdString());
    set ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString());
    return *this;
}

//==============================================================================
TestProcess::TestProcess (const juce::File& program, const juce::StringArray& arguments,
                          const ProcessEnvironment& environment, const juce::File& outputFile)
    : output (outputFile)
{
    std::vector<std::string> argumentTexts { program.getFullPathName().toStdString() };

    for (const auto& argument : arguments)
        argumentTexts.push_back (argument.toStdString());

    // These pointers lead into the strings above, so they are taken only once that vector has
    // stopped growing. All of it is built before the fork, as allocating in the child is not
    // async-signal-safe.
    std::vector<char*> argv;

    for (auto& text : argumentTexts)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    std::vector<std::string> environmentTexts;

    for (const auto& [name, value] : environment.variables)
        environmentTexts.push_back (name + "=" + value);

    std::vector<char*> envp;

    for (auto& text : environmentTexts)
        envp.push_back (text.data());

    envp.push_back (nullptr);

    output.getParentDirectory().createDirectory();
    const auto outputPath = output.getFullPathName().toStdString();
    const auto parent = getpid();
    const auto child = fork();

    if (child == 0)
    {
        // Only async-signal-safe calls until exec. The child dies with the test, even when the
        // test crashes, so no X server or program is left behind.
        prctl (PR_SET_PDEATHSIG, SIGKILL);

        // A parent that died before the prctl call would send no death signal; the child then sees
        // another parent and leaves.
        if (getppid() != parent)
            _exit (127);

        const int out = open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int in = open ("/dev/null", O_RDONLY | O_CLOEXEC);

        // The copies made by dup2 do not inherit close-on-exec, so 0, 1 and 2 stay open in the
        // program while the two originals close.
        if (out < 0 || in < 0 || dup2 (out, 1) < 0 || dup2 (out, 2) < 0 || dup2 (in, 0) < 0)
            _exit (127);

        execve (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    if (child > 0)
        pid = child;
}

TestProcess::~TestProcess()
{
    kill();
}

bool TestProcess::isRunning()
{
    return isStarted() && ! waitForExit (0).has_value();
}

std::optional<int> TestProcess::waitForExit (int timeoutMilliseconds)
{
    // A child can be reaped only once, so later calls answer from the stored status.
    if (exitStatus.has_value() || ! isStarted())
        return exitStatus;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMilliseconds);

    for (;;)
    {
        int status = 0;
        const auto result = ::waitpid (pid, &status, WNOHANG);

        if (result == pid)
        {
            // A signal's number is added to 128, as shells do: an exit code of 3 gives 3, an end
            // by SIGKILL (9) gives 137.
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return exitStatus;
        }

        if (result < 0 && errno != EINTR)
            return exitStatus;

        // Checked after waitpid, so a timeout of 0 still asks once, which isRunning relies on.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return std::nullopt;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

void TestProcess::sendSignal (int signalNumber)
{
    // Once the child is reaped, the system may give its number to another process, which must not
    // get the signal.
    if (isStarted() && ! exitStatus.has_value())
        ::kill (pid, signalNumber);
}

void TestProcess::kill()
{
    if (! isStarted() || exitStatus.has_value())
        return;

    ::kill (pid, SIGKILL);
    // Reaps the killed child, so that no zombie stays behind.
    waitForExit (10000);
}
} // namespace tanvo::test
