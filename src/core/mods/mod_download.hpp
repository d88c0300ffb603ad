#pragma once
// Downloading a mod into a profile: streamed to a temporary file in the profile's Mods folder,
// digested on the way, verified against the mod's hash, then moved into place, unpacked when it is
// an archive, recorded and mirrored into the game like any install.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/net/event_sink.hpp"
#include "core/net/http_download.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/**
 * The archive a download is stored as before unpacking: `file_name` itself when it ends in ".zip"
 * (any letter case), or, for a name ending in ".zip_extracted" (as a shared profile lists an
 * unpacked mod), that name without "_extracted". Nothing for any other name.
 */
std::optional<std::string> download_archive_name(std::string_view file_name);

/**
 * The largest mod a download stores, 4 GiB. A longer body stops the download with
 * "The mod is larger than 4 GB; the download was stopped." and keeps nothing; a larger announced
 * Content-Length fails the same way before any byte is written.
 */
inline constexpr std::uint64_t kMaxModDownloadBytes = std::uint64_t{4} << 30;

Result<AppState> download_mod_to_profile(const Places& places, std::string_view profile_id, const std::string& url, std::string_view file_name,
                                         const ModRef& mod_ref, const EventSink& events, const HttpGetOptions& options = {},
                                         std::uint64_t max_bytes = kMaxModDownloadBytes);

}  // namespace wrenfold
