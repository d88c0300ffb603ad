#pragma once
// How much memory another process holds, and the system's count of dropped connections: what the
// server's tests and benchmarks watch. Each system keeps these in its own place.
#include <cstdint>
#include <optional>

namespace wrenfold {

struct ProcessMemory {
  std::uint64_t resident_bytes = 0;
  /** The most the process has held resident since it started. */
  std::uint64_t peak_resident_bytes = 0;
};

/** The memory of process `pid`; none when it cannot be read (no such process, no permission). */
std::optional<ProcessMemory> process_memory(int pid);

/** Connections dropped because a listen queue was full, counted since boot; none where the system does not say. */
std::optional<std::uint64_t> listen_overflow_count();

}  // namespace wrenfold
