#pragma once
// Writes a stream of bytes to a file and digests them on a worker thread, so that receiving the
// next bytes overlaps with writing and hashing the previous ones. Memory stays fixed: the bytes
// travel in a few blocks of 1 MiB that are reused.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "result.hpp"
#include "sha256.hpp"

namespace wrenfold {

class DigestingWriter {
 public:
  /** Writes to `fd`, which the caller keeps open until finish() or destruction. */
  explicit DigestingWriter(int fd);
  ~DigestingWriter();
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  /** Queues the bytes; fails with the first write error the worker met. */
  Status append(std::string_view bytes);
  /** Writes what is left, waits for the worker and returns the SHA-256 of every byte as hex. */
  Result<std::string> finish();

 private:
  using Block = std::vector<char>;
  void work();
  Status hand_over_current();

  int fd_;
  Sha256 digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Block>> filled_;
  std::vector<std::unique_ptr<Block>> free_;
  std::unique_ptr<Block> current_;
  std::size_t current_size_ = 0;
  std::optional<std::string> failure_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace wrenfold
