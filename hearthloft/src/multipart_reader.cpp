/*
 * Cuts a multipart/form-data body, arriving in pieces of any size, into part heads and part
 * contents. feed() appends each piece to window_ and repeats step() until that returns false;
 * step() is a state machine that goes from the preamble to a delimiter, a part head, a part body
 * and back to the next delimiter. Each step moves start_ past what it has used, and feed() then
 * drops that prefix. A callback that returns false, or malformed input, leads to kFailed, which is
 * final. The free functions read the boundary and the part heads with the same quote-aware
 * splitting.
 */
#include "multipart_reader.hpp"

#include <cctype>
#include <vector>

namespace hearthloft {

namespace {

// RFC 2046 allows 70 characters; a longer one would only widen the window.
constexpr std::size_t kMaxBoundaryBytes = 200;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

/**
 * Splits "a; b=\"x;y\"; c" at the semicolons outside quotes. Quoted text is taken as it is, with
 * no backslash escapes: browsers send a file's name raw (backslashes included) and percent-encode
 * quotes and line breaks.
 */
std::vector<std::string_view> split_parameters(std::string_view text) {
  std::vector<std::string_view> pieces;
  bool quoted = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ';' && !quoted) {
      pieces.push_back(trim(text.substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  // The last piece has no semicolon behind it. Adding it unconditionally also means the result is
  // never empty, even for empty text, and parse_part_head relies on that when it calls front().
  pieces.push_back(trim(text.substr(begin)));
  return pieces;
}

std::string parameter_value(std::string_view value) {
  value = trim(value);
  // A lone quote is both front and back of its text, so the size check keeps it from being
  // stripped as a pair.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

std::optional<std::string> form_data_boundary(std::string_view content_type) {
  const auto pieces = split_parameters(content_type);
  if (pieces.empty() || !equal_ignoring_case(pieces.front(), "multipart/form-data")) return std::nullopt;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const auto equals = pieces[i].find('=');
    if (equals == std::string_view::npos || !equal_ignoring_case(trim(pieces[i].substr(0, equals)), "boundary")) continue;
    std::string boundary = parameter_value(pieces[i].substr(equals + 1));
    if (boundary.empty() || boundary.size() > kMaxBoundaryBytes) return std::nullopt;
    return boundary;
  }
  return std::nullopt;
}

std::optional<PartHead> parse_part_head(std::string_view head) {
  std::optional<PartHead> part;
  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !equal_ignoring_case(trim(line.substr(0, colon)), "Content-Disposition")) continue;
    const auto pieces = split_parameters(line.substr(colon + 1));
    if (!equal_ignoring_case(pieces.front(), "form-data")) return std::nullopt;
    // A further Content-Disposition line starts again from an empty PartHead, so the last such
    // line wins. Other header lines are skipped, and a head without this one gives no PartHead at
    // all.
    part.emplace();
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const auto equals = pieces[i].find('=');
      if (equals == std::string_view::npos) continue;
      const auto key = trim(pieces[i].substr(0, equals));
      if (equal_ignoring_case(key, "name")) part->name = parameter_value(pieces[i].substr(equals + 1));
      if (equal_ignoring_case(key, "filename")) part->filename = parameter_value(pieces[i].substr(equals + 1));
    }
  }
  return part;
}

MultipartReader::MultipartReader(std::string boundary) : delimiter_("\r\n--" + boundary) {
  // The first delimiter may open the body with no line break before it.
  window_ = "\r\n";
}

bool MultipartReader::feed(std::string_view bytes, const Events& events) {
  if (state_ == State::kFailed) return false;
  if (state_ == State::kDone) return true;  // the epilogue is ignored
  window_.append(bytes);
  while (step(events)) {
  }
  // Erasing waits until the steps are over because on_bytes receives views into window_: they are
  // valid only during the callback.
  window_.erase(0, start_);
  start_ = 0;
  return state_ != State::kFailed;
}

bool MultipartReader::step(const Events& events) {
  const std::string_view unread = std::string_view(window_).substr(start_);
  switch (state_) {
    case State::kPreamble:
    case State::kPartBody: {
      // With the boundary AB the delimiter is 6 bytes long. If 10 unread bytes hold no match, the
      // first 5 are content and the last 5 stay, since they may be a delimiter cut short by the
      // end of the piece.
      const auto found = unread.find(delimiter_);
      // Without a delimiter, all but what could be its beginning is content.
      const std::size_t content = found == std::string_view::npos
                                      ? (unread.size() >= delimiter_.size() ? unread.size() - delimiter_.size() + 1 : 0)
                                      : found;
      // Both states search alike, but bytes before the first delimiter are passed over without a
      // callback.
      if (content > 0 && state_ == State::kPartBody && !events.on_bytes(unread.substr(0, content))) {
        state_ = State::kFailed;
        return false;
      }
      start_ += content;
      if (found == std::string_view::npos) return false;
      start_ += delimiter_.size();
      state_ = State::kAfterDelimiter;
      return true;
    }
    case State::kAfterDelimiter:
      // The two bytes that tell a further part from the end may come in separate pieces, so
      // nothing is consumed until both are here.
      if (unread.size() < 2) return false;
      if (unread.substr(0, 2) == "--") {
        state_ = State::kDone;
        start_ = window_.size();
        return false;
      }
      if (unread.substr(0, 2) != "\r\n") {
        state_ = State::kFailed;
        return false;
      }
      start_ += 2;
      state_ = State::kPartHead;
      return true;
    case State::kPartHead: {
      const auto end = unread.find("\r\n\r\n");
      if (end == std::string_view::npos) {
        // Without this limit window_ would keep growing for as long as the blank line failed to
        // arrive.
        if (unread.size() > kMaxPartHeadBytes) state_ = State::kFailed;
        return false;
      }
      if (end > kMaxPartHeadBytes) {
        state_ = State::kFailed;
        return false;
      }
      const auto head = parse_part_head(unread.substr(0, end));
      if (!head || !events.on_part(*head)) {
        state_ = State::kFailed;
        return false;
      }
      start_ += end + 4;
      state_ = State::kPartBody;
      return true;
    }
    case State::kDone:
      start_ = window_.size();
      return false;
    case State::kFailed:
      return false;
  }
  return false;
}

}  // namespace hearthloft
