/*
 * Builds multipart upload requests byte by byte and plays one request over one socket. The form
 * parts become a body, the body a full request, and RawExchange sends that and parses the answer.
 * sent_ records how far sending has come, so a test can stop part-way with begin and let finish
 * carry on from there.
 */
#include "raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hearthloft::test {

std::string multipart_body(const std::vector<FormPart>& parts) {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    // Only a file part carries a filename and a content type. The name goes in unescaped, so a
    // test can send quotes or odd bytes just as it wrote them.
    if (part.file_name) body += "; filename=\"" + *part.file_name + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + part.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

std::vector<FormPart> upload_parts(const std::string& file_name, const std::string& bytes, const std::string& name,
                                   const std::string& version) {
  return {{"file", bytes, file_name}, {"name", name, std::nullopt}, {"version", version, std::nullopt}};
}

std::string upload_request(const std::string& body) {
  // Connection: close matters to the reader: RawExchange takes the end of the connection as the
  // end of the answer.
  return "POST /api/mods HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

RawExchange::RawExchange(int port, const std::string& head_and_body, int receive_buffer) : request_(head_and_body) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set before connecting because TCP settles its window scaling in the handshake.
  if (fd_ >= 0 && receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect failed");
}

RawExchange::~RawExchange() {
  if (fd_ >= 0) ::close(fd_);
}

void RawExchange::begin(std::size_t bytes) {
  // The count runs from the start of the request, not from the last call: begin(100) and then
  // begin(150) sends 50 more bytes, and a smaller count sends nothing.
  const std::size_t end = std::min(request_.size(), bytes);
  while (sent_ < end) {
    const ssize_t n = ::send(fd_, request_.data() + sent_, end - sent_, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent_ += static_cast<std::size_t>(n);
  }
}

RawResponse RawExchange::finish() { return finish_slowly(std::chrono::milliseconds(0), 65536, std::chrono::milliseconds(0)); }

RawResponse RawExchange::finish_slowly(std::chrono::milliseconds first_wait, std::size_t piece, std::chrono::milliseconds pause) {
  // Sends only what an earlier begin left over, or the whole request if there was none.
  begin(request_.size());
  std::this_thread::sleep_for(first_wait);
  std::string raw;
  // The piece size caps each read and must be above 0, since a zero-length recv returns 0 and
  // would look like the end of the answer.
  std::vector<char> buffer(piece);
  ssize_t n;
  while ((n = ::recv(fd_, buffer.data(), buffer.size(), 0)) > 0) {
    raw.append(buffer.data(), static_cast<std::size_t>(n));
    std::this_thread::sleep_for(pause);
  }
  RawResponse response;
  const auto head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) throw std::runtime_error("no HTTP answer: " + raw);
  response.status = std::stoi(raw.substr(9, 3));
  // Skips the status line. The last header line ends where the blank line begins, so line_start
  // then passes head_end and the loop stops.
  std::size_t line_start = raw.find("\r\n") + 2;
  while (line_start < head_end) {
    const auto line_end = raw.find("\r\n", line_start);
    const std::string line = raw.substr(line_start, line_end - line_start);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    response.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    line_start = line_end + 2;
  }
  // Everything after the head is the body, with Content-Length left unchecked, so a test that
  // cares has to compare the two itself.
  response.body = raw.substr(head_end + 4);
  return response;
}

}  // namespace hearthloft::test
