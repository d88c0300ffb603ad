/*
 * Keeps the mod index in PostgreSQL behind the ModIndex interface. open_postgres_index builds the
 * object, brings the schema up to date and only then hands it out, so the methods rely on the
 * tables being there. Their SQL runs on sessions borrowed through pool_.run, and result rows
 * become CatalogueEntry values by column position. An insert or removal changes the row, bumps the
 * shared counter and sends the notification in one transaction, so the three take effect together
 * or not at all. Changes are reported back through a watcher that shares this object's origin.
 */
#include "postgres_index.hpp"

#include <limits>
#include <mutex>

#include "base/uuid.hpp"
#include "index_text.hpp"
#include "pg_pool.hpp"
#include "pg_watcher.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

// The server calls from its workers and its event loop; a few more connections let a slow query
// (a start-up read) leave room for the rest.
constexpr std::size_t kMaxConnections = 8;
// Rows per FETCH in for_each: a larger page means fewer round trips but more entries in memory at
// once.
constexpr std::size_t kForEachPage = 500;
// Taken for the length of the schema's transaction, so that processes starting together bring it
// up to date one after the other (the bytes of "HrthIdx1").
constexpr const char* kSchemaLockKey = "5220362909332568113";

// The order is a contract: entry_at reads these columns as 0 to 9, and insert binds them as $1 to
// $10. A column added or moved here has to change in both places.
constexpr const char* kColumns = "name, version, hash, file_name, size, uploaded_at, unique_id, author, description, dependencies";
// Exactly listed_before's order: sort_name holds the name with ASCII letters folded, and "C"
// compares bytes.
constexpr const char* kListingOrder = R"(sort_name COLLATE "C", version COLLATE "C", hash COLLATE "C")";

// Version 1 of the schema, one statement at a time (nothing in them comes from input).
constexpr const char* kSchemaV1[] = {
    "CREATE EXTENSION IF NOT EXISTS pg_trgm",
    R"(CREATE TABLE mods (
         hash text COLLATE "C" PRIMARY KEY,
         name text NOT NULL,
         sort_name text COLLATE "C" NOT NULL,
         version text COLLATE "C" NOT NULL,
         file_name text NOT NULL,
         size bigint NOT NULL,
         uploaded_at text NOT NULL,
         unique_id text NOT NULL DEFAULT '',
         author text NOT NULL DEFAULT '',
         description text NOT NULL DEFAULT '',
         dependencies text NOT NULL DEFAULT '',
         manifest_read boolean NOT NULL DEFAULT false))",
    R"(CREATE INDEX mods_listing ON mods (sort_name COLLATE "C", version COLLATE "C", hash COLLATE "C"))",
    "CREATE INDEX mods_name_trigrams ON mods USING gin (name gin_trgm_ops)",
    "CREATE TABLE change_counter (only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row), version bigint NOT NULL)",
    "INSERT INTO change_counter (version) VALUES (0)",
};

// Needs a result whose columns are exactly kColumns in that order; the row must exist, so callers
// check PQntuples first or loop up to it.
CatalogueEntry entry_at(const PGresult* rows, int row) {
  CatalogueEntry entry{pg_text(rows, row, 0), pg_text(rows, row, 1), pg_text(rows, row, 2),
                       pg_text(rows, row, 3), pg_number(rows, row, 4), pg_text(rows, row, 5)};
  entry.manifest.unique_id = pg_text(rows, row, 6);
  entry.manifest.author = pg_text(rows, row, 7);
  entry.manifest.description = pg_text(rows, row, 8);
  entry.manifest.dependencies = dependencies_from_text(pg_text(rows, row, 9));
  return entry;
}

std::vector<CatalogueEntry> entries_of(const PGresult* rows) {
  std::vector<CatalogueEntry> entries;
  entries.reserve(static_cast<std::size_t>(PQntuples(rows)));
  for (int row = 0; row < PQntuples(rows); ++row) entries.push_back(entry_at(rows, row));
  return entries;
}

