// How light the editor is to keep on screen, each figure beside a reference measured in the same run:
// - one full paint of the editor (every component, as a window's first paint or an uncovered one
//   does) with an empty session and with a full 12 x 12 matrix of three-slot takes, at 100 % and
//   200 % UI scale, against filling an image of the same size and drawing the editor's picture
//   onto it (what any window of that size costs to show once);
// - the idle CPU of the real program in a window on a private Xvfb display, read from
//   /proc/<pid>/stat over a stretch of seconds, against xclock (ticking every second) on the same
//   display over the same stretch.
// Prints medians and ratios; asserts nothing.
//
// Usage: feel_bench [--paints N] [--idle-seconds S] [--no-idle]
//        (N paints per case, 40 by default; S seconds of idle measurement, 30 by default)
#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchStatistics.h"
#include "ChildProcesses.h"
#include "FullMatrixSession.h"
#include "PluginEditor.h"
#include "editor/frame/UiScaleChoice.h"
#include "processor/TanvoAudioProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{
using tanvo::bench::cpuSeconds;
using tanvo::bench::spawn;
using tanvo::bench::stop;

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

//============================================================================== full paints
/** The standalone program's processor and editor, the instrument scan kept from starting a worker,
    the editor's timer stopped and driven by hand. */
struct Session
{
    Session()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<TanvoAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });
    }

    void openEditor()
    {
        editor = std::make_unique<TanvoAudioProcessorEditor> (*processor);
        editor->stopPollTimer();
        editor->setClock ([this] { return clockMs; });
        editor->setVisible (true);
        poll (200.0);
    }

    void poll (double milliseconds)
    {
        for (double elapsed = 0.0; elapsed < milliseconds; elapsed += 4.0)
        {
            clockMs += 4.0;
            editor->timerCallback();
        }
    }

    ~Session()
    {
        editor.reset();
        processor.reset();
    }

    double clockMs = 1000.0;
    std::unique_ptr<TanvoAudioProcessor> processor;
    std::unique_ptr<TanvoAudioProcessorEditor> editor;
};

template <typename Work>
double medianMs (int runs, Work&& work)
{
    for (int i = 0; i < 3; ++i)
        work();

    std::vector<double> times;

    for (int i = 0; i < runs; ++i)
    {
        const auto start = nowMs();
        work();
        times.push_back (nowMs() - start);
    }

    return tanvo::bench::median (times);
}

void measurePaints (int paints)
{
    std::printf ("One full paint of the editor against a fill + draw of an image of its size (median of %d)\n", paints);
    std::printf ("  %-22s %10s %12s %12s %8s\n", "session", "size", "paint ms", "fill+blit ms", "ratio");

    const tanvo::editor::ScopedDisplayRoom anyScaleFits (tanvo::editor::DisplayRoom {});

    for (const auto full : { false, true })
    {
        Session session;

        if (full)
            tanvo::bench::fillFullMatrix (*session.processor);

        session.openEditor();

        for (const auto preset : { 0, 2 })
        {
            auto& editor = *session.editor;
            editor.applyUiScale (preset, false);
            session.poll (200.0);

            juce::Image target (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            const auto paint = medianMs (paints, [&]
            {
                juce::Graphics g (target);
                editor.paintEntireComponent (g, false);
            });

            const auto picture = target.createCopy();
            juce::Image screen (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            const auto blit = medianMs (paints, [&]
            {
                juce::Graphics g (screen);
                g.fillAll (juce::Colours::black);
                g.drawImageAt (picture, 0, 0);
            });

            const auto label = juce::String (full ? "full 12 x 12" : "empty") + ", " + juce::String (preset == 2 ? 200 : 100) + " %";
            const auto size = juce::String (editor.getWidth()) + "x" + juce::String (editor.getHeight());
            std::printf ("  %-22s %10s %12.2f %12.2f %8.1f\n", label.toRawUTF8(), size.toRawUTF8(), paint, blit, paint / blit);
        }
    }
}

//============================================================================== idle CPU
bool hasWindow (const std::string& display, const juce::String& title)
{
    const auto command = "DISPLAY=" + display + " xwininfo -root -tree 2>/dev/null";
    juce::String listing;

    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        char buffer[4096];

        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            listing += buffer;

        ::pclose (pipe);
    }

    return listing.contains ("\"" + title + "\"");
}

void measureIdle (int seconds)
{
    std::printf ("\nIdle CPU of the program in a window on Xvfb against xclock -update 1, over %d s\n", seconds);

    const auto work = juce::File::createTempFile ("feel-bench");
    work.createDirectory();
    pid_t server = -1;
    const auto display = tanvo::bench::startPrivateDisplay (work, "1600x1300x24", server);

    if (display.empty())
    {
        std::printf ("  Xvfb did not start; no idle figures\n");
        stop (server);
        work.deleteRecursively();
        return;
    }

    // The program gets a home of its own, so it reads and writes none of the user's settings.
    const auto home = work.getChildFile ("home");
    home.getChildFile (".config").createDirectory();
    const auto app = spawn ({ TANVO_APP_BINARY },
                            { "DISPLAY=" + display, "HOME=" + home.getFullPathName().toStdString(),
                              "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString() });
    const auto clock = spawn ({ "xclock", "-update", "1" }, { "DISPLAY=" + display });

    const auto shownBy = nowMs() + 30000.0;

    while (nowMs() < shownBy && ! hasWindow (display, "Tanvo"))
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    const auto shown = hasWindow (display, "Tanvo");

    // Let the start-up work (device opening, first paints) pass before measuring.
    std::this_thread::sleep_for (std::chrono::seconds (3));

    const auto appBefore = cpuSeconds (app), clockBefore = cpuSeconds (clock);
    std::this_thread::sleep_for (std::chrono::seconds (seconds));
    const auto appAfter = cpuSeconds (app), clockAfter = cpuSeconds (clock);

    if (! shown || appBefore < 0.0 || appAfter < 0.0 || clockBefore < 0.0 || clockAfter < 0.0)
    {
        std::printf ("  the program's window %s; %s\n", shown ? "showed" : "never showed",
                     appAfter < 0.0 ? "the program ended" : (clockAfter < 0.0 ? "xclock did not run" : "no figures"));
    }
    else
    {
        const auto appShare = 100.0 * (appAfter - appBefore) / seconds;
        const auto clockShare = 100.0 * (clockAfter - clockBefore) / seconds;
        std::printf ("  %-10s %8.2f %% of one core\n", "program", appShare);
        std::printf ("  %-10s %8.2f %% of one core\n", "xclock", clockShare);

        if (clockAfter > clockBefore)
            std::printf ("  ratio      %8.1f\n", appShare / clockShare);
        else
            std::printf ("  ratio      (xclock used less than one clock tick)\n");
    }

    stop (clock);
    stop (app);
    stop (server);
    work.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    int paints = 40, idleSeconds = 30;
    bool idle = true;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--paints") == 0 && i + 1 < argc)
            paints = juce::jmax (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idleSeconds = juce::jmax (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--no-idle") == 0)
            idle = false;
        else
        {
            std::fprintf (stderr, "usage: feel_bench [--paints N] [--idle-seconds S] [--no-idle]\n");
            return 2;
        }
    }

    // The editor reads and writes its UI settings: a home of its own keeps the user's untouched.
    const auto home = juce::File::createTempFile ("feel-bench-home");
    home.getChildFile (".config").createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        measurePaints (paints);
    }

    home.deleteRecursively();

    if (idle)
        measureIdle (idleSeconds);

    return 0;
}
