// What the editor costs while nobody touches it: the CPU time of this process (all its threads,
// getrusage) over a stretch of seconds while the editor shows in a window on a private Xvfb
// display with its timer running: an empty session and a full 12 x 12 matrix, at 100 % and 200 %
// UI scale; then the full matrix at 100 % with the processor playing through a JACK device (a
// dummy server of the benchmark's own), printed as well as what the device adds. Reference, over
// the same stretch of each case: xclock ticking every second on the same display.
// Prints shares of one core and ratios; asserts nothing.
//
// Usage: idle_bench [--seconds S]   (S seconds per case, 30 by default)
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ChildProcesses.h"
#include "FullMatrixSession.h"
#include "PluginEditor.h"
#include "editor/frame/UiScaleChoice.h"
#include "processor/TanvoAudioProcessor.h"
#include "../tests/support/MessagePump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/resource.h>

namespace
{
using tanvo::bench::cpuSeconds;
using tanvo::bench::spawn;
using tanvo::bench::stop;

double ownCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** Runs the message loop for the given time, sleeping while nothing is due, as the program's
    own loop does (the tests' pump polls every millisecond, which would be measured too). */
void idleLoopFor (int milliseconds)
{
    auto done = std::make_shared<bool> (false);
    juce::Timer::callAfterDelay (milliseconds, [done] { *done = true; });

    while (! *done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct Share
{
    double program = 0.0, clock = 0.0;   // % of one core
};

struct Case
{
    bool full = false;
    int preset = 0;
    bool device = false;
};

std::optional<Share> measureCase (const Case& c, int seconds, pid_t clock)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<TanvoAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });

    if (c.full)
        tanvo::bench::fillFullMatrix (*processor);

    juce::AudioDeviceManager manager;
    juce::AudioProcessorPlayer player;

    if (c.device)
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioInputDeviceName", "system");
        setup.setAttribute ("audioOutputDeviceName", "system");

        if (const auto error = manager.initialise (4, 2, &setup, false); error.isNotEmpty() || manager.getCurrentAudioDevice() == nullptr)
        {
            std::printf ("  (the JACK device did not open: %s)\n", error.toRawUTF8());
            return std::nullopt;
        }

        player.setProcessor (processor.get());
        manager.addAudioCallback (&player);
    }

    auto editor = std::make_unique<TanvoAudioProcessorEditor> (*processor);
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->applyUiScale (c.preset, false);

    // The first paints, the matrix's first layout and the device's start pass before measuring.
    idleLoopFor (3000);

    const auto ownBefore = ownCpuSeconds(), clockBefore = cpuSeconds (clock);
    idleLoopFor (1000 * seconds);
    const auto ownAfter = ownCpuSeconds(), clockAfter = cpuSeconds (clock);

    if (c.device)
    {
        manager.removeAudioCallback (&player);
        player.setProcessor (nullptr);
        manager.closeAudioDevice();
    }

    editor.reset();
    processor.reset();

    if (clockBefore < 0.0 || clockAfter < 0.0)
        return std::nullopt;

    return Share { 100.0 * (ownAfter - ownBefore) / seconds, 100.0 * (clockAfter - clockBefore) / seconds };
}

void printRow (const juce::String& label, double program, double clock)
{
    std::printf ("  %-36s %10.2f %10.2f", label.toRawUTF8(), program, clock);

    if (clock > 0.0)
        std::printf (" %8.1f\n", program / clock);
    else
        std::printf (" %8s\n", "-");
}

/** A JACK dummy server under a private name, which this process's JACK clients then find; false
    when none comes up. */
bool startJackServer (pid_t& server)
{
    const auto name = "tanvo-idle-" + std::to_string (::getpid());
    server = spawn ({ "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256", "-C", "4", "-P", "2" },
                    { "JACK_NO_AUDIO_RESERVATION=1" });

    if (server <= 0)
        return false;

    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    const auto waiter = spawn ({ "timeout", "10", "jack_wait", "-w" }, {});
    int status = -1;

    if (waiter <= 0 || ::waitpid (waiter, &status, 0) != waiter || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        stop (server);
        server = -1;
        return false;
    }

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    int seconds = 30;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = juce::jmax (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: idle_bench [--seconds S]\n");
            return 2;
        }
    }

    // The editor reads and writes its UI settings: a home of its own keeps the user's untouched.
    const auto work = juce::File::createTempFile ("idle-bench");
    work.getChildFile ("home/.config").createDirectory();
    ::setenv ("HOME", work.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", work.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);

    pid_t server = -1;
    const auto display = tanvo::bench::startPrivateDisplay (work, "3200x2400x24", server);

    if (display.empty())
    {
        std::fprintf (stderr, "idle_bench: Xvfb did not start\n");
        work.deleteRecursively();
        return 1;
    }

    ::setenv ("DISPLAY", display.c_str(), 1);
    ::unsetenv ("XAUTHORITY");

    // JUCE's windows need a window manager's atoms.
    const auto windowManager = spawn ({ "matchbox-window-manager", "-use_titlebar", "no" }, {});
    const auto clock = spawn ({ "xclock", "-update", "1" }, {});
    pid_t jack = -1;
    const auto haveJack = startJackServer (jack);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    int status = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const tanvo::editor::ScopedDisplayRoom anyScaleFits (tanvo::editor::DisplayRoom {});

        std::printf ("Idle CPU over %d s per case, editor in a window on Xvfb, timer running; reference: xclock -update 1\n", seconds);
        std::printf ("  %-36s %10s %10s %8s\n", "case", "program %", "xclock %", "ratio");

        std::optional<Share> fullAt100;

        for (const auto full : { false, true })
        {
            for (const auto preset : { 0, 2 })
            {
                const auto label = juce::String (full ? "full 12 x 12" : "empty") + ", " + juce::String (preset == 2 ? 200 : 100) + " %";
                const auto share = measureCase ({ full, preset, false }, seconds, clock);

                if (! share.has_value())
                {
                    std::printf ("  %-36s (xclock did not run)\n", label.toRawUTF8());
                    status = 1;
                    continue;
                }

                printRow (label, share->program, share->clock);

                if (full && preset == 0)
                    fullAt100 = share;
            }
        }

        if (! haveJack)
        {
            std::printf ("  (no JACK dummy server came up: no device row)\n");
        }
        else if (const auto device = measureCase ({ true, 0, true }, seconds, clock); device.has_value())
        {
            printRow ("full 12 x 12, 100 %, device running", device->program, device->clock);

            if (fullAt100.has_value())
                printRow ("  what the device adds", device->program - fullAt100->program, device->clock);
        }
        else
        {
            status = 1;
        }
    }

    stop (jack);
    stop (clock);
    stop (windowManager);
    stop (server);
    work.deleteRecursively();
    return status;
}