// For statements that must yield exactly one row with the number in its first column. An empty
// change_counter therefore becomes a failure instead of passing for version 0.
Result<std::uint64_t> single_number(PgSession& session, const char* sql, const std::vector<std::string>& params, const std::string& doing) {
  auto rows = session.exec(sql, params, doing);
  if (!rows) return fail(rows.error());
  if (PQntuples(rows->get()) != 1) return fail("Index " + doing + " failed: no row came back.");
  return pg_number(rows->get(), 0, 0);
}

// Runs as one transaction. PostgreSQL rolls back table and index creation like any other change,
// so a failure halfway leaves no partial schema behind, and the next start begins again from the
// stored version.
Status bring_schema_up_to_date(PGconn* conn) {
  const std::string doing = "bringing the schema up to date";
  const auto run = [&](const char* sql, const std::vector<std::string>& params = {}) { return pg_exec(conn, sql, params, doing); };
  if (auto begun = run("BEGIN"); !begun) return fail(begun.error());
  // Comes before the first look at schema_version: two processes starting on an empty database
  // would otherwise both read version 0 and both try to create mods. The lock belongs to the
  // transaction, so no unlock statement is needed.
  if (auto locked = run("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLockKey}); !locked) return fail(locked.error());
  if (auto made = run("CREATE TABLE IF NOT EXISTS schema_version (only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row), version integer NOT NULL)");
      !made)
    return fail(made.error());
  auto stored = run("SELECT version FROM schema_version");
  if (!stored) return fail(stored.error());
  // A table just created has no row, which counts as version 0: nothing has been set up yet.
  const std::uint64_t version = PQntuples(stored->get()) == 1 ? pg_number(stored->get(), 0, 0) : 0;
  // Refused before any schema step runs. With kPostgresSchemaVersion at 1, a stored 2 ends here,
  // while a stored 1 skips both blocks below and goes straight to the commit.
  if (version > static_cast<std::uint64_t>(kPostgresSchemaVersion))
    return fail("The index was written by a newer Hearthloft (schema version " + std::to_string(version) + ", this one knows " +
                std::to_string(kPostgresSchemaVersion) + ").");
  // The steps use plain CREATE statements, which fail if the object is there already, so this
  // check is what lets the function run at every start.
  if (version < 1)
    for (const char* step : kSchemaV1)
      if (auto done = run(step); !done) return fail(done.error());
  if (version < static_cast<std::uint64_t>(kPostgresSchemaVersion)) {
    // The first run inserts the row; a later upgrade hits the only_row conflict and overwrites the
    // version, so the table never holds more than one row.
    auto recorded = run("INSERT INTO schema_version (version) VALUES ($1::integer) ON CONFLICT (only_row) DO UPDATE SET version = EXCLUDED.version",
                        {std::to_string(kPostgresSchemaVersion)});
    if (!recorded) return fail(recorded.error());
  }
  // Publishes the schema and its version together and releases the advisory lock, letting the next
  // waiting process read the new version.
  if (auto committed = run("COMMIT"); !committed) return fail(committed.error());
  return {};
}

/** The SQL and parameters of a range query; the statement's shape depends only on which parts are set. */
struct RangeStatement {
  // WHERE true lets every condition added later start with AND, whichever of them is the first.
  std::string sql = std::string("SELECT ") + kColumns + " FROM mods WHERE true";
  std::vector<std::string> params;

  // Appends the value and returns its placeholder, numbered from 1: the first call gives $1, the
  // fourth $4. Input reaches the server as a parameter and never as part of the SQL text.
  std::string next_param(std::string value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  }
  // Compares whole rows, column by column from the left, which matches the listing's order. For
  // ">" with name "Foo", version "1.0" and hash "ab", the clause ends in > ($1, $2, $3) with $1
  // holding "foo"; a row (foo, 1.1, 00) passes because its version decides before the hash is
  // looked at. The name is folded here because sort_name is stored folded.
  void bound(const char* op, const ListingKey& key) {
    const std::string name = next_param(ascii_folded(key.name));
    const std::string version = next_param(key.version);
    const std::string hash = next_param(key.hash);
    sql += std::string(" AND (") + kListingOrder + ") " + op + " (" + name + ", " + version + ", " + hash + ")";
  }
};

// Const methods read and the others write. Those that need several statements to agree open a
// transaction themselves and end it with session.commit; single-statement reads do without one.
class PostgresIndex final : public ModIndex {
 public:
  PostgresIndex(std::string uri, std::string origin) : pool_(std::move(uri), kMaxConnections), origin_(std::move(origin)) {}
  ~PostgresIndex() override {
    // The watcher's thread calls back into the owner: it stops before anything else goes.
    std::lock_guard<std::mutex> lock(watch_mutex_);
    watcher_.reset();
  }

  Status for_each(const std::function<void(CatalogueEntry&&)>& visit) const override {
    // One snapshot, read through a cursor a page at a time: memory holds one page, and the
    // entries handed over are exactly the index at one moment.
    return pool_.run([&](PgSession& session) -> Status {
      const std::string doing = "listing";
      if (auto begun = session.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, doing); !begun) return fail(begun.error());
      // A cursor declared without WITH HOLD lives only as long as its transaction, so the BEGIN
      // above has to come first and the commit has to wait until the last page is read.
      const std::string declare = std::string("DECLARE listing NO SCROLL CURSOR FOR SELECT ") + kColumns + " FROM mods ORDER BY " + kListingOrder;
      if (auto declared = session.exec(declare.c_str(), {}, doing); !declared) return fail(declared.error());
      const std::string fetch = "FETCH " + std::to_string(kForEachPage) + " FROM listing";
      // With 1200 entries the pages hold 500, 500 and 200 rows, and a fourth, empty page ends the
      // loop. An empty index ends on the first fetch without calling visit.
      for (;;) {
        auto page = session.exec(fetch.c_str(), {}, doing);
        if (!page) return fail(page.error());
        if (PQntuples(page->get()) == 0) break;
        // Set before the first entry is handed over: visit may act on what it gets, and starting
        // again from the top would give it the same entries twice.
        session.mark_unrepeatable();
        // visit runs while the transaction is open and the session is in use, so a slow visitor
        // holds one of the pool's connections for that long.
        for (auto& entry : entries_of(page->get())) visit(std::move(entry));
      }
      return session.commit(doing);
    });
  }

  Result<std::optional<CatalogueEntry>> find(const std::string& hash) const override {
    // Text PostgreSQL cannot hold as text is in no row.
    if (!pg_storable_text(hash)) return std::optional<CatalogueEntry>();
    return pool_.run([&](PgSession& session) -> Result<std::optional<CatalogueEntry>> {
      const std::string sql = std::string("SELECT ") + kColumns + " FROM mods WHERE hash = $1";
      auto rows = session.exec(sql.c_str(), {hash}, "lookup");
      if (!rows) return fail(rows.error());
      if (PQntuples(rows->get()) == 0) return std::optional<CatalogueEntry>();
      return std::optional<CatalogueEntry>(entry_at(rows->get(), 0));
    });
  }

  // The result follows the listing's order, not the order of `hashes`. An unknown hash is simply
  // absent and a repeated one gives a single row, so the result can be shorter than the input.
  Result<std::vector<CatalogueEntry>> find_many(const std::vector<std::string>& hashes) const override {
    nlohmann::json list = nlohmann::json::array();
    // Hashes that cannot be stored are left out, as no row can match them. This also keeps dump()
    // from throwing, which it does on invalid UTF-8.
    for (const auto& hash : hashes)
      if (pg_storable_text(hash)) list.push_back(hash);
    // One JSON array carries the whole list, so the statement keeps a single parameter however
    // many hashes there are; an empty list becomes [] and matches nothing.
    const std::string param = list.dump();
    return pool_.run([&](PgSession& session) -> Result<std::vector<CatalogueEntry>> {
      const std::string sql = std::string("SELECT ") + kColumns +
                              " FROM mods WHERE hash IN (SELECT jsonb_array_elements_text($1::jsonb)) ORDER BY " + kListingOrder;
      auto rows = session.exec(sql.c_str(), {param}, "lookup");
      if (!rows) return fail(rows.error());
      return entries_of(rows->get());
    });
  }

  // The bounds combine with AND, so `after` with `before` selects the entries strictly between two
  // keys, while `from` includes its own key. An empty name_contains means no name filter.
  Result<std::vector<CatalogueEntry>> range(const RangeQuery& query) const override {
    if (!pg_storable_text(query.name_contains)) return std::vector<CatalogueEntry>();
    RangeStatement statement;
    if (query.after) statement.bound(">", *query.after);
    if (query.from) statement.bound(">=", *query.from);
    if (query.before) statement.bound("<", *query.before);
    if (!query.name_contains.empty()) statement.sql += " AND name ILIKE " + statement.next_param(contains_pattern(query.name_contains));
    // LIMIT is a signed bigint while query.limit is unsigned 64-bit: a value such as
    // 18446744073709551615 would fail the cast, so it is cut to 9223372036854775807.
    const auto limit = std::min<std::uint64_t>(query.limit, std::numeric_limits<std::int64_t>::max());
    statement.sql += std::string(" ORDER BY ") + kListingOrder + " LIMIT " + statement.next_param(std::to_string(limit)) + "::bigint";
    return pool_.run([&](PgSession& session) -> Result<std::vector<CatalogueEntry>> {
      auto rows = session.exec(statement.sql.c_str(), statement.params, "listing");
      if (!rows) return fail(rows.error());
      return entries_of(rows->get());
    });
  }

  Result<std::uint64_t> count(const std::string& name_contains) const override {
    if (!pg_storable_text(name_contains)) return std::uint64_t{0};
    return pool_.run([&](PgSession& session) -> Result<std::uint64_t> {
      if (name_contains.empty()) return single_number(session, "SELECT count(*) FROM mods", {}, "count");
      return single_number(session, "SELECT count(*) FROM mods WHERE name ILIKE $1", {contains_pattern(name_contains)}, "count");
    });
  }

  // A hash already present is no error: the stored row stays as it is, the outcome says false and
  // the counter does not move. With the counter at 41, a new entry returns version 42 and a
  // duplicate returns 41.
  Result<InsertOutcome> insert(const CatalogueEntry& entry) override {
    for (const std::string* text : {&entry.name, &entry.version, &entry.hash, &entry.file_name, &entry.uploaded_at, &entry.manifest.unique_id,
                                    &entry.manifest.author, &entry.manifest.description})
      if (!pg_storable_text(*text)) return fail("Index insert failed: the entry holds text that is not UTF-8 or has a NUL byte.");
    const std::string dependencies = dependencies_text(entry.manifest.dependencies);
    return pool_.run([&](PgSession& session) -> Result<InsertOutcome> {
      const std::string doing = "insert";
      if (auto begun = session.exec("BEGIN", {}, doing); !begun) return fail(begun.error());
      // sort_name and manifest_read follow the shared columns: $11 is the folded name, and
      // manifest_read is true because the entry brings its manifest along, which keeps it out of
      // hashes_without_manifest.
      const std::string sql = std::string("INSERT INTO mods (") + kColumns +
                              ", sort_name, manifest_read) VALUES ($1, $2, $3, $4, $5::bigint, $6, $7, $8, $9, $10, $11, true)"
                              " ON CONFLICT (hash) DO NOTHING RETURNING hash";
      auto added = session.exec(sql.c_str(),
                                {entry.name, entry.version, entry.hash, entry.file_name, std::to_string(entry.size), entry.uploaded_at,
                                 entry.manifest.unique_id, entry.manifest.author, entry.manifest.description, dependencies,
                                 ascii_folded(entry.name)},
                                doing);
      if (!added) return fail(added.error());
      // With DO NOTHING, RETURNING yields a row only when one was really inserted, so the row
      // count tells a new entry from a duplicate.
      const bool inserted = PQntuples(added->get()) == 1;
      auto version = inserted ? bump_and_notify(session, true, key_of(entry), doing) : current_version(session, doing);
      if (!version) return fail(version.error());
      if (auto committed = session.commit(doing); !committed) return fail(committed.error());
      return InsertOutcome{inserted, *version};
    });
  }

  // Returns the entry as it was, taken from the DELETE itself, so no separate lookup can disagree
  // with what was removed. An absent hash gives no entry and the unchanged counter.
  Result<std::pair<std::optional<CatalogueEntry>, std::uint64_t>> remove(const std::string& hash) override {
    using Removal = std::pair<std::optional<CatalogueEntry>, std::uint64_t>;
    if (!pg_storable_text(hash)) {
      // The qualified call is needed because the new local variable hides the method of the same
      // name.
      auto version = this->version();
      if (!version) return fail(version.error());
      return Removal{std::nullopt, *version};
    }
    return pool_.run([&](PgSession& session) -> Result<Removal> {
      const std::string doing = "delete";
      if (auto begun = session.exec("BEGIN", {}, doing); !begun) return fail(begun.error());
      const std::string sql = std::string("DELETE FROM mods WHERE hash = $1 RETURNING ") + kColumns;
      auto deleted = session.exec(sql.c_str(), {hash}, doing);
      if (!deleted) return fail(deleted.error());
      std::optional<CatalogueEntry> removed;
      if (PQntuples(deleted->get()) == 1) removed = entry_at(deleted->get(), 0);
      auto version = removed ? bump_and_notify(session, false, key_of(*removed), doing) : current_version(session, doing);
      if (!version) return fail(version.error());
      if (auto committed = session.commit(doing); !committed) return fail(committed.error());
      return Removal{std::move(removed), *version};
    });
  }

  Result<std::uint64_t> version() const override {
    return pool_.run([&](PgSession& session) { return current_version(session, "reading the change counter"); });
  }

  Result<std::vector<std::pair<std::string, std::uint64_t>>> sizes_with_prefix(const std::string& prefix) const override {
    return pool_.run([&](PgSession& session) -> Result<std::vector<std::pair<std::string, std::uint64_t>>> {
      // The hash column compares bytes, so a half-open range selects the prefix: for "ab" it runs
      // from "ab" up to but not including "ab" followed by byte 7F, which takes in "ab0" and
      // "abff" but not "ac".
      auto rows = session.exec("SELECT hash, size FROM mods WHERE hash >= $1 AND hash < $2", {prefix, prefix + "\x7f"}, "listing sizes");
      if (!rows) return fail(rows.error());
      std::vector<std::pair<std::string, std::uint64_t>> sizes;
      for (int row = 0; row < PQntuples(rows->get()); ++row) sizes.emplace_back(pg_text(rows->get(), row, 0), pg_number(rows->get(), row, 1));
      return sizes;
    });
  }

  Result<std::vector<std::string>> hashes_without_manifest() const override {
    return pool_.run([&](PgSession& session) -> Result<std::vector<std::string>> {
      auto rows = session.exec("SELECT hash FROM mods WHERE NOT manifest_read", {}, "listing unread manifests");
      if (!rows) return fail(rows.error());
      std::vector<std::string> hashes;
      for (int row = 0; row < PQntuples(rows->get()); ++row) hashes.push_back(pg_text(rows->get(), row, 0));
      return hashes;
    });
  }

  // All updates commit together or none does. A hash with no row updates nothing and is not an
  // error, so an entry removed in the meantime is passed over. The counter is not bumped and no
  // notification goes out.
  Status set_manifests(const std::vector<std::pair<std::string, ModManifest>>& manifests) override {
    for (const auto& [hash, manifest] : manifests)
      for (const std::string* text : {&hash, &manifest.unique_id, &manifest.author, &manifest.description})
        if (!pg_storable_text(*text)) return fail("Index manifest update failed: a manifest holds text that is not UTF-8 or has a NUL byte.");
    return pool_.run([&](PgSession& session) -> Status {
      const std::string doing = "manifest update";
      if (auto begun = session.exec("BEGIN", {}, doing); !begun) return fail(begun.error());
      for (const auto& [hash, manifest] : manifests) {
        auto updated = session.exec(
            "UPDATE mods SET unique_id = $2, author = $3, description = $4, dependencies = $5, manifest_read = true WHERE hash = $1",
            {hash, manifest.unique_id, manifest.author, manifest.description, dependencies_text(manifest.dependencies)}, doing);
        if (!updated) return fail(updated.error());
      }
      return session.commit(doing);
    });
  }

  // Allows one watcher per index. The lock is held through the start, so two callers cannot both
  // get past the check, and a failed start leaves watcher_ empty for another try.
  Status watch(std::function<void(const IndexChange&)> on_change, std::function<void()> on_gap) override {
    std::lock_guard<std::mutex> lock(watch_mutex_);
    if (watcher_) return fail("The index is being watched already.");
    auto watcher = PgWatcher::start(pool_.uri(), origin_, std::move(on_change), std::move(on_gap));
    if (!watcher) return fail(watcher.error());
    watcher_ = std::move(*watcher);
    return {};
  }

  Status bring_up_to_date() {
    return pool_.run([](PgSession& session) { return bring_schema_up_to_date(session.conn()); });
  }

 private:
  // Inside the call's transaction:
  static Result<std::uint64_t> current_version(PgSession& session, const std::string& doing) {
    return single_number(session, "SELECT version FROM change_counter", {}, doing);
  }
  /**
   * Bumps the counter and notifies the others, in the caller's transaction. The counter's row lock
   * is held until commit, so changes commit, and their notifications arrive, in counter order.
   */
  Result<std::uint64_t> bump_and_notify(PgSession& session, bool added, const ListingKey& key, const std::string& doing) const {
    return single_number(session,
                         "WITH bumped AS (UPDATE change_counter SET version = version + 1 RETURNING version) "
                         "SELECT version, pg_notify($1, json_build_object('change', version, 'added', $2::boolean, 'name', $3::text, "
                         "'version', $4::text, 'hash', $5::text, 'origin', $6::text)::text) FROM bumped",
                         {kIndexChannel, added ? "true" : "false", key.name, key.version, key.hash, origin_}, doing);
  }

  // Mutable because the const reads also have to borrow sessions from it.
  mutable PgPool pool_;
  // Sent with every notification and given to the watcher as well, so both sides must use this
  // same value.
  const std::string origin_;
  std::mutex watch_mutex_;
  std::unique_ptr<PgWatcher> watcher_;  // with watch_mutex_ held
};

}  // namespace

// An index is returned only after its schema step succeeded; on failure the half-ready object is
// destroyed here and the caller gets the error.
Result<std::unique_ptr<ModIndex>> open_postgres_index(const std::string& uri) {
  // Tells this index object's own notifications from every other's.
  auto origin = wrenfold::random_hex(16);
  if (!origin) return fail(origin.error());
  auto index = std::make_unique<PostgresIndex>(uri, std::move(*origin));
  if (auto ready = index->bring_up_to_date(); !ready) return fail(ready.error());
  return std::unique_ptr<ModIndex>(std::move(index));
}

}  // namespace hearthloft
