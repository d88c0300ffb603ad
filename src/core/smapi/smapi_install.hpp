#pragma once
// Installing or updating SMAPI in the game folder from its installer archive: the macOS payload
// is unpacked into the game folder, the game's dependency manifest is copied for SMAPI, and
// a copy of SMAPI's executable takes the launcher's place while the game's own launcher is kept aside.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/net/event_sink.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

// "No game", as the SMAPI commands word it. Activation words the same finding its own way
// (kGameNotFoundText in activation.hpp); both texts reach the player and scripts as they stand,
// so each keeps its wording. Both mean that stardew_default_install_path() found nothing.
inline constexpr const char* kSmapiGameNotFound =
    "Could not determine the Stardew Valley installation path. Please ensure Stardew Valley is installed.";

/** Installs from the installer archive's bytes into `game_dir`. Not a transaction: a failure leaves what was done. */
Status install_smapi_impl(std::string_view installer_bytes, const std::filesystem::path& game_dir);

/** Installs from archive bytes handed over by the page into the game found at the default place. */
Status install_smapi(const Places& places, const std::vector<std::uint8_t>& zip_bytes);

/** Downloads the installer archive into memory, reporting "download-progress" as "smapi", then installs it. */
Status download_and_install_smapi(const Places& places, const std::string& url, const EventSink& events);

}  // namespace wrenfold
