#pragma once
// Random identifiers from the operating system's cryptographic source.
#include <string>

#include "base/result.hpp"

namespace wrenfold {

/** A random version 4 UUID in its 36-character lower-case hyphenated form. */
Result<std::string> new_uuid_v4();

/** `byte_count` random bytes written as lower-case hex (for unique temporary names). */
Result<std::string> random_hex(std::size_t byte_count);

}  // namespace wrenfold
