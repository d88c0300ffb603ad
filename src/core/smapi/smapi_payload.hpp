#pragma once
// SMAPI's macOS payload: finding it inside the installer archive and unpacking it into the game folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/archive/zip_archive.hpp"

namespace wrenfold {

/** The installer entry that holds the macOS payload, matched against the end of entry names. */
inline constexpr std::string_view kSmapiPayloadSuffix = "internal/macOS/install.dat";

/** The uncompressed content of the installer's first entry (in index order) whose name ends with the payload suffix. */
Result<std::string> read_smapi_payload(const ZipArchive& installer);

/**
 * Where a payload entry goes, relative to the game folder: the stored name with backslashes
 * turned into slashes. Nothing for folder entries (empty or ending in "/"); a failure
 * "Rejected unsafe path in zip: {name}" for absolute names and names with a ".." segment.
 */
Result<std::optional<std::string>> payload_relative_path(std::string_view stored_name);

/** SMAPI's and the game's executables and shell scripts get 0755 whatever the archive says. */
bool needs_executable_bits(std::string_view file_name);

/** Writes every file of the payload under `game_dir`, in index order; stops at the first failure. */
Status unpack_smapi_payload(const ZipArchive& payload, const std::filesystem::path& game_dir);

}  // namespace wrenfold
