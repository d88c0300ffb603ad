#pragma once
// Running other processes from tests: wrenfoldctl (the path comes from WRENFOLDCTL_PATH) and
// forked children that drop to an unprivileged user, so permission failures happen even as root.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace wrenfold::testing {

struct ProcessOutput {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/** A running wrenfoldctl with its output going to temporary files. */
class CtlProcess {
 public:
  explicit CtlProcess(const std::vector<std::string>& args);
  ~CtlProcess();
  CtlProcess(const CtlProcess&) = delete;
  CtlProcess& operator=(const CtlProcess&) = delete;
  pid_t pid() const { return pid_; }
  /** Waits for the end and collects the output. */
  ProcessOutput wait();
  void kill_now();

 private:
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

/** Runs `wrenfoldctl <args…>` to its end (HOME is inherited). */
ProcessOutput run_ctl(const std::vector<std::string>& args);

/**
 * Runs `body` in a forked child. When the test runs as root, the child first becomes uid/gid
 * 65534, so file modes apply to it. Returns what `body` returned.
 */
std::string run_unprivileged(const std::function<std::string()>& body);

/** The uid the unprivileged child runs as (to chown what it must be able to change). */
uid_t unprivileged_uid();

}  // namespace wrenfold::testing
