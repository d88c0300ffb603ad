#pragma once
// One stored mod as the catalogue lists it, and the rules for its hash and listing order.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mod_manifest.hpp"

namespace hearthloft {

struct CatalogueEntry {
  std::string name;
  std::string version;
  std::string hash;       // SHA-256 of the file, 64 lower-case hex characters
  std::string file_name;  // one plain file name
  std::uint64_t size = 0;
  std::string uploaded_at;  // ISO-8601 UTC to the second, e.g. 2026-12-15T16:04:05Z
  /** What the mod's own manifest says; empty fields when it has none (or is no ZIP). */
  ModManifest manifest{};
};

/** True for exactly 64 lower-case hexadecimal characters: the only hashes that are looked up. */
bool is_mod_hash(std::string_view text);

/** The listing's order: name case-insensitively (ASCII), then version, then hash, as plain text. */
bool listed_before(const CatalogueEntry& a, const CatalogueEntry& b);

/**
 * The JSON object the app reads: {name, version, hash, fileName, size, uploadedAt}, then the
 * manifest's uniqueId, author, description and dependencies where it gives them.
 */
nlohmann::ordered_json entry_json(const CatalogueEntry& entry);

/** A time as uploadedAt writes it. */
std::string iso_utc_seconds(std::chrono::system_clock::time_point when);

}  // namespace hearthloft
