/*
 * Answers requests for catalogue entries as JSON arrays. A plain listing request is served from
 * the ready-made snapshot with an ETag, while one with limit, after or q reads a page from the
 * index, and a list of hashes is looked up there too. Pages are chained by a cursor: the key of
 * the last entry shown goes out as hex in the Link header and comes back as `after`, where it is
 * decoded and checked. Input that fails a check gets 400, and a failed index read gets 500.
 */
#include "listing_routes.hpp"

#include <charconv>
#include <map>

#include <nlohmann/json.hpp>

#include "content_coding.hpp"
#include "entry_text.hpp"

namespace hearthloft {

namespace {

// Also the page size when a request gives no limit.
constexpr std::size_t kMaxPage = 1000;
// Measured after decoding, so %C3%A9 counts as two bytes.
constexpr std::size_t kMaxSearchBytes = 256;

std::string query_of(const RequestHead& head) {
  const auto mark = head.target.find('?');
  // A target ending in a bare '?' gives the same empty string as one without '?', so both count as
  // having no query.
  return mark == std::string::npos ? std::string() : head.target.substr(mark + 1);
}

/** name → value, %XX and '+' decoded; a name given twice keeps its first value. */
std::map<std::string, std::string> query_parameters(const std::string& query) {
  std::map<std::string, std::string> parameters;
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string item(rest.substr(0, amp));
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // Done before percent-decoding, so a plus sent as %2B stays a plus.
    for (char& c : item)
      if (c == '+') c = ' ';
    const auto equals = item.find('=');
    // Without '=', `equals` is npos and the whole item becomes the name, with an empty value.
    std::string name = percent_decoded(item.substr(0, equals));
    std::string value = equals == std::string::npos ? std::string() : percent_decoded(item.substr(equals + 1));
    parameters.emplace(std::move(name), std::move(value));
  }
  return parameters;
}

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Unsigned, because isalnum must not be given a negative value and the shift below needs 0 to
    // 255. For example, a space (0x20) becomes %20.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

/** A JSON array answer, compressed as the client accepts. */
Response array_answer(const std::vector<CatalogueEntry>& entries, std::size_t count, const RequestHead& head) {
  std::string text = "[";
  // `count` may be less than the number of entries: listing_page leaves out the extra one it reads
  // to detect a next page.
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text.push_back(',');
    append_entry_json(text, entries[i]);
  }
  text.push_back(']');
  // Texts of up to 1024 bytes are sent uncompressed.
  const Coding coding = text.size() > 1024 ? choose_coding(head.header("Accept-Encoding"), true) : Coding::kIdentity;
  Response response = json_answer(200, std::make_shared<const std::string>(compressed(text, coding)));
  if (coding != Coding::kIdentity) response.set_header("Content-Encoding", coding_name(coding));
  // Set on uncompressed answers too, since a cache must know that the header can change what this
  // address returns.
  response.set_header("Vary", "Accept-Encoding");
  response.set_header("Cache-Control", "no-cache");
  return response;
}

bool names_etag(const std::string& if_none_match, const std::string& etag) {
  if (if_none_match == "*") return true;
  // Either coding's tag stands for the same entries.
  const std::string bare = etag.substr(0, etag.size() - 1);
  // A substring search, so lists of tags and weak tags (W/ in front) match as well. The quotes are
  // part of what is sought, so "L7" does not match "L71"; its other form is "L7-gzip".
  return if_none_match.find(etag) != std::string::npos || if_none_match.find(bare + "-gzip\"") != std::string::npos;
}

Response whole_listing(const Catalogue& catalogue, const RequestHead& head) {
  // One snapshot supplies both the tag and the body, so they agree even if the listing changes
  // meanwhile.
  const auto snapshot = catalogue.listing();
  const std::string etag = "\"L" + std::to_string(snapshot->version) + "\"";
  const Coding coding = choose_coding(head.header("Accept-Encoding"), false);
  Response response;
  response.set_header("Content-Type", "application/json");
  response.set_header("Cache-Control", "no-cache");
  response.set_header("Vary", "Accept-Encoding");
  if (names_etag(head.header("If-None-Match"), etag)) {
    response.status = 304;
    response.set_header("ETag", etag);
    return response;
  }
  // The compressed pieces are made on first need; should that fail, the plain text still serves.
  const auto* gzip = coding == Coding::kGzip && snapshot->gzip_parts() ? &*snapshot->gzip_parts() : nullptr;
  if (gzip) {
    // The gzip bytes differ from the plain ones, so they get their own tag: "L7" becomes
    // "L7-gzip".
    response.set_header("ETag", etag.substr(0, etag.size() - 1) + "-gzip\"");
    response.set_header("Content-Encoding", "gzip");
    // The copied parts share ownership of their text or file, so they stay valid after the
    // snapshot is released.
    response.body_parts = *gzip;
  } else {
    response.set_header("ETag", etag);
    response.body_parts = snapshot->json_parts();
  }
  return response;
}

