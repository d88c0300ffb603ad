/*
 * Maps a request head to a Handling: either an answer that is ready at once, or callbacks that
 * take the body and make the answer later. handle_request calls route, which judges the origin,
 * answers preflights, refuses methods the resource lacks and only then picks the resource, so the
 * handlers may rely on those checks. Callbacks run after route has returned; they refer to the
 * context, which must outlive them, but copy what they need of the head. finish_answer adds the
 * cross-origin headers to a response at the end.
 */
#include "routes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "admin_token.hpp"
#include "base/os_error.hpp"
#include "base/platform/readahead.hpp"
#include "base/unique_fd.hpp"
#include "byte_range.hpp"
#include "content_disposition.hpp"
#include "cross_origin.hpp"
#include "listing_routes.hpp"
#include "multipart_reader.hpp"
#include "request_log.hpp"
#include "upload_rules.hpp"

namespace hearthloft {

namespace {

constexpr const char* kList = "/api/mods";
constexpr std::string_view kOnePrefix = "/api/mods/";
// Starts with kOnePrefix too, so route has to test for it before it takes the rest of a path as a
// hash.
constexpr const char* kResolve = "/api/mods/resolve";
/** Only an upload may carry a large body. */
constexpr std::uint64_t kSmallBodyBytes = 64 * 1024;
/** An upload's body beyond its file part: the other parts, their heads and the delimiters. */
constexpr std::uint64_t kFormOverheadBytes = 64 * 1024;
/** A wrong admin token is answered after this, so that guessing is slow. */
constexpr std::chrono::milliseconds kWrongTokenDelay{200};

Response mod_not_found() { return json_error(404, "Mod not found"); }

Response closing(Response response) {
  response.close = true;
  return response;
}

// For an answer that the head alone settles: it is stored ready made, where quick stores a
// function to be called later.
Handling answer(Response response) {
  Handling handling;
  handling.answer = std::move(response);
  return handling;
}

/** Handling whose answer needs no body and no waiting. */
Handling quick(std::function<Response()> make) {
  Handling handling;
  handling.finish = std::move(make);
  return handling;
}

// A plain search, so a list of tags and the weak form W/"..." match as well. The etag brings its
// own quotes, which keeps it from matching inside a longer tag; an empty header matches nothing.
bool etag_matches(const std::string& if_none_match, const std::string& etag) {
  return if_none_match == "*" || if_none_match.find(etag) != std::string::npos;
}

/**
 * The index says what a file holds; a file changed behind the server's back (cut short, grown,
 * removed) is no longer that mod. Its entry goes, so that nothing serves it, and an upload of
 * the same bytes stores it again.
 */
Response forget_damaged(const RouteContext& context, const CatalogueEntry& entry, const std::string& why) {
  // Only a failed removal matters here. If another request took the entry out first, the answer is
  // still 404.
  auto removed = context.catalogue.remove(entry.hash);
  if (!removed) return json_error(500, "The server could not delete the mod: " + removed.error());
  log_line("Removed " + printable_text(entry.name) + " v" + printable_text(entry.version) + " (" + entry.hash +
           ") from the index: its file " + why + ".");
  return mod_not_found();
}

// Settles what it can from the index before it asks for the file: a malformed or unknown hash,
// then a matching ETag. After that a missing file or a wrong size drops the entry, and only a file
// of the expected size has a range cut from it.
Response get_mod(const RouteContext& context, const RequestHead& head, const std::string& hash) {
  if (!is_mod_hash(hash)) return mod_not_found();
  auto found = context.catalogue.find(hash);
  if (!found) return json_error(500, "The server could not read its index: " + found.error());
  if (!*found) return mod_not_found();
  const CatalogueEntry& entry = **found;

  Response response;
  const std::string etag = "\"" + entry.hash + "\"";
  response.set_header("ETag", etag);
  // The hash names the content, so what this URL stands for does not change; 31536000 seconds are
  // 365 days. These headers are set before the ETag test so that a 304 carries them too.
  response.set_header("Cache-Control", "public, max-age=31536000, immutable");
  response.set_header("Accept-Ranges", "bytes");
  if (etag_matches(head.header("If-None-Match"), etag)) {
    response.status = 304;
    return response;
  }
  auto source = context.catalogue.files().download(hash, entry.file_name, entry.size, head.method == "HEAD");
  // Only a file known to be absent costs the entry its place in the index. Any other error may
  // pass, so it gives a 500 and leaves the entry alone.
  if (!source && source.error() == kMissingObject) return forget_damaged(context, entry, "is missing");
  if (!source) return json_error(500, "The stored file cannot be read: " + source.error());
  // The file store may give a link instead of an open file; the client then fetches from there,
  // and the size check and the ranges below do not apply. The redirect is a new Response because
  // the first one already has the year-long Cache-Control.
  if (source->redirect_url) {
    // The link is valid a few minutes: the redirect itself is not kept by caches.
    Response redirect;
    redirect.status = 302;
    redirect.set_header("Location", *source->redirect_url);
    redirect.set_header("ETag", etag);
    redirect.set_header("Cache-Control", "no-store");
    return redirect;
  }
  const std::uint64_t size = source->size;
  if (size != entry.size)
    return forget_damaged(context, entry, "has " + std::to_string(size) + " bytes, not " + std::to_string(entry.size));

  const RangeChoice choice = choose_range(parse_range_header(head.header("Range")), size);
  if (choice.answer == RangeAnswer::kUnsatisfiable) {
    Response refusal = json_error(416, "The requested range is outside the file.");
    refusal.set_header("Content-Range", "bytes */" + std::to_string(size));
    return refusal;
  }
  ByteRange range{0, size};
  if (choice.answer == RangeAnswer::kPartial) {
    // Content-Range names the last byte, not the one after it, hence the -1: first 100 and length
    // 50 of a 1000-byte file give "bytes 100-149/1000".
    range = choice.range;
    response.status = 206;
    response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.first + range.length - 1) +
                                             "/" + std::to_string(size));
  }
  // Added only once the file itself is the answer, so the 304 above goes out without a
  // Content-Type.
  response.headers.insert(response.headers.begin(), {"Content-Type", "application/octet-stream"});
  response.set_header("Content-Disposition", attachment_disposition(entry.file_name));
  // A HEAD sends no bytes, so there is nothing to read ahead. This has to stay before the next
  // statement, which moves the file out of source.
  if (head.method != "HEAD")
    wrenfold::advise_sequential_read(source->file->get(), static_cast<off_t>(range.first), static_cast<off_t>(range.length));
  response.file = std::make_shared<FileSlice>(FileSlice{std::move(source->file), range.first, range.length});
  return response;
}

