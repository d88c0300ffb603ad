#include "sqlite_index.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "index_text.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

constexpr const char* kColumns =
    "name, version, hash, file_name, size, uploaded_at, unique_id, author, description, dependencies, manifest_read";
// NOCASE folds ASCII letters only and compares the rest as bytes: exactly the listing's order.
constexpr const char* kListingOrder = "name COLLATE NOCASE, version, hash";
// The most of the index file that a whole read maps into memory (SQLite maps no more than the file).
constexpr std::uint64_t kReaderMapBytes = std::uint64_t{1} << 32;

std::string sqlite_failure(sqlite3* db, const std::string& doing) { return "Index " + doing + " failed: " + sqlite3_errmsg(db); }

/** A prepared statement, finalised on every path out. */
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) { prepared_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return prepared_ == SQLITE_OK; }
  void bind(int index, const std::string& text) { sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
  void bind(int index, std::uint64_t number) {
    sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(std::min<std::uint64_t>(number, std::numeric_limits<sqlite3_int64>::max())));
  }
  int step() { return sqlite3_step(stmt_); }
  std::string text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
  }
  std::int64_t number(int column) const { return sqlite3_column_int64(stmt_, column); }
  CatalogueEntry entry() const {
    CatalogueEntry entry{text(0), text(1), text(2), text(3), static_cast<std::uint64_t>(std::max<std::int64_t>(0, number(4))), text(5)};
    entry.manifest.unique_id = text(6);
    entry.manifest.author = text(7);
    entry.manifest.description = text(8);
    entry.manifest.dependencies = dependencies_from_text(text(9));
    return entry;
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepared_;
};

Status exec(sqlite3* db, const std::string& sql, const std::string& doing) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite_failure(db, doing));
  return {};
}

Result<std::uint64_t> single_number(sqlite3* db, const std::string& sql, const std::string& doing) {
  Statement query(db, sql);
  if (!query.ok() || query.step() != SQLITE_ROW) return fail(sqlite_failure(db, doing));
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, query.number(0)));
}

Status migrate(sqlite3* db) {
  auto version = single_number(db, "PRAGMA user_version", "reading the schema version");
  if (!version) return fail(version.error());
  if (*version > static_cast<std::uint64_t>(kSqliteSchemaVersion))
    return fail("The index was written by a newer Hearthloft (schema version " + std::to_string(*version) + ", this one knows " +
                std::to_string(kSqliteSchemaVersion) + ").");
  if (*version == static_cast<std::uint64_t>(kSqliteSchemaVersion)) return {};
  // Each step brings the schema one version further, all of them in one transaction: version 0 is
  // a new, empty file; version 1 had no manifest fields, so its rows are marked unread and the
  // server fills them in at start; version 2 had neither the listing's index nor the counter.
  std::string steps = "BEGIN IMMEDIATE;";
  if (*version < 1)
    steps +=
        "CREATE TABLE IF NOT EXISTS mods ("
        "  hash TEXT PRIMARY KEY NOT NULL,"
        "  name TEXT NOT NULL,"
        "  version TEXT NOT NULL,"
        "  file_name TEXT NOT NULL,"
        "  size INTEGER NOT NULL,"
        "  uploaded_at TEXT NOT NULL"
        ") WITHOUT ROWID;";
  if (*version < 2)
    steps +=
        "ALTER TABLE mods ADD COLUMN unique_id TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE mods ADD COLUMN author TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE mods ADD COLUMN description TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE mods ADD COLUMN dependencies TEXT NOT NULL DEFAULT '';"
        "ALTER TABLE mods ADD COLUMN manifest_read INTEGER NOT NULL DEFAULT 0;";
  if (*version < 3)
    steps += std::string("CREATE INDEX IF NOT EXISTS mods_listing ON mods (") + kListingOrder +
             ");"
             "CREATE TABLE IF NOT EXISTS change_counter (only_row INTEGER PRIMARY KEY CHECK (only_row = 1), version INTEGER NOT NULL);"
             "INSERT OR IGNORE INTO change_counter VALUES (1, 0);";
  steps += "PRAGMA user_version = " + std::to_string(kSqliteSchemaVersion) + "; COMMIT;";
  if (auto done = exec(db, steps, "bringing the schema up to date"); !done) {
    (void)exec(db, "ROLLBACK;", "rolling back");
    return done;
  }
  return {};
}

