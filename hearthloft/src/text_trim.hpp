#pragma once
// Trimming the texts a client sends (mod name, version, admin token).
#include <string_view>

namespace hearthloft {

/** The text without leading and trailing ASCII white space (space, tab, CR, LF, VT, FF). */
std::string_view trim_ascii_space(std::string_view text);

}  // namespace hearthloft
