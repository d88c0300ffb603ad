// download_and_install_smapi: the installer archive is streamed into a temporary file, up to a
// limit, then installed from that file.
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/os_error.hpp"
#include "base/temp_file.hpp"
#include "core/archive/zip_archive.hpp"
#include "core/model/json_rules.hpp"
#include "core/net/download_progress.hpp"
#include "core/net/http_download.hpp"
#include "core/smapi/smapi_install.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgressHash = "smapi";
constexpr const char* kInstallerPrefix = "wrenfold-smapi-installer-";

// The installer is needed only until it is installed, and nothing refers to it afterwards, so it is
// kept in the system's temporary folder rather than the data folder: the data folder may not exist
// yet (SMAPI can be installed before any profile), and the store's recovery knows only its own
// leftovers, while the system clears its temporary folder of whatever a killed process left there.
Result<fs::path> download_folder(const SmapiDownloadOptions& options) {
  if (!options.download_folder.empty()) return options.download_folder;
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) return fail(os_error_text(ec));
  return folder;
}

}  // namespace

Status download_and_install_smapi(const Places& places, const std::string& url, const EventSink& events,
                                  const SmapiDownloadOptions& options) {
  auto folder = download_folder(options);
  if (!folder) return fail(folder.error());

  const std::string too_large = "The SMAPI installer is larger than " + byte_size_text(options.max_bytes) + "; the download was stopped.";
  std::optional<TempFile> installer;  // removed when the command ends, however it ends
  std::optional<ProgressReporter> progress;
  std::uint64_t received = 0;
  auto downloaded = http_get_streaming(
      url,
      [&](const HttpResponseStart& start) -> Status {
        if (start.total > options.max_bytes) return fail(too_large);
        auto file = TempFile::create_in(*folder, kInstallerPrefix, ".zip");
        if (!file) return fail(file.error());
        installer.emplace(std::move(*file));
        progress.emplace(events, kProgressHash, start.total);
        return {};
      },
      [&](std::string_view chunk) -> Status {
        if (chunk.size() > options.max_bytes - received) return fail(too_large);
        if (auto written = installer->write(chunk); !written) return written;
        received += chunk.size();
        return progress->received(received);
      },
      stoppable(options.http, events));
  if (!downloaded) return downloaded;
  if (!installer) return fail("The download ended without a response");
  // Once the installation starts it runs to its end; a stop asked for before that leaves the game as it was.
  if (events.stop_requested()) return fail(kDownloadCancelledText);

  auto game = stardew_default_install_path(places);
  if (!game) return fail(kSmapiGameNotFound);
  // libzip reads the file through a descriptor of its own; what was written is there to read.
  auto archive = ZipArchive::open_file(installer->path());
  if (!archive) return fail(archive.error());
  return install_smapi_from(*archive, *game);
}

}  // namespace wrenfold
