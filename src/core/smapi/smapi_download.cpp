// download_and_install_smapi: the installer archive is fetched into memory, then installed.
#include <algorithm>
#include <optional>

#include "core/model/json_rules.hpp"
#include "core/net/download_progress.hpp"
#include "core/net/http_download.hpp"
#include "core/smapi/smapi_install.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

namespace {

constexpr const char* kProgressHash = "smapi";
// Content-Length sizes the buffer up front, but a server's claim alone never reserves more than this.
constexpr std::uint64_t kMaxUpFrontReservation = 256ull * 1024 * 1024;

}  // namespace

Status download_and_install_smapi(const Places& places, const std::string& url, const EventSink& events) {
  std::string installer;
  std::optional<ProgressReporter> progress;
  std::uint64_t received = 0;
  auto downloaded = http_get_streaming(
      url,
      [&](const HttpResponseStart& start) -> Status {
        progress.emplace(events, kProgressHash, start.total);
        if (start.total != 0) installer.reserve(static_cast<std::size_t>(std::min(start.total, kMaxUpFrontReservation)));
        return {};
      },
      [&](std::string_view chunk) -> Status {
        installer.append(chunk);
        received += chunk.size();
        return progress->received(received);
      });
  if (!downloaded) return downloaded;

  auto game = stardew_default_install_path(places);
  if (!game) return fail(kSmapiGameNotFound);
  return install_smapi_impl(installer, *game);
}

}  // namespace wrenfold
