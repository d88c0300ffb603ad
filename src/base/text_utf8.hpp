#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace wrenfold {

bool is_valid_utf8(std::string_view bytes);
/** The bytes with every invalid UTF-8 sequence replaced by U+FFFD. */
std::string to_utf8_lossy(std::string_view bytes);
/**
 * The number of code points of valid UTF-8 text: every byte that is not a continuation byte
 * (10xxxxxx) counts. Check the text with is_valid_utf8 first; in other bytes the count means little.
 */
std::size_t count_code_points(std::string_view utf8);

}  // namespace wrenfold