Handling post_resolve(const RouteContext& context, const RequestHead& head) {
  // Shared because each callback holds its own copy of its captures: on_body appends to the same
  // string that finish reads. Nothing here stops it from growing; body_limit does that.
  auto body = std::make_shared<std::string>();
  Handling handling;
  handling.body_limit = kSmallBodyBytes;
  handling.on_body = [body](std::string_view bytes) {
    body->append(bytes);
    return true;
  };
  handling.finish_blocks = true;
  handling.finish = [&context, head, body] { return resolve_hashes(context.catalogue, head, *body); };
  return handling;
}

Handling post_mod(const RouteContext& context, const RequestHead& head) {
  // Whatever is refused before the body is read to its end leaves bytes on the connection that are
  // not a request: the connection ends with the answer.
  const auto boundary = form_data_boundary(head.header("Content-Type"));
  if (!boundary)
    return answer(closing(json_error(400, "The upload must be a multipart/form-data body with the parts file, name and version.")));
  // With neither header RequestParser reports no body at all, so the upload would look empty
  // instead of badly framed.
  if (!head.chunked && !head.has_header("Content-Length"))
    return answer(closing(json_error(411, "The upload must carry a Content-Length or be sent chunked.")));

  // Megabytes to bytes: with max_upload_mb at 100 the file part may have 104857600 bytes, and the
  // whole body 65536 more, 104923136.
  const std::uint64_t limit = context.max_upload_mb << 20;
  auto receiver = std::make_shared<UploadReceiver>(context.catalogue.files(), limit, context.stopping, *boundary);
  Handling handling;
  // Every byte that arrives counts, whatever the framing; the file part alone is checked again.
  handling.body_limit = limit + kFormOverheadBytes;
  handling.too_large = [&context] {
    return json_error(413, "The mod file is larger than this server's limit of " + std::to_string(context.max_upload_mb) + " MB.");
  };
  handling.on_body = [receiver](std::string_view bytes) { return receiver->feed(bytes); };
  handling.finish_blocks = true;
  handling.finish = [&context, receiver]() -> Response {
    auto form = receiver->finish();
    // A form error can come from a body that was not read to its end, so these answers close the
    // connection. The refusals further down follow a complete form and leave it open.
    if (!form) {
      switch (form.error().kind) {
        case FormError::kStorage: return closing(json_error(500, "The server could not store the upload: " + form.error().text));
        case FormError::kStopping: return closing(json_error(503, form.error().text));
        case FormError::kMalformed: return closing(json_error(400, form.error().text));
      }
    }
    auto fields = check_upload(*form, context.max_upload_mb);
    if (!fields) return json_error(fields.error().status, fields.error().text);
    auto stored = context.catalogue.store(std::move(*form->file), fields->name, fields->version, fields->file_name);
    if (!stored) return json_error(500, "The server could not store the upload: " + stored.error());
    // 201 for a mod that is new to the catalogue, 200 for one it already had; the body is the
    // entry in both cases.
    return json_answer(stored->is_new ? 201 : 200, std::make_shared<const std::string>(entry_json(stored->entry).dump()));
  };
  return handling;
}

