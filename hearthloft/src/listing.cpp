#include "listing.hpp"

#include <algorithm>

#include "base/platform/process_memory.hpp"
#include "entry_text.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

std::shared_ptr<const std::string> constant(const char* text) { return std::make_shared<const std::string>(text); }

const std::shared_ptr<const std::string>& open_bracket() {
  static const auto text = constant("[");
  return text;
}
const std::shared_ptr<const std::string>& comma() {
  static const auto text = constant(",");
  return text;
}
const std::shared_ptr<const std::string>& close_bracket() {
  static const auto text = constant("]");
  return text;
}

std::shared_ptr<ListingSegment> segment_of(std::optional<ListingKey> first, const std::vector<CatalogueEntry>& entries, std::size_t begin,
                                           std::size_t end) {
  auto segment = std::make_shared<ListingSegment>();
  segment->first = std::move(first);
  segment->count = static_cast<std::uint32_t>(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) segment->json.push_back(',');
    append_entry_json(segment->json, entries[i]);
  }
  segment->json.shrink_to_fit();
  return segment;
}

std::uint64_t total_entries(const std::vector<std::shared_ptr<const ListingSegment>>& segments) {
  std::uint64_t total = 0;
  for (const auto& segment : segments) total += segment->count;
  return total;
}

/** The index of the segment whose range holds `key`. */
std::size_t segment_holding(const std::vector<std::shared_ptr<const ListingSegment>>& segments, const ListingKey& key) {
  // The first segment has no lower bound; the others are sorted by theirs.
  const auto after = std::upper_bound(segments.begin() + 1, segments.end(), key, [](const ListingKey& k, const auto& segment) {
    return compare_keys(k, *segment->first) < 0;
  });
  return static_cast<std::size_t>(after - segments.begin()) - 1;
}

}  // namespace

const DeflatedPiece& ListingSegment::deflated() const {
  std::call_once(deflated_once_, [this] { deflated_ = deflate_piece(json); });
  return deflated_;
}

std::vector<std::shared_ptr<const std::string>> ListingSnapshot::json_parts() const {
  std::vector<std::shared_ptr<const std::string>> parts{open_bracket()};
  for (const auto& segment : segments) {
    if (segment->count == 0) continue;
    if (parts.size() > 1) parts.push_back(comma());
    parts.emplace_back(segment, &segment->json);  // shares the segment's ownership
  }
  parts.push_back(close_bracket());
  return parts;
}

namespace {

/** The gzip stream of the segments: each one's kept piece, the constant pieces between, the trailer. */
std::vector<std::shared_ptr<const std::string>> make_gzip_parts(const std::vector<std::shared_ptr<const ListingSegment>>& segments) {
  static const DeflatedPiece open = deflate_piece("[");
  static const DeflatedPiece separator = deflate_piece(",");
  static const DeflatedPiece close = deflate_piece("]");
  std::vector<std::shared_ptr<const std::string>> parts{std::shared_ptr<const std::string>(std::shared_ptr<void>(), &gzip_header())};
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  const auto add = [&](const DeflatedPiece& piece, const std::shared_ptr<const void>& owner) {
    parts.emplace_back(owner, &piece.bytes);
    crc = length == 0 ? piece.crc : combine_crc(crc, piece.crc, piece.length);
    length += piece.length;
  };
  add(open, nullptr);
  bool first = true;
  for (const auto& segment : segments) {
    if (segment->count == 0) continue;
    if (!first) add(separator, nullptr);
    first = false;
    add(segment->deflated(), segment);
  }
  add(close, nullptr);
  parts.push_back(std::make_shared<const std::string>(gzip_trailer(crc, length)));
  return parts;
}

}  // namespace

const std::vector<std::shared_ptr<const std::string>>& ListingSnapshot::gzip_parts() const {
  std::call_once(gzip_once_, [this] {
    gzip_parts_ = make_gzip_parts(segments);
    wrenfold::release_free_memory();  // the compressors' working memory, many times over
  });
  return gzip_parts_;
}


