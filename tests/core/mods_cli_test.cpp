// Profile and mod commands from a terminal: wrenfoldctl runs them through the same registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "home_sandbox.hpp"
#include "process_runner.hpp"

namespace wrenfold {
namespace {

using testing::HomeSandbox;
using testing::run_ctl;

// Runs wrenfoldctl as a separate process and checks its printed reply and exit status. The first
// test reads the command list line by line. The second creates a profile in a sandboxed home and
// uses the id from that reply in later calls, so those calls depend on the first one having
// succeeded.
TEST(ModsCli, CommandsAreListedInTableOrder) {
  const testing::ProcessOutput output = run_ctl({"commands"});
  ASSERT_EQ(output.exit_code, 0);
  std::vector<std::string> listed;
  std::istringstream lines(output.out);
  for (std::string line; std::getline(lines, line);) listed.push_back(line);
  const std::vector<std::string> expected_order = {
      "load_profiles",          "save_state_cmd",     "create_profile",          "rename_profile",    "delete_profile",
      "export_profile_config",  "import_profile",     "read_config_file",        "write_config_file", "switch_profile",
      "install_mod_to_profile", "register_mod_with_profile", "compute_file_hash", "is_mod_file_present",
      "remove_mod_from_profile", "download_mod_to_profile", "get_stardew_mods_dir"};
  auto position = listed.begin();
  for (const std::string& name : expected_order) {
    // Each search starts where the last one ended, so a name that comes too early is not found.
    // Other commands may stand between the expected ones.
    position = std::find(position, listed.end(), name);
    ASSERT_NE(position, listed.end()) << name << " missing or out of order";
  }
}

TEST(ModsCli, ProfileCommandsReplyWithOneJsonLineAndTheExitStatus) {
  HomeSandbox sandbox;
  testing::ProcessOutput created = run_ctl({"invoke", "create_profile", R"({"name":"From the terminal"})"});
  ASSERT_EQ(created.exit_code, 0) << created.out;
  const auto state = nlohmann::json::parse(created.out);
  const std::string id = state["profiles"][0]["id"];
  EXPECT_EQ(state["profiles"][0]["name"], "From the terminal");

  // A failure also goes to standard output as one JSON string, quotes included, with exit status
  // 1.
  testing::ProcessOutput missing_key = run_ctl({"invoke", "rename_profile", "{\"profileId\":\"" + id + "\"}"});
  EXPECT_EQ(missing_key.exit_code, 1);
  EXPECT_EQ(missing_key.out, "\"invalid args `newName` for command `rename_profile`: command rename_profile missing required key newName\"\n");

  // The sandboxed home holds no game, so switching fails even though the profile exists.
  testing::ProcessOutput no_game = run_ctl({"invoke", "switch_profile", "{\"profileId\":\"" + id + "\"}"});
  EXPECT_EQ(no_game.exit_code, 1);
  EXPECT_EQ(no_game.out, "\"Could not find Stardew Valley installation. Please ensure the game is installed.\"\n");

  testing::ProcessOutput present =
      run_ctl({"invoke", "is_mod_file_present", "{\"profileId\":\"" + id + "\",\"fileName\":\"x.dll\",\"expectedHash\":\"0\"}"});
  // "false" is an answer, not a failure, so the exit status stays 0.
  EXPECT_EQ(present.exit_code, 0);
  EXPECT_EQ(present.out, "false\n");

  testing::ProcessOutput written = run_ctl({"invoke", "write_config_file", "{\"path\":\"" + (sandbox.home() / "p.json").string() + "\",\"content\":\"{}\"}"});
  EXPECT_EQ(written.exit_code, 0);
  // A command that has no value to return prints null.
  EXPECT_EQ(written.out, "null\n");
}

}  // namespace
}  // namespace wrenfold
