// The index behind its interface, each case against both engines: SQLite in a real file in a
// temporary folder, and PostgreSQL in a database of its own on the tests' throw-away server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "mod_index.hpp"
#include "postgres_scratch.hpp"
#include "server_process.hpp"

namespace hearthloft::test {
namespace {

// How long a test waits for another thread's notification before it gives up (a failure, not a speed check).
constexpr auto kPatience = std::chrono::seconds(60);

std::string fake_hash(int n) {
  char text[65];
  std::snprintf(text, sizeof text, "%064x", n);
  return text;
}

CatalogueEntry make_entry(std::string name, std::string version, int n) {
  return CatalogueEntry{std::move(name), std::move(version), fake_hash(n), "mod-" + std::to_string(n) + ".zip",
                        static_cast<std::uint64_t>(1000 + n), "2026-01-02T03:04:05Z"};
}

/** Everything the index keeps of an entry, as one comparable text. */
std::string stored(const CatalogueEntry& e) {
  return e.name + "|" + e.version + "|" + e.hash + "|" + e.file_name + "|" + std::to_string(e.size) + "|" + e.uploaded_at + "|" +
         e.manifest.unique_id + "|" + e.manifest.author + "|" + e.manifest.description + "|" + dependencies_text(e.manifest.dependencies);
}

std::vector<std::string> names_of(const std::vector<CatalogueEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

std::vector<std::string> hashes_of(const std::vector<CatalogueEntry>& entries) {
  std::vector<std::string> hashes;
  for (const auto& entry : entries) hashes.push_back(entry.hash);
  return hashes;
}

std::vector<CatalogueEntry> everything(const ModIndex& index) {
  std::vector<CatalogueEntry> entries;
  const auto read = index.for_each([&](CatalogueEntry&& entry) { entries.push_back(std::move(entry)); });
  EXPECT_TRUE(read) << read.error();
  return entries;
}

void insert_all(ModIndex& index, const std::vector<CatalogueEntry>& entries) {
  for (const auto& entry : entries) {
    const auto outcome = index.insert(entry);
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_TRUE(outcome->inserted) << entry.name;
  }
}

std::vector<CatalogueEntry> shuffled(std::vector<CatalogueEntry> entries) {
  std::mt19937 random(7);
  std::shuffle(entries.begin(), entries.end(), random);
  return entries;
}

// ---- The engines ---------------------------------------------------------------------------------

struct SqliteEngine {
  static constexpr const char* kName = "Sqlite";
  static std::string unavailable() { return {}; }
  std::string failure() const { return {}; }
  Result<std::unique_ptr<ModIndex>> open() const { return open_sqlite_index(folder.path() / "index.sqlite3"); }
  TempDir folder;
};

struct PostgresEngine {
  static constexpr const char* kName = "Postgres";
  static std::string unavailable() {
    return test_postgres_uri() ? std::string() : std::string(kPostgresVariable) + " is not set: no PostgreSQL to test against (ctest starts one)";
  }
  std::string failure() const { return database.failure(); }
  Result<std::unique_ptr<ModIndex>> open() const { return open_postgres_index(database.uri()); }
  ScratchDatabase database{*test_postgres_uri()};
};

template <class Engine>
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = Engine::unavailable(); !why.empty()) GTEST_SKIP() << why;
    engine_.emplace();
    ASSERT_EQ(engine_->failure(), "");
    reopen();
  }
  void reopen() {
    index.reset();
    auto opened = engine_->open();
    ASSERT_TRUE(opened) << opened.error();
    index = std::move(*opened);
  }

  std::optional<Engine> engine_;
  std::unique_ptr<ModIndex> index;  // goes before its engine's file or database
};

struct EngineNames {
  template <class Engine>
  static std::string GetName(int) {
    return Engine::kName;
  }
};
using Engines = ::testing::Types<SqliteEngine, PostgresEngine>;
TYPED_TEST_SUITE(IndexTest, Engines, EngineNames);

// ---- Both engines --------------------------------------------------------------------------------

