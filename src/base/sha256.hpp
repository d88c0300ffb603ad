#pragma once
// Streaming SHA-256 (OpenSSL), written as 64 lower-case hex characters.
#include <memory>
#include <string>
#include <string_view>

namespace wrenfold {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view bytes);
  /** Finishes the digest; the object is spent afterwards. */
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);

/** Each byte as two lower-case hex digits. */
std::string lower_hex(std::string_view bytes);

}  // namespace wrenfold
