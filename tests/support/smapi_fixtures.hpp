#pragma once
// Fixtures for the SMAPI tests: ZIP archives laid out like SMAPI's real installer, a fake game
// folder under the temporary HOME, and a loopback HTTP server that serves an installer.
#include <sys/types.h>

#include <filesystem>
#include <httplib.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "temp_home.hpp"

namespace wrenfold::test::smapi_fixtures {

namespace fs = std::filesystem;

struct ZipItem {
  std::string name;  // a name ending in "/" makes a folder entry
  std::string content;
  std::optional<mode_t> unix_mode;  // stored as Unix external attributes when set
};

/** A ZIP archive holding `items` in this order, built in memory with libzip. */
std::string build_zip(const std::vector<ZipItem>& items);

/** What the executable in an SMAPI payload holds, so a test can tell which build was installed. */
std::string smapi_executable_content(std::string_view version);

/**
 * The entries of SMAPI's macOS payload, relative to the game folder, some stored with
 * backslashes as a Windows-built archive would: StardewModdingAPI, StardewModdingAPI.dll,
 * smapi-internal/…, Mods/ConsoleCommands/…, Mods/SaveBackup/…, unix-launcher.sh.
 */
std::vector<ZipItem> smapi_payload_items(std::string_view version);

/** An installer archive as published: "SMAPI {version} installer/" holding README, launch scripts and internal/{linux,macOS,windows}/install.dat. */
std::string smapi_installer(std::string_view version, const std::string& macos_payload);
std::string smapi_installer(std::string_view version = "4.1.10");
/** The same with about a mebibyte of incompressible assemblies in the Windows payload, so a download takes many chunks. */
std::string large_smapi_installer(std::string_view version = "4.1.10");

/**
 * The game's dependency manifest, as the game ships it; with a version, as SMAPI's copy of it names
 * SMAPI among the other "libraries" ("StardewModdingAPI/{version}").
 */
std::string game_manifest_text(std::optional<std::string_view> smapi_version = std::nullopt);
/** The game's own launcher. */
std::string game_launcher_content();

/** Creates the game folder under the temporary HOME with StardewValley (0755) and Stardew Valley.deps.json. */
fs::path make_fake_game(const TempHome& home);

/** The permission bits of a file (following links). */
unsigned permission_bits(const fs::path& path);

/** Every path below `dir` with its content ("/" for folders), for comparing a folder before and after. */
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir);

/**
 * cpp-httplib on 127.0.0.1 in its own thread, serving one installer archive:
 *  /SMAPI-{version}-installer.zip          with Content-Length, written in pieces
 *  /unsized/SMAPI-{version}-installer.zip  chunked, without Content-Length
 * and 404 Not Found for every other path.
 */
class InstallerServer {
 public:
  explicit InstallerServer(std::string installer, std::string_view version = "4.1.10");
  ~InstallerServer();
  InstallerServer(const InstallerServer&) = delete;
  InstallerServer& operator=(const InstallerServer&) = delete;

  std::string url(std::string_view path) const;
  std::string sized_url() const;
  std::string unsized_url() const;

 private:
  std::string installer_;
  std::string file_name_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace wrenfold::test::smapi_fixtures
