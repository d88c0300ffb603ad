#include "cross_origin.hpp"

namespace hearthloft {

httplib::Headers cross_origin_headers() {
  return {
      {"Access-Control-Allow-Origin", "*"},
      // Beyond the safelisted ones, so the page can read what a download announces.
      {"Access-Control-Expose-Headers", "Content-Disposition, Content-Length, Content-Range, Accept-Ranges, ETag"},
  };
}

void answer_preflight(const httplib::Request& req, httplib::Response& res) {
  res.status = 204;
  res.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Range");
  res.set_header("Access-Control-Max-Age", "86400");
  // Chromium asks before a page reaches a server on the local network; the answer is yes.
  if (req.get_header_value("Access-Control-Request-Private-Network") == "true")
    res.set_header("Access-Control-Allow-Private-Network", "true");
}

}  // namespace hearthloft