/**
 * `(name, version, hash) OP (?n COLLATE NOCASE, ?n+1, ?n+2)`, the key bound there. The collation
 * sits on the bound's side: so written, SQLite walks mods_listing from the bound (with it on the
 * column's side, it would scan from the start).
 */
std::string key_bound(const char* op, int first) {
  return std::string(" AND (name, version, hash) ") + op + " (?" + std::to_string(first) + " COLLATE NOCASE, ?" + std::to_string(first + 1) +
         ", ?" + std::to_string(first + 2) + ")";
}

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

class SqliteIndex final : public ModIndex {
 public:
  SqliteIndex(std::unique_ptr<sqlite3, Closer> db, std::filesystem::path file) : db_(std::move(db)), file_(std::move(file)) {}

  Status for_each(const std::function<void(CatalogueEntry&&)>& visit) const override {
    // One query on a reader of its own: `visit` may use the index meanwhile, the reader sees the
    // index as it was when the query began (WAL), and it maps the file into memory while it reads
    // (a walk in the listing's order jumps around the file; reads through a map cost no system
    // calls). Closing it unmaps the file again, so nothing of it stays resident.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, Closer> reader(raw);
    if (opened != SQLITE_OK) return fail("Cannot read the index " + file_.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    sqlite3_busy_timeout(reader.get(), 5000);
    if (auto mapped = exec(reader.get(), "PRAGMA mmap_size = " + std::to_string(kReaderMapBytes), "mapping the index"); !mapped) return mapped;
    Statement query(reader.get(), std::string("SELECT ") + kColumns + " FROM mods ORDER BY " + kListingOrder);
    if (!query.ok()) return fail(sqlite_failure(reader.get(), "listing"));
    int step;
    while ((step = query.step()) == SQLITE_ROW) visit(query.entry());
    if (step != SQLITE_DONE) return fail(sqlite_failure(reader.get(), "listing"));
    return {};
  }

  Result<std::optional<CatalogueEntry>> find(const std::string& hash) const override {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement query(db(), std::string("SELECT ") + kColumns + " FROM mods WHERE hash = ?1");
    if (!query.ok()) return fail(sqlite_failure(db(), "lookup"));
    query.bind(1, hash);
    const int step = query.step();
    if (step == SQLITE_ROW) return std::optional<CatalogueEntry>(query.entry());
    if (step != SQLITE_DONE) return fail(sqlite_failure(db(), "lookup"));
    return std::optional<CatalogueEntry>();
  }

  Result<std::vector<CatalogueEntry>> find_many(const std::vector<std::string>& hashes) const override {
    // The hashes travel as one JSON array parameter; invalid UTF-8 (never in a stored hash) is replaced, not thrown.
    const std::string list = nlohmann::json(hashes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard<std::mutex> guard(mutex_);
    Statement query(db(), std::string("SELECT ") + kColumns + " FROM mods WHERE hash IN (SELECT value FROM json_each(?1)) ORDER BY " +
                              kListingOrder);
    if (!query.ok()) return fail(sqlite_failure(db(), "lookup"));
    query.bind(1, list);
    return collect(query, "lookup");
  }

  Result<std::vector<CatalogueEntry>> range(const RangeQuery& q) const override {
    std::string sql = std::string("SELECT ") + kColumns + " FROM mods WHERE 1";
    if (q.after) sql += key_bound(">", 1);
    if (q.from) sql += key_bound(">=", 4);
    if (q.before) sql += key_bound("<", 7);
    if (!q.name_contains.empty()) sql += " AND name LIKE ?10 ESCAPE '\\'";
    sql += std::string(" ORDER BY ") + kListingOrder + " LIMIT ?11";
    std::lock_guard<std::mutex> guard(mutex_);
    Statement query(db(), sql);
    if (!query.ok()) return fail(sqlite_failure(db(), "listing"));
    const auto bind_key = [&](int first, const std::optional<ListingKey>& key) {
      if (!key) return;
      query.bind(first, key->name);
      query.bind(first + 1, key->version);
      query.bind(first + 2, key->hash);
    };
    bind_key(1, q.after);
    bind_key(4, q.from);
    bind_key(7, q.before);
    if (!q.name_contains.empty()) query.bind(10, contains_pattern(q.name_contains));
    query.bind(11, static_cast<std::uint64_t>(q.limit));
    return collect(query, "listing");
  }

  Result<std::uint64_t> count(const std::string& name_contains) const override {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement query(db(), name_contains.empty() ? "SELECT count(*) FROM mods" : "SELECT count(*) FROM mods WHERE name LIKE ?1 ESCAPE '\\'");
    if (!query.ok()) return fail(sqlite_failure(db(), "count"));
    if (!name_contains.empty()) query.bind(1, contains_pattern(name_contains));
    if (query.step() != SQLITE_ROW) return fail(sqlite_failure(db(), "count"));
    return static_cast<std::uint64_t>(query.number(0));
  }

  Result<InsertOutcome> insert(const CatalogueEntry& entry) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto begun = exec(db(), "BEGIN IMMEDIATE;", "insert"); !begun) return fail(begun.error());
    Statement insert(db(), std::string("INSERT INTO mods (") + kColumns +
                               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1) ON CONFLICT(hash) DO NOTHING");
    if (!insert.ok()) return roll_back(sqlite_failure(db(), "insert"));
    insert.bind(1, entry.name);
    insert.bind(2, entry.version);
    insert.bind(3, entry.hash);
    insert.bind(4, entry.file_name);
    insert.bind(5, entry.size);
    insert.bind(6, entry.uploaded_at);
    insert.bind(7, entry.manifest.unique_id);
    insert.bind(8, entry.manifest.author);
    insert.bind(9, entry.manifest.description);
    insert.bind(10, dependencies_text(entry.manifest.dependencies));
    if (insert.step() != SQLITE_DONE) return roll_back(sqlite_failure(db(), "insert"));
    const bool inserted = sqlite3_changes(db()) > 0;
    auto version = inserted ? bump_counter() : current_version();
    if (!version) return roll_back(version.error());
    if (auto committed = exec(db(), "COMMIT;", "insert"); !committed) return roll_back(committed.error());
    return InsertOutcome{inserted, *version};
  }

