#pragma once
// Multipart bodies built by hand (so a test controls every byte: part order, file names as sent,
// missing parts) and an HTTP exchange over a plain socket that can stop half-way through a body.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hearthloft::test {

struct FormPart {
  std::string name;
  std::string content;
  std::optional<std::string> file_name;  // present: a file part with this filename parameter
};

inline const std::string kBoundary = "----hearthloft-test-boundary-7MA4YWxkTrZu0gW";

std::string multipart_body(const std::vector<FormPart>& parts);

/** The usual upload, in the app's part order: file, name, version. */
std::vector<FormPart> upload_parts(const std::string& file_name, const std::string& bytes, const std::string& name,
                                   const std::string& version);

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

/** One request on its own connection, sent in two steps: `begin` sends the head and a prefix. */
class RawExchange {
 public:
  /** `receive_buffer` above 0: the socket's receive buffer, set before it connects (a slow reader's). */
  RawExchange(int port, const std::string& head_and_body, int receive_buffer = 0);
  ~RawExchange();
  RawExchange(const RawExchange&) = delete;
  RawExchange& operator=(const RawExchange&) = delete;
  /** Sends the first `bytes` of the request. */
  void begin(std::size_t bytes);
  /** Sends the rest and reads the whole answer (Connection: close is sent, so it ends there). */
  RawResponse finish();
  /** The same, waiting `first_wait` before the first read and then reading `piece` bytes at a time, `pause` apart. */
  RawResponse finish_slowly(std::chrono::milliseconds first_wait, std::size_t piece, std::chrono::milliseconds pause);

 private:
  int fd_ = -1;
  std::string request_;
  std::size_t sent_ = 0;
};

/** A POST /api/mods request with this multipart body, ready for RawExchange. */
std::string upload_request(const std::string& body);

}  // namespace hearthloft::test
