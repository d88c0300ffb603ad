/*
 * Runs other processes for tests in two ways. CtlProcess spawns wrenfoldctl with its output going
 * to two temporary files, so the test can carry on meanwhile; wait() reaps it and reads the files,
 * and the destructor kills and reaps a process nobody waited for. The fork helpers run a function
 * in a child and bring its string back through a pipe, and a child that ends badly becomes an
 * exception in the parent.
 */
#include "process_runner.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace wrenfold::test {

namespace {

std::string temp_output_path() {
  std::string pattern = "/tmp/wrenfoldctl-out-XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

CtlProcess::CtlProcess(const std::vector<std::string>& args, const std::filesystem::path& home)
    : out_path_(temp_output_path()), err_path_(temp_output_path()) {
  std::vector<std::string> argv_text{WRENFOLDCTL_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in argv_text, so that vector must be complete by now: adding
  // to it later could move them.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  // This process's environment, with HOME replaced.
  std::vector<std::string> env_text{"HOME=" + home.string()};
  // The inherited HOME is skipped so that the child sees exactly one.
  for (char** entry = environ; *entry; ++entry)
    if (std::string_view(*entry).substr(0, 5) != "HOME=") env_text.emplace_back(*entry);
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, so errno is not consulted.
  if (spawned != 0) throw std::runtime_error("cannot start wrenfoldctl");
}

CtlProcess::~CtlProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

CtlRun CtlProcess::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the number may be reused by another process; -1 keeps kill_now() and the
  // destructor from signalling it.
  pid_ = -1;
  CtlRun output;
  // A death by signal follows the shell convention: SIGKILL is 9, which gives 137.
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  output.out = slurp(out_path_);
  output.err = slurp(err_path_);
  return output;
}

// Only sends the signal. The process still has to be reaped by wait() or the destructor.
void CtlProcess::kill_now() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

uid_t unprivileged_uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

namespace {

std::string run_in_child(const std::function<std::string()>& body, bool unprivileged) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The order matters: once setuid has given up root, the groups can no longer be changed. Any
    // failure ends the child with status 3, which the parent reports by throwing.
    if (unprivileged && ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const std::string result = body();
    const char* data = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      ssize_t n = ::write(pipe_fds[1], data, left);
      if (n <= 0) ::_exit(4);
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char piece[4096];
  ssize_t n;
  // Reads to the end of the pipe before waiting for the child, because a child whose result
  // exceeds the pipe's buffer blocks in write until someone reads. The end only comes because the
  // parent closed its own write end above.
  while ((n = ::read(pipe_fds[0], piece, sizeof piece)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) result.append(piece, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed");
  return result;
}

}  // namespace

std::string run_unprivileged(const std::function<std::string()>& body) { return run_in_child(body, true); }

std::string run_in_child(const std::function<std::string()>& body) { return run_in_child(body, false); }

}  // namespace wrenfold::test
