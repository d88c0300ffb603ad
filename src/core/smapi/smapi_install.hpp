#pragma once
// Installing or updating SMAPI in the game folder from its installer archive: the macOS payload
// is unpacked into the game folder, the game's dependency manifest is copied for SMAPI, and
// a copy of SMAPI's executable takes the launcher's place while the game's own launcher is kept aside.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded_read.hpp"
#include "base/result.hpp"
#include "core/archive/zip_archive.hpp"
#include "core/net/event_sink.hpp"
#include "core/net/http_download.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

// "No game", as the SMAPI commands word it. Activation words the same finding its own way
// (kGameNotFoundText in activation.hpp); both texts reach the player and scripts as they stand,
// so each keeps its wording. Both mean that stardew_default_install_path() found nothing.
inline constexpr const char* kSmapiGameNotFound =
    "Could not determine the Stardew Valley installation path. Please ensure Stardew Valley is installed.";

/** Installs from the installer archive into `game_dir`. Not a transaction: a failure leaves what was done. */
Status install_smapi_from(const ZipArchive& installer, const std::filesystem::path& game_dir);

/** install_smapi_from on the installer archive's bytes. */
Status install_smapi_impl(std::string_view installer_bytes, const std::filesystem::path& game_dir);

/** Installs from archive bytes handed over by the page into the game found at the default place. */
Status install_smapi(const Places& places, const std::vector<std::uint8_t>& zip_bytes);

/** The largest installer download_and_install_smapi takes (SMAPI's own are a few tens of MB). */
inline constexpr std::uint64_t kMaxSmapiInstallerBytes = 512 * kMiB;

struct SmapiDownloadOptions {
  HttpGetOptions http;
  /** A longer body, or a larger announced one, fails with "The SMAPI installer is larger than {size}; the download was stopped." */
  std::uint64_t max_bytes = kMaxSmapiInstallerBytes;
  /** Where the installer is kept while it downloads and installs; empty: the system's temporary folder. */
  std::filesystem::path download_folder;
};

/**
 * Downloads the installer archive into a temporary file, reporting "download-progress" as "smapi",
 * then installs it. The file is removed however the command ends.
 */
Status download_and_install_smapi(const Places& places, const std::string& url, const EventSink& events,
                                  const SmapiDownloadOptions& options = {});

}  // namespace wrenfold
