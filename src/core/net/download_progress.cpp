/*
 * Turns running byte counts into paced percentage events; the reporter fixes its step when built
 * and remembers the last count it sent.
 */
#include "core/net/download_progress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/model/json_rules.hpp"

namespace wrenfold {

namespace {
constexpr std::uint64_t kProgressStepBytes = 64 * 1024;
}

std::uint32_t progress_pct(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return 0;
  const double pct = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  // Converting a double beyond the 32-bit range would be undefined, so it saturates first.
  if (!(pct < static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::trunc(pct));
}

Status emit_download_progress(const EventSink& events, const DownloadProgress& progress) {
  return events(kDownloadProgressEvent, to_compact_text(to_json(progress)));
}

// Rounding up keeps the step above zero for tiny bodies: 300 bytes give 3. `events` is held by
// reference and must outlive the reporter.
ProgressReporter::ProgressReporter(const EventSink& events, std::string hash, std::uint64_t total)
    : events_(events), hash_(std::move(hash)), total_(total), step_(std::min<std::uint64_t>(kProgressStepBytes, (total + 99) / 100)) {}

Status ProgressReporter::received(std::uint64_t received) {
  if (total_ == 0) return {};
  // Counts must not decrease: the unsigned difference would wrap and pass as a full step.
  if (received - reported_ < step_ && received < total_) return {};
  reported_ = received;
  return emit_download_progress(events_, DownloadProgress{hash_, progress_pct(received, total_)});
}

}  // namespace wrenfold
