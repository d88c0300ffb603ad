// wrenfoldctl from outside: output lines, exit codes and usage errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/command_registry.hpp"
#include "support/run_ctl.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::run_ctl;
using test::TempHome;
namespace fs = std::filesystem;

// Runs wrenfoldctl as a user would and checks its standard output, error output and exit code. A
// command that succeeds prints its JSON reply and exits 0, one that fails prints its error as a
// JSON string and exits 1, and wrong usage exits 2 with the message on the error output only. The
// listing tests compare what is printed with command_table() itself, so a new row needs no change
// there.
TEST(Wrenfoldctl, LoadProfilesUnderAnEmptyHomePrintsTheDefaultStateAndCreatesNothing) {
  TempHome home;
  auto run = run_ctl({"invoke", "load_profiles"}, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "{\"active_profile_id\":null,\"profiles\":[],\"backend_url\":\"http://localhost:5000\"}\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(Wrenfoldctl, FailuresPrintTheTextAsAJsonStringAndExitOne) {
  TempHome home;
  auto unknown = run_ctl({"invoke", "Load_profiles"}, home.path());
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "\"Command Load_profiles not found\"\n");

  auto bad_arg = run_ctl({"invoke", "get_profile_mods_dir", R"({"profileId":1})"}, home.path());
  EXPECT_EQ(bad_arg.exit_code, 1);
  EXPECT_EQ(bad_arg.out, "\"invalid args `profileId` for command `get_profile_mods_dir`: invalid type: integer `1`, expected a string\"\n");
}

TEST(Wrenfoldctl, ArgumentsFromStdin) {
  TempHome home;
  // The "-" stands for arguments read from standard input, which is the last parameter of run_ctl.
  // The load below is a separate run, so it finds the new value only if the save reached the disk.
  auto saved = run_ctl({"invoke", "save_state_cmd", "-"}, home.path(), R"({"state":{"profiles":[],"backend_url":"from stdin"}})");
  EXPECT_EQ(saved.exit_code, 0) << saved.out << saved.err;
  EXPECT_EQ(saved.out, "null\n");
  auto loaded = run_ctl({"invoke", "load_profiles"}, home.path());
  EXPECT_NE(loaded.out.find("\"backend_url\":\"from stdin\""), std::string::npos);
}

TEST(Wrenfoldctl, CommandsListsTheRegistry) {
  TempHome home;
  auto run = run_ctl({"commands"}, home.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("load_profiles\n"), std::string::npos);
  EXPECT_NE(run.out.find("save_state_cmd\n"), std::string::npos);
  EXPECT_NE(run.out.find("get_profile_mods_dir\n"), std::string::npos);
}

TEST(Wrenfoldctl, CommandsJsonDescribesEveryRowOfTheTableOnOneLine) {
  TempHome home;
  auto run = run_ctl({"commands", "--json"}, home.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  // The first newline being the last character proves there is exactly one, and that nothing
  // follows it.
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line, ending in a newline";
  // Compact, with the members in this order.
  EXPECT_NE(run.out.find(R"({"name":"rename_profile","kind":"sync","args":["profileId","newName"]})"), std::string::npos);
  EXPECT_NE(run.out.find(R"({"name":"download_and_install_smapi","kind":"async","args":["url"]})"), std::string::npos);
  EXPECT_NE(run.out.find(R"({"name":"load_profiles","kind":"sync","args":[]})"), std::string::npos);

  const auto rows = nlohmann::json::parse(run.out);
  const auto& table = command_table();
  ASSERT_TRUE(rows.is_array());
  // The loop below indexes rows by the table's size, so a shorter array has to stop the test here.
  ASSERT_EQ(rows.size(), table.size());
  std::string names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& row = rows[i];
    const auto& command = table[i];
    EXPECT_EQ(row.size(), 3u) << row;
    EXPECT_EQ(row.at("name").get<std::string>(), command.name) << "row " << i;
    EXPECT_EQ(row.at("kind").get<std::string>(), command.kind == CommandKind::asynchronous ? "async" : "sync") << row;
    std::vector<std::string> keys;
    for (const auto& arg : command.args) keys.emplace_back(arg.key);
    EXPECT_EQ(row.at("args").get<std::vector<std::string>>(), keys) << row;
    // Builds the text the plain listing should print, one name and a newline per row, for the
    // comparison after the loop.
    names += row.at("name").get<std::string>() + "\n";
  }
  EXPECT_EQ(run_ctl({"commands"}, home.path()).out, names) << "the plain list names the same commands in the same order";
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(Wrenfoldctl, WrongUsageExitsTwoWithAMessage) {
  TempHome home;
  // The empty list is a call without arguments. The last three name a real command, but their text
  // is not one JSON object, which counts as wrong usage (2) and not as a failed command (1).
  const std::vector<std::vector<std::string>> usages = {
      {}, {"frobnicate"}, {"invoke"}, {"invoke", "load_profiles", "{}", "extra"}, {"commands", "extra"},
      {"commands", "--json", "extra"}, {"commands", "--JSON"}, {"commands", "-j"},
      {"invoke", "load_profiles", "[1,2]"}, {"invoke", "load_profiles", "{not json"}, {"invoke", "load_profiles", "\"text\""},
  };
  for (const auto& args : usages) {
    auto run = run_ctl(args, home.path());
    EXPECT_EQ(run.exit_code, 2) << testing::PrintToString(args);
    // Standard output stays empty, so a caller that parses replies never takes the usage text for
    // one.
    EXPECT_EQ(run.out, "") << testing::PrintToString(args);
    EXPECT_NE(run.err.find("usage: wrenfoldctl"), std::string::npos) << testing::PrintToString(args);
  }
  EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace wrenfold
