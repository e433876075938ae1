#pragma once

// How often the threads of a process wake: each time a thread sleeps and is woken again the kernel
// counts a voluntary context switch (/proc/<pid>/task/<tid>/status), so the count over a stretch is
// the thread's wake-ups; a switch forced by the scheduler is not a wake-up and is left out.
#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace tanvo::bench
{
/** Voluntary context switches of every thread of a process, by thread id; each with the thread's
    name (what the thread set, at most 15 characters) and whether it is the process's first thread. */
struct ThreadSwitches
{
    struct Thread
    {
        std::string name;
        bool main = false;
        long long switches = 0;
    };

    std::map<long, Thread> threads;

    static ThreadSwitches read (pid_t pid)
    {
        ThreadSwitches result;
        const juce::File tasks ("/proc/" + juce::String (pid) + "/task");

        for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
        {
            const auto tid = task.getFileName().getLargeIntValue();
            Thread thread;
            thread.name = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
            thread.main = tid == (juce::int64) pid;

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches:"))
                    thread.switches = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

            result.threads[(long) tid] = thread;
        }

        return result;
    }
};

/** Wake-ups per second of each thread that lived through the whole stretch between two readings,
    summed over threads of the same name; the first thread is named "main". Threads that came or went
    in between are left out, since their counts do not cover the stretch. */
inline std::map<std::string, double> wakesPerSecond (const ThreadSwitches& before, const ThreadSwitches& after, double seconds)
{
    std::map<std::string, double> rates;

    for (const auto& [tid, thread] : after.threads)
    {
        const auto earlier = before.threads.find (tid);

        if (earlier == before.threads.end() || seconds <= 0.0)
            continue;

        rates[thread.main ? std::string ("main") : thread.name] += (double) (thread.switches - earlier->second.switches) / seconds;
    }

    return rates;
}

/** The sum of the rates. */
inline double totalRate (const std::map<std::string, double>& rates)
{
    double total = 0.0;

    for (const auto& [name, rate] : rates)
        total += rate;

    return total;
}
} // namespace tanvo::bench
