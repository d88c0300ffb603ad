#include "core/smapi/smapi_install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "base/bounded_read.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/temp_file.hpp"
#include "core/archive/zip_archive.hpp"
#include "core/smapi/smapi_detect.hpp"
#include "core/smapi/smapi_payload.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLauncher = "StardewValley";
constexpr const char* kOriginalLauncher = "StardewValley-original";
constexpr const char* kSmapiExecutable = "StardewModdingAPI";
constexpr const char* kGameManifest = "Stardew Valley.deps.json";
constexpr const char* kSmapiManifest = "StardewModdingAPI.deps.json";
// The new launcher is prepared under this name (plus a random part) and then renamed over the old
// one in one step.
constexpr const char* kStagedLauncherPrefix = "StardewValley.smapi-new-";

bool is_regular_file_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool exists_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Status rename_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  return {};
}

// Swapping the launcher for a payload without SMAPI's executable would leave the game without one.
Status require_smapi_executable(const fs::path& game_dir) {
  if (is_regular_file_following_links(game_dir / kSmapiExecutable)) return {};
  return fail(std::string("SMAPI installer did not provide ") + kSmapiExecutable + "; the game's launcher was left unchanged");
}

// The game's manifest with SMAPI's own library entry added under the installed version, so that
// detection reads that version from the copy. Without a version, or when the game's manifest is not
// a JSON object with a "libraries" object, the text is copied as it is. Member order is kept.
std::string manifest_naming_smapi(const std::string& game_manifest, const std::optional<std::string>& version) {
  if (!version) return game_manifest;
  auto manifest = nlohmann::ordered_json::parse(game_manifest, nullptr, /*allow_exceptions=*/false);
  if (!manifest.is_object() || !manifest.contains("libraries") || !manifest["libraries"].is_object()) return game_manifest;
  auto& libraries = manifest["libraries"];
  for (auto it = libraries.begin(); it != libraries.end();) {
    it = it.key().starts_with("StardewModdingAPI/") ? libraries.erase(it) : std::next(it);
  }
  libraries["StardewModdingAPI/" + *version] = {{"type", "project"}, {"serviceable", false}, {"sha512", ""}};
  return manifest.dump(2) + "\n";
}

// SMAPI's version as its own manifest in the payload names it. Read from the payload, not from the
// game folder, where a manifest from an earlier installation may stand.
std::optional<std::string> payload_smapi_version(const ZipArchive& payload) {
  for (std::uint64_t index = 0; index < payload.entry_count(); ++index) {
    auto info = payload.entry_info(index);
    if (!info) continue;
    auto relative = payload_relative_path(info->name);
    if (!relative || !*relative || **relative != kSmapiManifest) continue;
    auto text = payload.read_entry_whole(index, kDependencyManifestMaxBytes, "too large");
    return text ? smapi_version_from_manifest(*text) : std::nullopt;
  }
  return std::nullopt;
}

// SMAPI reads its own copy of the game's dependency manifest; detection reads SMAPI's version there.
// The game's manifest does not name SMAPI, so the copy gains SMAPI's entry for the installed version.
Status copy_game_manifest(const fs::path& game_dir, const std::optional<std::string>& version) {
  const fs::path source = game_dir / kGameManifest;
  if (!exists_following_links(source)) return {};
  auto game_manifest = read_regular_text_file(source, kDependencyManifestMaxBytes);
  if (!game_manifest) return fail(game_manifest.error());
  auto copy = TempFile::create_beside(game_dir / kSmapiManifest);
  if (!copy) return fail(copy.error());
  if (auto written = copy->write(manifest_naming_smapi(*game_manifest, version)); !written) return written;
  return copy->commit(game_dir / kSmapiManifest);
}

// Puts a copy of SMAPI's executable at the launcher's place. SMAPI's own file stays, so detection
// still finds it. The game's own launcher is moved to StardewValley-original the first time only:
// later installations find it there and replace just the launcher an earlier one put in place.
Status put_smapi_in_front_of_game(const fs::path& game_dir) {
  const fs::path launcher = game_dir / kLauncher;
  const fs::path original = game_dir / kOriginalLauncher;

  // The copy is complete and synced under a temporary name before it takes the launcher's place.
  auto staged = TempFile::create_in(game_dir, kStagedLauncherPrefix);
  if (!staged) return fail(staged.error());
  std::string write_error;
  auto copied = read_file_in_pieces(game_dir / kSmapiExecutable, 1 << 16, [&](std::string_view piece) {
    if (write_error.empty())
      if (auto written = staged->write(piece); !written) write_error = written.error();
  });
  if (!copied) return copied;
  if (!write_error.empty()) return fail(write_error);
  if (::fchmod(staged->fd(), 0755) != 0) return fail(last_os_error());
  if (auto finished = staged->finish(); !finished) return finished;

  bool moved_aside = false;
  if (!entry_exists(original) && entry_exists(launcher)) {
    if (auto moved = rename_entry(launcher, original); !moved) return moved;
    moved_aside = true;
  }
  if (auto swapped = staged->commit(launcher); !swapped) {
    if (moved_aside) (void)rename_entry(original, launcher);  // give the game its launcher back
    return swapped;
  }
  return {};
}

}  // namespace

Status install_smapi_impl(std::string_view installer_bytes, const fs::path& game_dir) {
  auto installer = ZipArchive::open_memory(installer_bytes);
  if (!installer) return fail(installer.error());
  return install_smapi_from(*installer, game_dir);
}

Status install_smapi_from(const ZipArchive& installer, const fs::path& game_dir) {
  auto payload_bytes = read_smapi_payload(installer);
  if (!payload_bytes) return fail(payload_bytes.error());
  auto payload = ZipArchive::open_memory(*payload_bytes);
  if (!payload) return fail(payload.error());

  const std::optional<std::string> version = payload_smapi_version(*payload);
  if (auto made = create_dir_all(game_dir); !made) return made;
  if (auto unpacked = unpack_smapi_payload(*payload, game_dir); !unpacked) return unpacked;
  if (auto present = require_smapi_executable(game_dir); !present) return present;
  if (auto copied = copy_game_manifest(game_dir, version); !copied) return copied;
  return put_smapi_in_front_of_game(game_dir);
}

Status install_smapi(const Places& places, const std::vector<std::uint8_t>& zip_bytes) {
  auto game = stardew_default_install_path(places);
  if (!game) return fail(kSmapiGameNotFound);
  return install_smapi_impl(std::string_view(reinterpret_cast<const char*>(zip_bytes.data()), zip_bytes.size()), *game);
}

}  // namespace wrenfold
