#pragma once
// The one byte range a download answers with 206, from the Range header as the HTTP library
// parsed it.
#include <cstdint>
#include <optional>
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

}  // namespace hearthloft
