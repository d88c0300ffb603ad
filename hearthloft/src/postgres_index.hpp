#pragma once
// The index in a PostgreSQL database, shared by any number of server processes: open_postgres_index
// (declared in mod_index.hpp) is its only entry point; this header names the schema's versions.
//
// Tables: mods (one row per entry, with sort_name: the name ASCII-folded, so that the listing's
// order is a btree walk in the "C" collation), change_counter (one row) and schema_version (one
// row). Every insert and remove bumps the counter and notifies the other processes in the same
// transaction (see pg_watcher.hpp for the notification).
#include "mod_index.hpp"

namespace hearthloft {

// 1: the entries with their manifest fields, the listing's index, a trigram index on names, the counter.
inline constexpr int kPostgresSchemaVersion = 1;

}  // namespace hearthloft
