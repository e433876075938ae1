#pragma once

// How long a program's message thread stays away from its loop: a probe thread posts a stamped
// message every millisecond, and the delay until the message thread runs it is the stretch it
// spent elsewhere (painting, or work done on it).
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace tanvo::bench
{
inline double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

/** Posts a stamped message every millisecond and keeps how late each one ran. */
class LoopProbe
{
public:
    LoopProbe()
        : state (std::make_shared<State>()),
          poster ([s = state]
          {
              // Named, so that its wake-ups are told apart from the program's.
              ::pthread_setname_np (::pthread_self(), "stall probe");

              while (! s->quit.load())
              {
                  const auto posted = nowMs();
                  juce::MessageManager::callAsync ([s, posted]
                  {
                      const std::lock_guard<std::mutex> guard (s->lock);

                      if (s->recording)
                          s->delays.push_back (nowMs() - posted);
                  });
                  std::this_thread::sleep_for (std::chrono::milliseconds (1));
              }
          })
    {
    }

    ~LoopProbe()
    {
        state->quit = true;
        poster.join();
    }

    void start()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->delays.clear();
        state->recording = true;
    }

    std::vector<double> stop()
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        state->recording = false;
        return std::move (state->delays);
    }

private:
    struct State
    {
        std::atomic<bool> quit { false };
        std::mutex lock;
        bool recording = false;
        std::vector<double> delays;
    };

    std::shared_ptr<State> state;
    std::thread poster;
};
} // namespace tanvo::bench
