#include "admin_token.hpp"

#include <openssl/crypto.h>

#include "base/sha256.hpp"
#include "text_trim.hpp"

namespace hearthloft {

bool authorization_matches(std::string_view authorization, const std::string& token) {
  constexpr std::string_view kScheme = "bearer ";
  bool scheme_matches = authorization.size() >= kScheme.size();
  for (std::size_t i = 0; scheme_matches && i < kScheme.size(); ++i)
    scheme_matches = (authorization[i] | 0x20) == kScheme[i];
  const std::string_view sent = scheme_matches ? trim_ascii_space(authorization.substr(kScheme.size())) : std::string_view();
  // Digests of equal length, compared without an early exit: the time says nothing about the token.
  const std::string expected = wrenfold::sha256_hex(token);
  const std::string given = wrenfold::sha256_hex(sent);
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0 && scheme_matches && !sent.empty();
}

}  // namespace hearthloft
