#pragma once
// What a mod says about itself: the manifest.json at the top of its ZIP archive or one folder deep,
// read as leniently as the game reads it (comments, trailing commas, a byte-order mark, member
// names in any letter case) and as warily as a server must (1 MB at most, every text bounded and
// stripped of control characters). A manifest that cannot be read is no error: the fields stay empty.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hearthloft {

struct ModDependency {
  std::string unique_id;
  std::string min_version;  // empty when any version will do
  bool required = true;
};

struct ModManifest {
  std::string name;
  std::string author;
  std::string version;
  std::string description;
  std::string unique_id;
  /** The manifest's dependencies, then the mod a content pack is for (which it always needs). */
  std::vector<ModDependency> dependencies;
};

/** The largest manifest read; a larger one leaves the fields empty. */
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

/** The manifest of the ZIP archive at `zip`; none when it is no ZIP, has none, or it cannot be read. */
std::optional<ModManifest> read_mod_manifest(const std::filesystem::path& zip);

/** Parses one manifest's text; none when it is not a JSON object even after the lenient steps. */
std::optional<ModManifest> parse_mod_manifest(std::string_view text);

/** The listing's optional members: uniqueId, author, description, dependencies (only those set). */
void add_manifest_members(const ModManifest& manifest, nlohmann::ordered_json& entry);

/** The dependencies as the index keeps them: the listing's JSON list. */
std::string dependencies_text(const std::vector<ModDependency>& dependencies);
/** Back from dependencies_text; anything else gives none. */
std::vector<ModDependency> dependencies_from_text(std::string_view text);

}  // namespace hearthloft
