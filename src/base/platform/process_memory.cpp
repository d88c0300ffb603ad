/*
 * Reads memory figures and a network counter from whichever interface the system has, and returns
 * nullopt where there is none or the figure is not found. On Linux both come from parsing /proc
 * text, on macOS the memory comes from libproc.
 */
#include "base/platform/process_memory.hpp"

#include <fstream>
#include <sstream>
#include <string>

#if defined(__APPLE__)
#include <libproc.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wrenfold {

void release_free_memory() {
#if defined(__GLIBC__)
  // glibc keeps freed memory below the top of its heaps resident until asked.
  ::malloc_trim(0);
#endif
}

#if defined(__APPLE__)
std::optional<ProcessMemory> process_memory(int pid) {
  rusage_info_v4 info{};
  if (::proc_pid_rusage(pid, RUSAGE_INFO_V4, reinterpret_cast<rusage_info_t*>(&info)) != 0) return std::nullopt;
  return ProcessMemory{info.ri_resident_size, info.ri_lifetime_max_phys_footprint};
}

std::optional<std::uint64_t> listen_overflow_count() { return std::nullopt; }
#elif defined(__linux__)
std::optional<ProcessMemory> process_memory(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::optional<std::uint64_t> resident_kib, peak_kib;
  std::string line;
  while (std::getline(status, line)) {
    // stoull skips the blanks after the label and stops at the unit, so "VmRSS:   2048 kB" gives
    // 2048, returned below as 2097152 bytes.
    if (line.rfind("VmRSS:", 0) == 0) resident_kib = std::stoull(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stoull(line.substr(6));
  }
  // A status file that could not be opened yields no lines, so a missing process ends up here too.
  if (!resident_kib || !peak_kib) return std::nullopt;
  return ProcessMemory{*resident_kib * 1024, *peak_kib * 1024};
}

std::optional<std::uint64_t> listen_overflow_count() {
  // Pairs of lines: the TcpExt field names, then their values.
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    // Names and values are walked in step, so the third name belongs to the third value. The
    // "TcpExt:" label opens both lines and pairs with itself, which keeps the columns aligned.
    while (n >> name && v >> value)
      if (name == "ListenOverflows") return std::stoull(value);
  }
  return std::nullopt;
}
#else
std::optional<ProcessMemory> process_memory(int) { return std::nullopt; }
std::optional<std::uint64_t> listen_overflow_count() { return std::nullopt; }
#endif

}  // namespace wrenfold
