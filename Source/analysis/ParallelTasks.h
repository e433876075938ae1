#pragma once

#include <functional>

/** Runs task (i) for every i in [0, count), each once, on up to one worker thread per processor,
    while the calling thread waits and calls poll() about every 10 ms and once more after the last
    task has ended (so that only the calling thread reports progress). When a task throws, the
    tasks not yet started are skipped and the first exception is rethrown here. */
void runParallelTasks (int count, const std::function<void (int)>& task, const std::function<void()>& poll);
