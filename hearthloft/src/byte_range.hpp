#pragma once
// The one byte range a download answers with 206, from the Range header.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace hearthloft {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

enum class RangeAnswer { kWhole, kPartial, kUnsatisfiable };

struct RangeChoice {
  RangeAnswer answer = RangeAnswer::kWhole;
  ByteRange range;
};

/**
 * `ranges` as parsed from "bytes=first-last" (-1 for a missing number). No range, or several (a
 * server may ignore Range, and one resumed download asks for one), give the whole file.
 */
RangeChoice choose_range(const std::vector<std::pair<ssize_t, ssize_t>>& ranges, std::uint64_t size);

/**
 * The ranges of "bytes=first-last, …" (-1 for a missing number). A header that does not read so
 * gives none: a server ignores a Range it does not understand.
 */
std::vector<std::pair<ssize_t, ssize_t>> parse_range_header(std::string_view header);

}  // namespace hearthloft
