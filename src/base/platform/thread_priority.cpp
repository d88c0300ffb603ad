#include "base/platform/thread_priority.hpp"

#if defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace wrenfold {

#if defined(__APPLE__)
void lower_thread_to_background() { (void)::pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0); }
#elif defined(__linux__)
// On Linux each thread has a nice value of its own: given a thread id, setpriority changes that
// thread alone, and threads it starts later inherit the value. The lowest priority: while the window's threads want the processor, a
// background thread waits; when they are idle, it runs at full speed.
void lower_thread_to_background() {
  constexpr int kBackgroundNice = 19;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kBackgroundNice);
}
#else
void lower_thread_to_background() {}
#endif

}  // namespace wrenfold
