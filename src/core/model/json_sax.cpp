/*
 * Builds a DOM from nlohmann's SAX events. Each open container has a pointer in stack_ and a slot
 * in pending_keys_, so the two grow and shrink together, and add() puts each value into the
 * innermost one. While capturing_ is set, events feed a byte vector instead and the tree is left
 * alone. A callback that returns false stops the parse with its reason in error_. Nothing resets
 * this state, so each parse needs a fresh builder.
 */
#include "core/model/json_sax.hpp"

#include <algorithm>

namespace wrenfold {

namespace {

// Text without the closing "] " is returned whole. "[json.exception.parse_error.101] parse error"
// becomes "parse error".
std::string strip_exception_prefix(std::string text) {
  // nlohmann prefixes its messages with "[json.exception.<kind>.<id>] ".
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

// The keys are held as views, so the characters behind them must outlive the builder.
StrictDomBuilder::StrictDomBuilder(std::vector<std::string_view> byte_keys, bool last_duplicate_wins_at_top)
    : byte_keys_(std::move(byte_keys)), last_duplicate_wins_at_top_(last_duplicate_wins_at_top) {}

// Keeps only the first fault, and only for direct elements of the captured array: [1, "a", null]
// reports the string "a". It returns true so that the parse goes on and the fault stays with this
// one key.
bool StrictDomBuilder::capture_value(const std::string& unexpected) {
  if (capture_depth_ == 0 && !capturing_->error) {
    capturing_->error = "invalid type: " + unexpected + ", expected u8";
    capturing_->bytes = {};
  }
  return true;
}

bool StrictDomBuilder::add(nlohmann::json value) {
  if (stack_.empty()) {
    root_ = std::move(value);
    root_set_ = true;
    return true;
  }
  nlohmann::json& parent = *stack_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(value));
  } else {
    parent[pending_keys_.back()] = std::move(value);
  }
  return true;
}

// The pointers in stack_ stay valid because only the innermost open container changes: a parent
// array cannot grow, and so move its elements, until the child is closed and popped.
bool StrictDomBuilder::open_container(nlohmann::json empty) {
  add(std::move(empty));
  // The container just added is the last element of an array parent, or the pending member of an object.
  nlohmann::json* created =
      stack_.empty() ? &root_ : (stack_.back()->is_array() ? &stack_.back()->back() : &(*stack_.back())[pending_keys_.back()]);
  stack_.push_back(created);
  // Arrays get a slot too, though they never use it, so that both end callbacks can pop the two
  // stacks alike.
  pending_keys_.emplace_back();
  return true;
}

bool StrictDomBuilder::null() {
  if (capturing_) return capture_value("null");
  return add(nullptr);
}

bool StrictDomBuilder::boolean(bool value) {
  if (capturing_) return capture_value(std::string("boolean `") + (value ? "true" : "false") + "`");
  return add(value);
}

// nlohmann sends integers here only when they are written with a minus sign; the others go to
// number_unsigned(). So no byte is stored here.
bool StrictDomBuilder::number_integer(std::int64_t value) {
  if (capturing_) {
    if (capture_depth_ == 0 && !capturing_->error) {
      capturing_->error = "invalid value: integer `" + std::to_string(value) + "`, expected u8";
      capturing_->bytes = {};
    }
    return true;
  }
  return add(value);
}

bool StrictDomBuilder::number_unsigned(std::uint64_t value) {
  if (capturing_) {
    if (capture_depth_ == 0 && !capturing_->error) {
      // 255 is stored and 256 becomes the error. Once an error is set, later numbers are skipped
      // and bytes stays empty.
      if (value <= 255) {
        capturing_->bytes.push_back(static_cast<std::uint8_t>(value));
      } else {
        capturing_->error = "invalid value: integer `" + std::to_string(value) + "`, expected u8";
        capturing_->bytes = {};
      }
    }
    return true;
  }
  return add(value);
}

bool StrictDomBuilder::number_float(double value, const std::string& text) {
  if (capturing_) return capture_value("floating point `" + text + "`");
  return add(value);
}

bool StrictDomBuilder::string(std::string& value) {
  if (capturing_) return capture_value("string " + nlohmann::json(value).dump());
  return add(std::move(value));
}

bool StrictDomBuilder::binary(nlohmann::json::binary_t& value) {
  if (capturing_) return capture_value("byte array");
  return add(nlohmann::json::binary(std::move(value)));
}

bool StrictDomBuilder::start_object(std::size_t) {
  if (capturing_) {
    // Recorded before the depth goes up, since capture_value() ignores anything below depth 0.
    capture_value("map");
    ++capture_depth_;
    return true;
  }
  return open_container(nlohmann::json::object());
}

bool StrictDomBuilder::key(std::string& key) {
  if (capturing_) return true;
  nlohmann::json& object = *stack_.back();
  const bool top_level = stack_.size() == 1;
  // Captured members never enter the tree, so a repeat of one shows only in captured_.
  if (object.contains(key) || (top_level && captured_.count(key))) {
    if (top_level && last_duplicate_wins_at_top_) {
      // All traces of the earlier member go, because the new value may be stored elsewhere: for a
      // byte key, [1] is captured but a following 2 goes into the tree.
      object.erase(key);
      captured_.erase(key);
      member_errors_.erase(key);
    } else if (last_duplicate_wins_at_top_) {
      // Inside an argument the fault belongs to that argument: its decoding reports it, in table order.
      member_errors_.emplace(pending_keys_.front(), "duplicate field `" + key + "`");
    } else {
      error_ = "duplicate field `" + key + "`";
      return false;
    }
  }
  pending_keys_.back() = key;
  return true;
}

bool StrictDomBuilder::end_object() {
  if (capturing_) {
    --capture_depth_;
    return true;
  }
  stack_.pop_back();
  pending_keys_.pop_back();
  return true;
}

bool StrictDomBuilder::start_array(std::size_t) {
  if (capturing_) {
    capture_value("sequence");
    ++capture_depth_;
    return true;
  }
  // Only an array directly under the top-level object is captured. The same key deeper down, or
  // with a value that is not an array, is built as usual.
  if (stack_.size() == 1 && stack_.back()->is_object()) {
    const std::string& key = pending_keys_.back();
    if (std::find(byte_keys_.begin(), byte_keys_.end(), key) != byte_keys_.end()) {
      capturing_ = &captured_[key];
      *capturing_ = {};
      capture_depth_ = 0;
      return true;
    }
  }
  return open_container(nlohmann::json::array());
}

bool StrictDomBuilder::end_array() {
  if (capturing_) {
    // In [1, [2], 3] the inner "]" brings the depth from 1 back to 0 and the outer one ends the
    // capture. The captured array was never pushed, so nothing is popped.
    if (capture_depth_ > 0) {
      --capture_depth_;
    } else {
      capturing_ = nullptr;
    }
    return true;
  }
  stack_.pop_back();
  pending_keys_.pop_back();
  return true;
}

bool StrictDomBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
  error_ = strip_exception_prefix(ex.what());
  return false;
}

