#pragma once
// One HTTP GET, streamed: the response's status is checked before any byte of the body is
// handed over, then the body arrives chunk by chunk in large pieces. Used by every download.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/net/event_sink.hpp"

namespace wrenfold {

struct HttpResponseStart {
  long status = 0;
  /** Content-Length, or 0 when the server announced none. */
  std::uint64_t total = 0;
};

struct HttpGetOptions {
  /** A transfer that receives no byte for this long fails instead of waiting forever. */
  std::chrono::seconds stall_timeout{60};
  /**
   * A transfer that receives on average less than `min_bytes_per_second` over `slow_window` fails
   * too: a server that drips a byte now and then never trips the stall rule. 0 for either turns
   * the rule off.
   */
  std::uint64_t min_bytes_per_second = 1024;
  std::chrono::seconds slow_window{60};
  /** Polled while the transfer runs; once it answers true the transfer ends with kDownloadCancelledText. */
  std::function<bool()> stop_requested;
};

/** What a download that its caller stopped fails with. */
inline constexpr char kDownloadCancelledText[] = "Download cancelled";

/** `options`, also stopping when the command's caller asks to (unless the options already say when to stop). */
HttpGetOptions stoppable(HttpGetOptions options, const EventSink& events);

/**
 * Fetches `url` (http or https only; redirects followed, at most 10) with a fresh client.
 *  - A status outside 200 to 299 fails with "Download failed with status: {code} {reason}" and
 *    neither callback runs.
 *  - Otherwise `on_start` runs once (also for an empty body), then `on_chunk` for each chunk in
 *    arrival order. A failure from either callback ends the transfer with that text.
 *  - Client failures (bad address, refused connection, broken stream) fail with the client's text.
 *  - A transfer stopped through `stop_requested` fails with kDownloadCancelledText.
 *  - A stalled transfer fails with "Download stalled: no data arrived for {n} seconds", a slow one
 *    with "Download failed: the server sent less than {size}/s for {n} s".
 */
Status http_get_streaming(const std::string& url, const std::function<Status(const HttpResponseStart&)>& on_start,
                          const std::function<Status(std::string_view chunk)>& on_chunk, const HttpGetOptions& options = {});

/** A size for messages: "4 GB", "512 MB", "1 KB" for whole multiples of 1024, else "{n} bytes" ("1 byte"). */
std::string byte_size_text(std::uint64_t bytes);

/** "404 Not Found"; a code without a standard phrase gives "{code} <unknown status code>". */
std::string http_status_text(long code);

}  // namespace wrenfold
