// How long the message thread stays away from its loop while the editor shows a full 12 x 12 matrix
// in a window, as the program shows it (a window holding the editor at its UI scale's size; a
// window manager that makes the window larger gets background beside the editor): at rest, during
// a save of the project and during its open. A probe thread posts a
// message every millisecond; the delay until the message thread runs it is the stretch it spent
// elsewhere (painting, or work of the operation on the message thread). After the open, an export of
// the matrix (WAV, one file per cell and slot) and an import of stems (analysis, then the approved
// hits into the matrix, which a full 12 x 12 performance fills again) are measured the same way. The
// open's question is answered with OPEN and the export's summary closed with CLOSE, as the user does.
// Reference, in the same run: the same session, timer and operations with the editor off screen
// (no window, no paint).
// Prints p99 and maximum of each phase and their ratio to the reference, and beside them the
// phase's share of a core, its length and how often each thread of the process woke per second; asserts
// nothing.
//
// The window shows on the display DISPLAY names, else on a private Xvfb display of its own with a
// small window manager (JUCE's windows need the window manager's atoms), so that two runs on one
// machine do not meet.
// Usage: stall_bench [--seconds S] [--frames N] [--ui-scale P]
//        (S seconds of the resting phase, 3 by default; N frames per take, 48000 by default;
//        P the UI scale in percent, 100, 150 or 200, 100 by default)
#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchStatistics.h"
#include "ChildProcesses.h"
#include "FullMatrixSession.h"
#include "LoopProbe.h"
#include "PluginEditor.h"
#include "editor/dialogs/ChoiceDialogComponent.h"
#include "editor/frame/DesignGeometry.h"
#include "editor/frame/ProjectActionRules.h"
#include "editor/frame/UiScaleChoice.h"
#include "ThreadWakes.h"
#include "processor/TanvoAudioProcessor.h"
#include "../tests/analysis/StemsFixture.h"
#include "../tests/support/HostWindow.h"
#include "../tests/support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using tanvo::bench::LoopProbe;
using tanvo::bench::nowMs;

double ownCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

struct Stretches
{
    double p99 = 0.0, max = 0.0;
    double cpu = 0.0;                    // % of one core over the phase
    std::map<std::string, double> wakes; // per second, by thread
    double seconds = 0.0;                // how long the phase took
};

/** The probe's delays, and what the process spent, over one phase. */
class Phase
{
public:
    explicit Phase (LoopProbe& p);
    Stretches end();

private:
    LoopProbe& probe;
    double startMs, startCpu;
    tanvo::bench::ThreadSwitches startSwitches;
};

Stretches summarise (const std::vector<double>& delays)
{
    return { tanvo::bench::percentile (delays, 0.99), delays.empty() ? 0.0 : *std::max_element (delays.begin(), delays.end()), 0.0, {}, 0.0 };
}

Phase::Phase (LoopProbe& p)
    : probe (p), startMs (nowMs()), startCpu (ownCpuSeconds()), startSwitches (tanvo::bench::ThreadSwitches::read (::getpid()))
{
    probe.start();
}

Stretches Phase::end()
{
    auto result = summarise (probe.stop());
    const auto seconds = (nowMs() - startMs) / 1000.0;
    result.cpu = seconds > 0.0 ? 100.0 * (ownCpuSeconds() - startCpu) / seconds : 0.0;
    result.seconds = seconds;
    result.wakes = tanvo::bench::wakesPerSecond (startSwitches, tanvo::bench::ThreadSwitches::read (::getpid()), seconds);

    // The probe's own poster thread wakes every millisecond: it is the measurement, not the program.
    result.wakes.erase ("stall probe");
    return result;
}

void runLoopFor (double milliseconds)
{
    tanvo::test::pumpMessages ((int) milliseconds);
}

bool runLoopUntil (const std::function<bool()>& done, double limitMs)
{
    return tanvo::test::pumpMessagesUntil (done, (int) limitMs);
}

/** Clicks a button of the dialog shown over the editor, as the user does; false when none shows it. */
bool pressDialogButton (juce::Component& editor, const juce::String& text)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<tanvo::editor::ChoiceDialogComponent*> (child) != nullptr)
            for (auto* part : child->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (part); button != nullptr && button->getButtonText() == text)
                {
                    button->triggerClick();
                    return true;
                }

    return false;
}

