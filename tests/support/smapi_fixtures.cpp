/*
 * Builds SMAPI installers in memory, sets up a fake game folder to install into, and serves an
 * installer over loopback HTTP. An installer is a ZIP whose install.dat entries are ZIPs
 * themselves, so build_zip runs first for the payloads and then for the archive around them. The
 * version passed in is written into many of the payload's files, which lets a test tell from the
 * installed content which version it came from. InstallerServer offers the same bytes at two
 * addresses, one that announces the length and one that does not.
 */
#include "smapi_fixtures.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace wrenfold::test::smapi_fixtures {

namespace {

// libzip reports failure through return values; this turns one into an exception that names the
// failing step.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("building a test ZIP failed at ") + what);
}

// The most that one provider call sends. httplib calls again from the new offset, so a 10000-byte
// installer goes out as 4096, 4096 and 1808 bytes.
constexpr std::size_t kPieceBytes = 4096;

// A shift-and-xor generator with a fixed start value, so each call yields the same bytes for the
// same count. They look random enough that compression hardly shrinks them, and the finished
// archive stays about as large as asked.
std::string incompressible_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

}  // namespace

// The archive is written to a memory buffer and read back as a string. With no items the result is
// the 4-byte signature and 18 zero bytes, a 22-byte end record.
std::string build_zip(const std::vector<ZipItem>& items) {
  // libzip writes no file at all for an archive without entries; the real thing is a lone end record.
  if (items.empty()) return std::string("PK\x05\x06") + std::string(18, '\0');
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  check(target != nullptr, "zip_source_buffer_create");
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  check(archive != nullptr, "zip_open_from_source");
  // zip_close drops the archive's hold on the buffer; this extra one keeps it alive until
  // zip_source_free below.
  zip_source_keep(target);  // read the finished bytes back after zip_close

  for (const ZipItem& item : items) {
    zip_int64_t index;
    if (!item.name.empty() && item.name.back() == '/') {
      index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 tells libzip not to take over the memory. It reads the content as late as
      // zip_close, so the items must stay alive and unchanged until then.
      zip_source_t* data = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
      check(data != nullptr, "zip_source_buffer");
      index = zip_file_add(archive, item.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      // A successful add hands the source to the archive; only after a failed one is it still ours
      // to free.
      if (index < 0) zip_source_free(data);
    }
    check(index >= 0, item.name.c_str());
    // The Unix mode sits in the upper 16 bits of the attributes: 0100755 is 0x81ED and is stored
    // as 0x81ED0000. Items without a mode keep libzip's default.
    if (item.unix_mode)
      check(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(*item.unix_mode) << 16) == 0,
            "zip_file_set_external_attributes");
  }
  check(zip_close(archive) == 0, "zip_close");

  check(zip_source_open(target) == 0, "zip_source_open");
  // The size is found by seeking to the end, and the position must return to the start before the
  // read.
  zip_source_seek(target, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(target);
  zip_source_seek(target, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  check(zip_source_read(target, bytes.data(), static_cast<zip_uint64_t>(size)) == size, "zip_source_read");
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return bytes;
}

std::string smapi_executable_content(std::string_view version) {
  // The literal is split after \x7F because E is a hex digit too and would otherwise be taken into
  // the escape.
  return "\x7F" "ELF SMAPI " + std::string(version) + " macOS executable";
}

// Names mix slashes and backslashes. An unpacker that takes a backslash literally on macOS would
// create one file called "smapi-internal\config.json" instead of a file inside the folder.
std::vector<ZipItem> smapi_payload_items(std::string_view version) {
  const std::string v(version);
  return {
      {"StardewModdingAPI", smapi_executable_content(version), 0100644},
      // The archive's own bits are not what the game folder gets: this library stays non-executable.
      {"StardewModdingAPI.dll", "SMAPI " + v + " assembly", 0100755},
      {"StardewModdingAPI.xml", "<doc/>", std::nullopt},
      // SMAPI's own manifest names its version; the installation replaces it with the game's.
      {"StardewModdingAPI.deps.json", R"({"libraries": {"StardewModdingAPI/)" + v + R"(": {"type": "project"}}})", std::nullopt},
      {"smapi-internal/", "", std::nullopt},
      {"smapi-internal\\config.json", R"({"DeveloperMode": false})", std::nullopt},
      {"smapi-internal\\SMAPI.Toolkit.dll", "toolkit " + v, std::nullopt},
      {"smapi-internal/i18n/de.json", R"({"warning": "Achtung"})", std::nullopt},
      {"Mods/", "", std::nullopt},
      {"Mods/ConsoleCommands/manifest.json", R"({"Name": "Console Commands", "Version": ")" + v + "\"}", std::nullopt},
      {"Mods\\ConsoleCommands\\ConsoleCommands.dll", "console commands " + v, std::nullopt},
      {"Mods/SaveBackup/manifest.json", R"({"Name": "Save Backup", "Version": ")" + v + "\"}", std::nullopt},
      {"Mods\\SaveBackup\\SaveBackup.dll", "save backup " + v, std::nullopt},
      {"unix-launcher.sh", "#!/usr/bin/env bash\nexec ./StardewModdingAPI \"$@\"\n", 0100644},
  };
}

