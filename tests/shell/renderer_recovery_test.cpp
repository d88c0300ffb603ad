// The window reloads a page whose renderer died, once; a second death within a minute of that
// reload gives up for good instead of restarting the page in a loop.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "shell/services/navigation_policy.hpp"
#include "shell/services/renderer_recovery.hpp"

namespace wrenfold {
namespace {

using Action = RendererRecovery::Action;
using std::chrono::seconds;

/** The actions for deaths at the given seconds after start. */
std::vector<Action> actions_for(std::initializer_list<int> deaths) {
  RendererRecovery recovery;
  const auto start = RendererRecovery::Clock::now();
  std::vector<Action> actions;
  for (int at : deaths) actions.push_back(recovery.renderer_died(start + seconds(at)));
  return actions;
}

TEST(RendererRecovery, ReloadsOnceAndGivesUpOnASecondDeathWithinAMinute) {
  const struct {
    const char* name;
    std::initializer_list<int> deaths;
    std::vector<Action> expected;
  } cases[] = {
      {"one death", {0}, {Action::reload}},
      {"again at once", {0, 1}, {Action::reload, Action::give_up}},
      {"again just inside the minute", {100, 159}, {Action::reload, Action::give_up}},
      {"again after a full minute", {100, 160}, {Action::reload, Action::reload}},
      {"the minute counts from the last reload", {0, 70, 120}, {Action::reload, Action::reload, Action::give_up}},
      {"once given up, never again", {0, 10, 500}, {Action::reload, Action::give_up, Action::give_up}},
  };
  for (const auto& c : cases) EXPECT_EQ(actions_for(c.deaths), c.expected) << c.name;
}

TEST(RendererRecovery, TheReloadAddressIsTheAppsPageWithTheMarkThePageLooksFor) {
  const QUrl url = reloaded_page_url();
  EXPECT_EQ(url.toString().toStdString(), "wrenfold://app/index.html?reloaded-after-crash");
  EXPECT_TRUE(may_navigate_to(url));
}

}  // namespace
}  // namespace wrenfold
