#pragma once
// Where the listing's text and its compressed pieces are kept: a file with no name in the
// server's temporary folder. Its bytes live in the page cache, as a static file's do, and go to a
// client's socket from there without passing through the process; the process itself holds only
// where each piece lies. The file is only ever appended to (pieces already handed out never
// change); the listing starts a new one once most of it is no longer used.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "http_message.hpp"

namespace hearthloft {

class ListingFile : public std::enable_shared_from_this<ListingFile> {
 public:
  /** A new, empty file in `folder`; none (with the reason) when the folder takes no file. */
  static wrenfold::Result<std::shared_ptr<ListingFile>> create(const std::filesystem::path& folder);

  /** Appends the bytes (from any thread) and answers where they lie, as a body part. */
  wrenfold::Result<BodyPart> append(std::string_view bytes);
  /** Bytes appended so far. */
  std::uint64_t size() const { return end_.load(); }

 private:
  explicit ListingFile(wrenfold::UniqueFd fd) : fd_(std::make_shared<wrenfold::UniqueFd>(std::move(fd))) {}

  std::shared_ptr<wrenfold::UniqueFd> fd_;
  std::atomic<std::uint64_t> end_{0};
  std::atomic<bool> reported_{false};  // a failed write is logged once
};

/**
 * Keeps `bytes` in `file` when there is one and it takes them; otherwise (no file, a full disk)
 * in memory. Either way the answer is a body part with the bytes.
 */
BodyPart keep_piece(const std::shared_ptr<ListingFile>& file, std::string bytes);

}  // namespace hearthloft
