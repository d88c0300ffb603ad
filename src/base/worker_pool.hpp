#pragma once
// Running many small, independent file-system tasks on several threads at once.
#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace wrenfold {

/** What the tasks spend their time on, which sets how many threads pay off. */
enum class TaskLoad {
  processor,  // copying, hashing: up to min(cores, 8) threads
  waiting,    // syncs that wait for the disk: up to 64 threads, so that the waits overlap
};

/**
 * Runs task(0) … task(count - 1) on several threads, this one included; below 16 tasks a thread
 * costs more than it saves, so fewer threads are started. After the first failure no new task is
 * started, and that failure is the result.
 */
Status run_on_workers(std::size_t count, TaskLoad load, const std::function<Status(std::size_t index)>& task);

}  // namespace wrenfold
