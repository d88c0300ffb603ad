#pragma once
// The index in one SQLite file in the data folder: the default engine, for one server process.
// open_sqlite_index (declared in mod_index.hpp) is its only entry point; this header names the
// file's schema versions for whoever needs to know them.
#include "mod_index.hpp"

namespace hearthloft {

// PRAGMA user_version of the index file.
// 1: name, version, hash, file name, size, upload time.
// 2: the mod's manifest fields.
// 3: an index in the listing's order, and the change counter.
inline constexpr int kSqliteSchemaVersion = 3;

}  // namespace hearthloft
