#pragma once
// The Content-Disposition value that makes a client save a download under its catalogue name.
#include <string>
#include <string_view>

namespace hearthloft {

/**
 * `attachment; filename="NAME"` with '"' and '\' escaped and every non-ASCII byte as '_'; a name
 * that is not plain ASCII also gets RFC 6266's exact form, `; filename*=UTF-8''<percent-encoded>`.
 */
std::string attachment_disposition(std::string_view file_name);

}  // namespace hearthloft