  Result<std::pair<std::optional<CatalogueEntry>, std::uint64_t>> remove(const std::string& hash) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto begun = exec(db(), "BEGIN IMMEDIATE;", "delete"); !begun) return fail(begun.error());
    std::optional<CatalogueEntry> removed;
    {
      Statement remove(db(), std::string("DELETE FROM mods WHERE hash = ?1 RETURNING ") + kColumns);
      if (!remove.ok()) return roll_back(sqlite_failure(db(), "delete"));
      remove.bind(1, hash);
      int step = remove.step();
      if (step == SQLITE_ROW) {
        removed = remove.entry();
        step = remove.step();
      }
      if (step != SQLITE_DONE) return roll_back(sqlite_failure(db(), "delete"));
    }
    auto version = removed ? bump_counter() : current_version();
    if (!version) return roll_back(version.error());
    if (auto committed = exec(db(), "COMMIT;", "delete"); !committed) return roll_back(committed.error());
    return std::pair{std::move(removed), *version};
  }

  Result<std::uint64_t> version() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    return current_version();
  }

  Result<std::vector<std::pair<std::string, std::uint64_t>>> sizes_with_prefix(const std::string& prefix) const override {
    std::lock_guard<std::mutex> guard(mutex_);
    // The table is ordered by hash: a prefix is one short run of it.
    Statement query(db(), "SELECT hash, size FROM mods WHERE hash >= ?1 AND hash < ?2");
    if (!query.ok()) return fail(sqlite_failure(db(), "listing sizes"));
    query.bind(1, prefix);
    query.bind(2, prefix + "\x7f");
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    int step;
    while ((step = query.step()) == SQLITE_ROW) sizes.emplace_back(query.text(0), static_cast<std::uint64_t>(std::max<std::int64_t>(0, query.number(1))));
    if (step != SQLITE_DONE) return fail(sqlite_failure(db(), "listing sizes"));
    return sizes;
  }

  Result<std::vector<std::string>> hashes_without_manifest() const override {
    std::lock_guard<std::mutex> guard(mutex_);
    Statement query(db(), "SELECT hash FROM mods WHERE manifest_read = 0");
    if (!query.ok()) return fail(sqlite_failure(db(), "listing unread manifests"));
    std::vector<std::string> hashes;
    int step;
    while ((step = query.step()) == SQLITE_ROW) hashes.push_back(query.text(0));
    if (step != SQLITE_DONE) return fail(sqlite_failure(db(), "listing unread manifests"));
    return hashes;
  }

  Status set_manifests(const std::vector<std::pair<std::string, ModManifest>>& manifests) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto begun = exec(db(), "BEGIN IMMEDIATE;", "manifest update"); !begun) return begun;
    for (const auto& [hash, manifest] : manifests) {
      Statement update(db(),
                       "UPDATE mods SET unique_id = ?2, author = ?3, description = ?4, dependencies = ?5, manifest_read = 1 WHERE hash = ?1");
      if (!update.ok()) return roll_back(sqlite_failure(db(), "manifest update"));
      update.bind(1, hash);
      update.bind(2, manifest.unique_id);
      update.bind(3, manifest.author);
      update.bind(4, manifest.description);
      update.bind(5, dependencies_text(manifest.dependencies));
      if (update.step() != SQLITE_DONE) return roll_back(sqlite_failure(db(), "manifest update"));
    }
    if (auto committed = exec(db(), "COMMIT;", "manifest update"); !committed) return roll_back(committed.error());
    return {};
  }

  // Only this process writes the file, so there is never anything to report.
  Status watch(std::function<void(const IndexChange&)>, std::function<void()>) override { return {}; }

 private:
  sqlite3* db() const { return db_.get(); }

  // With mutex_ held:
  Result<std::vector<CatalogueEntry>> collect(Statement& query, const std::string& doing) const {
    std::vector<CatalogueEntry> entries;
    int step;
    while ((step = query.step()) == SQLITE_ROW) entries.push_back(query.entry());
    if (step != SQLITE_DONE) return fail(sqlite_failure(db(), doing));
    return entries;
  }
  Result<std::uint64_t> current_version() const { return single_number(db(), "SELECT version FROM change_counter", "reading the change counter"); }
  Result<std::uint64_t> bump_counter() const {
    return single_number(db(), "UPDATE change_counter SET version = version + 1 RETURNING version", "bumping the change counter");
  }
  tl::unexpected<std::string> roll_back(const std::string& failure) const {
    (void)exec(db(), "ROLLBACK;", "rolling back");
    return fail(failure);
  }

  mutable std::mutex mutex_;
  std::unique_ptr<sqlite3, Closer> db_;
  std::filesystem::path file_;
};

}  // namespace

