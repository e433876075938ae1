#include "ParallelTasks.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void runParallelTasks (int count, const std::function<void (int)>& task, const std::function<void()>& poll)
{
    if (count <= 0)
    {
        if (poll)
            poll();

        return;
    }

    std::atomic<int> next { 0 };
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    std::exception_ptr failure;

    auto worker = [&]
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

                next.store (count);
            }
        }

        const std::lock_guard<std::mutex> guard (lock);
        --running;
        finished.notify_all();
    };

    const auto workerCount = juce::jlimit (1, count, juce::SystemStats::getNumCpus());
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

            workers.emplace_back (worker);
        }
        catch (...)
        {
            // Fewer threads than asked for still do every task; none at all, and this one does them.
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

        worker();
    }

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
            next.store (count);
        }
    };

    {
        std::unique_lock<std::mutex> guard (lock);

        while (! finished.wait_for (guard, std::chrono::milliseconds (10), [&] { return running == 0; }))
        {
            guard.unlock();
            pollOnce();
            guard.lock();
        }
    }

    for (auto& thread : workers)
        thread.join();

    pollOnce();

    if (failure != nullptr)
        std::rethrow_exception (failure);

    if (pollFailure != nullptr)
        std::rethrow_exception (pollFailure);
}
