#pragma once
// A client that does what browsers never do: sends any bytes at any pace, reads every answer the
// server gives on one connection (pipelined ones included) until it closes, and watches the
// server's memory through /proc.
#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "raw_http.hpp"

namespace hearthloft::test {

/** A loopback connection to the port; throws when it cannot connect. */
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int port);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  LoopbackSocket(LoopbackSocket&& other) noexcept;

  int fd() const { return fd_; }
  /** Sends all the bytes; false when the server closed or reset the connection first. */
  bool send_all(std::string_view bytes) const;
  /** True when the server has closed the connection: a read gives end-of-file or a reset. */
  bool closed_by_server(std::chrono::milliseconds wait) const;

 private:
  int fd_ = -1;
};

struct Conversation {
  std::vector<RawResponse> answers;  // every complete answer, in order
  bool closed = false;               // the server closed the connection after them
  std::string left_over;             // bytes after the last complete answer
};

/**
 * Sends `request` (from another thread, stopping quietly when the server closes) and reads answers
 * until the server closes or `quiet` passes without a byte.
 */
Conversation converse(int port, const std::string& request, std::chrono::milliseconds quiet = std::chrono::seconds(5));

/** Splits raw bytes into complete answers (bodies by Content-Length; none for 204 and 304). */
Conversation split_answers(const std::string& raw);

/** The server's peak resident memory so far (VmHWM), in KiB. */
long peak_memory_kib(pid_t pid);

}  // namespace hearthloft::test
