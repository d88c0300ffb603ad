#pragma once
// Which web pages may use the server (Fetch standard). The app's page comes from its own scheme
// (origin "wrenfold://app"); other origins are added with --cors-origin. A request without an
// Origin header comes from no page (the app's native downloads, curl) and is served. A request
// whose Origin is another page's is refused outright, not merely left unreadable: a form post
// needs no preflight, and would otherwise still store an upload.
#include <string>
#include <string_view>
#include <vector>

#include "http_message.hpp"

namespace hearthloft {

inline constexpr char kAppOrigin[] = "wrenfold://app";

enum class OriginVerdict { kNoPage, kAllowed, kForeign };

OriginVerdict judge_origin(const RequestHead& head, const std::vector<std::string>& allowed);

/** The headers every answer to an admitted request carries. */
void add_cross_origin_headers(Response& response);

/** Answers an OPTIONS preflight of an admitted request: 204 with the allowed methods and headers. */
Response preflight_answer(const RequestHead& head, OriginVerdict verdict);

/** The refusal of a foreign page's request. */
Response foreign_origin_refusal();

/** True for "scheme://host" or "scheme://host:port" as browsers send it (no path, no slash at the end). */
bool is_origin_text(std::string_view text);

}  // namespace hearthloft
