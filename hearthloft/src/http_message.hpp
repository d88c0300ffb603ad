#pragma once
// The records the HTTP layer and the routes share: a request's head as received, and an answer
// with its body (text held in memory, or a slice of an open file).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"

namespace hearthloft {

using HeaderField = std::pair<std::string, std::string>;

struct RequestHead {
  std::string method;  // as sent
  std::string target;  // as sent
  std::string path;    // the target without its query, %XX decoded
  int version = 11;    // 10 or 11
  std::vector<HeaderField> fields;
  bool keep_alive = true;         // what the request asks for (HTTP/1.0 defaults to close)
  bool has_body = false;          // a Content-Length above 0, or chunked
  std::uint64_t content_length = 0;  // when known; 0 for chunked
  bool chunked = false;
  std::string remote_address;

  /** The first field of this name (compared without regard to case); empty when absent. */
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

/**
 * A piece of an answer's body: a text in memory, or a range of an open file, which the socket is
 * given straight from the page cache.
 */
struct BodyPart {
  std::shared_ptr<const std::string> text;          // the piece, when set
  std::shared_ptr<const wrenfold::UniqueFd> file;   // else this range of a file
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  static BodyPart of_text(std::shared_ptr<const std::string> text) { return BodyPart{std::move(text), nullptr, 0, 0}; }
  std::uint64_t size() const { return text ? text->size() : length; }
  bool in_file() const { return !text; }
};

/** The bytes of the parts, one after another (a file's read back). */
wrenfold::Result<std::string> read_parts(const std::vector<BodyPart>& parts);

/** A part of an open file, sent as an answer's body. */
struct FileSlice {
  std::shared_ptr<wrenfold::UniqueFd> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  int status = 200;
  std::vector<HeaderField> headers;          // besides Content-Length and Connection, which the layer writes
  std::shared_ptr<const std::string> body;   // null: no body (or a file's)
  /** The body as pieces sent one after another (a large text kept in parts); used when `body` is null. */
  std::vector<BodyPart> body_parts;
  std::shared_ptr<FileSlice> file;           // the body is this slice of a file
  bool close = false;                        // the connection ends with this answer
  std::chrono::milliseconds delay{0};        // sent only after this long

  void set_header(std::string name, std::string value);
  std::uint64_t body_length() const;
};

/** Adds a header name to the answer's Vary list (once). */
void add_vary(Response& response, std::string_view name);

/** {"error": text} as application/json. */
Response json_error(int status, const std::string& text);
/** A JSON text as application/json. */
Response json_answer(int status, std::shared_ptr<const std::string> json);

/** The status line, the headers, Content-Length (unless 1xx, 204 or 304) and Connection. */
std::string response_head_text(const Response& response, bool keep_alive);

/** "%41b" → "Ab"; a broken escape stays as it is. */
std::string percent_decoded(std::string_view text);

}  // namespace hearthloft