Response listing_page(const Catalogue& catalogue, const RequestHead& head, const std::map<std::string, std::string>& parameters) {
  RangeQuery query;
  query.limit = kMaxPage;
  if (const auto limit = parameters.find("limit"); limit != parameters.end()) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(limit->second.data(), limit->second.data() + limit->second.size(), value);
    // The end test refuses trailing characters such as "10x"; an empty value, a sign or a number
    // too large for size_t fails in from_chars or the range test.
    if (error != std::errc() || end != limit->second.data() + limit->second.size() || value < 1 || value > kMaxPage)
      return json_error(400, "limit must be a whole number from 1 to " + std::to_string(kMaxPage) + ".");
    query.limit = value;
  }
  if (const auto after = parameters.find("after"); after != parameters.end()) {
    query.after = key_of_cursor(after->second);
    if (!query.after) return json_error(400, "The after cursor is not one this server gave.");
  }
  if (const auto q = parameters.find("q"); q != parameters.end()) {
    if (q->second.size() > kMaxSearchBytes) return json_error(400, "The search text is too long (at most 256 bytes).");
    query.name_contains = q->second;
  }
  const std::size_t page = query.limit;
  ++query.limit;  // one more tells whether a next page exists
  auto entries = catalogue.index().range(query);
  if (!entries) return json_error(500, "The server could not read its index: " + entries.error());
  std::uint64_t total = 0;
  // An empty q counts as no search, so the total comes from the snapshot without a counting query.
  // In both branches the total covers the whole result, not just what follows the cursor.
  if (query.name_contains.empty()) {
    total = catalogue.listing()->entries;
  } else {
    auto counted = catalogue.index().count(query.name_contains);
    if (!counted) return json_error(500, "The server could not read its index: " + counted.error());
    total = *counted;
  }
  const std::size_t shown = std::min(page, entries->size());
  Response response = array_answer(*entries, shown, head);
  response.set_header("X-Total-Count", std::to_string(total));
  // With limit=50, 51 entries are asked for. If 51 arrive, 50 are shown and the cursor is made
  // from entries[49], the last one shown, so the next page begins right after it.
  if (entries->size() > page) {
    std::string next = "/api/mods?limit=" + std::to_string(page) + "&after=" + cursor_of(key_of((*entries)[page - 1]));
    // The cursor holds only a position, so the search text has to be repeated in the link.
    if (!query.name_contains.empty()) next += "&q=" + percent_encoded(query.name_contains);
    response.set_header("Link", "<" + next + ">; rel=\"next\"");
  }
  return response;
}

}  // namespace

bool has_query(const RequestHead& head) { return !query_of(head).empty(); }

Response get_listing(const Catalogue& catalogue, const RequestHead& head) {
  if (!has_query(head)) return whole_listing(catalogue, head);
  const auto parameters = query_parameters(query_of(head));
  // Parameters this server does not know (a cache-busting one, say) leave the listing whole.
  if (!parameters.count("limit") && !parameters.count("after") && !parameters.count("q")) return whole_listing(catalogue, head);
  return listing_page(catalogue, head, parameters);
}

Response resolve_hashes(const Catalogue& catalogue, const RequestHead& head, std::string_view body) {
  const std::string shape = "The body must be {\"hashes\": [...]} with at most " + std::to_string(kMaxResolveHashes) + " mod hashes.";
  // With exceptions turned off, a body that is not JSON gives a discarded value, which the
  // is_object() test refuses.
  const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("hashes") || !request["hashes"].is_array()) return json_error(400, shape);
  const auto& list = request["hashes"];
  if (list.size() > kMaxResolveHashes) return json_error(400, shape);
  std::vector<std::string> hashes;
  for (const auto& item : list) {
    // One malformed item refuses the whole request, so the index is queried only with well-formed
    // hashes.
    if (!item.is_string() || !is_mod_hash(item.get<std::string>())) return json_error(400, shape);
    hashes.push_back(item.get<std::string>());
  }
  auto entries = catalogue.index().find_many(hashes);
  if (!entries) return json_error(500, "The server could not read its index: " + entries.error());
  return array_answer(*entries, entries->size(), head);
}

std::string cursor_of(const ListingKey& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  // A JSON array keeps the three fields apart whatever characters they contain. The replace
  // handler substitutes invalid UTF-8, where the default would throw.
  const std::string json = nlohmann::json::array({key.name, key.version, key.hash}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string cursor;
  for (const char c : json) {
    const auto byte = static_cast<unsigned char>(c);
    // Two hex digits per byte, high half first: '[' (0x5B) becomes "5b". The result needs no
    // escaping in a URL.
    cursor.push_back(kHex[byte >> 4]);
    cursor.push_back(kHex[byte & 0x0F]);
  }
  return cursor;
}

std::optional<ListingKey> key_of_cursor(std::string_view cursor) {
  // Two digits make a byte, so an odd length cannot be valid; the cap limits the decoded JSON to
  // 4096 bytes.
  if (cursor.empty() || cursor.size() % 2 != 0 || cursor.size() > 8192) return std::nullopt;
  std::string json;
  for (std::size_t i = 0; i < cursor.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(cursor.data() + i, cursor.data() + i + 2, value, 16);
    // Both digits must be consumed: "5g" stops after the first and is refused.
    if (error != std::errc() || end != cursor.data() + i + 2) return std::nullopt;
    json.push_back(static_cast<char>(value));
  }
  const nlohmann::json key = nlohmann::json::parse(json, nullptr, false);
  // Only the shape is checked. No entry is looked up, so a cursor whose entry has since been
  // deleted is still accepted.
  if (!key.is_array() || key.size() != 3 || !key[0].is_string() || !key[1].is_string() || !key[2].is_string()) return std::nullopt;
  return ListingKey{key[0].get<std::string>(), key[1].get<std::string>(), key[2].get<std::string>()};
}

}  // namespace hearthloft
