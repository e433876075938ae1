// What the editor costs while nobody touches it: the CPU time of this process (all its threads,
// getrusage) over a stretch of seconds while the editor shows in a window with its timer running:
// an empty session and a full 12 x 12 matrix, at 100 % and 200 % UI scale; then the full matrix
// at 100 % with the processor playing through a JACK device (a dummy server), printed as well as
// what the device adds. Beside each share of a core, how often each thread woke per second.
// References, over the same stretch of each case: xclock ticking every second on the same display;
// a bare poll, a process that only wakes every 4 ms as the editor's timer does (what its wakes
// alone cost on this machine); for the device, jack_metro, a plain client of the same server.
// Prints shares of one core, wake-ups and ratios; asserts nothing.
//
// The window shows on the display DISPLAY names, else on a private Xvfb display of its own with a
// small window manager. The JACK dummy server runs under the name JACK_DEFAULT_SERVER gives, else
// under a name of its own; a server already running under that name is used as it is. So two runs
// on one machine meet neither on a display nor on a server.
//
// Usage: idle_bench [--seconds S]   (S seconds per case, 30 by default)
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ChildProcesses.h"
#include "FullMatrixSession.h"
#include "ThreadWakes.h"
#include "PluginEditor.h"
#include "editor/frame/UiScaleChoice.h"
#include "platform/JackAudioDevices.h"
#include "processor/TanvoAudioProcessor.h"
#include "../tests/support/MessagePump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace
{
using tanvo::bench::cpuSeconds;
using tanvo::bench::spawn;
using tanvo::bench::stop;
using tanvo::bench::ThreadSwitches;
using Rates = std::map<std::string, double>;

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

/** The bare poll's whole life: wake every 4 ms on a timer file, as the editor's ticker does, and
    do nothing else until killed. */
[[noreturn]] void runBarePoll()
{
    const auto timer = ::timerfd_create (CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec period { { 0, 4000000 }, { 0, 4000000 } };
    ::timerfd_settime (timer, 0, &period, nullptr);

    for (;;)
    {
        pollfd waiting { timer, POLLIN, 0 };
        std::uint64_t expirations = 0;

        if (::poll (&waiting, 1, -1) > 0 && ::read (timer, &expirations, sizeof (expirations)) < 0)
            std::_Exit (1);
    }
}

struct Share
{
    double program = 0.0, clock = 0.0;   // % of one core
    double barePoll = -1.0;              // % of one core; negative when it did not run
    Rates wakes, clockWakes;             // per second, by thread
    std::optional<double> metro;         // the plain JACK client's % of one core, device case only
    Rates metroWakes;
};

struct Case
{
    bool full = false;
    int preset = 0;
    bool device = false;
};

std::optional<Share> measureCase (const Case& c, int seconds, pid_t clock, pid_t barePoll, pid_t metro)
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
        // JACK through the device type the program runs it with.
        manager.getAvailableDeviceTypes();
        tanvo::platform::useProgramJackDeviceType (manager);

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

    const auto ownBefore = ownCpuSeconds(), clockBefore = cpuSeconds (clock), metroBefore = cpuSeconds (metro),
               pollBefore = cpuSeconds (barePoll);
    const auto wakesBefore = ThreadSwitches::read (::getpid()), clockWakesBefore = ThreadSwitches::read (clock),
               metroWakesBefore = ThreadSwitches::read (metro);
    idleLoopFor (1000 * seconds);
    const auto ownAfter = ownCpuSeconds(), clockAfter = cpuSeconds (clock), metroAfter = cpuSeconds (metro),
               pollAfter = cpuSeconds (barePoll);
    const auto wakesAfter = ThreadSwitches::read (::getpid()), clockWakesAfter = ThreadSwitches::read (clock),
               metroWakesAfter = ThreadSwitches::read (metro);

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

    Share share;
    share.program = 100.0 * (ownAfter - ownBefore) / seconds;
    share.clock = 100.0 * (clockAfter - clockBefore) / seconds;

    if (pollBefore >= 0.0 && pollAfter >= 0.0)
        share.barePoll = 100.0 * (pollAfter - pollBefore) / seconds;
    share.wakes = tanvo::bench::wakesPerSecond (wakesBefore, wakesAfter, seconds);
    share.clockWakes = tanvo::bench::wakesPerSecond (clockWakesBefore, clockWakesAfter, seconds);

    if (metro > 0 && metroBefore >= 0.0 && metroAfter >= 0.0)
    {
        share.metro = 100.0 * (metroAfter - metroBefore) / seconds;
        share.metroWakes = tanvo::bench::wakesPerSecond (metroWakesBefore, metroWakesAfter, seconds);
    }

    return share;
}

juce::String describeWakes (const Rates& rates)
{
    juce::StringArray parts;

    for (const auto& [name, rate] : rates)
        if (rate >= 0.05)
            parts.add (juce::String (name) + " " + juce::String (rate, 1));

    return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
}

void printRow (const juce::String& label, double program, const Rates& wakes, double reference, const Rates& referenceWakes,
               double barePoll = -1.0)
{
    std::printf ("  %-36s %10.2f %10.2f", label.toRawUTF8(), program, reference);

    if (reference > 0.0)
        std::printf (" %8.1f", program / reference);
    else
        std::printf (" %8s", "-");

    if (barePoll >= 0.0)
        std::printf (" %11.2f", barePoll);
    else
        std::printf (" %11s", "-");

    std::printf (" %10.1f %10.1f\n", tanvo::bench::totalRate (wakes), tanvo::bench::totalRate (referenceWakes));
    std::printf ("      wakes/s by thread: %s\n", describeWakes (wakes).toRawUTF8());
}

/** Runs a JACK tool against the server this process's clients find (JACK_DEFAULT_SERVER), for
    ten seconds at most; true when it succeeds. */
bool askJackServer (const std::vector<std::string>& tool)
{
    std::vector<std::string> arguments { "timeout", "10" };
    arguments.insert (arguments.end(), tool.begin(), tool.end());
    const auto child = spawn (arguments, {});
    int status = -1;
    return child > 0 && ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** The JACK server under the name JACK_DEFAULT_SERVER gives, else under a name of this run's own:
    one already running there is used, else a dummy server is started (server is set to it). This
    process's JACK clients then find it. False when none answers. */
bool startJackServer (pid_t& server)
{
    server = -1;
    const auto* given = std::getenv ("JACK_DEFAULT_SERVER");
    const auto name = given != nullptr && *given != 0 ? std::string (given) : "tanvo-idle-" + std::to_string (::getpid());
    ::setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

    // jack_lsp fails where no server runs (jack_wait's check succeeds either way).
    if (askJackServer ({ "jack_lsp" }))
        return true;

    server = spawn ({ "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256", "-C", "4", "-P", "2" }, {});

    if (server > 0 && askJackServer ({ "jack_wait", "-w" }))
        return true;

    stop (server);
    server = -1;
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    int seconds = 30;

    if (argc == 2 && std::strcmp (argv[1], "--bare-poll") == 0)
        runBarePoll();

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
    const auto* given = std::getenv ("DISPLAY");
    const auto display = given != nullptr && *given != 0 ? std::string (given) : tanvo::bench::startPrivateDisplay (work, "3200x2400x24", server);

    if (display.empty())
    {
        std::fprintf (stderr, "idle_bench: Xvfb did not start\n");
        work.deleteRecursively();
        return 1;
    }

    ::setenv ("DISPLAY", display.c_str(), 1);

    if (server > 0)
        ::unsetenv ("XAUTHORITY");

    // JUCE's windows need a window manager's atoms; on a display that has one, this one just ends.
    const auto windowManager = spawn ({ "matchbox-window-manager", "-use_titlebar", "no" }, {});
    const auto clock = spawn ({ "xclock", "-update", "1" }, {});
    const auto barePoll = spawn ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(), "--bare-poll" }, {});
    pid_t jack = -1;
    const auto haveJack = startJackServer (jack);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    int status = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const tanvo::editor::ScopedDisplayRoom anyScaleFits (tanvo::editor::DisplayRoom {});

        std::printf ("Idle CPU over %d s per case, editor in a window on %s, timer running; references: xclock -update 1,\n"
                     "and a bare poll (a process that only wakes every 4 ms, as the editor's timer does)\n",
                     seconds, display.c_str());
        std::printf ("  %-36s %10s %10s %8s %11s %10s %10s\n", "case", "program %", "xclock %", "ratio", "bare poll %", "wakes/s",
                     "xclock w/s");

        std::optional<Share> fullAt100;

        for (const auto full : { false, true })
        {
            for (const auto preset : { 0, 2 })
            {
                const auto label = juce::String (full ? "full 12 x 12" : "empty") + ", " + juce::String (preset == 2 ? 200 : 100) + " %";
                const auto share = measureCase ({ full, preset, false }, seconds, clock, barePoll, -1);

                if (! share.has_value())
                {
                    std::printf ("  %-36s (xclock did not run)\n", label.toRawUTF8());
                    status = 1;
                    continue;
                }

                printRow (label, share->program, share->wakes, share->clock, share->clockWakes, share->barePoll);

                if (full && preset == 0)
                    fullAt100 = share;
            }
        }

        // The device's reference: a plain client of the same server, running over the same stretch.
        const auto metro = haveJack ? spawn ({ "jack_metro", "-n", "tanvo-idle-metro", "-b", "120" }, {}) : (pid_t) -1;

        if (! haveJack)
        {
            std::printf ("  (no JACK dummy server came up: no device row)\n");
        }
        else if (const auto device = measureCase ({ true, 0, true }, seconds, clock, barePoll, metro); device.has_value())
        {
            printRow ("full 12 x 12, 100 %, device running", device->program, device->wakes, device->clock, device->clockWakes,
                      device->barePoll);

            if (fullAt100.has_value())
            {
                Rates added;

                for (const auto& [name, rate] : device->wakes)
                {
                    const auto before = fullAt100->wakes.find (name);
                    added[name] = rate - (before != fullAt100->wakes.end() ? before->second : 0.0);
                }

                std::printf ("  %-36s %10s %10s %8s %11s %10s %10s\n", "", "", "jack_metro", "", "", "", "metro w/s");

                if (device->metro.has_value())
                    printRow ("  what the device adds", device->program - fullAt100->program, added, *device->metro, device->metroWakes);
                else
                    std::printf ("  %-36s %10.2f (jack_metro did not run)\n", "  what the device adds", device->program - fullAt100->program);
            }
        }
        else
        {
            status = 1;
        }

        stop (metro);
    }

    stop (jack);
    stop (clock);
    stop (barePoll);
    stop (windowManager);
    stop (server);
    work.deleteRecursively();
    return status;
}
