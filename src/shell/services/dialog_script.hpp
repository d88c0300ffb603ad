#pragma once
// Scripted answers for the native dialogs (WRENFOLD_DIALOG_SCRIPT): a JSON list read at the first
// dialog, whose entries answer the dialogs in order instead of showing them. An open or save
// dialog takes a path or null (cancelled), a confirm dialog true or false, a message anything.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wrenfold {

class DialogScript {
 public:
  explicit DialogScript(std::string path) : path_(std::move(path)) {}

  /** The next answer as compact JSON, for a dialog of `kind` ("open", "save", "message", "confirm"). */
  Result<std::string> next(std::string_view kind);

 private:
  Status load();

  std::string path_;
  std::optional<nlohmann::json> answers_;
  std::size_t used_ = 0;
};

}  // namespace wrenfold
