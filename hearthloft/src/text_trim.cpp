/*
 * Returns a view into the caller's text, from its first to its last character that is not white
 * space.
 */
#include "text_trim.hpp"

namespace hearthloft {

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace hearthloft
