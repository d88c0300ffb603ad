#include "base/platform/thread_priority.hpp"

#if defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#elif defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace wrenfold {

#if defined(__APPLE__)
void lower_thread_to_background() { (void)::pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0); }
#elif defined(__linux__)
// On Linux each thread has a nice value and a scheduling policy of its own: given a thread id,
// setpriority changes that thread alone, sched_setscheduler with 0 the calling thread alone, and
// threads it starts later inherit both. The idle policy is the one that keeps the window smooth: a
// processor that runs only idle-policy threads counts as free, so a window thread that wakes goes
// there and runs at once. At nice 19 alone it would queue behind the busy processor it woke on,
// while the other one ran downloads. When nothing else wants the processor, background threads
// still run at full speed; the nice value stays as a fallback where the policy is refused.
void lower_thread_to_background() {
  constexpr int kBackgroundNice = 19;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBackgroundNice);
  const sched_param no_priority{};
  (void)::sched_setscheduler(0, SCHED_IDLE, &no_priority);
}
#else
void lower_thread_to_background() {}
#endif

}  // namespace wrenfold
