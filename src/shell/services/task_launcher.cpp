/*
 * Callers append tasks to a queue under a mutex; one thread swaps the whole queue out and feeds it
 * to the pool.
 */
#include "shell/services/task_launcher.hpp"

#include <utility>

namespace wrenfold {

TaskLauncher::TaskLauncher(QThreadPool& pool) : pool_(pool), thread_([this] { run(); }) {}

TaskLauncher::~TaskLauncher() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  // Returns once run() finds the queue empty; tasks handed to the pool may still be running then.
  thread_.join();
}

void TaskLauncher::start(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskLauncher::run() {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing is left to start
      batch.swap(queue_);
    }
    // The mutex is already released, so a slow pool_.start() does not block callers of start().
    for (auto& task : batch) pool_.start(std::move(task));
  }
}

}  // namespace wrenfold
