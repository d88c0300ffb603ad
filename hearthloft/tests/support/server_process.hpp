#pragma once
// A real hearthloft process for tests: started on a free loopback port (port 0, read back from
// its ready line), with its stdout and stderr in files, stopped by a signal of the test's choice.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

namespace hearthloft::test {

namespace fs = std::filesystem;

/** A folder under the system's temporary folder, removed with everything in it. */
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct ProcessEnd {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct LaunchOptions {
  std::vector<std::string> args;  // all arguments; --listen 127.0.0.1:0 is added when no --listen is given
  bool unprivileged = false;      // when the tests run as root: run as uid/gid 65534, so file modes apply
  std::vector<std::string> env;   // NAME=value; replaces the environment when not empty
  int max_open_files = 0;         // above 0: the server's limit on open descriptors (soft and hard)
};

class ServerProcess {
 public:
  /**
   * Starts the server and waits for its ready line; a failure to start fails the test (throws).
   * An empty `data_dir` leaves --data out (the default folder).
   */
  explicit ServerProcess(const fs::path& data_dir, LaunchOptions options = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::string& url() const { return url_; }
  int port() const { return port_; }
  const std::string& ready_line() const { return ready_line_; }
  pid_t pid() const { return pid_; }
  httplib::Client client() const;
  /** Sends the signal and waits for the end. */
  ProcessEnd stop(int signal);
  std::string stderr_text() const;
  /** Waits until the log holds `text` (false when `limit` passes first). */
  bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  /** Waits for the line that ends the check of the stored files after start (fails the test if it never comes). */
  void wait_for_files_checked() const;

 private:
  pid_t pid_ = -1;
  fs::path out_path_;
  fs::path err_path_;
  std::string url_;
  int port_ = 0;
  std::string ready_line_;
};

/** Runs hearthloft with these arguments to its end (it must end within `limit`). */
ProcessEnd run_to_end(LaunchOptions options, std::chrono::seconds limit = std::chrono::seconds(20));

std::string read_whole(const fs::path& path);
void write_whole(const fs::path& path, const std::string& content);

/** SHA-256 of the bytes as 64 lower-case hex characters. */
std::string sha256_of(const std::string& bytes);

/** The uid a `LaunchOptions::unprivileged` server runs as. */
uid_t unprivileged_uid();

}  // namespace hearthloft::test
