/*
 * Resolves a Range header in two steps: parse_range_header turns the text into number pairs, and
 * choose_range fits a single pair to the file's size as a start and a length. Unreadable text
 * yields an empty list, which choose_range answers with the default kWhole.
 */
#include "byte_range.hpp"

#include <charconv>

namespace hearthloft {

RangeChoice choose_range(const std::vector<std::pair<ssize_t, ssize_t>>& ranges, std::uint64_t size) {
  if (ranges.size() != 1) return {};
  const auto [first, last] = ranges.front();
  if (first < 0 && last < 0) return {RangeAnswer::kUnsatisfiable, {}};
  if (first < 0) {  // the last `last` bytes
    const auto suffix = static_cast<std::uint64_t>(last);
    if (suffix == 0 || size == 0) return {RangeAnswer::kUnsatisfiable, {}};
    // A suffix longer than the file covers all of it: with size 300, a suffix of 500 gives start
    // 0, length 300, and one of 100 gives start 200, length 100.
    const auto length = suffix < size ? suffix : size;
    return {RangeAnswer::kPartial, {size - length, length}};
  }
  const auto start = static_cast<std::uint64_t>(first);
  if (start >= size) return {RangeAnswer::kUnsatisfiable, {}};
  if (last >= 0 && static_cast<std::uint64_t>(last) < start) return {RangeAnswer::kUnsatisfiable, {}};
  // `end` is inclusive: with size 500, 100-999 is cut to end 499, length 400. size - 1 cannot
  // wrap, since start < size rules out an empty file.
  const std::uint64_t end = (last < 0 || static_cast<std::uint64_t>(last) >= size) ? size - 1 : static_cast<std::uint64_t>(last);
  return {RangeAnswer::kPartial, {start, end - start + 1}};
}

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/** A whole decimal number, or -1 for none; false for anything else. */
bool read_position(std::string_view text, ssize_t& value) {
  if (text.empty()) {
    value = -1;
    return true;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a minus sign for a signed type, so the last test rejects the second number
  // of "5--3"; a number too large for ssize_t sets `error`.
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::vector<std::pair<ssize_t, ssize_t>> parse_range_header(std::string_view header) {
  constexpr std::string_view kUnit = "bytes=";
  header = trim_blanks(header);
  if (header.substr(0, kUnit.size()) != kUnit) return {};
  std::vector<std::pair<ssize_t, ssize_t>> ranges;
  std::string_view rest = header.substr(kUnit.size());
  while (true) {
    const auto comma = rest.find(',');
    const auto spec = trim_blanks(rest.substr(0, comma));
    const auto dash = spec.find('-');
    // One bad item discards the ranges already read: "bytes=0-4," gives none.
    if (dash == std::string_view::npos) return {};
    ssize_t first = 0;
    ssize_t last = 0;
    if (!read_position(trim_blanks(spec.substr(0, dash)), first) || !read_position(trim_blanks(spec.substr(dash + 1)), last)) return {};
    ranges.emplace_back(first, last);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return ranges;
}

}  // namespace hearthloft

