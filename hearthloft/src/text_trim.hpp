#pragma once
// Trimming and measuring the texts a client sends (mod name, version, admin token).
#include <cstddef>
#include <string_view>

namespace hearthloft {

/** The text without leading and trailing ASCII white space (space, tab, CR, LF, VT, FF). */
std::string_view trim_ascii_space(std::string_view text);

/** The number of code points of UTF-8 text (continuation bytes are not counted). */
std::size_t count_code_points(std::string_view utf8);

}  // namespace hearthloft
