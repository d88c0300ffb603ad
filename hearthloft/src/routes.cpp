#include "routes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "admin_token.hpp"
#include "base/os_error.hpp"
#include "base/platform/readahead.hpp"
#include "base/unique_fd.hpp"
#include "byte_range.hpp"
#include "cross_origin.hpp"
#include "request_log.hpp"
#include "upload_rules.hpp"

namespace hearthloft {

namespace {

constexpr const char* kJson = "application/json";
constexpr std::size_t kSendPieceBytes = 1 << 20;

void send_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", text}}.dump(), kJson);
}

void send_mod_not_found(httplib::Response& res) { send_error(res, 404, "Mod not found"); }

/**
 * The library has already parsed the Range header into the request and would cut the answer by it
 * afterwards; these routes answer ranges themselves (or ignore them), so the parsed ranges are
 * dropped. The request object is the library's own, non-const one.
 */
void forget_ranges(const httplib::Request& req) { const_cast<httplib::Request&>(req).ranges.clear(); }

std::string quoted_file_name(const std::string& name) {
  std::string ascii;
  bool plain = true;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) plain = false;
    if (c == '"' || c == '\\') ascii.push_back('\\');
    ascii.push_back(byte >= 0x80 ? '_' : c);
  }
  std::string value = "attachment; filename=\"" + ascii + "\"";
  if (!plain) {  // RFC 6266: the exact UTF-8 name beside the ASCII fallback
    value += "; filename*=UTF-8''";
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
        value.push_back(c);
      } else {
        value += '%';
        value += kHex[byte >> 4];
        value += kHex[byte & 0x0F];
      }
    }
  }
  return value;
}

bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  return if_none_match == "*" || if_none_match.find(etag) != std::string::npos;
}

void get_listing(const RouteContext& context, const httplib::Request& req, httplib::Response& res) {
  forget_ranges(req);  // the listing is always sent whole
  res.set_header("Cache-Control", "no-cache");
  res.set_content(context.catalogue.snapshot()->listing_json, kJson);
}

void get_mod(const RouteContext& context, const httplib::Request& req, httplib::Response& res) {
  const auto ranges = req.ranges;
  forget_ranges(req);
  const std::string hash = req.matches[1];
  const auto snapshot = context.catalogue.snapshot();
  const CatalogueEntry* entry = is_mod_hash(hash) ? snapshot->find(hash) : nullptr;
  if (!entry) return send_mod_not_found(res);

  const std::string etag = "\"" + entry->hash + "\"";
  res.set_header("ETag", etag);
  res.set_header("Cache-Control", "public, max-age=31536000, immutable");
  res.set_header("Accept-Ranges", "bytes");
  if (etag_matches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  // Opened now: a DELETE during the transfer unlinks the name, and these bytes stay readable.
  auto file = std::make_shared<wrenfold::UniqueFd>(::open(context.catalogue.files().path_for(hash).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!file->valid() || ::fstat(file->get(), &info) != 0)
    return send_error(res, 500, "The stored file cannot be read: " + wrenfold::last_os_error());
  const auto size = static_cast<std::uint64_t>(info.st_size);

  const RangeChoice choice = choose_range(ranges, size);
  if (choice.answer == RangeAnswer::kUnsatisfiable) {
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return send_error(res, 416, "The requested range is outside the file.");
  }
  ByteRange range{0, size};
  res.status = 200;
  if (choice.answer == RangeAnswer::kPartial) {
    range = choice.range;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.first + range.length - 1) +
                                        "/" + std::to_string(size));
  }
  res.set_header("Content-Disposition", quoted_file_name(entry->file_name));
  const std::atomic<bool>& stopping = context.stopping;
  wrenfold::advise_sequential_read(file->get(), static_cast<off_t>(range.first), static_cast<off_t>(range.length));
  // One buffer for the whole answer: memory stays the same whatever the file's size, and no piece
  // pays for a fresh allocation.
  const std::size_t buffer_size = std::min<std::uint64_t>(std::max<std::uint64_t>(range.length, 1), kSendPieceBytes);
  std::shared_ptr<char[]> buffer(new char[buffer_size]);
  res.set_content_provider(
      range.length, "application/octet-stream",
      [file, range, buffer, buffer_size, &stopping](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        if (stopping) return false;
        const ssize_t read = ::pread(file->get(), buffer.get(), std::min(length, buffer_size), static_cast<off_t>(range.first + offset));
        if (read <= 0) return false;  // the file shrank: end the connection rather than send wrong bytes
        return sink.write(buffer.get(), static_cast<std::size_t>(read));
      });
}

