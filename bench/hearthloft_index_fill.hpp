#pragma once
// A Hearthloft data folder with ENTRIES mods, written directly as a server of the first schema
// version left it (rows, and a one-byte stored file for each), so that a benchmark starts a server
// on a large catalogue in seconds instead of uploading it.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/sha256.hpp"

namespace hlbench {

inline void fill_index(const std::filesystem::path& data, long entries) {
  namespace fs = std::filesystem;
  fs::create_directories(data / "mods");
  sqlite3* db = nullptr;
  sqlite3_open((data / "index.sqlite3").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; CREATE TABLE mods (hash TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, version TEXT NOT NULL,"
               " file_name TEXT NOT NULL, size INTEGER NOT NULL, uploaded_at TEXT NOT NULL) WITHOUT ROWID; PRAGMA user_version = 1; BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO mods VALUES (?1, ?2, ?3, ?4, 1, '2026-01-01T00:00:00Z')", -1, &insert, nullptr);
  std::set<std::string> made;  // the prefix folders created so far
  for (long i = 0; i < entries; ++i) {
    const std::string hash = wrenfold::sha256_hex("entry " + std::to_string(i));
    const std::string name = "Mod number " + std::to_string(i) + " with a name of ordinary length";
    const std::string version = "1." + std::to_string(i % 97) + ".0";
    const std::string file_name = "Mod_" + std::to_string(i) + "_release.zip";
    sqlite3_bind_text(insert, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, version.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, file_name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    const fs::path folder = data / "mods" / hash.substr(0, 2);
    if (made.insert(hash.substr(0, 2)).second) fs::create_directories(folder);
    std::ofstream(folder / hash) << 'x';
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace hlbench
