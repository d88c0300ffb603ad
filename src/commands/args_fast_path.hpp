#pragma once
// Byte arrays in argument objects can be hundreds of megabytes of text ("[80,75,3,4,…]"). The
// general JSON reader costs about as much per number as per member, so plain, well-formed byte
// arrays are read here by a direct scan; anything unusual returns nothing and the caller reads
// the whole text with the general reader, which also words every error.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

struct FastSplit {
  /** The argument text with each byte array replaced by "[]". */
  std::string rest;
  /** The byte arrays read, by key. */
  std::map<std::string, std::vector<std::uint8_t>> bytes;
};

/**
 * Reads the top-level members named in `byte_keys` whose values are arrays of plain integers
 * 0 to 255. Nothing when the text has another shape, a key repeats, or a value is anything else.
 */
std::optional<FastSplit> split_byte_arrays(std::string_view text, const std::vector<std::string_view>& byte_keys);

}  // namespace wrenfold
