#pragma once
// Checks the Authorization header of a DELETE against the admin token, in constant time.
#include <string>
#include <string_view>

namespace hearthloft {

/** True when `authorization` is "Bearer <token>" with exactly this token. */
bool authorization_matches(std::string_view authorization, const std::string& token);

}  // namespace hearthloft
