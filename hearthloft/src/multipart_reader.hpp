#pragma once
// A multipart/form-data body read as it arrives (RFC 7578): part heads are handed on whole, part
// contents in pieces. It holds at most one received piece plus a delimiter's length, whatever
// the body does; a delimiter followed by anything but CRLF or "--", a part head past 8 KiB, or a
// body that ends before the closing delimiter makes it fail.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hearthloft {

struct PartHead {
  std::string name;       // the name parameter of Content-Disposition
  std::string filename;   // its filename parameter as sent (empty: none)
};

class MultipartReader {
 public:
  /** Each returns false to stop reading (the reader then fails). */
  struct Events {
    std::function<bool(const PartHead& head)> on_part;
    std::function<bool(std::string_view bytes)> on_bytes;
  };

  explicit MultipartReader(std::string boundary);

  /** Reads the next bytes of the body; false once it cannot go on. */
  bool feed(std::string_view bytes, const Events& events);
  /** True once the closing delimiter has been read. */
  bool complete() const { return state_ == State::kDone; }

  static constexpr std::size_t kMaxPartHeadBytes = 8 * 1024;

 private:
  enum class State { kPreamble, kAfterDelimiter, kPartHead, kPartBody, kDone, kFailed };
  bool step(const Events& events);

  std::string delimiter_;  // CRLF "--" boundary
  std::string window_;     // received, not yet handed on
  std::size_t start_ = 0;  // where the unread part of window_ begins
  State state_ = State::kPreamble;
};

/** The boundary of a "multipart/form-data; boundary=…" content type; none for any other type. */
std::optional<std::string> form_data_boundary(std::string_view content_type);

/** The name and filename parameters of a part's head (its header lines, CRLF-separated). */
std::optional<PartHead> parse_part_head(std::string_view head);

}  // namespace hearthloft
