#pragma once
// The whole listing (GET /api/mods without parameters) kept as ready JSON text, in segments of a
// few hundred entries in the listing's order. A change re-reads from the index and re-serialises
// only the segment the changed entry falls in, so an upload or a delete costs the same however
// large the catalogue is, and the process holds the text and little else (no entry records).
// Answers are made of the segments themselves (shared, never copied), plain or as gzip made of
// each segment's own compressed piece.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "content_coding.hpp"
#include "mod_index.hpp"

namespace hearthloft {

struct ListingSegment {
  std::optional<ListingKey> first;  // entries at or after this key (the first segment: from the start)
  std::uint32_t count = 0;
  std::string json;                  // the entries' objects joined by commas

  /** The segment's compressed piece, made on first need and kept. */
  const DeflatedPiece& deflated() const;

 private:
  mutable std::once_flag deflated_once_;
  mutable DeflatedPiece deflated_;
};

/** One state of the listing; it never changes once made. */
struct ListingSnapshot {
  std::vector<std::shared_ptr<const ListingSegment>> segments;
  std::uint64_t version = 0;  // the index's change counter this state reflects
  std::uint64_t entries = 0;

  /** The answer's body in pieces: "[", the segments with commas between, "]". */
  std::vector<std::shared_ptr<const std::string>> json_parts() const;
  /** The same as one gzip stream, in pieces; made on first need and kept with this state. */
  const std::vector<std::shared_ptr<const std::string>>& gzip_parts() const;

 private:
  mutable std::once_flag gzip_once_;
  mutable std::vector<std::shared_ptr<const std::string>> gzip_parts_;
};

class Listing {
 public:
  /** Entries per segment aimed at; a segment splits at twice this and merges below a quarter. */
  static constexpr std::uint32_t kSegmentEntries = 256;

  /** Reads every entry from the index. */
  Status load(const ModIndex& index);
  /** Brings the segment that holds `changed` up to date with the index. */
  Status apply(const ModIndex& index, const ListingKey& changed, std::uint64_t version);
  std::shared_ptr<const ListingSnapshot> snapshot() const;

 private:
  std::mutex changes_;         // one load or apply at a time
  mutable std::mutex mutex_;  // current_ itself
  std::shared_ptr<const ListingSnapshot> current_ = std::make_shared<const ListingSnapshot>();
};

}  // namespace hearthloft
