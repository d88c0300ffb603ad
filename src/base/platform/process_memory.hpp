#pragma once
// How much memory another process holds, and the system's count of dropped connections: what the
// server's tests and benchmarks watch; and giving freed memory back. Each system keeps these in its own place.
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

/**
 * Hands memory this process freed back to the system where the allocator keeps it otherwise (after
 * a large one-off build, so that what stays resident is what is still used).
 */
void release_free_memory();

/** Connections dropped because a listen queue was full, counted since boot; none where the system does not say. */
std::optional<std::uint64_t> listen_overflow_count();

}  // namespace wrenfold
