// Hearthloft under the load a catalogue opened to a network meets (a benchmark: it prints figures
// and never fails on a time). Everything runs on loopback against a real server process:
//   1. a normal listing request (100 entries) while 2,000 idle and 64 dripping connections are
//      held open (goal: under 100 ms), reopening those the server drops;
//   2. a burst of 200 connections at once, each downloading a mod (goal: no listen overflow, from
//      the kernel's TcpExt ListenOverflows counter);
//   3. resident memory after 100 uploads and 100 deletes on an index of ENTRIES entries (default
//      200,000), against the memory once the server has started and finished its one-time work
//      beside the first requests (the stored-file check) (goal: under 1.5 times).
// Usage: hearthloft_abuse_bench [ENTRIES]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/platform/process_memory.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.hpp"
#include "hearthloft_bench_support.hpp"
#include "hearthloft_index_fill.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using hlbench::connect_to;
using hlbench::exchange;
using hlbench::fill_index;
using hlbench::status_of;

const std::string kToken = "bench-admin-token-0123456789";
const std::string kBoundary = "----hearthloft-bench-boundary";

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct Server {
  pid_t pid = -1;
  int port = 0;
};

Server start_server(const fs::path& work, const fs::path& data) {
  const fs::path out = work / "ready";
  std::ofstream(work / "token") << kToken;
  // The previous server's ready line must not be read as this one's (the child truncates the file
  // only once it runs).
  std::error_code ignored;
  fs::remove(out, ignored);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err_fd = ::open((work / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    const std::string token_file = (work / "token").string();
    ::execl(HEARTHLOFT_PATH, "hearthloft", "--listen", "127.0.0.1:0", "--data", data.c_str(), "--admin-token-file", token_file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(out);
    std::string line;
    if (std::getline(in, line) && line.find("listening on http://127.0.0.1:") != std::string::npos) {
      const auto colon = line.find(':', line.find("127.0.0.1"));
      return {pid, std::stoi(line.substr(colon + 1))};
    }
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("hearthloft did not start");
}

/** Waits until the log holds `text` past `offset` (its size before the server started). */
void wait_for_log(const fs::path& log, std::uintmax_t offset, const std::string& text) {
  for (int i = 0; i < 60000; ++i) {
    std::ifstream in(log, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    const std::string since((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (since.find(text) != std::string::npos) return;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("the server never logged: " + text);
}

void stop_server(const Server& server) {
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
}

// -1 when the system does not say.
long resident_kib(pid_t pid) {
  const auto memory = wrenfold::process_memory(pid);
  return memory ? static_cast<long>(memory->resident_bytes / 1024) : -1;
}
long peak_resident_kib(pid_t pid) {
  const auto memory = wrenfold::process_memory(pid);
  return memory ? static_cast<long>(memory->peak_resident_bytes / 1024) : -1;
}
long listen_overflows() {
  const auto count = wrenfold::listen_overflow_count();
  return count ? static_cast<long>(*count) : -1;
}


std::string upload_request(const std::string& bytes, const std::string& name) {
  std::string body;
  body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name + ".zip\"\r\n\r\n" + bytes + "\r\n";
  body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" + name + "\r\n";
  body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n1.0\r\n--" + kBoundary + "--\r\n";
  return "POST /api/mods HTTP/1.1\r\nHost: b\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kListing = "GET /api/mods HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";

/** Part 1: idle and dripping connections, held (and reopened) while listings are timed. */
void held_connections(int port) {
  constexpr int kIdle = 2000, kDripping = 64;
  std::vector<int> idle(kIdle, -1), dripping(kDripping, -1);
  std::atomic<bool> done{false};
  std::atomic<long> reopened{0};
  std::thread holder([&] {
    const std::string head = "GET /api/mods HTTP/1.1\r\nX-Slow: ";
    std::size_t step = 0;
    while (!done) {
      for (auto* group : {&idle, &dripping})
        for (int& fd : *group) {
          pollfd p{fd, POLLIN, 0};
          if (fd >= 0 && ::poll(&p, 1, 0) == 1) {  // dropped by the server: come back at once
            ::close(fd);
            fd = -1;
          }
          if (fd < 0) {
            fd = connect_to(port);
            ++reopened;
          }
        }
      for (int fd : dripping)
        if (fd >= 0) ::send(fd, head.data() + step % head.size(), 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ++step;
      std::this_thread::sleep_for(1s);  // one byte a second on each dripping connection
    }
  });
  std::this_thread::sleep_for(3s);
  std::vector<double> times;
  int failures = 0;
  for (int i = 0; i < 30; ++i) {
    const auto start = Clock::now();
    const std::string answer = exchange(port, kListing);
    times.push_back(ms_since(start));
    if (status_of(answer) != 200) ++failures;
    std::this_thread::sleep_for(500ms);
  }
  done = true;
  holder.join();
  for (int fd : idle)
    if (fd >= 0) ::close(fd);
  for (int fd : dripping)
    if (fd >= 0) ::close(fd);
  std::sort(times.begin(), times.end());
  std::printf("listing while %d idle and %d dripping connections are held (%ld (re)opened):\n", kIdle, kDripping, reopened.load());
  std::printf("  30 requests over 15 s: median %.2f ms, slowest %.2f ms, failed %d (goal: under 100 ms)\n", times[times.size() / 2],
              times.back(), failures);
}

/** Part 2: 200 connections at once, each downloading one mod. */
void burst(int port, const std::string& hash) {
  constexpr int kBurst = 200;
  const long overflows_before = listen_overflows();
  std::atomic<int> ok{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const std::string request = "GET /api/mods/" + hash + " HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < kBurst; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      if (status_of(exchange(port, request)) == 200) ++ok;
    });
  const auto start = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  const double ms = ms_since(start);
  std::printf("burst of %d connections at once, each downloading 1 MiB: %d answered 200 in %.0f ms; listen overflows: %ld (goal: 0)\n",
              kBurst, ok.load(), ms, listen_overflows() - overflows_before);
}


/** Part 3: memory after 100 uploads and 100 deletes on a large index. */
void memory_after_changes(const fs::path& work, long entries) {
  const fs::path data = work / "large";
  const auto filling = Clock::now();
  fill_index(data, entries);
  std::printf("index of %ld entries written in %.1f s\n", entries, ms_since(filling) / 1000);
  std::error_code no_log;
  const std::uintmax_t log_offset = fs::exists(work / "server.log") ? fs::file_size(work / "server.log", no_log) : 0;
  const auto starting = Clock::now();
  const Server server = start_server(work, data);
  const double start_ms = ms_since(starting);
  // The listing once, as the first player to connect would ask for it.
  const auto listing_start = Clock::now();
  const std::string listing = exchange(server.port, kListing);
  const double listing_ms = ms_since(listing_start);
  // After start the server checks its stored files beside the first requests (and an index of the
  // previous version gets its manifests read): one-time work whose memory is given back.
  wait_for_log(work / "server.log", log_offset, "stored file(s) against the index in");
  const long after_start = resident_kib(server.pid);
  std::vector<double> change_ms;
  for (int i = 0; i < 100; ++i) {
    const std::string bytes = "changed mod " + std::to_string(i);
    auto start = Clock::now();
    exchange(server.port, upload_request(bytes, "Changed " + std::to_string(i)));
    exchange(server.port, kListing);
    exchange(server.port, "DELETE /api/mods/" + wrenfold::sha256_hex(bytes) + " HTTP/1.1\r\nAuthorization: Bearer " + kToken +
                              "\r\nConnection: close\r\n\r\n");
    change_ms.push_back(ms_since(start));
  }
  const long after_changes = resident_kib(server.pid);
  std::sort(change_ms.begin(), change_ms.end());
  std::printf("server with %ld entries: ready in %.1f s; listing of %.1f MB in %.0f ms\n", entries, start_ms / 1000, listing.size() / 1e6,
              listing_ms);
  std::printf("  resident memory after start %.1f MB, after 100 uploads + listings + deletes %.1f MB: ratio %.2f (goal: under 1.5);"
              " peak %.1f MB; median upload+listing+delete %.0f ms\n",
              after_start / 1024.0, after_changes / 1024.0, static_cast<double>(after_changes) / after_start,
              peak_resident_kib(server.pid) / 1024.0, change_ms[change_ms.size() / 2]);
  stop_server(server);
}

}  // namespace

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::stol(argv[1]) : 200000;
  std::string pattern = "/tmp/hearthloft-abuse-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path work = pattern;

  const Server server = start_server(work, work / "small");
  std::string first_hash;
  for (int i = 0; i < 100; ++i) {
    const std::string bytes = std::string(1 << 20, static_cast<char>('a' + i % 26)) + std::to_string(i);
    if (status_of(exchange(server.port, upload_request(bytes, "Mod " + std::to_string(i)))) != 201) std::printf("upload %d failed\n", i);
    if (i == 0) first_hash = wrenfold::sha256_hex(bytes);
  }
  held_connections(server.port);
  burst(server.port, first_hash);
  std::printf("  server peak memory through parts 1 and 2: %.1f MB\n", peak_resident_kib(server.pid) / 1024.0);
  stop_server(server);

  memory_after_changes(work, entries);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