TYPED_TEST(IndexTest, ListsInListedBeforesOrderWhateverTheNames) {
  // Letter case against the characters between 'Z' and 'a' ('[', '_'), bytes past ASCII (which
  // are not folded), names equal once folded (then version, then hash decide), versions as text.
  const std::vector<CatalogueEntry> entries = {
      make_entry("apple", "1.0", 1),     make_entry("Apple", "1.0", 2),   make_entry("APPLE", "0.9", 3),    make_entry("apple", "1.0", 0),
      make_entry("apple_pie", "1", 4),   make_entry("applepie", "1", 5),  make_entry("apple pie", "1", 6),  make_entry("apple[", "1", 7),
      make_entry("appleZ", "1", 8),      make_entry("apple~", "1", 9),    make_entry("Zebra", "2", 10),     make_entry("zebra", "10", 11),
      make_entry("zebra", "1.10", 12),   make_entry("zebra", "1.9", 13),  make_entry("Éclair", "1", 14),    make_entry("éclair", "1", 15),
      make_entry("eclair", "1", 16),     make_entry("Ärger", "1", 17),    make_entry("ß", "1", 18),         make_entry("日本", "1", 19),
      make_entry("A", "1", 20),          make_entry("a", "1", 21),        make_entry("ab", "1", 22),        make_entry("aB", "1", 23),
      make_entry("100% mods", "1", 24),  make_entry("@home", "1", 25),    make_entry("`tick", "1", 26),     make_entry("{brace}", "1", 27)};
  std::vector<CatalogueEntry> expected = entries;
  std::sort(expected.begin(), expected.end(), listed_before);
  insert_all(*this->index, shuffled(entries));

  EXPECT_EQ(hashes_of(everything(*this->index)), hashes_of(expected));
  const auto ranged = this->index->range(RangeQuery{});
  ASSERT_TRUE(ranged) << ranged.error();
  EXPECT_EQ(hashes_of(*ranged), hashes_of(expected));
  // Keys compare in the same order.
  for (const auto& a : entries)
    for (const auto& b : entries) {
      const int expected_sign = listed_before(a, b) ? -1 : (listed_before(b, a) ? 1 : 0);
      EXPECT_EQ(compare_keys(key_of(a), key_of(b)), expected_sign) << a.name << " " << a.version << " / " << b.name << " " << b.version;
    }
}

TYPED_TEST(IndexTest, RangesHonourTheirBoundsLimitAndSearchedText) {
  const std::vector<CatalogueEntry> entries = {
      make_entry("Alpha", "1.0", 0),  make_entry("alpha", "2.0", 1), make_entry("beta_1", "1", 2),      make_entry("beta%2", "1", 3),
      make_entry("Beta\\3", "1", 4),  make_entry("betaX", "1", 5),   make_entry("Gamma", "1", 6),       make_entry("100% Pure", "1", 7),
      make_entry("under_score", "1", 8), make_entry("Ærø", "1", 9),  make_entry("日本語", "1", 10)};
  insert_all(*this->index, shuffled(entries));
  const auto key = [&](int n) { return key_of(entries[static_cast<std::size_t>(n)]); };
  const std::vector<std::string> all = {"100% Pure", "Alpha", "alpha", "beta%2", "Beta\\3", "beta_1", "betaX", "Gamma", "under_score", "Ærø", "日本語"};

  struct Case {
    const char* what;
    RangeQuery query;
    std::vector<std::string> names;
  };
  const auto contains = [](std::string text) {
    RangeQuery query;
    query.name_contains = std::move(text);
    return query;
  };
  const auto bounded = [](std::optional<ListingKey> after, std::optional<ListingKey> from, std::optional<ListingKey> before, std::size_t limit,
                          std::string text = "") { return RangeQuery{std::move(after), std::move(from), std::move(before), std::move(text), limit}; };
  const std::vector<Case> cases = {
      {"everything", RangeQuery{}, all},
      {"a percent sign is itself", contains("%"), {"100% Pure", "beta%2"}},
      {"an underscore is itself", contains("_"), {"beta_1", "under_score"}},
      {"a backslash is itself", contains("\\"), {"Beta\\3"}},
      {"no wildcard after a letter and a percent sign", contains("a%"), {"beta%2"}},
      {"no wildcard after a letter, in either case", contains("A_"), {"beta_1"}},
      {"ASCII letters in any case", contains("ALPHA"), {"Alpha", "alpha"}},
      {"bytes past ASCII", contains("rø"), {"Ærø"}},
      {"one CJK character", contains("本"), {"日本語"}},
      {"nothing matches", contains("zzz"), {}},
      {"after a key, limited", bounded(key(0), {}, {}, 3), {"alpha", "beta%2", "Beta\\3"}},
      {"from a key, limited", bounded({}, key(1), {}, 2), {"alpha", "beta%2"}},
      {"from a key that is no entry, in upper case", bounded({}, ListingKey{"BETA", "", ""}, {}, 2), {"beta%2", "Beta\\3"}},
      {"before a key", bounded({}, {}, key(3), 1000), {"100% Pure", "Alpha", "alpha"}},
      {"before the first", bounded({}, {}, key(7), 1000), {}},
      {"between two keys, searched", bounded(key(0), {}, key(6), 1000, "BeTa"), {"beta%2", "Beta\\3", "beta_1", "betaX"}},
      {"after and from: the later bound counts", bounded(key(6), key(1), {}, 1000), {"under_score", "Ærø", "日本語"}},
      {"from a name past ASCII", bounded({}, ListingKey{"Æ", "", ""}, {}, 1000), {"Ærø", "日本語"}},
      {"after the last", bounded(key(10), {}, {}, 1000), {}},
      {"a limit of nothing", bounded({}, {}, {}, 0), {}},
  };
  for (const auto& c : cases) {
    const auto found = this->index->range(c.query);
    ASSERT_TRUE(found) << c.what << ": " << found.error();
    EXPECT_EQ(names_of(*found), c.names) << c.what;
    if (!c.query.after && !c.query.from && !c.query.before && c.query.limit >= entries.size()) {
      const auto counted = this->index->count(c.query.name_contains);
      ASSERT_TRUE(counted) << counted.error();
      EXPECT_EQ(*counted, c.names.size()) << c.what;
    }
  }
}

