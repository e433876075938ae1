#include "JackServerStart.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tanvo::test
{
namespace
{
// More than jackd's eight places, so that names a stale entry holds can be passed over.
constexpr int namesPerLabel = 16;
constexpr int answerTimeoutSeconds = 30;

const juce::File jackd ("/usr/bin/jackd");
const juce::File jackWait ("/usr/bin/jack_wait");

/** Binds an abstract socket under the key: held by this process alone until closed or the process
    ends, with nothing left in the file system. -1 when another process holds it. */
int holdKey (const std::string& key)
{
    const auto socketFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (socketFd < 0)
        return -1;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto length = std::min (key.size(), sizeof (address.sun_path) - 1);
    std::memcpy (address.sun_path + 1, key.data(), length); // sun_path[0] == 0: the abstract namespace

    if (::bind (socketFd, reinterpret_cast<const sockaddr*> (&address), (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + length)) != 0)
    {
        ::close (socketFd);
        return -1;
    }

    return socketFd;
}

void stopServer (TestProcess& server)
{
    if (! server.isRunning())
        return;

    server.sendSignal (SIGTERM);

    if (! server.waitForExit (20000).has_value())
        server.kill();
}

/** Waits until the server takes clients, or has ended. */
bool waitUntilAnswering (const juce::String& name, TestProcess& server, const juce::File& log)
{
    const auto waitLog = log.getSiblingFile (log.getFileNameWithoutExtension() + "-wait.log");
    TestProcess wait (jackWait, { "-s", name, "-w", "-t", juce::String (answerTimeoutSeconds) }, ProcessEnvironment(), waitLog);

    for (;;)
    {
        if (const auto waited = wait.waitForExit (50); waited.has_value())
        {
            waitLog.deleteFile();
            return *waited == 0 && server.isRunning();
        }

        if (! server.isRunning())
        {
            wait.kill();
            waitLog.deleteFile();
            return false;
        }
    }
}
} // namespace

JackServerName::JackServerName (const juce::String& serverLabel)
    : label (serverLabel)
{
    if (! take (0))
        name = "tanvo-" + label + "-" + juce::String (::getpid()); // every shared name in use: one of this process's own
}

JackServerName::~JackServerName()
{
    if (holder >= 0)
        ::close (holder);
}

bool JackServerName::take (int from)
{
    for (int n = from; n < namesPerLabel; ++n)
    {
        const auto candidate = "tanvo-" + label + "-" + juce::String (n);
        const auto key = "tanvo-jack-server-" + std::to_string (::getuid()) + "-" + candidate.toStdString();

        if (const auto held = holdKey (key); held >= 0)
        {
            if (holder >= 0)
                ::close (holder);

            holder = held;
            number = n;
            name = candidate;
            return true;
        }
    }

    return false;
}

bool JackServerName::takeNext()
{
    return number >= 0 && take (number + 1);
}

bool areJackProgramsInstalled()
{
    return jackd.existsAsFile() && jackWait.existsAsFile();
}

JackServerStart startJackServer (JackServerName& name, const juce::StringArray& driverArguments, const juce::File& log,
                                 bool mayTakeAnotherName)
{
    JackServerStart start;

    if (! areJackProgramsInstalled())
        return start;

    auto environment = ProcessEnvironment().set ("JACK_NO_AUDIO_RESERVATION", "1");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (jackServerPlaceWaitMilliseconds);

    for (;;)
    {
        juce::StringArray arguments { "-n", name.get(), "--no-realtime", "-d", "dummy" };
        arguments.addArray (driverArguments);
        auto server = std::make_unique<TestProcess> (jackd, arguments, environment, log);

        if (server->isStarted() && waitUntilAnswering (name.get(), *server, log))
        {
            start.process = std::move (server);
            return start;
        }

        stopServer (*server);
        server.reset();
        const auto said = log.loadFileAsString();

        if (said.contains ("Too many servers already active"))
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                start.noPlace = "no place for another JACK server on this machine (jackd allows eight) after waiting "
                                + juce::String (jackServerPlaceWaitMilliseconds / 1000) + " s";
                return start;
            }

            // Polls for a place: another test's server ends on its own time.
            std::this_thread::sleep_for (std::chrono::milliseconds (250));
            continue;
        }

        // "`tanvo-stopped-3' server already active": a stale entry of that name whose number a
        // running program has since been given.
        if (said.contains ("server already active") && mayTakeAnotherName && name.takeNext())
            continue;

        return start;
    }
}
} // namespace tanvo::test