Status Listing::load(const ModIndex& index) {
  // Changes wait for a reload; readers keep the state before it until it is done.
  std::lock_guard<std::mutex> changing(changes_);
  auto snapshot = std::make_shared<ListingSnapshot>();
  auto version = index.version();
  if (!version) return fail(version.error());
  // Entries are serialised as they arrive; only one segment's records are held at a time.
  std::vector<CatalogueEntry> pending;
  pending.reserve(kSegmentEntries);
  const auto flush = [&] {
    if (pending.empty()) return;
    std::optional<ListingKey> first;
    if (!snapshot->segments.empty()) first = key_of(pending.front());
    snapshot->segments.push_back(segment_of(std::move(first), pending, 0, pending.size()));
    pending.clear();
  };
  auto read = index.for_each([&](CatalogueEntry&& entry) {
    pending.push_back(std::move(entry));
    if (pending.size() == kSegmentEntries) flush();
  });
  if (!read) return fail(read.error());
  flush();
  if (snapshot->segments.empty()) snapshot->segments.push_back(std::make_shared<ListingSegment>());
  snapshot->version = *version;
  snapshot->entries = total_entries(snapshot->segments);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    current_ = std::move(snapshot);
  }
  wrenfold::release_free_memory();  // the records read, the state before
  return {};
}

Status Listing::apply(const ModIndex& index, const ListingKey& changed, std::uint64_t version) {
  // One change at a time: each reads the index after the change it follows was committed, so
  // whatever order changes arrive in, the segment ends up as the index has it. Only changes
  // replace current_, so it is read here without the readers' lock.
  std::lock_guard<std::mutex> changing(changes_);
  auto segments = current_->segments;
  std::size_t at = segment_holding(segments, changed);
  // A small segment takes its next neighbour in, so segments stay few however entries come and go.
  std::size_t through = at + 1;
  if (segments[at]->count < kSegmentEntries / 4 && through < segments.size()) ++through;

  RangeQuery query;
  query.from = segments[at]->first;
  if (through < segments.size()) query.before = segments[through]->first;
  query.limit = static_cast<std::size_t>(4) * kSegmentEntries + 64;
  auto entries = index.range(query);
  if (!entries) return fail(entries.error());
  if (entries->size() >= query.limit) return fail("A listing segment grew past " + std::to_string(query.limit) + " entries.");

  std::vector<std::shared_ptr<const ListingSegment>> rebuilt;
  const std::size_t size = entries->size();
  const std::size_t pieces = size > 2 * kSegmentEntries ? 2 : 1;
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    const std::size_t begin = size * piece / pieces;
    const std::size_t end = size * (piece + 1) / pieces;
    std::optional<ListingKey> first = piece == 0 ? segments[at]->first : std::optional<ListingKey>(key_of((*entries)[begin]));
    rebuilt.push_back(segment_of(std::move(first), *entries, begin, end));
  }
  segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(at), segments.begin() + static_cast<std::ptrdiff_t>(through));
  // An empty segment stays only when it is the only one; else its range joins its neighbour's.
  if (size == 0 && !segments.empty()) {
    if (at == 0) {
      auto widened = std::make_shared<ListingSegment>();
      widened->count = segments[0]->count;
      widened->json = segments[0]->json;
      segments[0] = std::move(widened);
    }
    rebuilt.clear();
  }
  segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(at), rebuilt.begin(), rebuilt.end());

  auto next = std::make_shared<ListingSnapshot>();
  next->segments = std::move(segments);
  next->version = std::max(current_->version, version);
  next->entries = total_entries(next->segments);
  std::lock_guard<std::mutex> guard(mutex_);
  current_ = std::move(next);
  return {};
}

std::shared_ptr<const ListingSnapshot> Listing::snapshot() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return current_;
}

}  // namespace hearthloft
