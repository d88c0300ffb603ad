#pragma once
// A SAX handler that builds a DOM while refusing duplicate members, and that can capture named
// top-level members holding byte arrays straight into byte vectors (no tree of numbers).
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenfold {

struct CapturedBytes {
  std::vector<std::uint8_t> bytes;
  /** Set when the array held something other than integers 0 to 255; decoding that key then fails with it. */
  std::optional<std::string> error;
};

class StrictDomBuilder {
 public:
  /**
   * `byte_keys`: members of the top-level object whose array values go to captured() instead of
   * the tree. `last_duplicate_wins_at_top`: a repeated top-level member replaces the earlier
   * one (argument objects), instead of failing (records).
   */
  explicit StrictDomBuilder(std::vector<std::string_view> byte_keys = {}, bool last_duplicate_wins_at_top = false);

  bool null();
  bool boolean(bool value);
  bool number_integer(std::int64_t value);
  bool number_unsigned(std::uint64_t value);
  bool number_float(double value, const std::string& text);
  bool string(std::string& value);
  bool binary(nlohmann::json::binary_t& value);
  bool start_object(std::size_t elements);
  bool key(std::string& key);
  bool end_object();
  bool start_array(std::size_t elements);
  bool end_array();
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex);

  nlohmann::json& root() { return root_; }
  std::map<std::string, CapturedBytes>& captured() { return captured_; }
  /** In argument mode: the first fault found inside each top-level member (a repeated member of a record). */
  std::map<std::string, std::string>& member_errors() { return member_errors_; }
  const std::string& error() const { return error_; }
  void set_error(std::string text) { error_ = std::move(text); }

 private:
  bool add(nlohmann::json value);
  bool open_container(nlohmann::json empty);
  bool capture_value(const std::string& unexpected);

  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::vector<std::string> pending_keys_;
  std::vector<std::string_view> byte_keys_;
  bool last_duplicate_wins_at_top_;
  std::map<std::string, CapturedBytes> captured_;
  std::map<std::string, std::string> member_errors_;
  CapturedBytes* capturing_ = nullptr;
  int capture_depth_ = 0;  // nesting inside a captured array that holds something other than numbers
  bool root_set_ = false;
  std::string error_;
};

/** Runs the builder over `text`. Fails with the reader's description. */
bool run_strict_parse(std::string_view text, StrictDomBuilder& builder);

}  // namespace wrenfold
