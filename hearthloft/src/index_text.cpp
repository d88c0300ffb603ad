/*
 * Folds and compares names byte by byte, independent of locale, and builds LIKE patterns;
 * ascii_folded and compare_folded share fold(), so they agree on which names are equal.
 */
#include "index_text.hpp"

#include <algorithm>

namespace hearthloft {

namespace {

unsigned char fold(char c) { return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

}  // namespace

std::string ascii_folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(fold(c));
  return folded;
}

int compare_folded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Unsigned, so bytes from 0x80 up sort after ASCII.
    const unsigned char x = fold(a[i]);
    const unsigned char y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A prefix comes first: "mod" before "Mods".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string contains_pattern(std::string_view text) {
  std::string pattern = "%";
  pattern.reserve(text.size() + 2);
  for (const char c : text) {
    // For example, 5%_a becomes %5\%\_a%.
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

}  // namespace hearthloft
