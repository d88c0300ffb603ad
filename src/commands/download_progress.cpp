/*
 * Sends download progress as JSON events, thinned out so that small chunks don't each cause one.
 */
#include "download_progress.hpp"

#include <algorithm>

#include "http_download.hpp"
#include "json_rules.hpp"

namespace wrenfold {

namespace {
constexpr std::uint64_t kProgressStepBytes = 64 * 1024;
}

Status emit_download_progress(const EventSink& events, const DownloadProgress& progress) {
  return events(kDownloadProgressEvent, to_compact_text(to_json(progress)));
}

// The step is one percent rounded up, at most 64 KiB: 1,000 bytes give 10, while 10,000,000 would
// give 100,000 and are capped at 65,536.
ProgressReporter::ProgressReporter(const EventSink& events, std::string hash, std::uint64_t total)
    : events_(events), hash_(std::move(hash)), total_(total), step_(std::min<std::uint64_t>(kProgressStepBytes, (total + 99) / 100)) {}

Status ProgressReporter::received(std::uint64_t received) {
  if (total_ == 0) return {};
  // The last bytes are reported even when they fall short of a step.
  if (received - reported_ < step_ && received < total_) return {};
  reported_ = received;
  return emit_download_progress(events_, DownloadProgress{hash_, progress_pct(received, total_)});
}

}  // namespace wrenfold
