#pragma once
// Hands tasks to a thread pool from a thread of its own, so that the caller never waits on the
// pool. Starting a task takes the pool's lock, which the pool's own threads also take between
// tasks; when those threads run at background priority, one of them can be preempted while it
// holds that lock, and a window thread that starts a task would then wait for it, for as long as
// anything else wants the processor. Here the caller's only lock is shared with the launcher's
// thread, which runs at the caller's priority and holds it just to take a task off the queue.
#include <QThreadPool>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace wrenfold {

class TaskLauncher {
 public:
  /** `pool` must outlive the launcher. */
  explicit TaskLauncher(QThreadPool& pool);
  /** Hands every task still queued to the pool, then ends the launcher's thread. */
  ~TaskLauncher();
  TaskLauncher(const TaskLauncher&) = delete;
  TaskLauncher& operator=(const TaskLauncher&) = delete;

  /** Queues `task` for the pool and returns at once; tasks reach the pool in the order given. */
  void start(std::function<void()> task);

 private:
  void run();

  QThreadPool& pool_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace wrenfold
