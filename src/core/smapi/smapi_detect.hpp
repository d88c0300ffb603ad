#pragma once
// Is SMAPI installed in the game, which version, and where: found anew from the files on every call.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/** Dependency manifests are a few hundred kilobytes; anything far larger is not one. */
inline constexpr std::uint64_t kDependencyManifestMaxBytes = std::uint64_t{16} << 20;

/** SMAPI in the game folder at the default Steam location. Never fails: every problem reports less. */
SmapiInfo detect_smapi(const Places& places);

/** The same, for a given game folder. */
SmapiInfo detect_smapi_in(const std::filesystem::path& game_dir);

/**
 * SMAPI's version as named by a dependency manifest: of the top-level "libraries" member names
 * that start with "StardewModdingAPI/" and say more than that, the first in byte order, without
 * its prefix. Nothing when the text is not one JSON document or does not tell.
 */
std::optional<std::string> smapi_version_from_manifest(std::string_view manifest_text);

}  // namespace wrenfold
