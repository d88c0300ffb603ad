#pragma once
// What the Hearthloft benchmarks share: starting a server (or nginx) as a child process and timing
// it to its ready line, one plain HTTP exchange over a socket, a standard tool's output, the CPU
// time and memory of processes from /proc, medians and percentiles. Benchmarks report; they never
// fail on a time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hlbench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}
inline double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

/** A fresh folder under /tmp; removed by remove() (kept when a run is cut short, for a look). */
inline fs::path make_work_folder(const std::string& name) {
  std::string pattern = "/tmp/hearthloft-" + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);  // nginx's workers may run as another user
  return pattern;
}

/** A child process; its standard output comes through a pipe that a thread drains once the ready line is in. */
struct Child {
  pid_t pid = -1;
  int port = 0;
  double ready_ms = 0;  // from fork to the ready line
  std::string ready_line;

  void stop(int signal = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

/**
 * Runs `argv` with stderr appended to `log`, and waits (at most `timeout`) for a stdout line
 * containing `ready_text`; the port is read after the last ':' of "http://HOST:PORT" when present.
 */
inline Child spawn_until_ready(const std::vector<std::string>& argv, const fs::path& log, const std::string& ready_text,
                               std::chrono::milliseconds timeout = 120s) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ::dup2(out[1], 1);
    ::dup2(err_fd, 2);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Child child;
  child.pid = pid;
  std::string buffer;
  const auto deadline = start + timeout;
  for (;;) {
    const auto newline = buffer.find('\n');
    if (newline != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      if (line.find(ready_text) != std::string::npos) {
        child.ready_ms = ms_since(start);
        child.ready_line = line;
        const auto http = line.find("http://");
        if (http != std::string::npos) {
          const auto end = line.find_first_of(" /", http + 7);
          const std::string authority = line.substr(http + 7, end == std::string::npos ? std::string::npos : end - http - 7);
          child.port = std::stoi(authority.substr(authority.rfind(':') + 1));
        }
        break;
      }
      continue;
    }
    if (Clock::now() > deadline) {
      child.stop(SIGKILL);
      throw std::runtime_error(argv[0] + " did not become ready; see " + log.string());
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 50) == 1) {
      char chunk[4096];
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n <= 0) {
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(argv[0] + " ended before it was ready; see " + log.string());
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::thread([fd = out[0]] {  // whatever else it prints must not fill the pipe
    char chunk[4096];
    while (::read(fd, chunk, sizeof chunk) > 0) {
    }
    ::close(fd);
  }).detach();
  return child;
}

inline int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

/** One request with Connection: close; the whole answer, or empty on failure. */
inline std::string exchange(int port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return {};
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  std::vector<char> buffer(1 << 20);
  ssize_t n;
  while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) answer.append(buffer.data(), static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

inline int status_of(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.substr(9, 3).c_str()) : 0; }

/** The body of an answer that carries Content-Length (not chunked). */
inline std::string body_of(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

/** A standard tool's standard output (its stderr is dropped). */
inline std::string capture(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  ::pclose(pipe);
  return output;
}

/** Resident and peak resident memory of a process in KiB, from /proc/PID/status (-1 when unknown). */
inline long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}
inline long resident_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }

/**
 * Bytes of the nameless files a process holds open whose name began with `prefix` (the server's
 * listing file): memory the page cache holds for it, outside its resident count.
 */
inline std::uint64_t deleted_file_bytes(pid_t pid, const std::string& prefix) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
    if (link_ec || target.find("/" + prefix) == std::string::npos || target.find(" (deleted)") == std::string::npos) continue;
    struct stat info{};
    if (::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) total += static_cast<std::uint64_t>(info.st_size);
  }
  return total;
}

/** The user + system CPU time of one process (all its threads), in clock ticks; -1 when gone. */
inline long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state; 14 and 15 are utime and stime
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      return utime + stime;
    }
  }
  return -1;
}

inline pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

