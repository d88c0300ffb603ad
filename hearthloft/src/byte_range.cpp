#include "byte_range.hpp"

namespace hearthloft {

RangeChoice choose_range(const std::vector<std::pair<ssize_t, ssize_t>>& ranges, std::uint64_t size) {
  if (ranges.size() != 1) return {};
  const auto [first, last] = ranges.front();
  if (first < 0 && last < 0) return {RangeAnswer::kUnsatisfiable, {}};
  if (first < 0) {  // the last `last` bytes
    const auto suffix = static_cast<std::uint64_t>(last);
    if (suffix == 0 || size == 0) return {RangeAnswer::kUnsatisfiable, {}};
    const auto length = suffix < size ? suffix : size;
    return {RangeAnswer::kPartial, {size - length, length}};
  }
  const auto start = static_cast<std::uint64_t>(first);
  if (start >= size) return {RangeAnswer::kUnsatisfiable, {}};
  if (last >= 0 && static_cast<std::uint64_t>(last) < start) return {RangeAnswer::kUnsatisfiable, {}};
  const std::uint64_t end = (last < 0 || static_cast<std::uint64_t>(last) >= size) ? size - 1 : static_cast<std::uint64_t>(last);
  return {RangeAnswer::kPartial, {start, end - start + 1}};
}

}  // namespace hearthloft
