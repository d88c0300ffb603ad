#include "base/digesting_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/os_error.hpp"
#include "base/platform/direct_io.hpp"
#include "base/platform/durable_sync.hpp"

namespace wrenfold {

namespace {

// Written through the cache (no direct writes here), the data is handed to the disk in steps of
// this size while the stream goes on, so the sync at the end does not write the whole file at once.
constexpr std::uint64_t kWritebackBytes = 8 * 1024 * 1024;

}  // namespace

struct alignas(kDirectWriteAlignment) DigestingWriter::Block {
  char bytes[kBlockBytes];
};
static_assert(DigestingWriter::kBlockBytes % kDirectWriteAlignment == 0);

DigestingWriter::DigestingWriter(int fd) : fd_(fd), blocks_(new std::unique_ptr<Block>[kBlocks]) {
  direct_ = start_direct_writes(fd_);
}

void DigestingWriter::start_threads() {
  digest_thread_ = std::thread([this] { digest_blocks(); });
  write_thread_ = std::thread([this] { write_blocks(); });
}

DigestingWriter::~DigestingWriter() {
  stop_threads();
  if (direct_) stop_direct_writes(fd_);
}

void DigestingWriter::stop_threads() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (digest_thread_.joinable()) digest_thread_.join();
  if (write_thread_.joinable()) write_thread_.join();
}

std::string DigestingWriter::failure() {
  std::lock_guard<std::mutex> guard(mutex_);
  return failure_;
}

void DigestingWriter::digest_blocks() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return digested_ < handed_over_ || closing_; });
      if (digested_ == handed_over_) return;  // closing, and every full block is digested
      index = digested_;
    }
    digest_.update(std::string_view(blocks_[index % kBlocks]->bytes, kBlockBytes));
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++digested_;
    }
    changed_.notify_all();
  }
}

void DigestingWriter::write_blocks() {
  for (;;) {
    std::size_t index = 0;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return written_ < handed_over_ || closing_; });
      if (written_ == handed_over_) return;
      index = written_;
      failed = !failure_.empty();
    }
    // After an error the blocks are only let go, so the sender is never left waiting for room.
    if (!failed) {
      if (auto written = write_block(blocks_[index % kBlocks]->bytes, kBlockBytes); !written) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = written.error();
      }
    }
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++written_;
    }
    changed_.notify_all();
  }
}

Status DigestingWriter::write_block(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Some file systems take the flag but refuse the write itself; nothing was written then.
      if (errno == EINVAL && direct_) {
        stop_direct_writes(fd_);
        direct_ = false;
        continue;
      }
      return fail(last_os_error());
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_bytes_ += static_cast<std::uint64_t>(n);
    // A short direct write leaves the rest unaligned: the rest goes through the cache.
    if (size > 0 && direct_) {
      stop_direct_writes(fd_);
      direct_ = false;
    }
  }
  if (!direct_ && written_bytes_ - written_back_ >= kWritebackBytes) {
    start_writeback(fd_, written_back_, written_bytes_ - written_back_);
    written_back_ = written_bytes_;
  }
  return {};
}

Status DigestingWriter::append(std::string_view bytes) {
  while (!bytes.empty()) {
    std::unique_ptr<Block>& block = blocks_[handed_over_ % kBlocks];
    if (fill_ == 0) {
      // Wait for the block to be free: digested and written in its previous turn round the ring.
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return handed_over_ - std::min(digested_, written_) < kBlocks; });
      if (!failure_.empty()) return fail(failure_);
      if (!block) block.reset(new Block);
    }
    const std::size_t take = std::min(bytes.size(), kBlockBytes - fill_);
    std::memcpy(block->bytes + fill_, bytes.data(), take);
    fill_ += take;
    bytes.remove_prefix(take);
    if (fill_ == kBlockBytes) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        ++handed_over_;
      }
      fill_ = 0;
      // The threads start with the first full block: a stream shorter than a block, as most
      // mods are, is digested and written at finish() without starting (and ending) two threads.
      if (!digest_thread_.joinable()) start_threads();
      changed_.notify_all();
    }
  }
  return {};
}

Result<std::string> DigestingWriter::finish() {
  stop_threads();
  if (std::string failed = failure(); !failed.empty()) return fail(failed);
  // The last, partial block: its whole aligned part directly, the rest through the cache.
  if (fill_ == 0) return digest_.hex_digest();
  const char* tail = blocks_[handed_over_ % kBlocks]->bytes;
  digest_.update(std::string_view(tail, fill_));
  const std::size_t aligned = direct_ ? fill_ - fill_ % kDirectWriteAlignment : 0;
  if (auto written = write_block(tail, aligned); !written) return fail(written.error());
  if (direct_) {
    stop_direct_writes(fd_);
    direct_ = false;
  }
  if (auto written = write_block(tail + aligned, fill_ - aligned); !written) return fail(written.error());
  fill_ = 0;
  return digest_.hex_digest();
}

}  // namespace wrenfold
