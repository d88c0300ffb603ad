/*
 * Talks to the server over bare loopback sockets, so that a test sees what arrives on the
 * connection and when it ends. converse sends from one thread while it reads on another, gathers
 * the raw bytes until the server closes or falls quiet, and only then has split_answers cut them
 * into answers. LoopbackSocket owns its descriptor, with -1 meaning that it holds none.
 */
#include "hostile_client.hpp"

#include "base/platform/process_memory.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace hearthloft::test {

LoopbackSocket::LoopbackSocket(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A constructor that throws gets no destructor call, so the descriptor is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("connect failed");
  }
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind so that only the new owner closes the descriptor.
LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

bool LoopbackSocket::send_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the test process. One send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads and throws away whatever still arrives, since pending data hides the end of file behind
// it. Answers wanted by a test must therefore be read before this call.
bool LoopbackSocket::closed_by_server(std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  for (;;) {
    // Polled at least once, however short the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd poll_fd{fd_, POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return false;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;  // end of file or a reset: either way the server let go
  }
}

Conversation split_answers(const std::string& raw) {
  Conversation conversation;
  std::size_t at = 0;
  for (;;) {
    const auto head_end = raw.find("\r\n\r\n", at);
    // Stops at an unfinished head or at bytes that do not start an answer; both end up in
    // left_over.
    if (head_end == std::string::npos || raw.compare(at, 9, "HTTP/1.1 ") != 0) break;
    RawResponse response;
    response.status = std::stoi(raw.substr(at + 9, 3));
    std::size_t line_start = raw.find("\r\n", at) + 2;
    while (line_start < head_end) {
      const auto line_end = raw.find("\r\n", line_start);
      const std::string line = raw.substr(line_start, line_end - line_start);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      line_start = line_end + 2;
    }
    std::size_t length = 0;
    // A 100 is an interim answer without a body, so it is skipped and the final answer is looked
    // for right behind it.
    if (response.status == 100) {
      at = head_end + 4;
      continue;
    }
    if (response.status != 204 && response.status != 304 && response.headers.count("content-length"))
      length = std::stoul(response.headers["content-length"]);
    // The body is cut short: at still points to this answer's head, so the whole partial answer
    // goes to left_over.
    if (raw.size() < head_end + 4 + length) break;
    response.body = raw.substr(head_end + 4, length);
    conversation.answers.push_back(std::move(response));
    at = head_end + 4 + length;
  }
  conversation.left_over = raw.substr(at);
  return conversation;
}

Conversation converse(int port, const std::string& request, std::chrono::milliseconds quiet) {
  LoopbackSocket socket(port);
  // Sending in the reading thread could deadlock on a large request: the server may stop reading
  // until its own answers are taken.
  std::thread sender([&] { socket.send_all(request); });
  std::string raw;
  bool closed = false;
  char buffer[65536];
  for (;;) {
    pollfd poll_fd{socket.fd(), POLLIN, 0};
    // The quiet time starts anew with each read, so it limits the gap between bytes and not the
    // whole exchange.
    if (::poll(&poll_fd, 1, static_cast<int>(quiet.count())) <= 0) break;
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  // The sender may still be blocked on a server that stopped reading: shutting the socket frees it.
  ::shutdown(socket.fd(), SHUT_RDWR);
  sender.join();
  Conversation conversation = split_answers(raw);
  conversation.closed = closed;
  return conversation;
}

long peak_memory_kib(pid_t pid) {
  const auto memory = wrenfold::process_memory(pid);
  if (!memory) throw std::runtime_error("the server's memory cannot be read");
  return static_cast<long>(memory->peak_resident_bytes / 1024);
}

}  // namespace hearthloft::test
