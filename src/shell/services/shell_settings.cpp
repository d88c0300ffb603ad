/*
 * Builds the settings from a lookup function passed in, so the same code serves the process
 * environment or any substitute, and writes the part meant for the page as JSON, leaving the
 * dialog script out.
 */
#include "shell/services/shell_settings.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace wrenfold {

namespace {

std::string setting(const EnvironmentLookup& lookup, const char* name, std::string fallback) {
  const char* value = lookup(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

std::string without_trailing_slashes(std::string address) {
  while (address.ends_with('/')) address.pop_back();
  return address;
}

}  // namespace

ShellSettings shell_settings_from(const EnvironmentLookup& lookup) {
  ShellSettings settings;
  settings.smapi_owner = setting(lookup, "WRENFOLD_SMAPI_OWNER", "Pathoschild");
  settings.github_api = without_trailing_slashes(setting(lookup, "WRENFOLD_GITHUB_API", "https://api.github.com"));
  settings.github_web = without_trailing_slashes(setting(lookup, "WRENFOLD_GITHUB_WEB", "https://github.com"));
#ifdef WRENFOLD_TEST_FACILITIES
  if (const char* script = lookup("WRENFOLD_DIALOG_SCRIPT"); script && *script) settings.dialog_script = script;
#endif
  return settings;
}

ShellSettings shell_settings_from_environment() {
  return shell_settings_from([](const char* name) { return std::getenv(name); });
}

std::string settings_json_for_page(const ShellSettings& settings) {
  nlohmann::ordered_json json{
      {"smapiOwner", settings.smapi_owner},
      {"githubApi", settings.github_api},
      {"githubWeb", settings.github_web},
  };
  // Environment values may hold bytes that are not UTF-8. By default dump throws on them; the
  // replace handler writes U+FFFD in their place.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace wrenfold