Result<std::unique_ptr<ModIndex>> open_sqlite_index(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // NOMUTEX: the index's own mutex serialises every use of the connection.
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (opened != SQLITE_OK) return fail("Cannot open the index " + file.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
  sqlite3_busy_timeout(db.get(), 5000);
  // WAL: readers never wait for the writer. FULL: a row the client was told about survives a power cut.
  {
    Statement journal(db.get(), "PRAGMA journal_mode=WAL");
    if (!journal.ok() || journal.step() != SQLITE_ROW || journal.text(0) != "wal")
      return fail(sqlite_failure(db.get(), "switching to WAL mode"));
  }
  if (auto synced = exec(db.get(), "PRAGMA synchronous=FULL", "setting synchronous mode"); !synced) return fail(synced.error());
  // The listing is served from memory; the index answers single lookups, which need the tree's
  // upper pages only. The system's file cache holds the rest, so a small cache of our own is enough.
  if (auto cached = exec(db.get(), "PRAGMA cache_size = -512", "setting the cache size"); !cached) return fail(cached.error());
  if (auto migrated = migrate(db.get()); !migrated) return fail(migrated.error());
  return std::unique_ptr<ModIndex>(std::make_unique<SqliteIndex>(std::move(db), file));
}

}  // namespace hearthloft