/** The processes and all their live descendants. */
inline std::set<pid_t> with_descendants(const std::set<pid_t>& roots) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    children[parent_of(pid)].push_back(pid);
  }
  std::set<pid_t> all;
  std::vector<pid_t> todo(roots.begin(), roots.end());
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (pid <= 0 || !all.insert(pid).second) continue;
    for (pid_t child : children[pid]) todo.push_back(child);
  }
  return all;
}

/** CPU ticks of named groups of processes (a group: some roots and their descendants), per process. */
struct CpuSample {
  std::map<std::string, std::map<pid_t, long>> ticks;
  Clock::time_point at = Clock::now();
};
inline CpuSample sample_cpu(const std::map<std::string, std::set<pid_t>>& groups) {
  CpuSample sample;
  for (const auto& [name, roots] : groups)
    for (pid_t pid : with_descendants(roots)) {
      const long ticks = cpu_ticks(pid);
      if (ticks >= 0) sample.ticks[name][pid] = ticks;
    }
  sample.at = Clock::now();
  return sample;
}
/** Each group's share of one core between two samples, in percent (a process that appeared in between counts from zero). */
inline std::map<std::string, double> cpu_percent(const CpuSample& before, const CpuSample& after) {
  const double seconds = std::chrono::duration<double>(after.at - before.at).count();
  const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::map<std::string, double> percent;
  for (const auto& [name, pids] : after.ticks) {
    long used = 0;
    for (const auto& [pid, ticks] : pids) {
      long earlier = 0;
      if (auto group = before.ticks.find(name); group != before.ticks.end())
        if (auto found = group->second.find(pid); found != group->second.end()) earlier = found->second;
      used += std::max(0L, ticks - earlier);
    }
    percent[name] = 100.0 * static_cast<double>(used) / ticks_per_second / seconds;
  }
  return percent;
}

/** The machine's load average over the last minute, to say whether a run was on a quiet machine. */
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

inline std::string nginx_binary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (fs::exists(candidate)) return candidate;
  return "nginx";
}

/** The lines nginx needs to run unprivileged in `folder` in the foreground (temp paths, pid, log). */
inline std::string nginx_preamble(const fs::path& folder) {
  const std::string f = folder.string();
  fs::create_directories(folder / "tmp");
  return std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes auto;\ndaemon off;\npid " + f + "/nginx.pid;\nerror_log " + f +
         "/error.log;\nevents { worker_connections 4096; }\n";
}
inline std::string nginx_http_common(const fs::path& folder) {
  const std::string f = folder.string();
  return "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 1000000;\n  default_type application/octet-stream;\n"
         "  types { application/json json; }\n  client_body_temp_path " + f + "/tmp/body;\n  proxy_temp_path " + f + "/tmp/proxy;\n"
         "  fastcgi_temp_path " + f + "/tmp/fastcgi;\n  uwsgi_temp_path " + f + "/tmp/uwsgi;\n  scgi_temp_path " + f + "/tmp/scgi;\n";
}

/** Starts nginx in the foreground on `conf` and waits until `port` accepts connections. */
inline Child start_nginx(const fs::path& folder, const fs::path& conf, int port) {
  Child child;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err_fd = ::open((folder / "nginx.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ::dup2(err_fd, 1);
    ::dup2(err_fd, 2);
    const std::string binary = nginx_binary();
    ::execl(binary.c_str(), "nginx", "-p", folder.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  child.pid = pid;
  child.port = port;
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_to(port);
    if (fd >= 0) {
      ::close(fd);
      return child;
    }
    std::this_thread::sleep_for(25ms);
  }
  child.stop(SIGKILL);
  throw std::runtime_error("nginx did not start; see " + (folder / "nginx.out").string());
}

/** A multipart upload request for POST /api/mods. */
inline std::string upload_request(const std::string& bytes, const std::string& name, const std::string& version = "1.0") {
  static const std::string boundary = "----hearthloft-bench-boundary";
  std::string body;
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name + ".zip\"\r\n\r\n" + bytes + "\r\n";
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" + name + "\r\n";
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n" + version + "\r\n--" + boundary + "--\r\n";
  return "POST /api/mods HTTP/1.1\r\nHost: b\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace hlbench
