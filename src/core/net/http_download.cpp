#include "core/net/http_download.hpp"

#include "core/net/curl_runtime.hpp"

#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace wrenfold {

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kChunkBytes = 512 * 1024;  // the largest receive buffer libcurl accepts

struct Transfer {
  const CurlApi* curl = nullptr;
  CURL* handle = nullptr;
  const std::function<Status(const HttpResponseStart&)>* on_start = nullptr;
  const std::function<Status(std::string_view)>* on_chunk = nullptr;
  bool started = false;
  std::optional<std::string> failure;  // set when the transfer was stopped on purpose
  std::chrono::steady_clock::duration stall_limit{};
  curl_off_t last_received = -1;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  bool stalled = false;
  // The pace rule: bytes received at moments at least a sixteenth of the window apart, oldest
  // first; the oldest is the last one that is a whole window old, the start of the span measured.
  std::uint64_t min_bytes_per_second = 0;
  std::chrono::steady_clock::duration slow_window{};
  std::deque<std::pair<std::chrono::steady_clock::time_point, curl_off_t>> pace;
  bool too_slow = false;
  const std::function<bool()>* stop_requested = nullptr;
  bool cancelled = false;

  // Runs once the final response's headers are in: the status decides whether the body is wanted.
  bool start() {
    started = true;
    long status = 0;
    curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      failure = "Download failed with status: " + http_status_text(status);
      return false;
    }
    curl_off_t length = -1;
    curl->easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    HttpResponseStart response{status, length > 0 ? static_cast<std::uint64_t>(length) : 0};
    try {
      if (auto ok = (*on_start)(response); !ok) {
        failure = ok.error();
        return false;
      }
    } catch (const std::exception& e) {
      failure = e.what();
      return false;
    }
    return true;
  }
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer->started && !transfer->start()) return CURL_WRITEFUNC_ERROR;
  try {
    if (auto ok = (*transfer->on_chunk)(std::string_view(data, length)); !ok) {
      transfer->failure = ok.error();
      return CURL_WRITEFUNC_ERROR;
    }
  } catch (const std::exception& e) {
    transfer->failure = e.what();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// True when less than the minimum pace arrived over the last whole window (never within the
// first window). libcurl's own low-speed check would end the transfer with the same code as a
// connection time-out; measured here, a slow server gets a text of its own.
bool below_pace(Transfer& transfer, std::chrono::steady_clock::time_point now, curl_off_t received) {
  if (transfer.min_bytes_per_second == 0 || transfer.slow_window <= std::chrono::steady_clock::duration::zero()) return false;
  auto& pace = transfer.pace;
  if (!pace.empty() && received < pace.back().second) pace.clear();  // a redirect's response counts anew
  if (pace.empty() || now - pace.back().first >= transfer.slow_window / 16) pace.emplace_back(now, received);
  while (pace.size() >= 2 && now - pace[1].first >= transfer.slow_window) pace.pop_front();
  const auto span = now - pace.front().first;
  if (span < transfer.slow_window) return false;
  const double seconds = std::chrono::duration<double>(span).count();
  return static_cast<double>(received - pace.front().second) < static_cast<double>(transfer.min_bytes_per_second) * seconds;
}

// libcurl calls this after each received piece and about once a second even while nothing
// arrives, so a wish to stop is seen within a second; it measures the time since
// the last byte exactly (its own low-speed check averages over several seconds), and the pace.
int watch_transfer(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (*transfer->stop_requested && (*transfer->stop_requested)()) {
    transfer->cancelled = true;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (received != transfer->last_received) {
    transfer->last_received = received;
    transfer->last_progress = now;
  } else if (now - transfer->last_progress >= transfer->stall_limit) {
    transfer->stalled = true;
    return 1;  // aborts the transfer
  }
  if (below_pace(*transfer, now, received)) {
    transfer->too_slow = true;
    return 1;
  }
  return 0;
}

struct CurlHandle {
  explicit CurlHandle(const CurlApi& api) : api(api), handle(api.easy_init()) {}
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;
  ~CurlHandle() {
    if (handle) api.easy_cleanup(handle);
  }
  const CurlApi& api;
  CURL* handle;
};

}  // namespace

Status http_get_streaming(const std::string& url, const std::function<Status(const HttpResponseStart&)>& on_start,
                          const std::function<Status(std::string_view)>& on_chunk, const HttpGetOptions& options) {
  auto api = curl_api();
  if (!api) return fail(api.error());
  const CurlApi& lib = **api;
  CurlHandle curl(lib);
  if (!curl.handle) return fail("Could not create the HTTP client");
  Transfer transfer;
  transfer.curl = &lib;
  transfer.handle = curl.handle;
  transfer.on_start = &on_start;
  transfer.on_chunk = &on_chunk;
  char error_buffer[CURL_ERROR_SIZE] = {0};

  lib.easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
  // Mod addresses can come from shared files: never let one reach file:// or other schemes.
  lib.easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl.handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl.handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  lib.easy_setopt(curl.handle, CURLOPT_BUFFERSIZE, kChunkBytes);
  lib.easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
  transfer.stall_limit = options.stall_timeout;
  transfer.min_bytes_per_second = options.min_bytes_per_second;
  transfer.slow_window = options.slow_window;
  transfer.stop_requested = &options.stop_requested;
  lib.easy_setopt(curl.handle, CURLOPT_XFERINFOFUNCTION, watch_transfer);
  lib.easy_setopt(curl.handle, CURLOPT_XFERINFODATA, &transfer);
  lib.easy_setopt(curl.handle, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, write_body);
  lib.easy_setopt(curl.handle, CURLOPT_WRITEDATA, &transfer);
  lib.easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error_buffer);

  CURLcode code = lib.easy_perform(curl.handle);
  if (transfer.failure) return fail(*transfer.failure);
  if (transfer.cancelled) return fail(kDownloadCancelledText);
  if (transfer.stalled)
    return fail("Download stalled: no data arrived for " + std::to_string(options.stall_timeout.count()) + " seconds");
  if (transfer.too_slow)
    return fail("Download failed: the server sent less than " + byte_size_text(options.min_bytes_per_second) + "/s for " +
                std::to_string(options.slow_window.count()) + " s");
  if (code != CURLE_OK) return fail(error_buffer[0] ? std::string(error_buffer) : std::string(lib.easy_strerror(code)));
  // An empty body never reaches write_body; the status still decides.
  if (!transfer.started && !transfer.start()) return fail(*transfer.failure);
  return {};
}

HttpGetOptions stoppable(HttpGetOptions options, const EventSink& events) {
  if (!options.stop_requested) options.stop_requested = [&events] { return events.stop_requested(); };
  return options;
}

std::string byte_size_text(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes == 1) return "1 byte";
  if (bytes == 0 || bytes % 1024 != 0) return std::to_string(bytes) + " bytes";
  std::uint64_t amount = bytes / 1024;
  std::size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && amount % 1024 == 0) {
    amount /= 1024;
    ++unit;
  }
  return std::to_string(amount) + " " + kUnits[unit];
}

}  // namespace wrenfold
