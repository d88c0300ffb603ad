/*
 * Runs indexed tasks on threads that draw the next index from a shared counter, so one slow task
 * does not hold up the rest. The helpers borrow this call's locals and are joined before it
 * returns.
 */
#include "base/worker_pool.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace wrenfold {

Status run_on_workers(std::size_t count, TaskLoad load, const std::function<Status(std::size_t index)>& task) {
  constexpr std::size_t kTasksPerWorker = 16;
  const std::size_t most = load == TaskLoad::waiting ? 64 : std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  // 40 tasks allow 1 + 40 / 16 = 3 workers; fewer than 16 run on the calling thread alone.
  const std::size_t workers = std::min<std::size_t>(most, 1 + count / kTasksPerWorker);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_mutex;
  Status failure;
  auto work = [&] {
    for (std::size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      if (auto done = task(i); !done) {
        std::lock_guard<std::mutex> guard(failure_mutex);
        // Tasks already running may fail too; exchange lets only the first store its text.
        if (!failed.exchange(true)) failure = done;
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < workers; ++k) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  return failure;
}

}  // namespace wrenfold
