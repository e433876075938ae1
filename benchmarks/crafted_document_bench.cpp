// Opening projects whose project.xml is made of very many tiny elements, each in a fresh process:
// the seconds the open takes to refuse it and the growth of the process's peak memory, against
// JUCE's parser reading the same document text in the same run (what the open would cost if it
// parsed the document before judging it), and against the document's size.
// Prints the median of a few runs and the ratios; asserts nothing.
//
// Usage: crafted_document_bench [runs]
#include <juce_events/juce_events.h>

#include "processor/TanvoAudioProcessor.h"
#include "project/ProjectArchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Measurement
{
    double seconds = 0.0;
    double peakGrowthBytes = 0.0;
    std::string result;
};

double nowSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** The process's peak resident memory so far, in bytes (VmHWM). */
double peakResidentBytes()
{
    double kilobytes = 0.0;

    if (auto* status = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];

        while (std::fgets (line, sizeof (line), status) != nullptr)
            if (std::sscanf (line, "VmHWM: %lf kB", &kilobytes) == 1)
                break;

        std::fclose (status);
    }

    return kilobytes * 1024.0;
}

/** Runs the work in a child process, so that each run starts from the same memory. */
Measurement inChild (const std::function<std::string()>& work)
{
    int pipeEnds[2];

    if (pipe (pipeEnds) != 0)
        return { 0.0, 0.0, "no pipe" };

    const auto pid = fork();

    if (pid == 0)
    {
        close (pipeEnds[0]);
        const auto before = peakResidentBytes();
        const auto start = nowSeconds();
        const auto result = work();
        const auto seconds = nowSeconds() - start;
        const auto growth = peakResidentBytes() - before;
        const auto line = std::to_string (seconds) + " " + std::to_string (growth) + " " + result;
        [[maybe_unused]] const auto written = write (pipeEnds[1], line.data(), line.size());
        _exit (0);
    }

    close (pipeEnds[1]);
    std::string text;
    char buffer[256];

    for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);

    close (pipeEnds[0]);
    waitpid (pid, nullptr, 0);

    Measurement m;
    char result[200] = {};

    if (std::sscanf (text.c_str(), "%lf %lf %199[^\n]", &m.seconds, &m.peakGrowthBytes, result) < 2)
        m.result = "child failed";
    else
        m.result = result;

    return m;
}

Measurement median (std::vector<Measurement> runs)
{
    std::sort (runs.begin(), runs.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });
    auto m = runs[runs.size() / 2];
    std::vector<double> peaks;

    for (const auto& r : runs)
        peaks.push_back (r.peakGrowthBytes);

    std::sort (peaks.begin(), peaks.end());
    m.peakGrowthBytes = peaks[peaks.size() / 2];
    return m;
}

/** A project of an empty session with its document's text changed. */
juce::String makeProject (const juce::File& folder, const juce::File& project, const std::function<void (juce::String&)>& edit)
{
    TanvoAudioProcessor source;
    juce::String message;

    if (! source.saveProject (project, juce::XmlElement ("EDITOR"), message))
        return "save failed: " + message;

    const auto staging = folder.getChildFile ("staging");
    staging.deleteRecursively();
    staging.createDirectory();
    tanvo::project::readProjectArchive (project, staging, false, {});
    const auto xml = staging.getChildFile ("project.xml");
    auto text = xml.loadFileAsString();
    edit (text);
    xml.replaceWithText (text, false, false, nullptr);
    project.deleteFile();
    tanvo::project::writeProjectArchive (staging, project);
    staging.deleteRecursively();
    return {};
}

juce::String documentText (const juce::File& project, const juce::File& folder)
{
    const auto staging = folder.getChildFile ("text");
    staging.createDirectory();
    tanvo::project::readProjectArchive (project, staging, false, {});
    auto text = staging.getChildFile ("project.xml").loadFileAsString();
    staging.deleteRecursively();
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("crafted_bench", "");
    folder.createDirectory();

    struct Case
    {
        const char* label;
        std::function<void (juce::String&)> edit;
    };

    const auto inserted = [] (const juce::String& piece, int count)
    {
        return [piece, count] (juce::String& text) { text = text.replace ("<MIDI", juce::String::repeatedString (piece, count) + "<MIDI"); };
    };

    // Attributes on one element: as many as the document's size allows, or with names all different.
    const auto attributes = [] (int count, bool distinct, const char* tag = "p")
    {
        return [count, distinct, tag] (juce::String& text)
        {
            juce::MemoryOutputStream out;
            out << "<" << tag;

            for (int i = 0; i < count; ++i)
                out << (distinct ? " a" + juce::String (i) + "=''" : juce::String (" a='1'"));

            out << "/>";
            text = text.replace ("<MIDI", out.toString() + "<MIDI");
        };
    };

    const Case cases[] = {
        { "a million <p/>", inserted ("<p/>", 1000000) },
        { "64 MB of <p a='1'/>", inserted ("<p a='1'/>", 64 * 1024 * 1024 / 10) },
        { "a million <![CDATA[]]>", inserted ("<![CDATA[]]>", 1000000) },
        { "64 MB of a='1'", attributes (64 * 1024 * 1024 / 6, false) },
        { "200000 names a<i>=''", attributes (200000, true) },
        // Just inside the limits: what a crafted document can still cost.
        { "1.7 million a='1'", attributes (1700000, false) },
        { "30000 names a<i>=''", attributes (30000, true) },
        // A sample's fields are read through an index of all its attributes.
        { "SAMPLE, 1.7 million a='1'", attributes (1700000, false, "SAMPLE") },
    };

    std::printf ("%-24s %10s %10s %12s %12s %10s %12s %10s  %s\n", "document", "MB", "open s", "JUCE parse s", "open/parse",
                 "open MB", "parse MB", "open/doc", "open's result");

    for (const auto& c : cases)
    {
        const auto project = folder.getChildFile ("crafted.tanvo");

        if (const auto failure = makeProject (folder, project, c.edit); failure.isNotEmpty())
        {
            std::printf ("%s: %s\n", c.label, failure.toRawUTF8());
            continue;
        }

        const auto text = documentText (project, folder);
        const auto documentBytes = (double) text.getNumBytesAsUTF8();
        std::vector<Measurement> opens, parses;

        for (int r = 0; r < runs; ++r)
        {
            opens.push_back (inChild ([&project]
            {
                TanvoAudioProcessor processor;
                juce::String error;
                return processor.loadProject (project, error, {}) ? std::string ("opened") : error.toStdString();
            }));

            parses.push_back (inChild ([&text]
            {
                const auto parsed = juce::parseXML (text);
                return std::string (parsed != nullptr ? "parsed" : "not parsed");
            }));
        }

        const auto open = median (opens), parse = median (parses);
        std::printf ("%-24s %10.1f %10.3f %12.3f %12.4f %10.1f %12.1f %10.2f  %s\n", c.label, documentBytes / 1.0e6, open.seconds,
                     parse.seconds, open.seconds / parse.seconds, open.peakGrowthBytes / 1.0e6, parse.peakGrowthBytes / 1.0e6,
                     open.peakGrowthBytes / documentBytes, open.result.c_str());
    }

    folder.deleteRecursively();
    return 0;
}
