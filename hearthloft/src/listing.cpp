#include "listing.hpp"

#include <algorithm>

#include "base/platform/process_memory.hpp"
#include "entry_text.hpp"
#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

BodyPart text_part(std::string text) { return BodyPart::of_text(std::make_shared<const std::string>(std::move(text))); }

std::shared_ptr<ListingSegment> segment_of(std::optional<ListingKey> first, const std::vector<CatalogueEntry>& entries, std::size_t begin,
                                           std::size_t end, const std::shared_ptr<ListingFile>& file) {
  auto segment = std::make_shared<ListingSegment>();
  segment->count = static_cast<std::uint32_t>(end - begin);
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin || first) text.push_back(',');
    append_entry_json(text, entries[i]);
  }
  segment->first = std::move(first);
  segment->json = keep_piece(file, std::move(text));
  segment->file = file;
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

/** Adds a part; a range of the same file that starts where the last one ends makes it longer instead. */
void add_part(std::vector<BodyPart>& parts, const BodyPart& part) {
  if (part.size() == 0) return;
  if (part.in_file() && !parts.empty()) {
    BodyPart& last = parts.back();
    if (last.in_file() && last.file.get() == part.file.get() && last.offset + last.length == part.offset) {
      last.length += part.length;
      return;
    }
  }
  parts.push_back(part);
}

/** The segment as the first one: its text without the comma that led it. */
std::shared_ptr<ListingSegment> as_first(const ListingSegment& segment) {
  auto first = std::make_shared<ListingSegment>();
  first->count = segment.count;
  first->file = segment.file;
  first->json = segment.json;
  if (segment.json.in_file()) {
    ++first->json.offset;
    --first->json.length;
  } else {
    first->json = text_part(segment.json.text->substr(1));
  }
  return first;
}

/** Bytes of the segments' text and pieces that lie in `file`. */
std::uint64_t bytes_used_in(const std::vector<std::shared_ptr<const ListingSegment>>& segments, const ListingFile* file) {
  std::uint64_t used = 0;
  for (const auto& segment : segments) {
    if (segment->json.in_file() && segment->file.get() == file) used += segment->json.length;
    const DeflatedPart* piece = segment->deflated_if_made();
    if (piece && piece->bytes.in_file() && segment->file.get() == file) used += piece->bytes.length;
  }
  return used;
}

/** The segments with their text and made pieces copied to `file`, in the listing's order. */
Result<std::vector<std::shared_ptr<const ListingSegment>>> moved_to(const std::vector<std::shared_ptr<const ListingSegment>>& segments,
                                                                    const std::shared_ptr<ListingFile>& file) {
  std::vector<std::shared_ptr<const ListingSegment>> moved;
  moved.reserve(segments.size());
  for (const auto& segment : segments) {
    auto text = read_parts({segment->json});
    if (!text) return fail(text.error());
    auto copy = std::make_shared<ListingSegment>();
    copy->first = segment->first;
    copy->count = segment->count;
    copy->json = keep_piece(file, std::move(*text));
    copy->file = file;
    if (const DeflatedPart* piece = segment->deflated_if_made()) {
      auto bytes = read_parts({piece->bytes});
      if (!bytes) return fail(bytes.error());
      copy->adopt_deflated(DeflatedPart{keep_piece(file, std::move(*bytes)), piece->crc, piece->length});
    }
    moved.push_back(std::move(copy));
  }
  return moved;
}

}  // namespace

const Result<DeflatedPart>& ListingSegment::deflated() const {
  std::call_once(deflated_once_, [this] {
    auto text = read_parts({json});
    if (!text) {
      deflated_ = fail("Cannot read the listing's text back: " + text.error());
      return;
    }
    DeflatedPiece piece = deflate_piece(*text);
    deflated_ = DeflatedPart{keep_piece(file, std::move(piece.bytes)), piece.crc, piece.length};
    deflated_made_ = true;
  });
  return deflated_;
}

const DeflatedPart* ListingSegment::deflated_if_made() const { return deflated_made_ ? &*deflated_ : nullptr; }

