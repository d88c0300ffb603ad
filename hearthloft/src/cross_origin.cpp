#include "cross_origin.hpp"

#include <algorithm>
#include <cctype>

namespace hearthloft {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

OriginVerdict judge_origin(const RequestHead& head, const std::vector<std::string>& allowed) {
  if (!head.has_header("Origin")) return OriginVerdict::kNoPage;
  const std::string origin = head.header("Origin");
  for (const auto& one : allowed)
    if (equal_ignoring_case(one, origin)) return OriginVerdict::kAllowed;
  return OriginVerdict::kForeign;
}

void add_cross_origin_headers(Response& response) {
  // Only admitted requests reach here, and no credentials are ever used, so "*" gives away
  // nothing; Vary keeps a cache from handing an answer made for no page to a foreign one.
  response.set_header("Access-Control-Allow-Origin", "*");
  // Beyond the safelisted ones, so the page can read what a download announces.
  response.set_header("Access-Control-Expose-Headers", "Content-Disposition, Content-Length, Content-Range, Accept-Ranges, ETag, Link, X-Total-Count");
  add_vary(response, "Origin");
}

Response preflight_answer(const RequestHead& head, OriginVerdict verdict) {
  Response response;
  response.status = 204;
  response.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE");
  response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Range");
  response.set_header("Access-Control-Max-Age", "86400");
  // Chromium asks before a page reaches a server on the local network: yes for allowed pages only.
  if (verdict == OriginVerdict::kAllowed && equal_ignoring_case(head.header("Access-Control-Request-Private-Network"), "true"))
    response.set_header("Access-Control-Allow-Private-Network", "true");
  return response;
}

Response foreign_origin_refusal() {
  return json_error(403, "This server answers the Wrenfold app's page only; its owner can allow another page with --cors-origin.");
}

bool is_origin_text(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return false;
  const auto scheme = text.substr(0, separator);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (const char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  const auto host = text.substr(separator + 3);
  if (host.empty()) return false;
  for (const char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("-._:[]").find(c) == std::string_view::npos) return false;
  return true;
}

}  // namespace hearthloft
