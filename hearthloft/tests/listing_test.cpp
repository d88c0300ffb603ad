// The listing kept in memory follows the index through inserts and removals in any order and any
// place, splitting and merging its segments, and its plain and gzip answers say exactly what a
// fresh read of the index says.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "catalogue_helpers.hpp"
#include "content_coding.hpp"
#include "entry_text.hpp"
#include "listing.hpp"

namespace hearthloft::test {
namespace {

std::string joined(const std::vector<BodyPart>& parts) {
  auto text = read_parts(parts);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

std::string joined(const Result<std::vector<BodyPart>>& parts) {
  EXPECT_TRUE(parts) << parts.error();
  return parts ? joined(*parts) : std::string();
}

std::string gunzipped(const std::string& gzip) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 16 + 15), Z_OK);
  std::string out(64 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  EXPECT_EQ(result, Z_STREAM_END) << "the gzip stream does not end where it should";
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip stream";
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

/** The listing as a fresh read of the index writes it. */
std::string expected_listing(const ModIndex& index) {
  std::string text = "[";
  EXPECT_TRUE(index.for_each([&](CatalogueEntry&& entry) {
    if (text.size() > 1) text.push_back(',');
    append_entry_json(text, entry);
  }));
  return text + "]";
}

CatalogueEntry entry_named(const std::string& name, int n) {
  CatalogueEntry entry{name, std::to_string(n % 7), sha256_of(name + std::to_string(n)), name + ".zip", static_cast<std::uint64_t>(n),
                       "2026-12-16T18:00:00Z"};
  if (n % 5 == 0) entry.manifest.unique_id = "Someone." + name;
  return entry;
}

// Kept in the listing's file (which is written anew along the way, while an older state is still
// being answered from the file before), and kept in memory when there is no file.
class ListingKept : public ::testing::TestWithParam<bool> {};

TEST_P(ListingKept, FollowsInsertsAndRemovalsAnywhereAndAnswersWhatTheIndexHolds) {
  const bool in_file = GetParam();
  TempDir dir;
  auto index = open_sqlite_index(dir / "index.sqlite3");
  ASSERT_TRUE(index) << index.error();
  ModIndex& db = **index;
  // Enough entries for several segments at load.
  std::vector<CatalogueEntry> present;
  for (int n = 0; n < 900; ++n) {
    present.push_back(entry_named("Mod " + std::to_string(n % 300), n));
    ASSERT_TRUE(db.insert(present.back()));
  }
  fs::create_directories(dir / "tmp");
  Listing listing(in_file ? dir / "tmp" : fs::path());
  ASSERT_TRUE(listing.load(db));
  const auto loaded = listing.snapshot();
  const std::string loaded_text = expected_listing(db);
  EXPECT_EQ(joined(loaded->json_parts()), loaded_text);
  EXPECT_EQ(gunzipped(joined(loaded->gzip_parts())), loaded_text);
  // The file is nameless: nothing is left in the folder, even while it is in use.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  if (in_file) {
    // Written in order, the array's inside is one range: one call sends it.
    ASSERT_EQ(loaded->json_parts().size(), 3u);
    EXPECT_TRUE(loaded->json_parts()[1].in_file());
  }

  // Many inserts in one place (past a split), removals that empty segments (merges), both at the
  // first and the last segment, in a random order.
  std::mt19937 random(7);
  for (int n = 900; n < 1700; ++n) {
    const bool remove = !present.empty() && random() % 3 == 0;
    if (remove) {
      const std::size_t at = random() % present.size();
      auto removed = db.remove(present[at].hash);
      ASSERT_TRUE(removed && removed->first);
      ASSERT_TRUE(listing.apply(db, key_of(*removed->first), removed->second));
      present.erase(present.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::string name = n % 2 == 0 ? "Crowded" : (n % 3 == 0 ? "AAA first" : "zzz last");
      present.push_back(entry_named(name, n));
      auto inserted = db.insert(present.back());
      ASSERT_TRUE(inserted && inserted->inserted);
      ASSERT_TRUE(listing.apply(db, key_of(present.back()), inserted->version));
    }
    if (n % 100 == 0) ASSERT_EQ(joined(listing.snapshot()->json_parts()), expected_listing(db)) << "after change " << n;
  }
  const auto snapshot = listing.snapshot();
  const std::string plain = joined(snapshot->json_parts());
  EXPECT_EQ(plain, expected_listing(db));
  EXPECT_EQ(snapshot->entries, present.size());
  EXPECT_EQ(gunzipped(joined(snapshot->gzip_parts())), plain);
  EXPECT_GT(snapshot->segments.size(), 2u);
  for (const auto& segment : snapshot->segments) EXPECT_LE(segment->count, 2 * Listing::kSegmentEntries);
  if (in_file) {
    // Hundreds of changes, each rewriting a segment of about 60 KB, moved the live pieces to a new
    // file; the state read at load still answers its own bytes from the file it was made in.
    EXPECT_NE(snapshot->segments.front()->file, loaded->segments.front()->file);
    EXPECT_EQ(joined(loaded->json_parts()), loaded_text);
    EXPECT_EQ(gunzipped(joined(loaded->gzip_parts())), loaded_text);
  }

  // Everything removed: an empty array, plain and compressed.
  for (const auto& entry : present) {
    auto removed = db.remove(entry.hash);
    ASSERT_TRUE(removed && removed->first);
    ASSERT_TRUE(listing.apply(db, key_of(entry), removed->second));
  }
  EXPECT_EQ(joined(listing.snapshot()->json_parts()), "[]");
  EXPECT_EQ(gunzipped(joined(listing.snapshot()->gzip_parts())), "[]");
}

INSTANTIATE_TEST_SUITE_P(InFileAndInMemory, ListingKept, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InFile" : "InMemory"; });

TEST(Listing, AnEntryIsWrittenAsTheJsonLibraryWritesIt) {
  CatalogueEntry plain{"Plain", "1.0", std::string(64, 'a'), "plain.zip", 12, "2026-12-16T18:00:00Z"};
  CatalogueEntry awkward{"Quote \" back\\slash \x01 tab\t caf\xC3\xA9 \xF0\x9F\x8C\xBD", "2.0-beta", std::string(64, 'b'), "a\nb.zip",
                         18446744073709551615ull, "2026-12-16T18:00:00Z"};
  awkward.manifest.unique_id = "Someone.Awkward";
  awkward.manifest.author = "Some \"one\"";
  awkward.manifest.description = "Line one\nLine two\r\n\b\f";
  awkward.manifest.dependencies = {{"Pathoschild.ContentPatcher", "1.20.0", true}, {"Optional.Mod", "", false}};
  for (const auto& entry : {plain, awkward}) {
    std::string text;
    append_entry_json(text, entry);
    EXPECT_EQ(text, entry_json(entry).dump());
  }
}

TEST(Listing, TheCodingFollowsAcceptEncoding) {
  const struct {
    const char* header;
    bool offer_brotli;
    Coding chosen;
  } cases[]{
      {"", true, Coding::kIdentity},
      {"gzip", true, Coding::kGzip},
      {"gzip, deflate, br", true, Coding::kBrotli},
      {"gzip, deflate, br", false, Coding::kGzip},
      {"br;q=0.5, gzip;q=0.8", true, Coding::kGzip},
      {"GZIP", false, Coding::kGzip},
      {"gzip;q=0", true, Coding::kIdentity},
      {"*", false, Coding::kGzip},
      {"*;q=0, identity", true, Coding::kIdentity},
      {"deflate", true, Coding::kIdentity},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_coding(c.header, c.offer_brotli), c.chosen) << c.header;
  const std::string text(5000, 'x');
  EXPECT_EQ(gunzipped(compressed(text, Coding::kGzip)), text);
}

}  // namespace
}  // namespace hearthloft::test
