#pragma once
// Text rules both index engines share: the listing's folding of names, and the LIKE pattern that
// finds a piece of text anywhere in a name.
#include <string>
#include <string_view>

namespace hearthloft {

/** ASCII A-Z folded to a-z, every other byte as it is: the listing compares names in this form, as bytes. */
std::string ascii_folded(std::string_view text);
/** -1, 0 or 1 as `a` comes before, with or after `b` once both are ASCII-folded. */
int compare_folded(std::string_view a, std::string_view b);

/** A LIKE pattern (escape character backslash) that matches every text containing `text` literally. */
std::string contains_pattern(std::string_view text);

}  // namespace hearthloft