namespace {

// The reader takes a NUL byte for the end of the input (it serves C strings too), so "{}\0junk"
// would pass. Every NUL is read as U+0001 instead, which is invalid wherever it stands, and the
// reader's text is put back to name the byte that was really there.
std::string describe_nul_as_itself(std::string error) {
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"U+0001 (SOH)", "U+0000 (NUL)"},
                          {"\\u0001", "\\u0000"}, {"<U+0001>", "<U+0000>"}}) {
    for (std::size_t at = error.find(from); at != std::string::npos; at = error.find(from, at + to.size()))
      error.replace(at, from.size(), to);
  }
  return error;
}

}  // namespace

bool run_strict_parse(std::string_view text, StrictDomBuilder& builder) {
  if (text.find('\0') != std::string_view::npos) {
    std::string visible(text);
    // If the text already held U+0001, the error may be about that character, so its wording is
    // left alone.
    bool had_soh = visible.find('\x01') != std::string::npos;
    std::replace(visible.begin(), visible.end(), '\0', '\x01');
    // Recurses once only, as the copy has no NUL left.
    bool parsed = run_strict_parse(visible, builder);
    if (!parsed && !had_soh) builder.set_error(describe_nul_as_itself(builder.error()));
    return parsed;
  }
  try {
    // The last argument makes the reader refuse anything but white space after the top-level
    // value.
    return nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    // sax_parse reports through parse_error; anything thrown beyond that is a reader fault.
    builder.set_error(e.what());
    return false;
  }
}

}  // namespace wrenfold
