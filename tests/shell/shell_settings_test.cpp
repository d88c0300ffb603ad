// The settings tests override, and the allow-list and link policy that follow from them.
#include <gtest/gtest.h>

#include <map>

#include "shell/services/http_allow_list.hpp"
#include "shell/services/navigation_policy.hpp"
#include "shell/services/shell_settings.hpp"

namespace wrenfold {
namespace {

// The map stands in for the environment: a name it lacks gives null, as an unset variable would.
// The pointers handed out point into the map's own strings, so the map must outlive the call,
// which the reference to the caller's map ensures.
ShellSettings settings_with(const std::map<std::string, std::string>& variables) {
  return shell_settings_from([&](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  });
}

TEST(ShellSettings, DefaultsAndOverrides) {
  const ShellSettings defaults = settings_with({});
  EXPECT_EQ(settings_json_for_page(defaults),
            R"({"smapiOwner":"Pathoschild","githubApi":"https://api.github.com","githubWeb":"https://github.com"})");
  EXPECT_FALSE(defaults.dialog_script);

  const ShellSettings changed = settings_with({{"WRENFOLD_SMAPI_OWNER", "tester"},
                                               {"WRENFOLD_GITHUB_API", "http://127.0.0.1:4000/api/"},
                                               {"WRENFOLD_GITHUB_WEB", ""},
                                               {"WRENFOLD_DIALOG_SCRIPT", "/tmp/answers.json"}});
  EXPECT_EQ(settings_json_for_page(changed),
            R"({"smapiOwner":"tester","githubApi":"http://127.0.0.1:4000/api","githubWeb":"https://github.com"})");
#ifdef WRENFOLD_TEST_FACILITIES
  EXPECT_EQ(changed.dialog_script, "/tmp/answers.json");
#else
  EXPECT_FALSE(changed.dialog_script);  // the shipped program has no dialog script
#endif
}

TEST(HttpAllowList, DefaultGitHubAddresses) {
  const HttpAllowList allow = page_http_allow_list(settings_with({}));
  // Scheme, host and port must all match. Port 443 equals no port for https, but 8443 does not; a
  // host that only begins with api.github.com is another host, and so is a subdomain such as gist.
  // A user name before the host is refused even when the host is right, and an allowed address
  // inside a query counts for nothing.
  const std::pair<const char*, bool> cases[] = {
      {"https://api.github.com/repos/Pathoschild/SMAPI/releases/latest", true},
      {"https://api.github.com", true},
      {"https://github.com/Pathoschild/SMAPI/releases/download/4.1.0/SMAPI-4.1.0-installer.zip", true},
      {"https://objects.githubusercontent.com/github-production-release-asset-2e65be/1?x=y", true},
      {"https://API.GitHub.com/repos", true},  // host names are case-insensitive
      {"https://api.github.com:443/repos", true},
      {"http://api.github.com/repos", false},
      {"https://api.github.com:8443/repos", false},
      {"https://api.github.com.example.org/repos", false},
      {"https://gist.github.com/x", false},
      {"https://user@api.github.com/repos", false},
      {"https://example.org/?next=https://api.github.com/", false},
      {"ftp://github.com/x", false},
      {"/repos/relative", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed(allow, QUrl(url)), allowed) << url;
  EXPECT_EQ(describe(allow), "https://api.github.com/*, https://github.com/*, https://objects.githubusercontent.com/*");
}

TEST(HttpAllowList, FollowsTheOverriddenAddresses) {
  // A path in the configured address narrows the rule to whole segments: with /api, both /api and
  // /api/repos/x pass, while /apix does not. /api/../secret resolves to /secret and so falls
  // outside. The web address has no path, so anything on port 4001 passes. Overriding replaces the
  // two GitHub defaults, but objects.githubusercontent.com stays allowed.
  const HttpAllowList allow = page_http_allow_list(
      settings_with({{"WRENFOLD_GITHUB_API", "http://127.0.0.1:4000/api"}, {"WRENFOLD_GITHUB_WEB", "http://127.0.0.1:4001"}}));
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:4000/api/repos/x", true},
      {"http://127.0.0.1:4000/api", true},
      {"http://127.0.0.1:4000/apix", false},
      {"http://127.0.0.1:4000/api/../secret", false},
      {"http://127.0.0.1:4000/", false},
      {"http://127.0.0.1:4001/anything", true},
      {"https://api.github.com/repos/x", false},
      {"https://github.com/x", false},
      {"https://objects.githubusercontent.com/x", true},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed(allow, QUrl(url)), allowed) << url;
}

TEST(NavigationPolicy, ThePageStaysOnItsSchemeAndOnlyWebMailAndPhoneLinksLeave) {
  const std::tuple<const char*, bool, bool> cases[] = {
      // address, may navigate the web view, opens in the system's handler
      {"wrenfold://app/index.html", true, false},
      {"wrenfold://app/profiles", true, false},
      {"wrenfold://other/index.html", false, false},
      {"about:blank", true, false},
      {"https://github.com/Pathoschild/SMAPI", false, true},
      {"http://127.0.0.1:5000/", false, true},
      {"mailto:someone@example.org", false, true},
      {"tel:+15550100", false, true},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"ftp://example.org/", false, false},
  };
  for (const auto& [url, navigates, external] : cases) {
    EXPECT_EQ(may_navigate_to(QUrl(url)), navigates) << url;
    EXPECT_EQ(opens_in_system_handler(QUrl(url)), external) << url;
  }
}

}  // namespace
}  // namespace wrenfold