TYPED_TEST(IndexTest, FindsManyByHashInListingOrderSkippingUnknownOnes) {
  const std::vector<CatalogueEntry> entries = {make_entry("Zed", "1", 1), make_entry("middle", "1", 2), make_entry("Alpha", "1", 3)};
  insert_all(*this->index, entries);
  const auto found = this->index->find_many({fake_hash(99), entries[0].hash, "not a hash", entries[2].hash, entries[0].hash, ""});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(names_of(*found), (std::vector<std::string>{"Alpha", "Zed"}));
  const auto none = this->index->find_many({});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  const auto unknown = this->index->find(fake_hash(99));
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_FALSE(unknown->has_value());
}

TYPED_TEST(IndexTest, CountsEveryInsertAndRemoveAndKeepsTheCountWhenReopened) {
  auto& index = this->index;
  const CatalogueEntry first = make_entry("First", "1", 1);
  const CatalogueEntry second = make_entry("Second", "1", 2);
  ASSERT_EQ(index->version().value_or(99), 0u);

  auto outcome = index->insert(first);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->inserted);
  EXPECT_EQ(outcome->version, 1u);
  // The same hash again, under another name: nothing changes, the first entry stays.
  CatalogueEntry again = make_entry("Impostor", "9", 1);
  outcome = index->insert(again);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->inserted);
  EXPECT_EQ(outcome->version, 1u);
  EXPECT_EQ(stored(index->find(first.hash).value().value()), stored(first));
  outcome = index->insert(second);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->version, 2u);

  auto removed = index->remove(first.hash);
  ASSERT_TRUE(removed) << removed.error();
  ASSERT_TRUE(removed->first.has_value());
  EXPECT_EQ(stored(*removed->first), stored(first));
  EXPECT_EQ(removed->second, 3u);
  removed = index->remove(first.hash);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->first.has_value());
  EXPECT_EQ(removed->second, 3u);

  this->reopen();
  EXPECT_EQ(index->version().value_or(99), 3u);
  EXPECT_EQ(names_of(everything(*index)), std::vector<std::string>{"Second"});
}

TYPED_TEST(IndexTest, KeepsWhatManifestsSay) {
  CatalogueEntry entry = make_entry("Farm Helper", "1.4.2", 1);
  entry.manifest.unique_id = "Someone.FarmHelper";
  entry.manifest.author = "Someone ✓";
  entry.manifest.description = "Helps on the farm. \"Quoted\", 100% \\ sure.";
  entry.manifest.dependencies = {{"Core.Lib", "2.0.0", true}, {"Other.Optional", "", false}};
  insert_all(*this->index, {entry, make_entry("Plain", "1", 2)});

  EXPECT_EQ(stored(this->index->find(entry.hash).value().value()), stored(entry));
  EXPECT_EQ(stored(everything(*this->index).at(0)), stored(entry));
  EXPECT_EQ(stored(this->index->find_many({entry.hash}).value().at(0)), stored(entry));
  // Entries inserted now had their manifest read.
  EXPECT_EQ(this->index->hashes_without_manifest().value(), std::vector<std::string>{});

  ModManifest updated;
  updated.unique_id = "Someone.FarmHelper2";
  updated.dependencies = {{"New.Dep", "1.0", true}};
  ASSERT_TRUE(this->index->set_manifests({{entry.hash, updated}}));
  entry.manifest = updated;
  const auto removed = this->index->remove(entry.hash);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(stored(removed->first.value()), stored(entry));
}

