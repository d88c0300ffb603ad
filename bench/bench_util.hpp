#pragma once
// Small helpers shared by the benchmarks: a scratch folder in /tmp, running a standard tool,
// timing, medians and peak memory. Benchmarks report; they never fail on a time.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/places.hpp"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

/**
 * A fresh folder under /tmp, removed at the end. HOME points at it while it lives, so that the
 * wrenfoldctl a benchmark starts finds the same places that places() hands to the in-process calls.
 */
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    std::string pattern = "/tmp/wrenfold-bench-" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    ::setenv("HOME", root_.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  wrenfold::Places places() const { return wrenfold::places_in_home(root_); }

 private:
  fs::path root_;
};

inline double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/** How a program run by run_program went: its wall time, its own peak memory and its exit status. */
struct ProgramRun {
  double seconds = 0;
  long peak_kib = 0;
  int exit_code = -1;
};

/**
 * Runs a program to its end with `stdin_path` (or nothing) on standard input and its output
 * discarded; the time includes starting it. A failing exit is reported, not thrown.
 */
inline ProgramRun run_program(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null") {
  std::vector<std::string> copies(args);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), 0 /*O_RDONLY*/, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01 /*O_WRONLY*/, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 01, 0);
  ProgramRun run;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

/** Runs a program to its end with its output discarded; throws when it cannot start or fails. */
inline void run_tool(const std::vector<std::string>& args) {
  if (run_program(args).exit_code != 0) throw std::runtime_error(args[0] + " failed");
}

#ifdef WRENFOLDCTL_PATH
/** The wrenfoldctl the end-to-end figures run: this build's, or another build's named by $WRENFOLDCTL (to compare). */
inline std::string wrenfoldctl_path() {
  const char* other = std::getenv("WRENFOLDCTL");
  return other && *other ? other : WRENFOLDCTL_PATH;
}
#endif

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/** Writes dirty pages out so one run's writeback does not land in the next run's time. */
inline void settle() { ::sync(); }

/** A profile's Mods folder of 2,000 files in 100 folders, sizes spread around 100 KiB, 200 MB in all. */
inline std::uint64_t make_profile_tree(const fs::path& mods) {
  std::mt19937_64 random(7);
  std::string block(1 << 20, '\0');
  for (char& c : block) c = static_cast<char>(random());
  std::uint64_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    const fs::path folder = mods / ("Mod" + std::to_string(i % 100)) / (i % 3 ? "assets" : "");
    fs::create_directories(folder);
    const std::size_t size = 4096 + random() % (196 * 1024);  // mean about 100 KiB
    std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary).write(block.data() + (random() % (block.size() - size)), size);
    total += size;
  }
  return total;
}

inline long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}
inline long peak_rss_kib() { return status_kib("VmHWM:"); }
inline long current_rss_kib() { return status_kib("VmRSS:"); }
/** Starts a new peak: VmHWM drops to the current RSS. */
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline void report(const char* what, double ours, double theirs, const char* tool, const char* target) {
  std::printf("%-34s wrenfold %.3f s, %s %.3f s, ratio %.2f (target %s)\n", what, ours, tool, theirs, ours / theirs, target);
}

}  // namespace bench
