#pragma once
// Other processes for tests: a wrenfoldctl that runs in the background (to run several at once, or
// to kill one mid-way), and forked children that drop to an unprivileged user, so that permission
// failures happen even when the tests run as root.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_ctl.hpp"

namespace wrenfold::test {

/** A running wrenfoldctl with HOME set to `home`, its output going to temporary files. */
class CtlProcess {
 public:
  CtlProcess(const std::vector<std::string>& args, const std::filesystem::path& home);
  ~CtlProcess();
  CtlProcess(const CtlProcess&) = delete;
  CtlProcess& operator=(const CtlProcess&) = delete;
  pid_t pid() const { return pid_; }
  /** Waits for the end and collects the output. */
  CtlRun wait();
  void kill_now();

 private:
  pid_t pid_ = -1;
  std::string out_path_;
  std::string err_path_;
};

/**
 * Runs `body` in a forked child. When the test runs as root, the child first becomes uid/gid
 * 65534, so file modes apply to it. Returns what `body` returned.
 */
std::string run_unprivileged(const std::function<std::string()>& body);

/** Runs `body` in a forked child as this user (to change the process's environment safely). */
std::string run_in_child(const std::function<std::string()>& body);

/** The uid the unprivileged child runs as (to chown what it must be able to change). */
uid_t unprivileged_uid();

}  // namespace wrenfold::test
