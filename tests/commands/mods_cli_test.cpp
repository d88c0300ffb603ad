// Profile and mod commands from a terminal: wrenfoldctl runs them through the same registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_ctl.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {


// Runs profile and mod commands through wrenfoldctl and checks the exit codes and the printed
// replies. The first test reads the plain listing and checks the relative order of the names. The
// second creates a profile, takes its id from the reply and hands it to later calls, which share
// one sandbox home so that the saved profile is still there.
TEST(ModsCli, CommandsAreListedInTableOrder) {
  test::TempHome home;
  const test::CtlRun output = test::run_ctl({"commands"}, home.path());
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
    // Each search starts at the previous match, so other commands may stand in between, but a name
    // listed too early is not found.
    position = std::find(position, listed.end(), name);
    ASSERT_NE(position, listed.end()) << name << " missing or out of order";
  }
}

TEST(ModsCli, ProfileCommandsReplyWithOneJsonLineAndTheExitStatus) {
  test::TempHome sandbox;
  test::CtlRun created = test::run_ctl({"invoke", "create_profile", R"({"name":"From the terminal"})"}, sandbox.path());
  ASSERT_EQ(created.exit_code, 0) << created.out;
  const auto state = nlohmann::json::parse(created.out);
  // The home was empty, so the new profile is the first entry.
  const std::string id = state["profiles"][0]["id"];
  EXPECT_EQ(state["profiles"][0]["name"], "From the terminal");

  test::CtlRun missing_key = test::run_ctl({"invoke", "rename_profile", "{\"profileId\":\"" + id + "\"}"}, sandbox.path());
  EXPECT_EQ(missing_key.exit_code, 1);
  EXPECT_EQ(missing_key.out, "\"invalid args `newName` for command `rename_profile`: command rename_profile missing required key newName\"\n");

  // The profile exists but make_game was not called for this sandbox, so the switch fails on the
  // missing game.
  test::CtlRun no_game = test::run_ctl({"invoke", "switch_profile", "{\"profileId\":\"" + id + "\"}"}, sandbox.path());
  EXPECT_EQ(no_game.exit_code, 1);
  EXPECT_EQ(no_game.out, "\"Could not find Stardew Valley installation. Please ensure the game is installed.\"\n");

  // An absent file is an answer and not a failure: the reply is false and the exit code stays 0.
  test::CtlRun present = test::run_ctl(
      {"invoke", "is_mod_file_present", "{\"profileId\":\"" + id + "\",\"fileName\":\"x.dll\",\"expectedHash\":\"0\"}"}, sandbox.path());
  EXPECT_EQ(present.exit_code, 0);
  EXPECT_EQ(present.out, "false\n");

  test::CtlRun written = test::run_ctl({"invoke", "write_config_file", "{\"path\":\"" + (sandbox.path() / "p.json").string() + "\",\"content\":\"{}\"}"}, sandbox.path());
  EXPECT_EQ(written.exit_code, 0);
  EXPECT_EQ(written.out, "null\n");
}

}  // namespace
}  // namespace wrenfold
