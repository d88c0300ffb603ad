// The launcher hands every task to the pool, in the order given, from a thread of its own, and
// nothing queued is lost when it ends.
#include <gtest/gtest.h>

#include <QThreadPool>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/services/task_launcher.hpp"

namespace wrenfold {
namespace {

TEST(TaskLauncher, EveryTaskRunsOnThePoolInOrderEvenWhenTheLauncherEndsFirst) {
  QThreadPool pool;
  pool.setMaxThreadCount(1);  // one worker: the pool runs tasks in the order it received them
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    TaskLauncher launcher(pool);
    for (int i = 0; i < 200; ++i) {
      launcher.start([&, i] {
        const std::lock_guard lock(mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  }  // most are still queued here, with the launcher or with the pool
  pool.waitForDone();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (const std::thread::id& thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace wrenfold
