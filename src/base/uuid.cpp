/*
 * Draws random bytes from OpenSSL and formats them as hex, passing a generator failure on as error
 * text instead of returning an identifier.
 */
#include "base/uuid.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

#include "base/sha256.hpp"

namespace wrenfold {

namespace {

Status fill_random(unsigned char* bytes, std::size_t count) {
  if (RAND_bytes(bytes, static_cast<int>(count)) == 1) return {};
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  return fail(std::string("Could not get random bytes: ") + text);
}

}  // namespace

Result<std::string> new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (auto ok = fill_random(bytes.data(), bytes.size()); !ok) return fail(ok.error());
  // Keeps the low four random bits: 0xAB becomes 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Keeps the low six bits: 0xFF becomes 0xBF, so this digit is 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string text = lower_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Positions count the dashes already inserted, so they must rise: the second is 8 + 1 + 4 = 13.
  for (std::size_t dash : {8, 13, 18, 23}) text.insert(dash, 1, '-');
  return text;
}

Result<std::string> random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  if (auto ok = fill_random(bytes.data(), bytes.size()); !ok) return fail(ok.error());
  return lower_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace wrenfold
