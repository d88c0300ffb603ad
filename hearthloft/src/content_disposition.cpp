/*
 * Builds an attachment header value with a quoted ASCII name and, when the name has bytes outside
 * ASCII, a percent-encoded form of the full name after it.
 */
#include "content_disposition.hpp"

namespace hearthloft {

std::string attachment_disposition(std::string_view file_name) {
  std::string ascii;
  bool plain = true;
  for (const char c : file_name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) plain = false;
    // Unescaped, a quote would end the quoted string early and a backslash would swallow the next
    // character.
    if (c == '"' || c == '\\') ascii.push_back('\\');
    ascii.push_back(byte >= 0x80 ? '_' : c);
  }
  std::string value = "attachment; filename=\"" + ascii + "\"";
  if (plain) return value;
  value += "; filename*=UTF-8''";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : file_name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      value.push_back(c);
    } else {
      // Each byte is encoded separately: "é" in UTF-8 (C3 A9) becomes %C3%A9 here and "__" in the
      // plain name.
      value += '%';
      value += kHex[byte >> 4];
      value += kHex[byte & 0x0F];
    }
  }
  return value;
}

}  // namespace hearthloft
