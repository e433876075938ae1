#include "ParallelTasks.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <sched.h>
#endif

namespace
{
/** The processors this thread may run on: the system's count, or fewer where the process is held
    to some of them (a container, taskset), which JUCE's count does not see. */
int usableProcessors()
{
    auto count = juce::SystemStats::getNumCpus();

   #if JUCE_LINUX
    cpu_set_t allowed;
    CPU_ZERO (&allowed);

    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) > 0)
        count = juce::jmin (count, CPU_COUNT (&allowed));
   #endif

    return juce::jmax (1, count);
}

/** The shared state of one run: the next task to take, the running workers, the first failure. */
class TaskRun
{
public:
    TaskRun (int taskCount, const std::function<void (int)>& taskToRun) : count (taskCount), task (taskToRun) {}

    /** Takes tasks until none is left; one worker's loop. */
    void work()
    {
        for (;;)
        {
            const auto index = next.fetch_add (1);

            if (index >= count)
                break;

            try
            {
                task (index);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> guard (lock);

                if (failure == nullptr)
                    failure = std::current_exception();

                skipRemaining();
            }
        }

        const std::lock_guard<std::mutex> guard (lock);
        --running;
        finished.notify_all();
    }

    /** Starts up to workerCount threads; with none started, the calling thread does every task. */
    std::vector<std::thread> startWorkers (int workerCount)
    {
        std::vector<std::thread> workers;
        workers.reserve ((size_t) workerCount);

        for (int w = 0; w < workerCount; ++w)
        {
            try
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    ++running;
                }

                workers.emplace_back ([this] { work(); });
            }
            catch (...)
            {
                // Fewer threads than asked for still do every task.
                const std::lock_guard<std::mutex> guard (lock);
                --running;
                break;
            }
        }

        if (workers.empty())
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                ++running;
            }

            work();
        }

        return workers;
    }

    /** Calls poll about every 10 ms until every worker has left its loop. */
    void waitPolling (const std::function<void()>& pollOnce)
    {
        std::unique_lock<std::mutex> guard (lock);

        while (! finished.wait_for (guard, std::chrono::milliseconds (10), [this] { return running == 0; }))
        {
            guard.unlock();
            pollOnce();
            guard.lock();
        }
    }

    void skipRemaining() noexcept { next.store (count); }

    /** The first task's exception; read once the workers have been joined. */
    std::exception_ptr firstFailure() const { return failure; }

private:
    const int count;
    const std::function<void (int)>& task;
    std::atomic<int> next { 0 };
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    std::exception_ptr failure;
};
} // namespace

void runParallelTasks (int count, const std::function<void (int)>& task, const std::function<void()>& poll)
{
    if (count <= 0)
    {
        if (poll)
            poll();

        return;
    }

    TaskRun run (count, task);
    auto workers = run.startWorkers (juce::jlimit (1, count, usableProcessors()));
    std::exception_ptr pollFailure;

    auto pollOnce = [&]
    {
        if (! poll || pollFailure != nullptr)
            return;

        try
        {
            poll();
        }
        catch (...)
        {
            pollFailure = std::current_exception();
            run.skipRemaining();
        }
    };

    run.waitPolling (pollOnce);

    for (auto& thread : workers)
        thread.join();

    pollOnce();

    if (const auto failure = run.firstFailure(); failure != nullptr)
        std::rethrow_exception (failure);

    if (pollFailure != nullptr)
        std::rethrow_exception (pollFailure);
}
