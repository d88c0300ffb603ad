#include "mod_index.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace hearthloft {

using wrenfold::fail;

namespace {

constexpr const char* kColumns =
    "name, version, hash, file_name, size, uploaded_at, unique_id, author, description, dependencies, manifest_read";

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
  void bind(int index, std::uint64_t number) { sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(number)); }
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

Result<int> schema_version(sqlite3* db) {
  Statement query(db, "PRAGMA user_version");
  if (!query.ok() || query.step() != SQLITE_ROW) return fail(sqlite_failure(db, "reading the schema version"));
  return static_cast<int>(query.number(0));
}

Status migrate(sqlite3* db) {
  auto version = schema_version(db);
  if (!version) return fail(version.error());
  if (*version > ModIndex::kSchemaVersion)
    return fail("The index was written by a newer Hearthloft (schema version " + std::to_string(*version) + ", this one knows " +
                std::to_string(ModIndex::kSchemaVersion) + ").");
  if (*version == ModIndex::kSchemaVersion) return {};
  // Each step brings the schema one version further, all of them in one transaction: version 0 is
  // a new, empty file; version 1 had no manifest fields, so its rows are marked unread and the
  // server fills them in at start.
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
  steps += "PRAGMA user_version = " + std::to_string(ModIndex::kSchemaVersion) + "; COMMIT;";
  if (auto done = exec(db, steps, "bringing the schema up to date"); !done) {
    (void)exec(db, "ROLLBACK;", "rolling back");
    return done;
  }
  return {};
}

}  // namespace

void ModIndex::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<ModIndex> ModIndex::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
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
  if (auto migrated = migrate(db.get()); !migrated) return fail(migrated.error());
  return ModIndex(std::move(db));
}

Result<std::vector<CatalogueEntry>> ModIndex::all() const {
  // NOCASE folds ASCII letters only, as the listing's order wants; the rest compares as bytes.
  Statement query(db_.get(), std::string("SELECT ") + kColumns + " FROM mods ORDER BY name COLLATE NOCASE, version, hash");
  if (!query.ok()) return fail(sqlite_failure(db_.get(), "listing"));
  std::vector<CatalogueEntry> entries;
  int step;
  while ((step = query.step()) == SQLITE_ROW) entries.push_back(query.entry());
  if (step != SQLITE_DONE) return fail(sqlite_failure(db_.get(), "listing"));
  return entries;
}

Result<std::optional<CatalogueEntry>> ModIndex::find(const std::string& hash) const {
  Statement query(db_.get(), std::string("SELECT ") + kColumns + " FROM mods WHERE hash = ?1");
  if (!query.ok()) return fail(sqlite_failure(db_.get(), "lookup"));
  query.bind(1, hash);
  const int step = query.step();
  if (step == SQLITE_ROW) return std::optional<CatalogueEntry>(query.entry());
  if (step != SQLITE_DONE) return fail(sqlite_failure(db_.get(), "lookup"));
  return std::optional<CatalogueEntry>();
}

Status ModIndex::insert(const CatalogueEntry& entry) {
  Statement insert(db_.get(), std::string("INSERT INTO mods (") + kColumns + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1)");
  if (!insert.ok()) return fail(sqlite_failure(db_.get(), "insert"));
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
  if (insert.step() != SQLITE_DONE) return fail(sqlite_failure(db_.get(), "insert"));
  return {};
}

Result<std::vector<std::string>> ModIndex::hashes_without_manifest() const {
  Statement query(db_.get(), "SELECT hash FROM mods WHERE manifest_read = 0");
  if (!query.ok()) return fail(sqlite_failure(db_.get(), "listing unread manifests"));
  std::vector<std::string> hashes;
  int step;
  while ((step = query.step()) == SQLITE_ROW) hashes.push_back(query.text(0));
  if (step != SQLITE_DONE) return fail(sqlite_failure(db_.get(), "listing unread manifests"));
  return hashes;
}

Status ModIndex::set_manifests(const std::vector<std::pair<std::string, ModManifest>>& manifests) {
  if (auto begun = exec(db_.get(), "BEGIN IMMEDIATE;", "manifest update"); !begun) return begun;
  const auto give_up = [&](const std::string& failure) -> Status {
    (void)exec(db_.get(), "ROLLBACK;", "rolling back");
    return fail(failure);
  };
  for (const auto& [hash, manifest] : manifests) {
    Statement update(db_.get(),
                     "UPDATE mods SET unique_id = ?2, author = ?3, description = ?4, dependencies = ?5, manifest_read = 1 WHERE hash = ?1");
    if (!update.ok()) return give_up(sqlite_failure(db_.get(), "manifest update"));
    update.bind(1, hash);
    update.bind(2, manifest.unique_id);
    update.bind(3, manifest.author);
    update.bind(4, manifest.description);
    update.bind(5, dependencies_text(manifest.dependencies));
    if (update.step() != SQLITE_DONE) return give_up(sqlite_failure(db_.get(), "manifest update"));
  }
  if (auto committed = exec(db_.get(), "COMMIT;", "manifest update"); !committed) return give_up(committed.error());
  return {};
}

Result<bool> ModIndex::remove(const std::string& hash) {
  Statement remove(db_.get(), "DELETE FROM mods WHERE hash = ?1");
  if (!remove.ok()) return fail(sqlite_failure(db_.get(), "delete"));
  remove.bind(1, hash);
  if (remove.step() != SQLITE_DONE) return fail(sqlite_failure(db_.get(), "delete"));
  return sqlite3_changes(db_.get()) > 0;
}

}  // namespace hearthloft
