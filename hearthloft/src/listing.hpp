#pragma once
// The whole listing (GET /api/mods without parameters) kept as ready JSON text, in segments of a
// few hundred entries in the listing's order. A change re-reads from the index and re-serialises
// only the segment the changed entry falls in, so an upload or a delete costs the same however
// large the catalogue is. The text and each segment's compressed piece live in the listing's file
// (see listing_file.hpp), so the process holds where they lie and little else (no entry records),
// and answers are ranges of that file, plain or as gzip made of the segments' pieces.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content_coding.hpp"
#include "http_message.hpp"
#include "listing_file.hpp"
#include "mod_index.hpp"

namespace hearthloft {

/** A segment's text compressed as a piece of a gzip stream. */
struct DeflatedPart {
  BodyPart bytes;
  std::uint32_t crc = 0;     // CRC-32 of the text
  std::uint64_t length = 0;  // bytes of text
};

struct ListingSegment {
  std::optional<ListingKey> first;  // entries at or after this key (the first segment: from the start)
  std::uint32_t count = 0;
  /**
   * The entries' objects joined by commas, led by a comma of its own unless this is the first
   * segment: segments one after another are the inside of the array as it is sent.
   */
  BodyPart json;
  std::shared_ptr<ListingFile> file;  // where its compressed piece goes (none: memory)

  /** The segment's compressed piece, made on first need and kept; the reason when it cannot be. */
  const Result<DeflatedPart>& deflated() const;
  /** The piece, when it has been made. */
  const DeflatedPart* deflated_if_made() const;
  /** Takes a piece made for the same text (when the segment is moved to another file). */
  void adopt_deflated(DeflatedPart piece) const;

 private:
  mutable std::once_flag deflated_once_;
  mutable Result<DeflatedPart> deflated_;
  mutable std::atomic<bool> deflated_made_{false};
};

/** One state of the listing; it never changes once made. */
struct ListingSnapshot {
  std::vector<std::shared_ptr<const ListingSegment>> segments;
  std::uint64_t version = 0;  // the index's change counter this state reflects
  std::uint64_t entries = 0;

  /** The answer's body: "[", the segments, "]" (ranges of the file that follow each other as one). */
  const std::vector<BodyPart>& json_parts() const;
  /** The same as one gzip stream; made on first need and kept with this state. */
  const Result<std::vector<BodyPart>>& gzip_parts() const;

 private:
  mutable std::once_flag json_once_;
  mutable std::vector<BodyPart> json_parts_;
  mutable std::once_flag gzip_once_;
  mutable Result<std::vector<BodyPart>> gzip_parts_;
};

class Listing {
 public:
  /** Entries per segment aimed at; a segment splits at twice this and merges below a quarter. */
  static constexpr std::uint32_t kSegmentEntries = 256;
  /** The file is written anew once it holds this much more than twice what is still used. */
  static constexpr std::uint64_t kFileSlackBytes = 8u << 20;

  /** `folder`: where the listing's file goes; with none (or when no file can be made there), memory. */
  explicit Listing(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}

  /** Reads every entry from the index. */
  Status load(const ModIndex& index);
  /** Brings the segment that holds `changed` up to date with the index. */
  Status apply(const ModIndex& index, const ListingKey& changed, std::uint64_t version);
  std::shared_ptr<const ListingSnapshot> snapshot() const;

 private:
  std::shared_ptr<ListingFile> new_file() const;

  std::filesystem::path folder_;
  std::mutex changes_;                 // one load or apply at a time; guards file_
  std::shared_ptr<ListingFile> file_;  // where new segments go
  mutable std::mutex mutex_;           // current_ itself
  std::shared_ptr<const ListingSnapshot> current_ = std::make_shared<const ListingSnapshot>();
};

}  // namespace hearthloft