void post_mod(const RouteContext& context, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  forget_ranges(req);
  // Whatever is refused before the body is read to its end leaves bytes on the connection that are
  // not a request: the connection ends with the answer.
  const auto refuse_and_close = [&res](int status, const std::string& text) {
    res.set_header("Connection", "close");
    send_error(res, status, text);
  };
  if (!req.is_multipart_form_data())
    return refuse_and_close(400, "The upload must be a multipart/form-data body with the parts file, name and version.");
  const std::uint64_t limit = context.max_upload_mb << 20;
  auto form = receive_upload_form(reader, context.catalogue.files(), limit, context.stopping);
  if (!form) {
    switch (form.error().kind) {
      case FormError::kStorage: return refuse_and_close(500, "The server could not store the upload: " + form.error().text);
      case FormError::kStopping: return refuse_and_close(503, form.error().text);
      case FormError::kMalformed: return refuse_and_close(400, form.error().text);
    }
  }
  auto fields = check_upload(*form, context.max_upload_mb);
  if (!fields) return send_error(res, fields.error().status, fields.error().text);
  auto stored = context.catalogue.store(std::move(*form->file), fields->name, fields->version, fields->file_name);
  if (!stored) return send_error(res, 500, "The server could not store the upload: " + stored.error());
  res.status = stored->is_new ? 201 : 200;
  res.set_content(entry_json(stored->entry).dump(), kJson);
}

void delete_mod(const RouteContext& context, const httplib::Request& req, httplib::Response& res) {
  forget_ranges(req);
  if (!context.admin_token) return send_error(res, 403, "Deleting mods is disabled on this server.");
  if (!authorization_matches(req.get_header_value("Authorization"), *context.admin_token)) {
    res.set_header("WWW-Authenticate", "Bearer realm=\"Hearthloft\"");
    return send_error(res, 401, "Wrong or missing admin token.");
  }
  const std::string hash = req.matches[1];
  if (!is_mod_hash(hash)) return send_mod_not_found(res);
  auto removed = context.catalogue.remove(hash);
  if (!removed) return send_error(res, 500, "The server could not delete the mod: " + removed.error());
  if (!*removed) return send_mod_not_found(res);
  res.status = 204;
}

const char* library_answer_text(int status) {
  switch (status) {
    case 404: return "Not found.";
    case 413: return "The request body is too large.";
    case 414: return "The address is too long.";
    case 416: return "The requested range cannot be read.";
    case 431: return "The request headers are too large.";
    default: return "The request cannot be read.";
  }
}

/** Only an upload may carry a large body; elsewhere the library would read it into memory. */
constexpr std::uint64_t kSmallBodyBytes = 64 * 1024;

bool refuse_large_body(const httplib::Request& req, httplib::Response& res) {
  const bool is_upload = req.method == "POST" && req.path == "/api/mods";
  if (is_upload) return false;
  const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  const auto length = req.get_header_value<std::uint64_t>("Content-Length");
  if (!chunked && length <= kSmallBodyBytes) return false;
  res.set_header("Connection", "close");
  send_error(res, 413, library_answer_text(413));
  return true;
}

/** 405 for a method that the resource does not have, answered before any body is read. */
bool refuse_other_methods(const httplib::Request& req, httplib::Response& res) {
  const bool is_list = req.path == "/api/mods";
  const bool is_one = req.path.rfind("/api/mods/", 0) == 0;
  if (!is_list && !is_one) return false;  // no such resource: the 404 comes from routing
  const std::string_view allowed = is_list ? "GET, HEAD, POST, OPTIONS" : "GET, HEAD, DELETE, OPTIONS";
  const std::string_view method = req.method;
  for (std::string_view rest = allowed; !rest.empty();) {
    const auto comma = rest.find(", ");
    if (rest.substr(0, comma) == method) return false;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  res.set_header("Allow", std::string(allowed));
  res.set_header("Connection", "close");
  send_error(res, 405, "Method not allowed.");
  return true;
}

}  // namespace

void install_routes(httplib::Server& server, const RouteContext& context) {
  constexpr const char* kList = "/api/mods";
  constexpr const char* kOne = "/api/mods/(.*)";
  server.set_default_headers(cross_origin_headers());
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    mark_request_start();
    const bool answered = refuse_other_methods(req, res) || refuse_large_body(req, res);
    return answered ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get(kList, [&context](const httplib::Request& req, httplib::Response& res) { get_listing(context, req, res); });
  server.Post(kList, [&context](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    post_mod(context, req, res, reader);
  });
  server.Get(kOne, [&context](const httplib::Request& req, httplib::Response& res) { get_mod(context, req, res); });
  server.Delete(kOne, [&context](const httplib::Request& req, httplib::Response& res) { delete_mod(context, req, res); });

  server.Options(".*", [](const httplib::Request& req, httplib::Response& res) { answer_preflight(req, res); });

  // Answers the library makes itself (no route, a request it cannot read) get a JSON error too.
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    forget_ranges(req);
    if (!res.body.empty()) return;
    send_error(res, res.status, library_answer_text(res.status));
  });
}

}  // namespace hearthloft
