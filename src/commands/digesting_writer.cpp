/*
 * Writes a byte stream to a descriptor on the caller's thread while a second thread hashes the
 * same bytes. append() puts each slice in the file, then copies it into a ring slot; `filled_` and
 * `digested_` count slices under the mutex and decide who may touch a slot. finish() ends the
 * stream, so append() must not follow it.
 */
#include "digesting_writer.hpp"

#include <algorithm>
#include <cstring>

#include "durable_sync.hpp"
#include "fs_util.hpp"

namespace wrenfold {

DigestingWriter::DigestingWriter(int fd) : fd_(fd), slots_(new Slot[kSlots]) {
  // Started in the body, when every member the thread uses has been initialised.
  digest_thread_ = std::thread([this] { digest_slices(); });
}

DigestingWriter::~DigestingWriter() { stop_digest(); }

// Can run twice, from finish() and then the destructor; the second time there is nothing to join.
void DigestingWriter::stop_digest() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (digest_thread_.joinable()) digest_thread_.join();
}

void DigestingWriter::digest_slices() {
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return digested_ < filled_ || closing_; });
      if (digested_ == filled_) return;  // closing, and everything handed over is digested
      slot = &slots_[digested_ % kSlots];
    }
    // Hashed without the lock, so the writer can fill other slots meanwhile. The count rises only
    // afterwards, which keeps this slot from being overwritten.
    digest_.update(std::string_view(slot->bytes.data(), slot->size));
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++digested_;
    }
    changed_.notify_all();
  }
}

Status DigestingWriter::append(std::string_view bytes) {
  if (!failure_.empty()) return fail(failure_);
  while (!bytes.empty()) {
    const std::string_view slice = bytes.substr(0, std::min(bytes.size(), kSliceBytes));
    if (auto written = write_all_to_fd(fd_, slice); !written) {
      failure_ = written.error();
      return written;
    }
    written_ += slice.size();
    if (written_ - written_back_ >= kWritebackBytes) {
      start_writeback(fd_, written_back_, written_ - written_back_);
      written_back_ = written_;
    }
    Slot* slot = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits while all four slots are pending; slice number 5 then reuses slot 4 % 4 = 0.
      changed_.wait(lock, [this] { return filled_ - digested_ < kSlots; });
      slot = &slots_[filled_ % kSlots];
    }
    std::memcpy(slot->bytes.data(), slice.data(), slice.size());
    slot->size = slice.size();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      ++filled_;
    }
    changed_.notify_all();
    bytes.remove_prefix(slice.size());
  }
  return {};
}

Result<std::string> DigestingWriter::finish() {
  stop_digest();
  if (!failure_.empty()) return fail(failure_);
  return digest_.hex_digest();
}

}  // namespace wrenfold
