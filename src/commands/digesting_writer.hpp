#pragma once
// Writes a stream of bytes to a file and digests them, the digest on a second core so that it
// overlaps with receiving and writing. The caller's thread writes each piece straight from the
// caller's buffer (for a download, the HTTP client's receive buffer, still in cache from the
// receive), slice by slice, and right after each write copies the same still-cached slice into a
// small ring that the digest thread reads. The ring is a few slices in all, so what the digest
// reads is in cache too, and memory does not grow with the file.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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

  /** Writes the bytes and queues them for the digest; after a write error every call fails with it. */
  Status append(std::string_view bytes);
  /** Waits for the digest to catch up and returns the SHA-256 of every byte as hex, or the write error. */
  Result<std::string> finish();

  static constexpr std::size_t kSliceBytes = 128 * 1024;
  static constexpr std::size_t kSlots = 4;
  // Written data is handed to the disk in steps of this size while the stream goes on, so the sync
  // that makes the file durable at the end does not have to write the whole file at once.
  static constexpr std::uint64_t kWritebackBytes = 8 * 1024 * 1024;

 private:
  struct Slot {
    std::array<char, kSliceBytes> bytes;
    std::size_t size = 0;
  };
  void digest_slices();
  void stop_digest();

  int fd_;
  std::uint64_t written_ = 0;
  std::uint64_t written_back_ = 0;
  std::string failure_;
  Sha256 digest_;                      // touched only by the digest thread until it has ended
  std::unique_ptr<Slot[]> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;    // slices handed over so far
  std::size_t digested_ = 0;  // slices the digest has taken in so far
  bool closing_ = false;
  std::thread digest_thread_;
};

}  // namespace wrenfold
