// Saving and opening whole projects, each beside the floor for the same bytes measured in the same
// run: a save against writing the saved file's bytes plus one fsync of that file; an open against
// reading the file, in three cases: cold (dropped from the page cache with posix_fadvise, not a
// system-wide drop), from the page cache, and cold in a fresh process (whose memory pages are all
// new), each against a read of the file in the same case (a cold read: the faster of one before
// the open and one after it); the fresh process's open also against a read of the file into new
// memory of its size, since an open must put the audio in new memory.
// Prints the median of a few runs and the ratios; asserts nothing.
//
// Usage: project_bench [runs] [case]
//        project_bench --make <file> [case]    saves the case's project (1) there, for the two below
//        project_bench --open <file> [count]   opens the project count times (1), for a profiler
//        project_bench --open-cold <file> [count]  the same, the file dropped from the cache before each
//        project_bench --read <file>           reads the file once
//        project_bench --read-new <file>       reads the file once into new memory of its size
//        (the last four print the seconds of each open or read; the fresh-process figures use them)
#include <juce_events/juce_events.h>

#include "platform/FileOperations.h"
#include "processor/TanvoAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Case
{
    const char* label;
    int samples, channels, frames, stems;
};

double nowSeconds()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** Drops the file from the page cache; the file is flushed first so that every page is clean. */
void dropFromCache (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return;

    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}

/** Commits the file system's journal now, then waits until the disk under the folder has been
    idle for 300 ms (at most 5 s): after the commit the system discards the freed blocks in the
    background, starting a moment later. */
void settleFileSystem (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    struct stat status {};

    if (fd < 0)
        return;

    ::syncfs (fd);
    const auto known = ::fstat (fd, &status) == 0;
    ::close (fd);

    if (! known)
        return;

    // The tenth figure is the time the disk has spent busy, in ms.
    const auto statistics = juce::File ("/sys/dev/block/" + juce::String (major (status.st_dev)) + ":"
                                        + juce::String (minor (status.st_dev)) + "/stat");
    auto busyTime = [&statistics] { return juce::StringArray::fromTokens (statistics.loadFileAsString(), true)[9]; };

    if (! statistics.existsAsFile())
        return;

    auto last = busyTime();

    for (int idle = 0, waited = 0; idle < 30 && waited < 500; ++waited)
    {
        juce::Thread::sleep (10);
        const auto now = busyTime();
        idle = now == last ? idle + 1 : 0;
        last = now;
    }
}

/** Reads the whole file with 4 MB reads; returns the byte count. */
std::int64_t readWhole (const juce::File& file, std::vector<char>& buffer)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    std::int64_t total = 0;

    for (ssize_t got; fd >= 0 && (got = ::read (fd, buffer.data(), buffer.size())) > 0;)
        total += got;

    if (fd >= 0)
        ::close (fd);

    return total;
}

/** Writes the bytes to a new file in 4 MB writes and flushes that file once. */
void writeAndSync (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    if (fd < 0)
        return;

    const auto* data = static_cast<const char*> (bytes.getData());

    for (size_t done = 0; done < bytes.getSize();)
    {
        const auto got = ::write (fd, data + done, std::min<size_t> (bytes.getSize() - done, 4u << 20));

        if (got <= 0)
            break;

        done += (size_t) got;
    }

    ::fsync (fd);
    ::close (fd);
}

/** Runs this program again with the arguments and returns the seconds it printed, or -1. */
double timeInFreshProcess (const juce::StringArray& arguments)
{
    juce::StringArray command { juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName() };
    command.addArray (arguments);
    juce::ChildProcess child;

    if (! child.start (command))
        return -1.0;

    const auto output = child.readAllProcessOutput();

    if (! child.waitForProcessToFinish (120000) || child.getExitCode() != 0 || output.trim().isEmpty())
        return -1.0;

    return output.trim().getDoubleValue();
}