TYPED_TEST(IndexTest, HandsOverEveryEntryOnceEvenWhenTheVisitorUsesTheIndex) {
  // More entries than one read takes, with names equal once folded, so that continuing after the
  // last entry handed over depends on version and hash too.
  std::vector<CatalogueEntry> entries;
  for (int n = 0; n < 1001; ++n) entries.push_back(make_entry(n % 2 ? "Same Name" : "same name", std::to_string(n % 3), n));
  insert_all(*this->index, entries);
  std::vector<CatalogueEntry> seen;
  const auto read = this->index->for_each([&](CatalogueEntry&& entry) {
    const auto found = this->index->find(entry.hash);
    EXPECT_TRUE(found && found->has_value());
    seen.push_back(std::move(entry));
  });
  ASSERT_TRUE(read) << read.error();
  std::sort(entries.begin(), entries.end(), listed_before);
  EXPECT_EQ(hashes_of(seen), hashes_of(entries));
}

// ---- SQLite's file -------------------------------------------------------------------------------

void write_sqlite(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const int done = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  const std::string why = sqlite3_errmsg(db);
  sqlite3_close(db);
  ASSERT_EQ(done, SQLITE_OK) << why;
}

TEST(SqliteIndexFile, FilesOfEarlierSchemasOpenWithTheirRows) {
  const std::string v1_table =
      "CREATE TABLE mods (hash TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, version TEXT NOT NULL, file_name TEXT NOT NULL,"
      " size INTEGER NOT NULL, uploaded_at TEXT NOT NULL) WITHOUT ROWID;";
  const std::string v2_columns =
      "ALTER TABLE mods ADD COLUMN unique_id TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE mods ADD COLUMN author TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE mods ADD COLUMN description TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE mods ADD COLUMN dependencies TEXT NOT NULL DEFAULT '';"
      "ALTER TABLE mods ADD COLUMN manifest_read INTEGER NOT NULL DEFAULT 0;";
  const std::string rows = "INSERT INTO mods (hash, name, version, file_name, size, uploaded_at) VALUES ('" + fake_hash(1) +
                           "', 'zed', '1', 'zed.zip', 10, '2025-01-01T00:00:00Z'), ('" + fake_hash(2) +
                           "', 'Alpha', '2', 'alpha.zip', 20, '2025-01-02T00:00:00Z');";
  struct Case {
    const char* what;
    std::string sql;
    std::vector<std::string> unread;
    std::vector<std::string> alpha_dependencies;
  };
  const std::vector<Case> cases = {
      {"version 1", v1_table + rows + "PRAGMA user_version = 1;", {fake_hash(1), fake_hash(2)}, {}},
      {"version 2", v1_table + v2_columns + rows +
                        "UPDATE mods SET manifest_read = 1, unique_id = 'A.Alpha', dependencies = '[{\"uniqueId\":\"Core.Lib\"}]' WHERE name = 'Alpha';"
                        "PRAGMA user_version = 2;",
       {fake_hash(1)}, {"Core.Lib"}},
  };
  for (const auto& c : cases) {
    TempDir folder;
    const fs::path file = folder / "index.sqlite3";
    write_sqlite(file, c.sql);
    auto index = open_sqlite_index(file);
    ASSERT_TRUE(index) << c.what << ": " << index.error();
    const auto listed = everything(**index);
    EXPECT_EQ(names_of(listed), (std::vector<std::string>{"Alpha", "zed"})) << c.what;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].size, 20u);
    EXPECT_EQ(listed[0].uploaded_at, "2025-01-02T00:00:00Z");
    std::vector<std::string> dependencies;
    for (const auto& dependency : listed[0].manifest.dependencies) dependencies.push_back(dependency.unique_id);
    EXPECT_EQ(dependencies, c.alpha_dependencies) << c.what;
    auto unread = (*index)->hashes_without_manifest().value();
    std::sort(unread.begin(), unread.end());
    EXPECT_EQ(unread, c.unread) << c.what;
    // The new parts work on the old rows: the counter starts at nothing, and counts from there.
    EXPECT_EQ((*index)->version().value_or(99), 0u) << c.what;
    EXPECT_EQ((*index)->insert(make_entry("Beta", "1", 3)).value().version, 1u) << c.what;
    EXPECT_EQ(names_of((*index)->range(RangeQuery{ListingKey{"alpha", "2", fake_hash(2)}, {}, {}, "", 10}).value()),
              (std::vector<std::string>{"Beta", "zed"}))
        << c.what;
    index->reset();
    // Brought up to date once: opened again, it is as it was left.
    auto again = open_sqlite_index(file);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)->version().value_or(99), 1u) << c.what;
  }
}

