/*
 * Starts a dummy-driver jackd through startJackServer, points this process's JACK clients at it by
 * environment variable, and ends it in the destructor. The tone player is such a client: the test
 * leaves its orders in atomics, and the process callback picks them up in a later cycle. Build the
 * server before the player, since a client looks for its server when it opens.
 */
#include "PrivateJackServer.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

namespace tanvo::test
{
PrivateJackServer::PrivateJackServer (const juce::File& folder, int periodFrames, int rate)
    : serverNameHeld ("private"),
      noReservation ("JACK_NO_AUDIO_RESERVATION", std::string ("1")),
      log (folder.getChildFile ("jackd.log"))
{
    auto start = startJackServer (serverNameHeld, { "-r", juce::String (rate), "-p", juce::String (periodFrames), "-C", "2", "-P", "2" }, log);
    process = std::move (start.process);
    noPlace = start.noPlace;

    // The name is known once started: one held elsewhere makes the start take another.
    name = serverNameHeld.get().toStdString();
    // Set even when no server came up, so that clients opened afterwards look for this name and
    // not for the default server.
    serverName.emplace ("JACK_DEFAULT_SERVER", name);
}

PrivateJackServer::~PrivateJackServer()
{
    if (process != nullptr && process->isRunning())
    {
        // SIGTERM lets jackd give its registry place back, which a killed server would keep; the
        // kill is for one that has not ended after ten seconds.
        process->sendSignal (SIGTERM);

        if (! process->waitForExit (10000).has_value())
            process->kill();
    }
}

juce::String PrivateJackServer::readLog() const
{
    if (! areJackProgramsInstalled())
        return "jackd or jack_wait is not installed";

    return noPlace.isNotEmpty() ? noPlace : log.loadFileAsString();
}

JackTonePlayer::JackTonePlayer (const std::string& clientName)
{
    jack_status_t status {};
    // JackNoStartServer keeps the library from launching a server of its own when none answers.
    client = jack_client_open (clientName.c_str(), JackNoStartServer, &status);

    if (client == nullptr)
        return;

    // Radians per frame of a 220 Hz tone: at 48000 frames a second about 0.0288. The lower bound
    // of 1 avoids a division by zero.
    phaseStep = 2.0 * juce::MathConstants<double>::pi * 220.0 / (double) juce::jmax ((jack_nframes_t) 1, jack_get_sample_rate (client));
    output = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // JACK wants callbacks set before the client is activated.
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
        // The phase carries over between cycles, so the tone has no jump at a period's edge.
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
