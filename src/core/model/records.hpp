#pragma once
// The persisted records and the two payload records, as plain structs. Their JSON reading and
// writing lives in json_rules.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold {

struct ModRef {
  std::string name;
  std::string version;
  std::string hash;
  std::string file_name;
  bool operator==(const ModRef&) const = default;
};

struct Profile {
  std::string id;
  std::string name;
  std::vector<ModRef> mods;
  bool operator==(const Profile&) const = default;
};

inline constexpr const char* kDefaultBackendUrl = "http://localhost:5000";

struct AppState {
  std::optional<std::string> active_profile_id;
  std::vector<Profile> profiles;
  std::string backend_url = kDefaultBackendUrl;
  bool operator==(const AppState&) const = default;
};

struct SmapiInfo {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> path;
  bool operator==(const SmapiInfo&) const = default;
};

struct DownloadProgress {
  std::string hash;
  std::uint32_t pct = 0;
  bool operator==(const DownloadProgress&) const = default;
};

/** The first profile whose id equals `id` exactly, or nullptr. */
Profile* find_profile(AppState& state, std::string_view id);
const Profile* find_profile(const AppState& state, std::string_view id);

/** "Profile '{id}' not found": what every command says when find_profile finds nothing. */
std::string profile_not_found_text(std::string_view profile_id);

}  // namespace wrenfold
