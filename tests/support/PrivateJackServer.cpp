#include "PrivateJackServer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace tanvo::test
{
namespace
{
juce::File findInPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
        if (const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();
            candidate.existsAsFile())
            return candidate;

    return {};
}

void ignoreReport (const char*) {}

/** True once a client can join the server; false when the server ended first or never answered. */
bool answers (const std::string& name, TestProcess& server)
{
    // Each attempt before the server is up would say that no server runs.
    const auto kept = jack_error_callback;
    jack_set_error_function (&ignoreReport);
    struct Restore
    {
        decltype (jack_error_callback) report;
        ~Restore() { jack_set_error_function (report); }
    } restoreReport { kept };

    for (int attempt = 0; attempt < 600 && server.isRunning(); ++attempt)
    {
        jack_status_t status {};

        if (auto* probe = jack_client_open ("tanvo-probe", (jack_options_t) (JackNoStartServer | JackServerName), &status, name.c_str()))
        {
            jack_client_close (probe);
            return true;
        }

        // The server is still starting: each attempt fails at once, so this is the poll's pace.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return false;
}
} // namespace

PrivateJackServer::PrivateJackServer (const juce::File& folder, int periodFrames, int rate)
    : name ("tanvo-private-" + std::to_string (::getpid())),
      serverName ("JACK_DEFAULT_SERVER", name),
      noReservation ("JACK_NO_AUDIO_RESERVATION", std::string ("1"))
{
    const auto jackd = findInPath ("jackd");

    if (! jackd.existsAsFile())
        return;

    process = std::make_unique<TestProcess> (jackd,
                                             juce::StringArray { "-n", juce::String (name), "--no-realtime", "-d", "dummy", "-r",
                                                                 juce::String (rate), "-p", juce::String (periodFrames), "-C", "2", "-P", "2" },
                                             ProcessEnvironment(), folder.getChildFile ("jackd.log"));
    running = process->isStarted() && answers (name, *process);
}

PrivateJackServer::~PrivateJackServer()
{
    if (process != nullptr && process->isRunning())
    {
        process->sendSignal (SIGTERM);

        if (! process->waitForExit (10000).has_value())
            process->kill();
    }
}

JackTonePlayer::JackTonePlayer (const std::string& clientName)
{
    jack_status_t status {};
    client = jack_client_open (clientName.c_str(), JackNoStartServer, &status);

    if (client == nullptr)
        return;

    phaseStep = 2.0 * juce::MathConstants<double>::pi * 220.0 / (double) juce::jmax ((jack_nframes_t) 1, jack_get_sample_rate (client));
    output = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, &JackTonePlayer::process, this);
    jack_set_xrun_callback (client, &JackTonePlayer::dropout, this);

    if (output == nullptr || jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackTonePlayer::~JackTonePlayer()
{
    if (client != nullptr)
        jack_client_close (client);
}

int JackTonePlayer::process (jack_nframes_t frames, void* self)
{
    auto& player = *static_cast<JackTonePlayer*> (self);
    auto* out = static_cast<float*> (jack_port_get_buffer (player.output, frames));
    const auto level = player.toneLevel.load();

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        out[i] = level * (float) std::sin (player.phase);
        player.phase = std::fmod (player.phase + player.phaseStep, juce::MathConstants<double>::twoPi);
    }

    // Standing for a client that misses its deadline: the server has to skip cycles meanwhile.
    if (const auto hold = player.holdMilliseconds.exchange (0); hold > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (hold));

    return 0;
}

int JackTonePlayer::dropout (void* self)
{
    static_cast<JackTonePlayer*> (self)->dropoutsTold.fetch_add (1);
    return 0;
}
} // namespace tanvo::test
