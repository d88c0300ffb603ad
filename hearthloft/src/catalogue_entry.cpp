/*
 * Checks the form of a hash, orders entries for the listing, and writes entries as JSON and times
 * as text. The order folds case in names only and ends with the hash, so entries with different
 * hashes never tie.
 */
#include "catalogue_entry.hpp"

#include <algorithm>
#include <ctime>
#include <tuple>

namespace hearthloft {

bool is_mod_hash(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

int compare_ascii_folded(std::string_view a, std::string_view b) {
  // Compared as unsigned bytes, so non-ASCII text sorts after ASCII whether or not char is signed.
  const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : static_cast<unsigned char>(c); };
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = fold(a[i]);
    const auto y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A prefix sorts first: "Farm" comes before "farmer".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool listed_before(const CatalogueEntry& a, const CatalogueEntry& b) {
  if (const int by_name = compare_ascii_folded(a.name, b.name); by_name != 0) return by_name < 0;
  // Versions compare character by character, so "1.10.0" comes before "1.9.0".
  return std::tie(a.version, a.hash) < std::tie(b.version, b.hash);
}

nlohmann::ordered_json entry_json(const CatalogueEntry& entry) {
  nlohmann::ordered_json json{{"name", entry.name},          {"version", entry.version}, {"hash", entry.hash},
                              {"fileName", entry.file_name}, {"size", entry.size},       {"uploadedAt", entry.uploaded_at}};
  add_manifest_members(entry.manifest, json);
  return json;
}

std::string iso_utc_seconds(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  // gmtime_r fills the local `utc` instead of a shared static buffer, so concurrent calls do not
  // overwrite each other's time.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace hearthloft
