#pragma once
// Downloading a mod into a profile: streamed to a temporary file in the profile's Mods folder,
// digested on the way, verified against the mod's hash, then moved into place, unpacked when it is
// an archive, recorded and mirrored into the game like any install.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command_registry.hpp"
#include "http_download.hpp"
#include "records.hpp"
#include "result.hpp"

namespace wrenfold {

/**
 * Whether a name in a profile's Mods folder is a download still in progress (or one a crash
 * left behind): its bytes are not part of the profile yet.
 */
bool is_partial_download_name(std::string_view name);

/**
 * Call with the state lock held. Removes the temporary files of downloads that ended without
 * finishing (a process killed mid-stream) from every profile's Mods folder. A download in progress
 * holds a lock on its file until the file has its final name, so only files nobody holds go, and
 * only when unchanged for a minute (the lock is taken just after the file is made).
 */
void remove_abandoned_downloads(const std::filesystem::path& data_dir);

/**
 * The archive a download is stored as before unpacking: `file_name` itself when it ends in ".zip"
 * (any letter case), or, for a name ending in ".zip_extracted" (as a shared profile lists an
 * unpacked mod), that name without "_extracted". Nothing for any other name.
 */
std::optional<std::string> download_archive_name(std::string_view file_name);

Result<AppState> download_mod_to_profile(std::string_view profile_id, const std::string& url, std::string_view file_name,
                                         const ModRef& mod_ref, const EventSink& events, const HttpGetOptions& options = {});

}  // namespace wrenfold
