// How long each audition click of an import review holds the message thread, the first click of a
// review beside the ones after it. The review is opened as the user opens it (the analysis of a
// stem, in a window); AUDITION is switched on, and after a pause such as a user takes before the
// first click, the hits are clicked one after another in the review's matrix, through the review's
// own mouseDown and mouseUp. Each click is timed three ways: its handler (the press and release,
// which read, cut and start the hit's audition) as time passed and as the CPU time the message
// thread used in it (which a busy machine does not stretch), and the longest stretch the message
// thread stayed away from its loop from the press until 300 ms after it (the handler and the
// paint it asks for; see LoopProbe.h).
//
// What a first click alone pays is paid once a process, so each review runs in a fresh process
// (this program started again as a child); the figures are their medians and maxima, the first
// clicks' beside the later ones', and their ratio. The stems: a FLAC stem at the device's rate
// (48 kHz), a FLAC stem at 44.1 kHz (resampled for the device) and a WAV stem at the device's rate.
// The device's rate is given to the processor as a device gives it; no device plays.
//
// The window shows on the display DISPLAY names, else on a private Xvfb display of its own with a
// small window manager. Prints figures; asserts nothing.
// Usage: audition_bench [--runs N] (N fresh processes per stem, 8 by default)
#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchStatistics.h"
#include "ChildProcesses.h"
#include "LoopProbe.h"
#include "PluginEditor.h"
#include "editor/frame/UiScaleChoice.h"
#include "editor/importreview/ImportAnalysisComponent.h"
#include "editor/importreview/ImportReviewLayout.h"
#include "processor/TanvoAudioProcessor.h"
#include "../tests/analysis/StemsFixture.h"
#include "../tests/support/HostWindow.h"
#include "../tests/support/MessagePump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

namespace
{
using ImportAnalysisComponent = tanvo::editor::importreview::ImportAnalysisComponent;
constexpr double deviceRate = 48000.0;

struct Clicks
{
    std::vector<double> handler, cpu, away; // ms, one per click in order
};

/** The CPU time this thread has used, in ms: what a handler did, apart from the time the machine
    gave other processes meanwhile. */
double threadCpuMs()
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

juce::MouseEvent leftButtonAt (juce::Component& c, juce::Point<float> point, bool down)
{
    const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, point,
                             now, 1, false);
}

ImportAnalysisComponent* reviewIn (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* review = dynamic_cast<ImportAnalysisComponent*> (child))
            return review;

    return nullptr;
}

/** One review of the stem in a window, its hits clicked in turn; empty when the review did not open. */
Clicks clickThroughReview (const juce::File& stem)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<TanvoAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->getInstrumentHost().setScanOptions ({ juce::File ("/bin/false") });
    processor->prepareToPlay (deviceRate, 512);

    auto editor = std::make_unique<TanvoAudioProcessorEditor> (*processor);
    auto window = std::make_unique<tanvo::test::HostWindow> (*editor, "Tanvo");
    tanvo::test::pumpMessages (1000);

    Clicks clicks;
    editor->startImportAnalysis ({ stem }, 0);

    if (! tanvo::test::pumpMessagesUntil ([&] { return ! editor->isOperationRunning() && reviewIn (*editor) != nullptr; }, 120000))
        return clicks;

    auto& review = *reviewIn (*editor);
    review.getButton (ImportAnalysisComponent::auditionButton).triggerClick();

    // The user looks at the review before the first click.
    tanvo::test::pumpMessages (1500);

    const auto& model = review.getModel();
    const auto grid = tanvo::editor::importreview::importMatrixGrid (review.getReviewLayout().matrixPreviewBounds, review.getReviewLayout().s);
    tanvo::bench::LoopProbe probe;

    for (int hit = 0; hit < model.getHitCount(); ++hit)
    {
        if (! model.isIncluded (hit))
            continue;

        const auto cell = model.cellOf (hit);
        const juce::Point<float> point { grid.getX() + ((float) cell.column + 0.5f) * grid.getWidth() / (float) model.getColumns(),
                                         grid.getY() + ((float) cell.row + 0.5f) * grid.getHeight() / (float) model.getRows() };
        probe.start();
        const auto start = tanvo::bench::nowMs();
        const auto startCpu = threadCpuMs();
        review.mouseDown (leftButtonAt (review, point, true));
        review.mouseUp (leftButtonAt (review, point, false));
        clicks.handler.push_back (tanvo::bench::nowMs() - start);
        clicks.cpu.push_back (threadCpuMs() - startCpu);
        tanvo::test::pumpMessages (300);
        const auto delays = probe.stop();
        clicks.away.push_back (delays.empty() ? 0.0 : *std::max_element (delays.begin(), delays.end()));
    }

    window.reset();
    editor.reset();
    processor.reset();
    return clicks;
}