// The token is checked before the hash, so a caller without it gets the same 401 whether or not
// the mod exists. The delay is only noted in the response; nothing sleeps here.
Handling delete_mod(const RouteContext& context, const RequestHead& head, const std::string& hash) {
  if (!context.admin_token) return quick([] { return json_error(403, "Deleting mods is disabled on this server."); });
  if (!authorization_matches(head.header("Authorization"), *context.admin_token)) {
    return quick([] {
      Response refusal = json_error(401, "Wrong or missing admin token.");
      refusal.set_header("WWW-Authenticate", "Bearer realm=\"Hearthloft\"");
      refusal.delay = kWrongTokenDelay;
      return refusal;
    });
  }
  Handling handling;
  handling.finish_blocks = true;
  handling.finish = [&context, hash]() -> Response {
    if (!is_mod_hash(hash)) return mod_not_found();
    auto removed = context.catalogue.remove(hash);
    if (!removed) return json_error(500, "The server could not delete the mod: " + removed.error());
    if (!*removed) return mod_not_found();
    Response done;
    done.status = 204;
    return done;
  };
  return handling;
}

/** 405 for a method that the resource does not have, answered before any body is read. */
std::optional<Response> refuse_other_methods(const RequestHead& head) {
  const bool is_list = head.path == kList;
  const bool is_resolve = head.path == kResolve;
  // True for kResolve as well, so the next test needs no third case, but the choice of the allowed
  // methods has to ask is_resolve before it falls back to a single mod.
  const bool is_one = head.path.rfind(kOnePrefix, 0) == 0;
  if (!is_list && !is_one) return std::nullopt;  // no such resource: 404
  const std::string_view allowed = is_list ? "GET, HEAD, POST, OPTIONS" : is_resolve ? "POST, OPTIONS" : "GET, HEAD, DELETE, OPTIONS";
  // Compares whole names, so "GE" does not pass as GET. For DELETE on "POST, OPTIONS" it tries
  // "POST", then "OPTIONS", where no comma is left; rest becomes empty, the loop ends and 405
  // follows.
  for (std::string_view rest = allowed; !rest.empty();) {
    const auto comma = rest.find(", ");
    if (rest.substr(0, comma) == head.method) return std::nullopt;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  Response refusal = json_error(405, "Method not allowed.");
  refusal.set_header("Allow", std::string(allowed));
  refusal.close = true;
  return refusal;
}

Handling route(const RouteContext& context, const RequestHead& head) {
  const OriginVerdict verdict = judge_origin(head, context.allowed_origins);
  if (verdict == OriginVerdict::kForeign) return answer(closing(foreign_origin_refusal()));
  // Answered before the method check, so a preflight gets its answer even for a path that no
  // resource has.
  if (head.method == "OPTIONS") return quick([head, verdict] { return preflight_answer(head, verdict); });
  if (auto refusal = refuse_other_methods(head)) return answer(std::move(*refusal));

  const bool reads = head.method == "GET" || head.method == "HEAD";
  if (head.path == kList) {
    if (reads && !has_query(head)) return quick([&context, head] { return get_listing(context.catalogue, head); });
    if (reads) {
      // A page or a search asks the index.
      Handling handling;
      handling.finish_blocks = true;
      handling.finish = [&context, head] { return get_listing(context.catalogue, head); };
      return handling;
    }
    // Only POST can get here: the reads and OPTIONS have returned above, and refuse_other_methods
    // has turned away the rest.
    return post_mod(context, head);
  }
  if (head.path == kResolve) return post_resolve(context, head);
  if (head.path.rfind(kOnePrefix, 0) == 0) {
    const std::string hash = head.path.substr(kOnePrefix.size());
    if (head.method == "DELETE") return delete_mod(context, head, hash);
    Handling handling;
    handling.finish_blocks = true;
    handling.finish = [&context, head, hash] { return get_mod(context, head, hash); };
    return handling;
  }
  return quick([] { return json_error(404, "Not found."); });
}

}  // namespace

Handling handle_request(const RouteContext& context, const RequestHead& head) {
  Handling handling = route(context, head);
  if (!handling.too_large) handling.too_large = [] { return json_error(413, "The request body is too large."); };
  // A request may bring a body that its handling has no use for; it is held to the small limit. A
  // limit that is already lower stays.
  if (!handling.on_body && handling.body_limit > kSmallBodyBytes) handling.body_limit = kSmallBodyBytes;
  return handling;
}

// A foreign origin gets no cross-origin headers, so the browser keeps the answer from that page.
// With a null head there is no origin to judge, and the headers are added.
void finish_answer(const RouteContext& context, const RequestHead* head, Response& response) {
  if (head && judge_origin(*head, context.allowed_origins) == OriginVerdict::kForeign) return;
  add_cross_origin_headers(response);
}

}  // namespace hearthloft
