/*
 * Makes random identifiers from OpenSSL's generator, either as a version 4 UUID or as plain hex.
 * Both fill a byte buffer first, then write it out as lowercase digits, and both pass on OpenSSL's
 * error text when no bytes can be had.
 */
#include "uuid.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

namespace wrenfold {

namespace {

Status fill_random(unsigned char* bytes, std::size_t count) {
  if (RAND_bytes(bytes, static_cast<int>(count)) == 1) return {};
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return fail(std::string("Could not get random bytes: ") + text);
}

void append_hex(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  // High half first, so 0xA7 becomes "a7".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

}  // namespace

Result<std::string> new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (auto ok = fill_random(bytes.data(), bytes.size()); !ok) return fail(ok.error());
  // The mask keeps the low four random bits: 0xB7 becomes 0x47.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    append_hex(text, bytes[i]);
  }
  return text;
}

// The text is twice as long as the count: 8 bytes give 16 digits.
Result<std::string> random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  if (auto ok = fill_random(bytes.data(), bytes.size()); !ok) return fail(ok.error());
  std::string text;
  text.reserve(byte_count * 2);
  for (unsigned char byte : bytes) append_hex(text, byte);
  return text;
}

}  // namespace wrenfold
