#pragma once
// How much each connection may take of the server: time for a request's head, the slowest body
// or answer still served, how long a kept-alive connection may wait, and how many there may be.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "request_parser.hpp"

namespace hearthloft {

struct HttpLimits {
  HeadLimits head;
  /** From a request's first byte (or the connection's start) to the end of its head. */
  std::chrono::milliseconds head_deadline{10'000};
  /** A kept-alive connection with no request under way is closed after this. */
  std::chrono::milliseconds keep_alive_idle{5'000};
  /**
   * While the server waits for a client (a body to arrive, an answer to be taken), each window
   * must move at least min_window_bytes, or the connection ends: 1 KiB/s over 10 s.
   */
  std::chrono::milliseconds rate_window{10'000};
  std::uint64_t min_window_bytes = 10 * 1024;
  /** Beyond this many connections the oldest idle one is closed for a new one. */
  std::size_t max_connections = 4096;
  /** Connections the system may hold for the server before it accepts them. */
  int backlog = 1024;
  /** Threads for the work that waits for the disk (file reads, writes, syncs, the index). */
  std::size_t workers = 4;
};

}  // namespace hearthloft
