/*
 * Pulls byte arrays out of a JSON object's text in one left-to-right pass. Arrays under the wanted
 * keys are decoded into split.bytes, and the remaining text goes to split.rest with "[]" in their
 * place. Whatever the scan does not expect gives no result at all, never a partial one. Other
 * values are skipped without a syntax check, so a result does not prove that rest is valid JSON.
 */
#include "commands/args_fast_path.hpp"

#include <algorithm>

namespace wrenfold {

namespace {

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A cursor that only moves forward. A failed call may leave it in the middle of a value, so the
// scan has to be given up then, not resumed.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void skip_space() {
    while (!at_end() && is_space(text_[pos_])) ++pos_;
  }
  bool take(char ch) {
    if (peek() != ch) return false;
    ++pos_;
    return true;
  }

  /** A string starting at the opening quote; gives its raw content, or nothing. */
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const std::size_t start = pos_;
    while (!at_end()) {
      const char ch = text_[pos_];
      if (ch == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string. A
        // backslash as the last byte moves pos_ past the end, which is why at_end compares with
        // >=.
        pos_ += 2;
        continue;
      }
      if (ch == '"') return text_.substr(start, pos_++ - start);
      ++pos_;
    }
    return std::nullopt;
  }

  /** Skips one value of any kind (its exact syntax is checked later by the general reader). */
  bool skip_value() {
    if (peek() == '"') return string().has_value();
    int depth = 0;
    while (!at_end()) {
      const char ch = text_[pos_];
      if (ch == '"') {
        if (!string()) return false;
        continue;
      }
      if (ch == '{' || ch == '[') ++depth;
      if (ch == '}' || ch == ']') {
        // At depth 0 this bracket closes the enclosing object; it is left unread for the caller to
        // take.
        if (depth == 0) return true;
        --depth;
      }
      if (ch == ',' && depth == 0) return true;
      ++pos_;
      if (depth == 0 && (ch == '}' || ch == ']')) return true;
    }
    return depth == 0;
  }

  /** "[" integers 0 to 255 separated by commas "]", each written as JSON writes it. */
  bool byte_array(std::vector<std::uint8_t>& out) {
    if (!take('[')) return false;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      if (!is_digit(peek())) return false;
      unsigned value = static_cast<unsigned>(text_[pos_++] - '0');
      if (value != 0) {
        for (int digits = 1; is_digit(peek()); ++digits) {
          // A fourth digit is refused before it is added, so value never exceeds 999 and cannot
          // overflow.
          if (digits == 3) return false;
          value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
        }
      } else if (is_digit(peek())) {
        return false;  // leading zero
      }
      if (value > 255 || peek() == '.' || peek() == 'e' || peek() == 'E') return false;
      out.push_back(static_cast<std::uint8_t>(value));
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_space();
    }
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<FastSplit> split_byte_arrays(std::string_view text, const std::vector<std::string_view>& byte_keys) {
  if (byte_keys.empty()) return std::nullopt;
  Scanner scan(text);
  FastSplit split;
  std::size_t copied_up_to = 0;
  scan.skip_space();
  if (!scan.take('{')) return std::nullopt;
  scan.skip_space();
  if (!scan.take('}')) {
    for (;;) {
      scan.skip_space();
      auto key = scan.string();
      // Keys are compared as raw text, and an escape could spell a wanted name differently, so
      // such a key ends the attempt.
      if (!key || key->find('\\') != std::string_view::npos) return std::nullopt;
      scan.skip_space();
      if (!scan.take(':')) return std::nullopt;
      scan.skip_space();
      const bool wanted = std::find(byte_keys.begin(), byte_keys.end(), *key) != byte_keys.end();
      if (wanted && scan.peek() == '[') {
        std::string name(*key);
        if (split.bytes.count(name)) return std::nullopt;  // a repeated key: the general reader decides
        const std::size_t start = scan.pos();
        std::vector<std::uint8_t> bytes;
        // An estimate of three characters an element, as in "12,"; the vector grows if single
        // digits make it too small.
        bytes.reserve(static_cast<std::size_t>(std::min<std::size_t>(text.size() - start, 1u << 30) / 3));
        if (!scan.byte_array(bytes)) return std::nullopt;
        // With "a" wanted, {"a":[1,2],"b":3} copies up to the colon, adds "[]" and resumes after
        // the array, giving {"a":[],"b":3}.
        split.rest.append(text.substr(copied_up_to, start - copied_up_to)).append("[]");
        copied_up_to = scan.pos();
        split.bytes.emplace(std::move(name), std::move(bytes));
      } else if (!scan.skip_value()) {
        return std::nullopt;
      }
      scan.skip_space();
      // The next round insists on a key, so a trailing comma gives no result.
      if (scan.take(',')) continue;
      if (scan.take('}')) break;
      return std::nullopt;
    }
  }
  scan.skip_space();
  if (!scan.at_end()) return std::nullopt;
  if (split.bytes.empty()) return std::nullopt;
  split.rest.append(text.substr(copied_up_to));
  return split;
}

}  // namespace wrenfold