struct Phases
{
    Stretches rest, save, open, exporting, importing;
    bool ok = true;
};

/** Three microphones of a performance of 12 layers x 12 round robins, the first the lead. */
juce::Array<juce::File> writeStems (const juce::File& folder)
{
    const auto performance = tanvo::test::Performance::layered (tanvo::maxColumns, tanvo::maxRows);
    juce::Array<juce::File> stems;

    for (int i = 0; i < 3; ++i)
    {
        const auto stem = folder.getChildFile ("stem " + juce::String (i + 1) + ".wav");
        const auto audio = tanvo::test::renderStem (performance, 1, 40 * i, 1.0f / (1.0f + 0.3f * (float) i), 3.0e-4f, i + 1);

        if (! tanvo::test::writeStem (stem, audio, performance.rate))
            return {};

        stems.add (stem);
    }

    return stems;
}

Phases measure (bool onScreen, int restSeconds, int frames, int uiScalePreset, const juce::File& folder, const juce::Array<juce::File>& stems)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<TanvoAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });
    tanvo::bench::fillFullMatrix (*processor, frames);

    auto editor = std::make_unique<TanvoAudioProcessorEditor> (*processor);
    editor->applyUiScale (uiScalePreset, false);
    std::unique_ptr<tanvo::test::HostWindow> window;

    // As the program shows it: a window fitted around the editor at its UI scale's size.
    if (onScreen)
        window = std::make_unique<tanvo::test::HostWindow> (*editor, "Tanvo");

    const auto project = tanvo::editor::projectFileFor (folder.getChildFile (onScreen ? "window" : "offscreen"));
    processor->projectPath = project.getFullPathName();
    runLoopFor (1000.0);

    Phases phases;
    LoopProbe probe;

    Phase rest (probe);
    runLoopFor (1000.0 * restSeconds);
    phases.rest = rest.end();

    bool saved = false;
    Phase save (probe);
    editor->saveProject (false, [&saved] { saved = true; });
    phases.ok = runLoopUntil ([&] { return saved && ! editor->isOperationRunning(); }, 120000.0);
    runLoopFor (200.0);
    phases.save = save.end();

    // Opening over the session asks first; the user answers OPEN, and the open replaces the session.
    Phase open (probe);
    editor->openProject (project);
    runLoopFor (50.0);
    phases.ok = pressDialogButton (*editor, "OPEN") && phases.ok;
    phases.ok = runLoopUntil ([&] { return editor->isOperationRunning(); }, 5000.0) && phases.ok;
    phases.ok = runLoopUntil ([&] { return ! editor->isOperationRunning(); }, 120000.0) && phases.ok;
    runLoopFor (500.0);
    phases.open = open.end();
    phases.ok = editor->statusMessage.getText() == "PROJECT OPENED" && phases.ok;

    const auto exportFolder = folder.getChildFile (onScreen ? "export-window" : "export-offscreen");
    Phase exporting (probe);
    editor->startExport (exportFolder.getFullPathName(), {});
    phases.ok = runLoopUntil ([&] { return ! editor->isOperationRunning(); }, 120000.0) && phases.ok;
    runLoopFor (500.0);
    phases.exporting = exporting.end();
    phases.ok = ! exportFolder.findChildFiles (juce::File::findFiles, true, "*.wav").isEmpty() && phases.ok;

    // The user closes the export's summary before the next operation, as its CLOSE asks.
    phases.ok = pressDialogButton (*editor, "CLOSE") && phases.ok;
    runLoopFor (100.0);

    // The import's analysis opens the review; its confirmation imports the approved hits.
    Phase importing (probe);
    editor->startImportAnalysis (stems, 0);
    phases.ok = runLoopUntil ([&] { return ! editor->isOperationRunning(); }, 120000.0) && phases.ok;
    runLoopFor (200.0);
    editor->importApprovedHits();
    phases.ok = editor->isOperationRunning() && phases.ok;
    phases.ok = runLoopUntil ([&] { return ! editor->isOperationRunning(); }, 120000.0) && phases.ok;
    runLoopFor (500.0);
    phases.importing = importing.end();
    phases.ok = processor->samples.size() == (size_t) tanvo::cellCount && phases.ok;

    window.reset();
    editor.reset();
    processor.reset();
    return phases;
}

