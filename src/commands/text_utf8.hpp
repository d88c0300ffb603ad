#pragma once
#include <string>
#include <string_view>

namespace wrenfold {

bool is_valid_utf8(std::string_view bytes);
/** The bytes with every invalid UTF-8 sequence replaced by U+FFFD. */
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace wrenfold