namespace {

// Wraps the macOS payload as given, beside small payloads for the other systems. windows_filler
// sets the size of one library in the Windows payload, so the download can grow while the macOS
// part stays the same.
std::string installer_archive(std::string_view version, const std::string& macos_payload, std::size_t windows_filler) {
  const std::string top = "SMAPI " + std::string(version) + " installer/";
  // The other systems' payloads come first and carry another executable, so using one of them shows.
  const std::string linux_payload = build_zip({{"StardewModdingAPI", "linux build", std::nullopt}});
  const std::string windows_payload = build_zip({{"StardewModdingAPI.exe", "windows build", std::nullopt},
                                                 {"smapi-internal/SMAPI.Toolkit.dll", incompressible_bytes(windows_filler), std::nullopt}});
  return build_zip({
      {top, "", std::nullopt},
      {top + "README.txt", "Run the installer for your system.\n", std::nullopt},
      {top + "install on Linux.sh", "#!/bin/bash\n", 0100755},
      {top + "install on macOS.command", "#!/bin/bash\n", 0100755},
      {top + "install on Windows.bat", "@echo off\n", std::nullopt},
      {top + "internal/", "", std::nullopt},
      {top + "internal/linux/install.dat", linux_payload, std::nullopt},
      {top + "internal/macOS/install.dat", macos_payload, std::nullopt},
      {top + "internal/windows/install.dat", windows_payload, std::nullopt},
  });
}

}  // namespace

// The payload is not checked, so a test can pass bytes that are no valid ZIP.
std::string smapi_installer(std::string_view version, const std::string& macos_payload) {
  return installer_archive(version, macos_payload, 0);
}

std::string smapi_installer(std::string_view version) { return smapi_installer(version, build_zip(smapi_payload_items(version))); }

std::string large_smapi_installer(std::string_view version) {
  // 1 << 20 is 1048576 bytes, so the filler alone takes about 256 pieces of 4096 bytes to send.
  return installer_archive(version, build_zip(smapi_payload_items(version)), 1 << 20);
}

std::string game_manifest_text(std::optional<std::string_view> smapi_version) {
  // The entry brings its own leading line break and trailing comma, so the JSON is valid with or
  // without it.
  const std::string smapi =
      smapi_version ? "\n    \"StardewModdingAPI/" + std::string(*smapi_version) + "\": { \"type\": \"project\", \"serviceable\": false, \"sha512\": \"\" }," : "";
  return R"({
  "runtimeTarget": { "name": ".NETCoreApp,Version=v6.0/osx-x64", "signature": "" },
  "compilationOptions": {},
  "targets": {
    ".NETCoreApp,Version=v6.0/osx-x64": {
      "Stardew Valley/1.6.15": { "dependencies": { "MonoGame.Framework": "3.8.0.1641", "xTile": "1.0.0" } }
    }
  },
  "libraries": {
    "Stardew Valley/1.6.15": { "type": "project", "serviceable": false, "sha512": "" },
    "xTile/1.0.0": { "type": "reference", "serviceable": false, "sha512": "" },)" + smapi + R"(
    "MonoGame.Framework/3.8.0.1641": { "type": "package", "serviceable": true, "sha512": "sha512-abc" }
  }
})";
}

std::string game_launcher_content() { return "#!/bin/sh\n# the game's own launcher\nexec ./Stardew\\ Valley\n"; }

fs::path make_fake_game(const TempHome& home) {
  const fs::path game = home.make_game();
  write_text(game / "StardewValley", game_launcher_content());
  // Replaces the mode outright, so the launcher is executable whatever the umask was.
  fs::permissions(game / "StardewValley", static_cast<fs::perms>(0755), fs::perm_options::replace);
  write_text(game / "Stardew Valley.deps.json", game_manifest_text());
  return game;
}

// Follows links and gives 0 for a path that cannot be read, unlike the helper of the same name in
// file_helpers.cpp, which looks at the link itself and throws.
unsigned permission_bits(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<unsigned>(info.st_mode & 07777);
}

// A missing folder gives the same empty result as an empty one. Pairs are sorted by path, since
// the iteration order is undefined.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!fs::exists(dir)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string relative = fs::relative(entry.path(), dir).string();
    entries.emplace_back(relative, entry.is_directory() ? std::string("/") : read_text(entry.path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The routes are registered before the thread starts. Their handlers capture this and send
// straight from installer_, so the object must stay where it is while the server runs.
InstallerServer::InstallerServer(std::string installer, std::string_view version)
    : installer_(std::move(installer)), file_name_("SMAPI-" + std::string(version) + "-installer.zip") {
  server_.Get("/" + file_name_, [this](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(installer_.size(), "application/zip",
                                  [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    return sink.write(installer_.data() + offset, std::min(length, kPieceBytes));
                                  });
  });
  server_.Get("/unsized/" + file_name_, [this](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/zip", [this](std::size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes sent so far. Without a length the client learns of the end
      // only through done(), so it must be called once everything is out.
      if (offset >= installer_.size()) {
        sink.done();
        return true;
      }
      return sink.write(installer_.data() + offset, std::min(installer_.size() - offset, kPieceBytes));
    });
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("could not bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() makes the listening thread return, and the join must finish before the members its
// handlers read are destroyed.
InstallerServer::~InstallerServer() {
  server_.stop();
  thread_.join();
}

std::string InstallerServer::url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
std::string InstallerServer::sized_url() const { return url("/" + file_name_); }
std::string InstallerServer::unsized_url() const { return url("/unsized/" + file_name_); }

}  // namespace wrenfold::test::smapi_fixtures
