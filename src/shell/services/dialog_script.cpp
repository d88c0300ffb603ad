/*
 * Hands out a script's answers one by one: the first next() loads the list, and a position that
 * only moves forward picks the entry, whose type is then checked against the dialog.
 */
#include "shell/services/dialog_script.hpp"

#include "base/bounded_read.hpp"

namespace wrenfold {

namespace {

bool fits(std::string_view kind, const nlohmann::json& answer) {
  if (kind == "open" || kind == "save") return answer.is_string() || answer.is_null();
  if (kind == "confirm") return answer.is_boolean();
  return kind == "message";
}

}  // namespace

Status DialogScript::load() {
  auto text = read_regular_text_file(path_, kMiB);
  if (!text) return fail("Could not read the dialog script " + path_ + ": " + text.error());
  auto answers = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // Unparsable text yields a discarded value, which is no array either; answers_ then stays unset
  // and the next dialog reads the file again.
  if (!answers.is_array()) return fail("The dialog script " + path_ + " is not a JSON list");
  answers_ = std::move(answers);
  return {};
}

Result<std::string> DialogScript::next(std::string_view kind) {
  if (!answers_) {
    if (auto loaded = load(); !loaded) return fail(loaded.error());
  }
  if (used_ >= answers_->size())
    return fail("The dialog script " + path_ + " has no answer left for a " + std::string(kind) + " dialog");
  // The entry is used up even when it does not fit, and messages count from one: entry 0 is
  // reported as answer 1.
  const nlohmann::json& answer = (*answers_)[used_++];
  const std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!fits(kind, answer))
    return fail("The dialog script's answer " + std::to_string(used_) + " (" + text + ") does not fit a " +
                std::string(kind) + " dialog");
  return text;
}

}  // namespace wrenfold
