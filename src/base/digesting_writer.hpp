#pragma once
// Writes a stream of bytes to a file and digests them, both off the caller's thread so that they
// overlap with receiving. The caller's thread only copies each piece (for a download, straight
// from the HTTP client's receive buffer, still in cache) into a ring of a few aligned blocks; a
// digest thread hashes each full block while it is still in cache, and a write thread hands it to
// the file, directly to the device where the file system allows (see platform_direct_io.hpp), so
// the data is on its way to stable storage while the rest arrives and the sync at the end has
// little left to do. Blocks are allocated as the ring first needs them, so a small file takes
// little memory and a large one at most kBlocks blocks, however large it is. The two threads
// start with the first full block: a stream shorter than one is handled by finish() alone.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "base/sha256.hpp"

namespace wrenfold {

class DigestingWriter {
 public:
  /**
   * Writes to `fd` from its current offset (a new, empty file for direct writes to apply); the
   * caller keeps it open until finish() or destruction.
   */
  explicit DigestingWriter(int fd);
  ~DigestingWriter();
  DigestingWriter(const DigestingWriter&) = delete;
  DigestingWriter& operator=(const DigestingWriter&) = delete;

  /** Queues the bytes to be written and digested; after a write error every call fails with it. */
  Status append(std::string_view bytes);
  /**
   * Writes what is left, waits for the digest to catch up and returns the SHA-256 of every byte as
   * hex, or the write error. The descriptor's offset is then at the end of what was written.
   */
  Result<std::string> finish();

  static constexpr std::size_t kBlockBytes = 1024 * 1024;
  // Enough for the device to fall behind the network for a while without holding the sender up.
  static constexpr std::size_t kBlocks = 4;

 private:
  struct Block;
  void start_threads();
  void digest_blocks();
  void write_blocks();
  Status write_block(const char* data, std::size_t size);
  void stop_threads();
  std::string failure();

  int fd_;
  bool direct_ = false;     // the write thread's alone until it has ended
  std::uint64_t written_back_ = 0;
  std::uint64_t written_bytes_ = 0;
  Sha256 digest_;           // touched only by the digest thread until it has ended
  std::unique_ptr<std::unique_ptr<Block>[]> blocks_;
  std::size_t fill_ = 0;    // bytes in the block being filled (number `handed_over_`)

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handed_over_ = 0;  // full blocks handed to both threads so far
  std::size_t digested_ = 0;     // blocks the digest has taken in
  std::size_t written_ = 0;      // blocks written (or skipped after a write error)
  bool closing_ = false;
  std::string failure_;          // the first write error
  std::thread digest_thread_;
  std::thread write_thread_;
};

}  // namespace wrenfold