TEST(SqliteIndexFile, AFileFromANewerServerIsRefused) {
  TempDir folder;
  write_sqlite(folder / "index.sqlite3", "CREATE TABLE mods (hash TEXT PRIMARY KEY); PRAGMA user_version = 4;");
  const auto index = open_sqlite_index(folder / "index.sqlite3");
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().find("newer"), std::string::npos) << index.error();
}

// ---- PostgreSQL shared by several processes ------------------------------------------------------

TEST(IndexConnection, AFailureNamesTheServerButNeverThePassword) {
  // Port 1 on loopback refuses at once: the connection fails, the message is what is checked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"postgresql://hearth:pw-in-uri@127.0.0.1:1/catalogue", "hearth@127.0.0.1:1/catalogue"},
      {"postgresql://127.0.0.1:1/catalogue?user=hearth&password=pw-in-uri", "hearth@127.0.0.1:1/catalogue"},
      {"host=127.0.0.1 port=1 user=hearth password=pw-in-uri dbname=catalogue", "hearth@127.0.0.1:1/catalogue"},
      {"postgresql://hearth:pw-in-uri@[127.0.0.1:1/catalogue", "no libpq connection URI"},
  };
  for (const auto& [uri, named] : cases) {
    const auto index = open_postgres_index(uri);
    ASSERT_FALSE(index) << uri;
    EXPECT_EQ(index.error().find("pw-in-uri"), std::string::npos) << index.error();
    EXPECT_NE(index.error().find(named), std::string::npos) << index.error();
  }
}

class PostgresIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = PostgresEngine::unavailable(); !why.empty()) GTEST_SKIP() << why;
    database.emplace(*test_postgres_uri());
    ASSERT_EQ(database->failure(), "");
  }
  std::unique_ptr<ModIndex> open() const {
    auto index = open_postgres_index(database->uri());
    EXPECT_TRUE(index) << index.error();
    return index ? std::move(*index) : nullptr;
  }

  std::optional<ScratchDatabase> database;
};

/** What watch reports, gathered for the test's thread. */
struct Watched {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<IndexChange> changes;
  int gaps = 0;

  Status watch(ModIndex& index) {
    return index.watch(
        [this](const IndexChange& change) {
          std::lock_guard<std::mutex> lock(mutex);
          changes.push_back(change);
          changed.notify_all();
        },
        [this] {
          std::lock_guard<std::mutex> lock(mutex);
          ++gaps;
          changed.notify_all();
        });
  }
  /** Waits until `done` holds (true), or gives up (false). */
  bool wait_for(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kPatience, done);
  }
};

std::string described(const IndexChange& change) {
  return std::to_string(change.version) + (change.added ? " added " : " removed ") + change.key.name + " " + change.key.version + " " +
         change.key.hash;
}

TEST_F(PostgresIndex, OneHashInsertedAtOnceByManyIsAddedOnce) {
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first && second);
  for (int round = 0; round < 5; ++round) {
    const CatalogueEntry entry = make_entry("Contested", "1", round);
    std::atomic<int> inserted{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&, t] {
        const auto outcome = (t % 2 ? first : second)->insert(entry);
        if (!outcome) ++failed;
        else if (outcome->inserted) ++inserted;
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(inserted, 1) << "round " << round;
  }
  EXPECT_EQ(first->version().value_or(99), 5u);
  EXPECT_EQ(second->count("").value_or(99), 5u);
}

