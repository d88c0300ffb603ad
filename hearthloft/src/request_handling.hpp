#pragma once
// What a route makes of a request once its head is in: an answer at once (the body, if any, is
// never read and the connection ends), or a plan for the body and the answer that follows it.
// The HTTP layer runs a plan; the routes never see a socket.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "http_message.hpp"

namespace hearthloft {

struct Handling {
  /** Answered without reading the body. */
  std::optional<Response> answer;

  /** The most body bytes (as received, after chunked framing) this request may carry. */
  std::uint64_t body_limit = 64 * 1024;
  /** The answer for a body past body_limit; the connection ends with it. */
  std::function<Response()> too_large;
  /**
   * Receives the body in pieces, on a worker thread, one piece at a time; false stops reading
   * (`finish` then says why and the connection ends). Empty: the body is read and dropped.
   */
  std::function<bool(std::string_view bytes)> on_body;
  /** The answer once the body is in (or on_body stopped). */
  std::function<Response()> finish;
  /** True when `finish` may wait for the disk or the index: it then runs on a worker thread. */
  bool finish_blocks = false;
};

/** Called on the event loop's thread for each request head. */
using RequestHandler = std::function<Handling(const RequestHead& head)>;

/** Adds what every answer carries, just before it is sent; `head` is null when none was read. */
using AnswerFinisher = std::function<void(const RequestHead* head, Response& response)>;

}  // namespace hearthloft