std::string describe (const Clicks& clicks)
{
    std::string line;

    for (size_t i = 0; i < clicks.handler.size(); ++i)
        line += std::to_string (clicks.handler[i]) + " " + std::to_string (clicks.cpu[i]) + " " + std::to_string (clicks.away[i]) + " ";

    return line;
}

Clicks parse (const juce::String& line)
{
    Clicks clicks;
    auto values = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("clicks:", false, false), " \n", {});
    values.removeEmptyStrings();

    for (int i = 0; i + 2 < values.size(); i += 3)
    {
        clicks.handler.push_back (values[i].getDoubleValue());
        clicks.cpu.push_back (values[i + 1].getDoubleValue());
        clicks.away.push_back (values[i + 2].getDoubleValue());
    }

    return clicks;
}

struct Figures
{
    std::vector<double> first, later;
};

void printRow (const char* label, const char* measure, const Figures& f)
{
    const auto firstMedian = tanvo::bench::median (f.first), laterMedian = tanvo::bench::median (f.later);
    std::printf ("  %-24s %-8s %8.1f %8.1f %8.1f %8.1f %8.2f\n", label, measure, firstMedian,
                 f.first.empty() ? 0.0 : *std::max_element (f.first.begin(), f.first.end()), laterMedian,
                 f.later.empty() ? 0.0 : *std::max_element (f.later.begin(), f.later.end()), firstMedian / juce::jmax (0.01, laterMedian));
}

int runChild (const juce::File& stem)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const tanvo::editor::ScopedDisplayRoom anyScaleFits (tanvo::editor::DisplayRoom {});
    const auto clicks = clickThroughReview (stem);
    std::printf ("clicks: %s\n", describe (clicks).c_str());
    return clicks.handler.empty() ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--child") == 0)
        return runChild (juce::File (argv[2]));

    int runs = 8;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = juce::jlimit (1, 100, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: audition_bench [--runs N]\n");
            return 2;
        }
    }

    const auto home = tanvo::bench::usePrivateHome ("audition-bench-home");
    pid_t server = -1, windowManager = -1;

    if (! tanvo::bench::useDisplayOrStartPrivateOne (home, "1920x1200x24", server, windowManager))
    {
        std::fprintf (stderr, "audition_bench needs an X display (DISPLAY), or Xvfb and matchbox-window-manager\n");
        home.deleteRecursively();
        return 2;
    }

    struct StemCase
    {
        const char* label;
        const char* name;
        double rate;
    };

    const StemCase stems[] = {
        { "FLAC at the device rate", "Snare 48k.flac", deviceRate },
        { "FLAC at 44.1 kHz", "Snare 44k.flac", 44100.0 },
        { "WAV at the device rate", "Snare 48k.wav", deviceRate },
    };

    int status = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        std::printf ("Audition clicks of an import review, each review in a fresh process (%d per stem; ms)\n", runs);
        std::printf ("  %-24s %-8s %8s %8s %8s %8s %8s\n", "stem", "measure", "first", "max", "later", "max", "first x");

        for (const auto& c : stems)
        {
            // Three layers of four hits a second apart, as a short take of one drum.
            const auto performance = tanvo::test::Performance::layered (3, 4, c.rate, 1.0, 1.6, 2.5);
            const auto stem = home.getChildFile (c.name);

            if (! tanvo::test::writeStem (stem, tanvo::test::renderStem (performance, 1, 0, 1.0f, 3.0e-4f, 1), c.rate, 24))
            {
                std::fprintf (stderr, "cannot write %s\n", c.name);
                status = 1;
                continue;
            }

            Figures handler, cpu, away;

            for (int run = 0; run < runs; ++run)
            {
                juce::ChildProcess child;
                const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

                if (! child.start (juce::StringArray { self, "--child", stem.getFullPathName() }, juce::ChildProcess::wantStdOut))
                {
                    status = 1;
                    continue;
                }

                const auto clicks = parse (child.readAllProcessOutput());

                if (clicks.handler.size() < 2 || child.getExitCode() != 0)
                {
                    std::fprintf (stderr, "a review of %s did not open or its clicks failed\n", c.name);
                    status = 1;
                    continue;
                }

                for (auto [figures, values] : { std::pair { &handler, &clicks.handler }, std::pair { &cpu, &clicks.cpu }, std::pair { &away, &clicks.away } })
                {
                    figures->first.push_back (values->front());
                    figures->later.insert (figures->later.end(), values->begin() + 1, values->end());
                }
            }

            printRow (c.label, "handler", handler);
            printRow ("", "cpu", cpu);
            printRow ("", "away", away);
        }
    }

    tanvo::bench::stop (windowManager);
    tanvo::bench::stop (server);
    home.deleteRecursively();
    return status;
}