void printRow (const char* phase, const Stretches& window, const Stretches& reference)
{
    std::printf ("  %-8s %10.1f %10.1f %12.1f %12.1f %9.1f %9.1f\n", phase, window.p99, window.max, reference.p99, reference.max,
                 window.p99 / juce::jmax (0.1, reference.p99), window.max / juce::jmax (0.1, reference.max));
}

juce::String describeWakes (const std::map<std::string, double>& rates)
{
    juce::StringArray parts;

    for (const auto& [name, rate] : rates)
        if (rate >= 0.05)
            parts.add (juce::String (name) + " " + juce::String (rate, 1));

    return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
}

void printCost (const char* phase, const Stretches& window, const Stretches& reference)
{
    std::printf ("  %-8s %10.1f %10.1f %8.1f %10.2f %10.2f\n", phase, window.cpu, reference.cpu, window.cpu / juce::jmax (0.1, reference.cpu),
                 window.seconds, reference.seconds);
    std::printf ("      window:    %s\n", describeWakes (window.wakes).toRawUTF8());
    std::printf ("      reference: %s\n", describeWakes (reference.wakes).toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    int restSeconds = 3, frames = 48000, uiScalePreset = 0;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            restSeconds = juce::jmax (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--frames") == 0 && i + 1 < argc)
            frames = juce::jmax (64, std::atoi (argv[++i]));
        else if (const auto percent = i + 1 < argc ? std::atoi (argv[i + 1]) : 0;
                 std::strcmp (argv[i], "--ui-scale") == 0 && (percent == 100 || percent == 150 || percent == 200))
        {
            uiScalePreset = percent == 200 ? 2 : (percent == 150 ? 1 : 0);
            ++i;
        }
        else
        {
            std::fprintf (stderr, "usage: stall_bench [--seconds S] [--frames N] [--ui-scale 100|150|200]\n");
            return 2;
        }
    }

    const auto home = tanvo::bench::usePrivateHome ("stall-bench-home");
    pid_t server = -1, windowManager = -1;

    if (! tanvo::bench::useDisplayOrStartPrivateOne (home, "1920x1200x24", server, windowManager))
    {
        std::fprintf (stderr, "stall_bench needs an X display (DISPLAY), or Xvfb and matchbox-window-manager\n");
        home.deleteRecursively();
        return 2;
    }

    const auto folder = home.getChildFile ("projects");
    folder.createDirectory();
    const auto stemFolder = home.getChildFile ("stems");
    stemFolder.createDirectory();

    int status = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const tanvo::editor::ScopedDisplayRoom anyScaleFits (tanvo::editor::DisplayRoom {});

        const auto stems = writeStems (stemFolder);
        const auto reference = measure (false, restSeconds, frames, uiScalePreset, folder, stems);
        const auto window = measure (true, restSeconds, frames, uiScalePreset, folder, stems);

        std::printf ("Message thread away from its loop, full 12 x 12 matrix of %d-frame takes, %d %% UI scale (ms)\n", frames,
                     juce::roundToInt (100.0f * tanvo::editor::uiScaleFactor (uiScalePreset)));
        std::printf ("  %-8s %10s %10s %12s %12s %9s %9s\n", "phase", "p99", "max", "ref p99", "ref max", "p99 x", "max x");
        printRow ("rest", window.rest, reference.rest);
        printRow ("save", window.save, reference.save);
        printRow ("open", window.open, reference.open);
        printRow ("export", window.exporting, reference.exporting);
        printRow ("import", window.importing, reference.importing);

        std::printf ("Share of a core over each phase (%%), its length (s), and wake-ups per second by thread (main also\n"
                     "runs the probe's message every millisecond and the benchmark's loop)\n");
        std::printf ("  %-8s %10s %10s %8s %10s %10s\n", "phase", "window", "reference", "ratio", "s window", "s ref");
        printCost ("rest", window.rest, reference.rest);
        printCost ("save", window.save, reference.save);
        printCost ("open", window.open, reference.open);
        printCost ("export", window.exporting, reference.exporting);
        printCost ("import", window.importing, reference.importing);

        if (! window.ok || ! reference.ok)
        {
            std::printf ("  (an operation failed or did not finish within two minutes)\n");
            status = 1;
        }
    }

    tanvo::bench::stop (windowManager);
    tanvo::bench::stop (server);
    home.deleteRecursively();
    return status;
}