/** The child's side of timeInFreshProcess: one open (or several, for a profiler), or one read. */
int runInThisProcess (const juce::String& what, const juce::File& file, int count)
{
    if (what == "--read")
    {
        std::vector<char> buffer ((size_t) 4 << 20);
        const auto t = nowSeconds();
        readWhole (file, buffer);
        std::printf ("%.6f\n", nowSeconds() - t);
        return 0;
    }

    if (what == "--read-new")
    {
        // The whole file into memory this process has not touched yet, as an open must put the
        // audio: here the system maps each new page as it is first written.
        const auto t = nowSeconds();
        const auto size = (size_t) file.getSize();
        std::unique_ptr<char[]> memory (new char[size]);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

        for (size_t done = 0; fd >= 0 && done < size;)
        {
            const auto got = ::read (fd, memory.get() + done, std::min<size_t> (size - done, 4u << 20));

            if (got <= 0)
                break;

            done += (size_t) got;
        }

        if (fd >= 0)
            ::close (fd);

        std::printf ("%.6f\n", nowSeconds() - t);
        return 0;
    }

    TanvoAudioProcessor target;

    for (int i = 0; i < count; ++i)
    {
        juce::String error;

        if (what == "--open-cold")
            dropFromCache (file);

        const auto t = nowSeconds();

        if (! target.loadProject (file, error, {}))
        {
            std::fprintf (stderr, "open failed: %s\n", error.toRawUTF8());
            return 1;
        }

        std::printf ("%.6f\n", nowSeconds() - t);
    }

    return 0;
}

void fillSession (TanvoAudioProcessor& processor, const Case& c, const juce::File& root)
{
    processor.setMatrixSize (12, 12);
    juce::Random random (c.samples * 100 + c.channels);
    const std::lock_guard<std::mutex> guard (processor.libraryLock);

    for (int i = 0; i < c.samples; ++i)
    {
        TanvoAudioProcessor::SampleRecord s;
        s.audio.setSize (c.channels, c.frames);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto* data = s.audio.getWritePointer (ch);
            const auto step = 0.001f + 0.0001f * (float) random.nextInt (100);

            for (int f = 0; f < c.frames; ++f)
                data[f] = 0.25f * std::sin (step * (float) f);
        }

        for (int slot = 0; slot < std::min (c.channels, tanvo::maxSlots); ++slot)
        {
            s.slotChannelStarts[(size_t) slot] = slot;
            s.slotChannelCounts[(size_t) slot] = 1;
        }

        s.sampleRate = 48000.0;
        s.sourceOrder = i;
        s.computeLevelsAndOverview();
        processor.samples.push_back (std::move (s));
    }

    processor.nextSourceOrder = c.samples;
    processor.rebuildCellTable();

    juce::MemoryBlock stem (4 * 1000 * 1000);
    juce::StringArray stems;

    for (int j = 0; j < c.stems; ++j)
    {
        random.fillBitsRandomly (stem.getData(), stem.getSize());
        const auto file = root.getChildFile ("stem" + juce::String (j) + ".wav");
        file.replaceWithData (stem.getData(), stem.getSize());
        stems.add (file.getFullPathName());
    }

    const std::lock_guard<std::mutex> importGuard (processor.importLock);
    processor.loadedStems = stems;
}

int makeProject (const Case& c, const juce::File& project)
{
    TanvoAudioProcessor source;
    fillSession (source, c, project.getParentDirectory());
    juce::String error;

    if (! source.saveProject (project, juce::XmlElement ("EDITOR"), error))
    {
        std::fprintf (stderr, "save failed: %s\n", error.toRawUTF8());
        return 1;
    }

    return 0;
}

