#pragma once
// "download-progress" events, shared by every download: the payload is {hash, pct}, sent only
// when the length is known, paced so that large bodies report about every 64 KiB.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/net/event_sink.hpp"

namespace wrenfold {

inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

/** received / total × 100, truncated, saturating at the largest 32-bit value; 0 when total is 0. */
std::uint32_t progress_pct(std::uint64_t received, std::uint64_t total);

/** Sends one "download-progress" event with the payload as compact JSON. */
Status emit_download_progress(const EventSink& events, const DownloadProgress& progress);

// libcurl hands the body over in pieces of up to the receive buffer's size (http_download.cpp asks
// for 512 KiB; over a slow link they are far smaller), so an event for every piece would follow
// the network's pace rather than the body's. An event goes out once the bytes since the last one reach a step of 64 KiB, or
// of one percent of a smaller body, and always for the piece that completes the body: small
// downloads still report every piece (100 + 100 + 100 of 300 bytes give 33, 66, 100).
class ProgressReporter {
 public:
  /** `total` is the announced length; 0 (unknown) sends no event at all. */
  ProgressReporter(const EventSink& events, std::string hash, std::uint64_t total);
  /** Called after each piece with the running count of bytes received. */
  Status received(std::uint64_t received);

 private:
  const EventSink& events_;
  std::string hash_;
  std::uint64_t total_;
  std::uint64_t step_;
  std::uint64_t reported_ = 0;
};

}  // namespace wrenfold