void ListingSegment::adopt_deflated(DeflatedPart piece) const {
  std::call_once(deflated_once_, [&] {
    deflated_ = std::move(piece);
    deflated_made_ = true;
  });
}

const std::vector<BodyPart>& ListingSnapshot::json_parts() const {
  std::call_once(json_once_, [this] {
    static const BodyPart open = text_part("[");
    static const BodyPart close = text_part("]");
    json_parts_.push_back(open);
    for (const auto& segment : segments) add_part(json_parts_, segment->json);
    json_parts_.push_back(close);
  });
  return json_parts_;
}

const Result<std::vector<BodyPart>>& ListingSnapshot::gzip_parts() const {
  std::call_once(gzip_once_, [this] {
    // The gzip stream of the segments: each one's kept piece between the constant pieces, then the trailer.
    static const DeflatedPiece open = deflate_piece("[");
    static const DeflatedPiece close = deflate_piece("]");
    static const BodyPart header = text_part(gzip_header());
    static const BodyPart open_part = text_part(open.bytes);
    static const BodyPart close_part = text_part(close.bytes);
    std::vector<BodyPart> parts{header, open_part};
    std::uint32_t crc = open.crc;
    std::uint64_t length = open.length;
    const auto add = [&](const BodyPart& bytes, std::uint32_t piece_crc, std::uint64_t piece_length) {
      add_part(parts, bytes);
      crc = combine_crc(crc, piece_crc, piece_length);
      length += piece_length;
    };
    for (const auto& segment : segments) {
      if (segment->count == 0) continue;
      const auto& piece = segment->deflated();
      if (!piece) {
        gzip_parts_ = fail(piece.error());
        return;
      }
      add(piece->bytes, piece->crc, piece->length);
    }
    add(close_part, close.crc, close.length);
    parts.push_back(text_part(gzip_trailer(crc, length)));
    gzip_parts_ = std::move(parts);
    wrenfold::release_free_memory();  // the compressors' working memory, many times over
  });
  return gzip_parts_;
}

std::shared_ptr<ListingFile> Listing::new_file() const {
  if (folder_.empty()) return nullptr;
  auto file = ListingFile::create(folder_);
  if (!file) {
    log_line("The listing is kept in memory: " + file.error());
    return nullptr;
  }
  return *file;
}

Status Listing::load(const ModIndex& index) {
  // Changes wait for a reload; readers keep the state before it until it is done.
  std::lock_guard<std::mutex> changing(changes_);
  auto file = new_file();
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
    snapshot->segments.push_back(segment_of(std::move(first), pending, 0, pending.size(), file));
    pending.clear();
  };
  auto read = index.for_each([&](CatalogueEntry&& entry) {
    pending.push_back(std::move(entry));
    if (pending.size() == kSegmentEntries) flush();
  });
  if (!read) return fail(read.error());
  flush();
  if (snapshot->segments.empty()) snapshot->segments.push_back(segment_of(std::nullopt, {}, 0, 0, file));
  snapshot->version = *version;
  snapshot->entries = total_entries(snapshot->segments);
  file_ = std::move(file);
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
    rebuilt.push_back(segment_of(std::move(first), *entries, begin, end, file_));
  }
  segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(at), segments.begin() + static_cast<std::ptrdiff_t>(through));
  // An empty segment stays only when it is the only one; else its range joins its neighbour's.
  if (size == 0 && !segments.empty()) {
    if (at == 0) segments[0] = as_first(*segments[0]);
    rebuilt.clear();
  }
  segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(at), rebuilt.begin(), rebuilt.end());

  // Once the file is mostly pieces no state uses any more, the live ones move to a new file (the
  // old one goes when the last answer made from it has been sent).
  if (file_ && file_->size() > 2 * bytes_used_in(segments, file_.get()) + kFileSlackBytes) {
    if (auto file = new_file()) {
      // A copy that fails leaves the pieces where they are; the next change tries again.
      if (auto moved = moved_to(segments, file)) {
        segments = std::move(*moved);
        file_ = std::move(file);
      } else {
        log_line("The listing's file could not be written anew: " + moved.error());
      }
    }
  }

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
