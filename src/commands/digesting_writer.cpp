#include "digesting_writer.hpp"

#include <cstring>

#include "fs_util.hpp"

namespace wrenfold {

namespace {
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr int kBlockCount = 4;
}  // namespace

DigestingWriter::DigestingWriter(int fd) : fd_(fd) {
  for (int i = 0; i < kBlockCount; ++i) free_.push_back(std::make_unique<Block>(kBlockBytes));
  current_ = std::move(free_.back());
  free_.pop_back();
  worker_ = std::thread([this] { work(); });
}

DigestingWriter::~DigestingWriter() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void DigestingWriter::work() {
  for (;;) {
    std::unique_ptr<Block> block;
    std::size_t size = 0;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !filled_.empty() || closing_; });
      if (filled_.empty()) return;
      block = std::move(filled_.front());
      filled_.pop_front();
      size = block->size();
      failed = failure_.has_value();
    }
    // After a failure the remaining blocks are only recycled, so the sender is never left waiting.
    if (!failed) {
      const std::string_view bytes(block->data(), size);
      if (auto written = write_all_to_fd(fd_, bytes); !written) {
        std::lock_guard<std::mutex> guard(mutex_);
        failure_ = written.error();
      } else {
        digest_.update(bytes);
      }
    }
    block->resize(kBlockBytes);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      free_.push_back(std::move(block));
    }
    changed_.notify_all();
  }
}

Status DigestingWriter::hand_over_current() {
  current_->resize(current_size_);
  std::unique_lock<std::mutex> lock(mutex_);
  filled_.push_back(std::move(current_));
  current_size_ = 0;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !free_.empty(); });
  current_ = std::move(free_.back());
  free_.pop_back();
  if (failure_) return fail(*failure_);
  return {};
}

Status DigestingWriter::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBlockBytes - current_size_);
    std::memcpy(current_->data() + current_size_, bytes.data(), take);
    current_size_ += take;
    bytes.remove_prefix(take);
    if (current_size_ == kBlockBytes)
      if (auto handed = hand_over_current(); !handed) return handed;
  }
  return {};
}

Result<std::string> DigestingWriter::finish() {
  if (current_size_ > 0)
    if (auto handed = hand_over_current(); !handed) return fail(handed.error());
  {
    std::lock_guard<std::mutex> guard(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  if (failure_) return fail(*failure_);
  return digest_.hex_digest();
}

}  // namespace wrenfold