void runCase (const Case& c, int runs)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tanvo-project-bench-" + juce::Uuid().toString());
    root.createDirectory();
    const auto project = root.getChildFile ("bench.tanvo");
    const auto copy = root.getChildFile ("copy.tanvo");
    const juce::XmlElement editor ("EDITOR");

    TanvoAudioProcessor source, target;
    fillSession (source, c, root);

    juce::String error;

    if (! source.saveProject (project, editor, error)) // the first save warms the program's caches
    {
        std::printf ("%s: save failed: %s\n", c.label, error.toRawUTF8());
        root.deleteRecursively();
        return;
    }

    juce::MemoryBlock bytes;
    project.loadFileAsData (bytes);
    std::vector<char> buffer ((size_t) 4 << 20);
    std::vector<double> save, write, open, coldRead, warmOpen, warmRead, freshOpen, freshRead, freshReadNew;
    const auto path = project.getFullPathName();

    for (int run = 0; run < runs; ++run)
    {
        auto t = nowSeconds();
        writeAndSync (copy, bytes);
        write.push_back (nowSeconds() - t);
        copy.deleteFile();

        t = nowSeconds();
        source.saveProject (project, editor, error);
        save.push_back (nowSeconds() - t);

        // The save leaves releasing the project it replaced to a thread, and the copy above was
        // deleted; on a file system mounted with discard, the freed blocks are discarded when the
        // journal next commits (every few seconds), which keeps the disk busy for a moment. The
        // reads measured next should not share it: the release is waited for, then a commit and
        // the discards after it.
        juce::Thread::sleep (500);
        settleFileSystem (root);

        dropFromCache (project);
        t = nowSeconds();
        readWhole (project, buffer);
        coldRead.push_back (nowSeconds() - t);

        dropFromCache (project);
        t = nowSeconds();

        if (! target.loadProject (project, error, {}))
            std::printf ("%s: open failed: %s\n", c.label, error.toRawUTF8());

        open.push_back (nowSeconds() - t);

        t = nowSeconds();
        readWhole (project, buffer);
        warmRead.push_back (nowSeconds() - t);

        t = nowSeconds();
        target.loadProject (project, error, {});
        warmOpen.push_back (nowSeconds() - t);

        // The disk here is sometimes several times slower for a moment (the blocks freed above
        // being discarded below this machine): the reference is the faster of two cold reads,
        // one before the open and one after it.
        dropFromCache (project);
        t = nowSeconds();
        readWhole (project, buffer);
        coldRead.back() = std::min (coldRead.back(), nowSeconds() - t);

        // A fresh process allocates the audio in memory it has not touched yet; the opens above
        // reuse what the previous session freed.
        settleFileSystem (root);
        dropFromCache (project);
        freshRead.push_back (timeInFreshProcess ({ "--read", path }));
        dropFromCache (project);
        freshReadNew.push_back (timeInFreshProcess ({ "--read-new", path }));
        dropFromCache (project);
        freshOpen.push_back (timeInFreshProcess ({ "--open", path }));
        dropFromCache (project);
        freshRead.back() = std::min (freshRead.back(), timeInFreshProcess ({ "--read", path }));
    }

    const auto mb = (double) bytes.getSize() / 1.0e6;
    std::printf ("%-34s %8.1f MB | save %7.1f ms, write+fsync %7.1f ms: %5.2f x\n"
                 "%-34s open: cold %7.1f ms / read %7.1f ms = %5.2f x"
                 " | page cache %7.1f / %6.1f ms = %5.2f x"
                 " | fresh process, cold %7.1f / %7.1f ms = %5.2f x"
                 " (read into new memory %7.1f ms: %5.2f x)\n",
                 c.label, mb, median (save) * 1e3, median (write) * 1e3, median (save) / median (write), "",
                 median (open) * 1e3, median (coldRead) * 1e3, median (open) / median (coldRead),
                 median (warmOpen) * 1e3, median (warmRead) * 1e3, median (warmOpen) / median (warmRead),
                 median (freshOpen) * 1e3, median (freshRead) * 1e3, median (freshOpen) / median (freshRead),
                 median (freshReadNew) * 1e3, median (freshOpen) / median (freshReadNew));
    std::fflush (stdout);
    root.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    const Case cases[] = {
        { "25 samples x 2 ch x 1 s", 25, 2, 48000, 0 },
        { "144 samples x 10 ch x 1 s", 144, 10, 48000, 0 },
        { "144 samples x 10 ch x 1 s, 10 stems", 144, 10, 48000, 10 },
    };

    if (argc > 2 && (juce::String (argv[1]).startsWith ("--open") || juce::String (argv[1]).startsWith ("--read")))
        return runInThisProcess (argv[1], juce::File (argv[2]), argc > 3 ? std::max (1, std::atoi (argv[3])) : 1);

    if (argc > 2 && juce::String (argv[1]) == "--make")
        return makeProject (cases[argc > 3 ? std::clamp (std::atoi (argv[3]), 0, 2) : 1], juce::File (argv[2]));

    // Arguments: the number of runs (5), then optionally the one case to run (0, 1 or 2).
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 5;
    const int only = argc > 2 ? std::atoi (argv[2]) : -1;

    for (int i = 0; i < (int) std::size (cases); ++i)
        if (only < 0 || only == i)
            runCase (cases[i], runs);

    return 0;
}
