#pragma once
// The HTTP/1.1 server: one event loop thread for every connection (an idle, slow or dripping
// client costs a socket and a small record, never a thread), and a few worker threads for what
// waits for the disk. Connections past the cap push out the oldest idle one.
#include <atomic>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "http_limits.hpp"
#include "request_handling.hpp"

namespace hearthloft {

class HttpServer {
 public:
  /** `stopping` is set by whoever calls stop(); routes read it too. */
  HttpServer(HttpLimits limits, RequestHandler handler, AnswerFinisher finisher, const std::atomic<bool>& stopping);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  /** Binds HOST:PORT (port 0: any free one) and listens; the port bound. */
  wrenfold::Result<int> listen(const std::string& host, int port);
  /** Serves on this thread until stop() has closed every connection. */
  void run();
  /** Stops accepting and closes every connection; callable from any thread. */
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hearthloft
