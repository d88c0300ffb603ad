/*
 * Header fields stay a plain list in the order they were added, and each lookup walks it with
 * same_name(), so the case of a field's name does not matter. An answer is filled in first;
 * response_head_text() then takes Content-Length from body_length(), so the body must be final by
 * that time. The body's bytes are not part of that text, and read_parts() is the way to gather
 * pieces into one string.
 */
#include "http_message.hpp"

#include <unistd.h>

#include <cerrno>

#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

namespace hearthloft {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, so the result does not depend on the process's locale.
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// An absent field and one with an empty value both give an empty text; has_header() tells them
// apart.
std::string RequestHead::header(std::string_view name) const {
  for (const auto& [field, value] : fields)
    if (same_name(field, name)) return value;
  return {};
}

bool RequestHead::has_header(std::string_view name) const {
  for (const auto& field : fields)
    if (same_name(field.first, name)) return true;
  return false;
}

// Replaces the value of the first field with this name and keeps its place and spelling; otherwise
// the field is added at the end.
void Response::set_header(std::string name, std::string value) {
  for (auto& field : headers)
    if (same_name(field.first, name)) {
      field.second = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

void add_vary(Response& response, std::string_view name) {
  for (auto& field : response.headers) {
    if (!same_name(field.first, "Vary")) continue;
    if (field.second.find(name) == std::string::npos) field.second += ", " + std::string(name);
    return;
  }
  response.headers.emplace_back("Vary", std::string(name));
}

// The order sets which body counts: a file slice wins over a text, and a text, even an empty one,
// over the parts.
std::uint64_t Response::body_length() const {
  if (file) return file->length;
  if (body) return body->size();
  std::uint64_t total = 0;
  for (const auto& part : body_parts) total += part.size();
  return total;
}

wrenfold::Result<std::string> read_parts(const std::vector<BodyPart>& parts) {
  std::string bytes;
  for (const auto& part : parts) {
    if (!part.in_file()) {
      bytes += *part.text;
      continue;
    }
    const std::size_t start = bytes.size();
    // The room is made first and filled in place: after 5 bytes of text, a range of 10 grows the
    // string to 15 and is read in from position 5.
    bytes.resize(start + part.length);
    for (std::uint64_t done = 0; done < part.length;) {
      // pread may return less than asked, so each round goes on at offset + done. It leaves the
      // descriptor's own position alone, which matters because the file is shared.
      const ssize_t got = ::pread(part.file->get(), bytes.data() + start + done, part.length - done, static_cast<off_t>(part.offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return wrenfold::fail(wrenfold::last_os_error());
      // Zero means the end of the file; without this return the loop would never finish.
      if (got == 0) return wrenfold::fail("The file ends before the range it should hold.");
      done += static_cast<std::uint64_t>(got);
    }
  }
  return bytes;
}

Response json_answer(int status, std::shared_ptr<const std::string> json) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "application/json");
  response.body = std::move(json);
  return response;
}

Response json_error(int status, const std::string& text) {
  return json_answer(status, std::make_shared<const std::string>(nlohmann::json{{"error", text}}.dump()));
}

std::string response_head_text(const Response& response, bool keep_alive) {
  const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
  // Names and values go out as they stand, so neither may contain a line break.
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  const bool bodiless = response.status < 200 || response.status == 204 || response.status == 304;
  if (!bodiless) head += "Content-Length: " + std::to_string(response.body_length()) + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return head;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: a closing "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%4a" gives 4 * 16 + 10 = 74, the letter J. The result is not decoded again, so "%2541"
        // becomes "%41".
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace hearthloft
