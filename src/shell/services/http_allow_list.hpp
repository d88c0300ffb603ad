#pragma once
// The addresses the page may fetch through the shell: everything under GitHub's API and web
// addresses (as the settings give them) and under its release-asset download host.
#include <QUrl>
#include <string>
#include <vector>

#include "shell/services/shell_settings.hpp"

namespace wrenfold {

struct HttpAllowList {
  std::vector<QUrl> bases;  // a request is allowed when it lies under one of these
};

HttpAllowList page_http_allow_list(const ShellSettings& settings);

/**
 * True when the address has a base's scheme, host and port, no user information, and a path
 * (after resolving "." and "..") under the base's path.
 */
bool is_allowed(const HttpAllowList& allow_list, const QUrl& url);

// For messages: each base as a pattern ending in "/*", e.g. "https://api.github.com/*, https://github.com/*".
std::string describe(const HttpAllowList& allow_list);

}  // namespace wrenfold