TEST_F(PostgresIndex, AWatcherLearnsTheOthersChangesInOrder) {
  auto watching = open();
  auto other = open();
  ASSERT_TRUE(watching && other);
  Watched watched;
  ASSERT_TRUE(watched.watch(*watching));
  const CatalogueEntry x = make_entry("Xylophone", "1.0", 1);
  const CatalogueEntry y = make_entry("Yak", "2.0", 2);
  const CatalogueEntry own = make_entry("Own", "1", 3);
  const CatalogueEntry w = make_entry("Walrus", "3", 4);
  ASSERT_TRUE(other->insert(x));
  ASSERT_TRUE(other->insert(y));
  ASSERT_TRUE(other->remove(x.hash));
  // The watcher's own change is its caller's to know: it is counted, not reported, and no gap.
  ASSERT_TRUE(watching->insert(own));
  ASSERT_TRUE(other->insert(w));
  ASSERT_TRUE(watched.wait_for([&] { return watched.changes.size() >= 4; }));
  std::lock_guard<std::mutex> lock(watched.mutex);
  std::vector<std::string> seen;
  for (const auto& change : watched.changes) seen.push_back(described(change));
  EXPECT_EQ(seen, (std::vector<std::string>{"1 added Xylophone 1.0 " + x.hash, "2 added Yak 2.0 " + y.hash, "3 removed Xylophone 1.0 " + x.hash,
                                            "5 added Walrus 3 " + w.hash}));
  EXPECT_EQ(watched.gaps, 0);
}

TEST_F(PostgresIndex, AWatcherThatLostItsConnectionReportsAGapAndGoesOn) {
  auto watching = open();
  auto other = open();
  ASSERT_TRUE(watching && other);
  Watched watched;
  ASSERT_TRUE(watched.watch(*watching));
  EXPECT_FALSE(watching->watch([](const IndexChange&) {}, [] {})) << "a second watch";
  const auto ended = database->sql(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND query LIKE 'LISTEN%'");
  ASSERT_EQ(ended.size(), 1u);
  ASSERT_TRUE(watched.wait_for([&] { return watched.gaps >= 1; }));
  const CatalogueEntry later = make_entry("Later", "1", 1);
  ASSERT_TRUE(other->insert(later));
  ASSERT_TRUE(watched.wait_for([&] { return !watched.changes.empty(); }));
  std::lock_guard<std::mutex> lock(watched.mutex);
  EXPECT_EQ(described(watched.changes.at(0)), "1 added Later 1 " + later.hash);
}

TEST_F(PostgresIndex, AChangeMissedBeforeListeningShowsAsAGap) {
  auto watching = open();
  auto other = open();
  ASSERT_TRUE(watching && other);
  Watched watched;
  ASSERT_TRUE(watched.watch(*watching));
  // A change that told no one: the counter moves on as if a notification had been lost.
  database->sql("UPDATE change_counter SET version = version + 1");
  ASSERT_TRUE(other->insert(make_entry("After", "1", 1)));
  ASSERT_TRUE(watched.wait_for([&] { return !watched.changes.empty(); }));
  std::lock_guard<std::mutex> lock(watched.mutex);
  EXPECT_EQ(watched.gaps, 1);
  EXPECT_EQ(watched.changes.at(0).version, 2u);
}

TEST_F(PostgresIndex, ConnectionsTheServerDroppedAreReplaced) {
  auto index = open();
  ASSERT_TRUE(index);
  // Several connections in the pool, all idle, then all of them gone (as after a server restart).
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { (void)index->insert(make_entry("Before", "1", t)); });
  for (auto& thread : threads) thread.join();
  const auto ended = database->sql(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()");
  ASSERT_GE(ended.size(), 1u);
  for (int call = 0; call < 6; ++call) {
    const auto counted = index->count("");
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(*counted, 4u);
  }
  const auto outcome = index->insert(make_entry("After", "1", 9));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->inserted);
}

TEST_F(PostgresIndex, ProcessesStartingTogetherBothBringTheSchemaUp) {
  std::vector<Result<std::unique_ptr<ModIndex>>> opened;
  for (int t = 0; t < 4; ++t) opened.emplace_back(wrenfold::fail("not run"));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < opened.size(); ++t) threads.emplace_back([&, t] { opened[t] = open_postgres_index(database->uri()); });
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < opened.size(); ++t) {
    ASSERT_TRUE(opened[t]) << opened[t].error();
    EXPECT_TRUE((*opened[t])->insert(make_entry("By " + std::to_string(t), "1", static_cast<int>(t))).value().inserted);
  }
  EXPECT_EQ((*opened[0])->count("by").value_or(99), opened.size());
  EXPECT_EQ(database->sql("SELECT version FROM schema_version"), (std::vector<std::vector<std::string>>{{"1"}}));
}

}  // namespace
}  // namespace hearthloft::test
