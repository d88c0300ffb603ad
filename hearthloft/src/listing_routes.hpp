#pragma once
// The listing's resources:
//   GET /api/mods                        every entry (a JSON array), from the listing kept in memory,
//                                        with ETag/If-None-Match and gzip
//   GET /api/mods?limit=N&after=C&q=TEXT a page of at most N entries (1..1000, default 1000) after
//                                        the cursor C, whose names contain TEXT (any case); the next
//                                        page is named in Link: <…>; rel="next", and X-Total-Count
//                                        says how many entries match in all
//   POST /api/mods/resolve               {"hashes": [...]} (at most 100): the entries of those
//                                        hashes that the catalogue has, in the listing's order
#include <string>
#include <string_view>

#include "catalogue.hpp"
#include "http_message.hpp"

namespace hearthloft {

/** The most hashes one resolve request may name. */
inline constexpr std::size_t kMaxResolveHashes = 100;

/** True when the request target carries a query (paging or search). */
bool has_query(const RequestHead& head);

/** The whole listing, or a page of it when the target has a query. */
Response get_listing(const Catalogue& catalogue, const RequestHead& head);

/** The answer to a resolve request's body. */
Response resolve_hashes(const Catalogue& catalogue, const RequestHead& head, std::string_view body);

/** A page cursor for the entry with this key, and back; none for text this server did not make. */
std::string cursor_of(const ListingKey& key);
std::optional<ListingKey> key_of_cursor(std::string_view cursor);

}  // namespace hearthloft
