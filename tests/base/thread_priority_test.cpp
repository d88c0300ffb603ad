// Background priority: the thread that asks for it runs below the others, the threads it starts
// afterwards too, and the rest of the process keeps its priority.
#include <gtest/gtest.h>

#include <thread>

#include "base/platform/thread_priority.hpp"

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace wrenfold {
namespace {

#if defined(__linux__)
int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }
int own_policy() { return ::sched_getscheduler(0); }

TEST(ThreadPriority, TheLoweredThreadAndItsChildrenRunBelowTheRest) {
  const int before = own_nice();
  if (before >= 19) GTEST_SKIP() << "the tests already run at the lowest priority";
  const int policy_before = own_policy();
  int lowered = before;
  int child = before;
  int lowered_policy = policy_before;
  int child_policy = policy_before;
  std::thread worker([&] {
    lower_thread_to_background();
    lowered = own_nice();
    lowered_policy = own_policy();
    std::thread([&] {
      child = own_nice();
      child_policy = own_policy();
    }).join();
  });
  worker.join();
  EXPECT_GT(lowered, before);
  EXPECT_EQ(child, lowered);
  EXPECT_EQ(lowered_policy, SCHED_IDLE);
  EXPECT_EQ(child_policy, SCHED_IDLE);
  EXPECT_EQ(own_nice(), before);
  EXPECT_EQ(own_policy(), policy_before);
}
#endif

}  // namespace
}  // namespace wrenfold
