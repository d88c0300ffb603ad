// download_and_install_smapi: the installer archive is fetched into memory, then installed.
#include <algorithm>

#include "http_download.hpp"
#include "json_rules.hpp"
#include "paths.hpp"
#include "smapi_install.hpp"

namespace wrenfold {

namespace {

constexpr std::string_view kProgressEvent = "download-progress";
constexpr const char* kProgressHash = "smapi";
// Content-Length sizes the buffer up front, but a server's claim alone never reserves more than this.
constexpr std::uint64_t kMaxUpFrontReservation = 256ull * 1024 * 1024;

}  // namespace

Status download_and_install_smapi(const std::string& url, const EventSink& events) {
  std::string installer;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  auto downloaded = http_get_streaming(
      url,
      [&](const HttpResponseStart& start) -> Status {
        total = start.total;
        if (total != 0) installer.reserve(static_cast<std::size_t>(std::min(total, kMaxUpFrontReservation)));
        return {};
      },
      [&](std::string_view chunk) -> Status {
        installer.append(chunk);
        received += chunk.size();
        if (total == 0) return {};
        const DownloadProgress progress{kProgressHash, progress_pct(received, total)};
        return events(kProgressEvent, to_compact_text(to_json(progress)));
      });
  if (!downloaded) return downloaded;

  auto game = stardew_default_install_path();
  if (!game) return fail(kSmapiGameNotFound);
  return install_smapi_impl(installer, *game);
}

}  // namespace wrenfold
