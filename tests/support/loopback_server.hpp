#pragma once
// A real HTTP server on 127.0.0.1 for download tests, running in its own thread.
//
//   LoopbackServer server;
//   server.routes().Get("/mod", [](const httplib::Request&, httplib::Response& res) { ... });
//   server.start();
//   download(server.url("/mod"));
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace wrenfold::test {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  /** Register routes here before start(). */
  httplib::Server& routes() { return server_; }
  void start();
  std::string url(const std::string& path) const;
  int port() const { return port_; }

  /** For handlers that hold a response open: sleeps until the server shuts down or `limit` passes. */
  void hold_until_stopped(std::chrono::milliseconds limit);

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};

}  // namespace wrenfold::test
