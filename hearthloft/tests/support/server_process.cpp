/*
 * Runs the hearthloft binary as a child process with its output sent to files, then learns about
 * it by polling: the ready line from the stdout file, log text from the stderr file, and the end
 * from waitpid. ServerProcess and run_to_end both go through spawn and wait_for_end. The first
 * keeps the child running between calls and takes its address from the ready line; the second
 * follows one child from start to end. Once a child has been reaped, pid_ goes back to -1, which
 * tells the destructor that there is nothing left to kill.
 */
#include "server_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/sha256.hpp"

namespace hearthloft::test {

TempDir::TempDir() {
  // mkdtemp writes the real name over the X's, so it needs a writable buffer, and `pattern` holds
  // the folder's path afterwards.
  std::string pattern = (fs::temp_directory_path() / "hearthloft-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // An unprivileged server must be able to reach folders made inside.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

TempDir::~TempDir() {
  // The calls take `ec` because a destructor must not throw. A folder is visited before the walk
  // descends into it, so it has its owner bits back in time to be read.
  std::error_code ec;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string. The ready loop depends on this, as the
// child may not have created its stdout file yet.
std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_whole(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string sha256_of(const std::string& bytes) { return wrenfold::sha256_hex(bytes); }

// Must match the ids in spawn: 65534 when the tests run as root, otherwise the current user,
// because spawn then changes nothing.
uid_t unprivileged_uid() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

namespace {

// Matches the start of an argument, so `--listen=host:port` counts as well as a separate
// `--listen`.
bool has_listen(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg.rfind("--listen", 0) == 0) return true;
  return false;
}

// Returns only in the parent. The child either becomes hearthloft or leaves through _exit, with a
// code for the step that failed: 120 output files, 121 dropping root, 122 exec, 123 descriptor
// limit.
pid_t spawn(const LaunchOptions& options, const fs::path& out, const fs::path& err) {
  std::vector<std::string> argv{HEARTHLOFT_PATH};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid > 0) return pid;
  // Opened before root is given up, since the unprivileged user may not create files in these
  // folders.
  const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(120);
  if (options.max_open_files > 0) {
    const rlimit limit{static_cast<rlim_t>(options.max_open_files), static_cast<rlim_t>(options.max_open_files)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(123);
  }
  // Groups go first and the uid last: after setuid the process no longer has the right to change
  // its groups.
  if (options.unprivileged && ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(121);
  std::vector<char*> raw_args;
  for (auto& arg : argv) raw_args.push_back(arg.data());
  raw_args.push_back(nullptr);
  if (options.env.empty()) {
    ::execv(raw_args[0], raw_args.data());
  } else {
    std::vector<std::string> env = options.env;
    std::vector<char*> raw_env;
    for (auto& entry : env) raw_env.push_back(entry.data());
    raw_env.push_back(nullptr);
    ::execve(raw_args[0], raw_args.data(), raw_env.data());
  }
  ::_exit(122);
}

// An exit with 3 gives 3; a death by SIGKILL (9) gives 137.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

/** Waits for the child's end; kills it once `limit` has passed. */
int wait_for_end(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) return decode_status(raw);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      throw std::runtime_error("hearthloft did not end in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// `dir` has to stay the first member, because the two paths are built from it.
struct OutputFiles {
  TempDir dir;
  fs::path out = dir / "stdout";
  fs::path err = dir / "stderr";
};

}  // namespace

ServerProcess::ServerProcess(const fs::path& data_dir, LaunchOptions options) {
  static int counter = 0;
  // The process id keeps test binaries running side by side apart, and the counter does so for
  // servers within one binary.
  const fs::path logs = fs::temp_directory_path() / ("hearthloft-test-logs-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  fs::create_directories(logs);
  out_path_ = logs / "stdout";
  err_path_ = logs / "stderr";
  if (!data_dir.empty()) options.args.insert(options.args.begin(), {"--data", data_dir.string()});
  if (!has_listen(options.args)) options.args.insert(options.args.begin(), {"--listen", "127.0.0.1:0"});
  pid_ = spawn(options, out_path_, err_path_);

  const std::string prefix = "Hearthloft listening on http://";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::string out = read_whole(out_path_);
    // Without a newline the line may be half written, so it is not parsed yet.
    if (const auto newline = out.find('\n'); newline != std::string::npos) {
      ready_line_ = out.substr(0, newline);
      if (ready_line_.rfind(prefix, 0) != 0) throw std::runtime_error("unexpected first line: " + ready_line_);
      const auto host_end = ready_line_.find(' ', prefix.size());
      url_ = ready_line_.substr(prefix.size() - 7, host_end - (prefix.size() - 7));
      port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
      return;
    }
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("hearthloft ended before it was ready: " + read_whole(err_path_));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("hearthloft was not ready in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServerProcess::~ServerProcess() {
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(out_path_.parent_path(), ec);
}

httplib::Client ServerProcess::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30, 0);
  client.set_write_timeout(30, 0);
  return client;
}

ProcessEnd ServerProcess::stop(int signal) {
  ::kill(pid_, signal);
  ProcessEnd end;
  end.status = wait_for_end(pid_, std::chrono::seconds(20));
  // The system may now give this number to another process, so the destructor must not use it.
  pid_ = -1;
  end.out = read_whole(out_path_);
  end.err = read_whole(err_path_);
  return end;
}

std::string ServerProcess::stderr_text() const { return read_whole(err_path_); }

// Searches the whole log on each pass, so text written before the call counts too.
bool ServerProcess::wait_for_log(const std::string& text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (stderr_text().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ServerProcess::wait_for_files_checked() const {
  if (!wait_for_log("stored file(s) against the index in"))
    throw std::runtime_error("the server never finished checking its stored files:\n" + stderr_text());
}

ProcessEnd run_to_end(LaunchOptions options, std::chrono::seconds limit) {
  OutputFiles files;
  const pid_t pid = spawn(options, files.out, files.err);
  ProcessEnd end;
  end.status = wait_for_end(pid, limit);
  end.out = read_whole(files.out);
  end.err = read_whole(files.err);
  return end;
}

}  // namespace hearthloft::test
