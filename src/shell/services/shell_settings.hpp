#pragma once
// The app's settings, read from the environment. Everything else is fixed.
//   WRENFOLD_SMAPI_OWNER   GitHub account that publishes SMAPI      (default "Pathoschild")
//   WRENFOLD_GITHUB_API    GitHub's REST API address               (default "https://api.github.com")
//   WRENFOLD_GITHUB_WEB    GitHub's web address                    (default "https://github.com")
// In builds made for tests only (WRENFOLD_TEST_FACILITIES, the dev and asan presets):
//   WRENFOLD_DIALOG_SCRIPT a JSON list of answers for the native dialogs, used in their place
#include <functional>
#include <optional>
#include <string>

namespace wrenfold {

struct ShellSettings {
  std::string smapi_owner;
  std::string github_api;  // no trailing "/"
  std::string github_web;  // no trailing "/"
  std::optional<std::string> dialog_script;  // never set without WRENFOLD_TEST_FACILITIES
};

/** Looks a variable up; null when it is not set. */
using EnvironmentLookup = std::function<const char*(const char* name)>;

/** Compiled-in defaults, replaced by each variable that is set and not empty. */
ShellSettings shell_settings_from(const EnvironmentLookup& lookup);
ShellSettings shell_settings_from_environment();

/** What the page may read: {"smapiOwner":…,"githubApi":…,"githubWeb":…}, compact JSON. */
std::string settings_json_for_page(const ShellSettings& settings);

}  // namespace wrenfold
