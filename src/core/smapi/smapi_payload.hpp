#pragma once
// SMAPI's macOS payload: finding it inside the installer archive and unpacking it into the game folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/archive/zip_archive.hpp"
#include "core/archive/zip_extract.hpp"

namespace wrenfold {

/** The installer entry that holds the macOS payload, matched against the end of entry names. */
inline constexpr std::string_view kSmapiPayloadSuffix = "internal/macOS/install.dat";

/** The payload is held in memory while it unpacks; the real one is a few tens of MB. */
inline constexpr std::uint64_t kMaxSmapiPayloadBytes = std::uint64_t{512} << 20;

/**
 * The uncompressed content of the installer's first entry (in index order) whose name ends with
 * the payload suffix. One that unpacks to more than `max_bytes` fails before it is
 * all in memory.
 */
Result<std::string> read_smapi_payload(const ZipArchive& installer, std::uint64_t max_bytes = kMaxSmapiPayloadBytes);

/**
 * Where a payload entry goes, relative to the game folder: the stored name with backslashes
 * turned into slashes. Nothing for folder entries (empty or ending in "/"); a failure
 * "Rejected unsafe path in zip: {name}" for absolute names and names with a ".." segment.
 */
Result<std::optional<std::string>> payload_relative_path(std::string_view stored_name);

/** SMAPI's and the game's executables and shell scripts get 0755 whatever the archive says. */
bool needs_executable_bits(std::string_view file_name);

/**
 * Writes every file of the payload under `game_dir`, in index order; stops at the first failure,
 * and before unpacking more entries or bytes than the extraction limits allow (zip_extract.hpp).
 */
Status unpack_smapi_payload(const ZipArchive& payload, const std::filesystem::path& game_dir, const ExtractionLimits& limits = {});

}  // namespace wrenfold
