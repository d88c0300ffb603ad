#include "loopback_server.hpp"

#include <stdexcept>

namespace wrenfold::test {

LoopbackServer::LoopbackServer() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
}

void LoopbackServer::start() {
  // The socket is already listening after bind, so clients may connect at once.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only takes effect once the accept loop runs; waiting here keeps a quick test from
  // stopping the server too early and then waiting forever in accept.
  while (!server_.is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

void LoopbackServer::hold_until_stopped(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopped_.wait_for(lock, limit, [this] { return stopping_; });
}

}  // namespace wrenfold::test
