// A wrenfoldctl killed at each step of an activation, a save, a mirrored install or download, a
// removal or a profile deletion: the next command (load_profiles) must leave the game's Mods folder
// exactly the active profile's, every mod listed and whole or gone, with no backup, staging folder,
// record or temporary file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>

#include "base/sha256.hpp"
#include "core/mods/activation.hpp"
#include "core/mods/mod_install.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/change_record.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/loopback_server.hpp"
#include "support/run_ctl.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;

// wrenfoldctl with HOME and the kill step set in the child only: this test process runs the same
// core and must not stop at the step itself.
int run_ctl_killed_at(const std::string& step, const std::vector<std::string>& args, const fs::path& home, const std::string& stdin_text) {
  char in_name[] = "/tmp/wrenfold-kill-in-XXXXXX";
  int in = ::mkstemp(in_name);
  if (in < 0 || ::write(in, stdin_text.data(), stdin_text.size()) != static_cast<ssize_t>(stdin_text.size())) return -1;
  ::lseek(in, 0, SEEK_SET);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("WRENFOLD_TEST_KILL_AT", step.c_str(), 1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> copies(args);
    std::vector<char*> argv{const_cast<char*>(WRENFOLDCTL_PATH)};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(WRENFOLDCTL_PATH, argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(in);
  ::unlink(in_name);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

enum class Command {
  activate_b,
  activate_b_after_game_change,
  create_profile,
  import_profile,
  install_into_active,
  download_into_active,
  download_into_b,
  redownload_into_active,
  remove_from_active,
  remove_hand_entry_from_active,
  delete_b
};
enum class Active { a, b };

struct KillCase {
  const char* name;
  Command command;
  const char* step;
  Active active_after;     // which way the next command settles it
  bool change_kept;        // whether the change reached state.json
};

std::string install_args(const std::string& profile_id, const std::string& zip) {
  nlohmann::json bytes = nlohmann::json::array();
  for (unsigned char c : zip) bytes.push_back(c);
  return nlohmann::json{{"profileId", profile_id},
                        {"fileName", "Pack.zip"},
                        {"modBytes", bytes},
                        {"modRef", {{"name", "Pack"}, {"version", "1"}, {"hash", "h-pack"}, {"file_name", "Pack.zip"}}}}
      .dump();
}

class KilledCommand : public ::testing::TestWithParam<KillCase> {
 protected:
  test::TempHome home;
  std::string a, b;

  void SetUp() override {
    home.make_game();
    auto made_a = create_profile(home.places(), "A");
    auto made_b = create_profile(home.places(), "B");
    ASSERT_TRUE(made_a && made_b);
    a = made_a->profiles[0].id;
    b = made_b->profiles[1].id;
    // Enough files that the copy is a real tree, with a nested folder on both sides.
    for (int i = 0; i < 20; ++i) test::write_text(test::profile_mods_in(home, a) / "ModA" / ("f" + std::to_string(i)), "a" + std::to_string(i));
    test::write_text(test::profile_mods_in(home, b) / "ModB" / "deep" / "x.dll", "b-x");
    test::write_text(test::profile_mods_in(home, b) / "loose.txt", "b-loose");
    ASSERT_TRUE(switch_profile(home.places(), a));
  }

  // A file the game wrote into its copy, by path under Mods, when the command runs after one.
  std::optional<std::string> game_written;

  void expect_settled(Active active) {
    const AppState state = load_state_from(home.data_dir());
    ASSERT_TRUE(state.active_profile_id);
    EXPECT_EQ(*state.active_profile_id, active == Active::a ? a : b);
    const fs::path game_mods = test::game_mods_in(home);
    auto game = test::tree_snapshot(game_mods);
    const auto profile = test::tree_snapshot(test::profile_mods_in(home, *state.active_profile_id));
    // What the game wrote may still be only in its copy, when the switch was undone before that
    // file was carried back; it is carried back by the next switch.
    if (game_written && !profile.count(*game_written)) game.erase(*game_written);
    EXPECT_EQ(game, profile);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(game_mods.parent_path()))
      if (entry.path().filename() != "Mods") left.push_back(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(home.data_dir())) {
      const std::string name = entry.path().filename().string();
      if (name != "state.json" && name != ".state.lock" && name != "profiles") left.push_back(name);
    }
    for (const auto& entry : fs::directory_iterator(test::profile_mods_in(home, a)))
      if (entry.path().filename().string().starts_with(".")) left.push_back(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(test::profile_mods_in(home, a).parent_path()))
      if (entry.path().filename() != "Mods") left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
    // One folder for each listed profile, and no other.
    std::set<std::string> folders, listed;
    for (const auto& entry : fs::directory_iterator(home.data_dir() / "profiles")) folders.insert(entry.path().filename().string());
    for (const Profile& profile : load_state_from(home.data_dir()).profiles) listed.insert(profile.id);
    EXPECT_EQ(folders, listed);
  }

  // The download's mod in the profile: listed once and whole in its Mods folder (and so, when the
  // profile is active, by expect_settled in the game's), or neither listed nor anywhere in the profile.
  void expect_pack_whole_or_gone(const std::string& profile_id, bool listed) {
    const AppState state = load_state_from(home.data_dir());
    EXPECT_EQ(find_profile(state, profile_id)->mods.size(), listed ? 1u : 0u);
    const fs::path mods = test::profile_mods_in(home, profile_id);
    EXPECT_FALSE(fs::exists(mods / "Pack.zip"));
    if (listed) {
      EXPECT_EQ(test::tree_snapshot(mods / "Pack.zip_extracted"),
                (std::map<std::string, std::string>{{"inner", "<dir>"}, {"inner/one.txt", "1"}, {"two.txt", "2"}}));
    } else {
      EXPECT_FALSE(fs::exists(mods / "Pack.zip_extracted"));
    }
  }
};

TEST_P(KilledCommand, NextCommandLeavesGameAndStateInAgreement) {
  const KillCase& c = GetParam();
  std::vector<std::string> args;
  std::string input;
  const std::string pack = test::ZipBuilder().file("inner/one.txt", "1").file("two.txt", "2").build();
  test::LoopbackServer server;
  server.routes().Get("/pack", [&](const httplib::Request&, httplib::Response& res) { res.set_content(pack, "application/zip"); });
  server.start();
  auto download_args = [&](const std::string& profile_id) {
    return nlohmann::json{{"profileId", profile_id},
                          {"url", server.url("/pack")},
                          {"fileName", "Pack.zip"},
                          {"modRef", {{"name", "Pack"}, {"version", "1"}, {"hash", sha256_hex(pack)}, {"file_name", "Pack.zip"}}}}
        .dump();
  };
  std::map<std::string, std::string> profile_b_before;
  switch (c.command) {
    case Command::activate_b: args = {"invoke", "switch_profile", nlohmann::json{{"profileId", b}}.dump()}; break;
    case Command::activate_b_after_game_change:
      game_written = "ModA/config.json";
      test::write_text(test::game_mods_in(home) / *game_written, "written by the game");
      args = {"invoke", "switch_profile", nlohmann::json{{"profileId", b}}.dump()};
      break;
    case Command::create_profile: args = {"invoke", "create_profile", R"({"name":"C"})"}; break;
    case Command::import_profile:
      args = {"invoke", "import_profile", nlohmann::json{{"profileJson", R"({"id":"x","name":"Shared","mods":[]})"}}.dump()};
      break;
    case Command::install_into_active:
      args = {"invoke", "install_mod_to_profile", "-"};
      input = install_args(a, pack);
      break;
    case Command::remove_from_active:
      // An installed and mirrored mod of the active profile, removed.
      ASSERT_TRUE(install_mod_to_profile(home.places(), a, "Pack.zip", std::vector<unsigned char>(pack.begin(), pack.end()), ModRef{"Pack", "1", "h-pack", "Pack.zip"}));
      args = {"invoke", "remove_mod_from_profile", nlohmann::json{{"profileId", a}, {"modHash", "h-pack"}}.dump()};
      break;
    case Command::remove_hand_entry_from_active:
      // A folder the player put in by hand, in the active profile and its copy in the game.
      for (const fs::path& mods : {test::profile_mods_in(home, a), test::game_mods_in(home)}) test::write_text(mods / "Hand" / "x.txt", "by hand");
      args = {"invoke", "remove_profile_entry", nlohmann::json{{"profileId", a}, {"fileName", "Hand"}}.dump()};
      break;
    case Command::download_into_active: args = {"invoke", "download_mod_to_profile", download_args(a)}; break;
    case Command::download_into_b: args = {"invoke", "download_mod_to_profile", download_args(b)}; break;
    case Command::redownload_into_active:
      // The same mod, already listed and mirrored, downloaded again.
      ASSERT_EQ(test::run_ctl({"invoke", "download_mod_to_profile", download_args(a)}, home.path()).exit_code, 0);
      args = {"invoke", "download_mod_to_profile", download_args(a)};
      break;
    case Command::delete_b:
      profile_b_before = test::tree_snapshot(test::profile_mods_in(home, b).parent_path());
      args = {"invoke", "delete_profile", nlohmann::json{{"profileId", b}}.dump()};
      break;
  }
  // The step must really be reached: the process dies there instead of finishing.
  ASSERT_EQ(run_ctl_killed_at(c.step, args, home.path(), input), -SIGKILL);

  const test::CtlRun next = test::run_ctl({"invoke", "load_profiles"}, home.path());
  ASSERT_EQ(next.exit_code, 0) << next.err;
  expect_settled(c.active_after);

  const AppState state = load_state_from(home.data_dir());
  if (c.command == Command::activate_b_after_game_change) {
    // Never lost: carried back into A, or still in the game's copy of A.
    const fs::path in_profile = test::profile_mods_in(home, a) / *game_written;
    const fs::path in_game = test::game_mods_in(home) / *game_written;
    const bool carried = fs::exists(in_profile) && test::read_text(in_profile) == "written by the game";
    EXPECT_TRUE(carried || (c.active_after == Active::a && test::read_text(in_game) == "written by the game"));
    if (c.change_kept) {
      EXPECT_TRUE(carried);
    }
  }
  if (c.command == Command::create_profile || c.command == Command::import_profile) {
    EXPECT_EQ(state.profiles.size(), c.change_kept ? 3u : 2u);
  }
  if (c.command == Command::remove_from_active) {
    EXPECT_EQ(find_profile(state, a)->mods.size(), c.change_kept ? 0u : 1u);
    EXPECT_EQ(fs::exists(test::game_mods_in(home) / "Pack.zip_extracted" / "inner" / "one.txt"), !c.change_kept);
  }
  if (c.command == Command::remove_hand_entry_from_active) {
    // The state never listed it: a removal that was begun is finished, in the profile and the game.
    EXPECT_FALSE(fs::exists(test::profile_mods_in(home, a) / "Hand"));
    EXPECT_FALSE(fs::exists(test::game_mods_in(home) / "Hand"));
  }
  if (c.command == Command::install_into_active || c.command == Command::download_into_active ||
      c.command == Command::redownload_into_active) {
    expect_pack_whole_or_gone(a, c.change_kept);
  }
  if (c.command == Command::download_into_b) {
    expect_pack_whole_or_gone(b, c.change_kept);
    EXPECT_EQ(test::tree_snapshot(test::game_mods_in(home)), test::tree_snapshot(test::profile_mods_in(home, a)));
  }
  if (c.command == Command::delete_b) {
    // Listed with every mod it had, or gone with its folder: never listed and half deleted.
    EXPECT_EQ(find_profile(state, b) == nullptr, c.change_kept);
    if (c.change_kept) {
      EXPECT_FALSE(fs::exists(test::profile_mods_in(home, b).parent_path()));
    } else {
      EXPECT_EQ(test::tree_snapshot(test::profile_mods_in(home, b).parent_path()), profile_b_before);
    }
  }
}

// An activation refused by a Mods.bak of the player's and killed while it gives up: the next
// command must not take the missing staging folder for a finished swap.
TEST_F(KilledCommand, AnActivationKilledWhileGivingUpKeepsThePlayersBackup) {
  const fs::path backup = test::game_mods_in(home).parent_path() / "Mods.bak";
  test::write_text(backup / "keep.txt", "the player's");
  const std::vector<std::string> args{"invoke", "switch_profile", nlohmann::json{{"profileId", b}}.dump()};
  ASSERT_EQ(run_ctl_killed_at("activation-abandoned", args, home.path(), ""), -SIGKILL);

  const test::CtlRun next = test::run_ctl({"invoke", "load_profiles"}, home.path());
  ASSERT_EQ(next.exit_code, 0) << next.err;
  const AppState state = load_state_from(home.data_dir());
  EXPECT_EQ(state.active_profile_id, a);
  EXPECT_EQ(test::tree_snapshot(test::game_mods_in(home)), test::tree_snapshot(test::profile_mods_in(home, a)));
  EXPECT_EQ(test::tree_snapshot(backup), (std::map<std::string, std::string>{{"keep.txt", "the player's"}}));
}

// A finished activation leaves its copy to reach the disk on its own, and its record for the next
// command. In the same boot the copy is complete (in the page cache at worst): it is only synced,
// and what the game wrote into it since stays.
TEST_F(KilledCommand, AFinishedActivationIsSyncedByTheNextCommand) {
  ASSERT_TRUE(switch_profile(home.places(), b));
  ASSERT_TRUE(fs::exists(change_record_path(home.data_dir())));
  const fs::path game_mods = test::game_mods_in(home);
  test::write_text(game_mods / "ModB" / "config.json", "written by the game");

  ASSERT_EQ(test::run_ctl({"invoke", "load_profiles"}, home.path()).exit_code, 0);
  EXPECT_FALSE(fs::exists(change_record_path(home.data_dir())));
  auto expected = test::tree_snapshot(test::profile_mods_in(home, b));
  expected["ModB/config.json"] = "written by the game";
  EXPECT_EQ(test::tree_snapshot(game_mods), expected);
}

// After a restart of the system the copy may have lost what had not reached the disk: the next
// command compares it with the profile and copies again what differs, without following a link
// out of the game's folder, and keeps what the game wrote.
TEST_F(KilledCommand, AfterASystemRestartTheCopyIsComparedWithTheProfileAndMended) {
  ASSERT_TRUE(switch_profile(home.places(), b));
  auto record = read_change_record(home.data_dir());
  ASSERT_TRUE(record && *record);
  auto activation = std::get<ActivationRecord>(**record);
  ASSERT_TRUE(activation.finished);
  activation.boot = "a boot before this one";
  ASSERT_TRUE(write_change_record(home.data_dir(), activation));

  const fs::path game_mods = test::game_mods_in(home);
  const fs::path outside = home.path() / "outside.txt";
  test::write_text(outside, "not the game's");
  test::write_text(game_mods / "ModB" / "deep" / "x.dll", "");        // emptied
  fs::remove(game_mods / "loose.txt");                                  // lost
  fs::create_symlink(outside, game_mods / "loose.txt");                // and a link in its place
  test::write_text(game_mods / "ModB" / "config.json", "written by the game");

  ASSERT_EQ(test::run_ctl({"invoke", "load_profiles"}, home.path()).exit_code, 0);
  EXPECT_FALSE(fs::exists(change_record_path(home.data_dir())));
  EXPECT_EQ(test::read_text(outside), "not the game's");
  EXPECT_FALSE(fs::is_symlink(game_mods / "loose.txt"));
  auto expected = test::tree_snapshot(test::profile_mods_in(home, b));
  expected["ModB/config.json"] = "written by the game";
  EXPECT_EQ(test::tree_snapshot(game_mods), expected);
  EXPECT_FALSE(fs::exists(game_mods.parent_path() / "Mods.bak"));
}

// The first activation killed while it keeps the game's own Mods folder as a profile: the next
// command leaves that profile listed with everything, or no trace of it; the game's Mods folder
// is untouched either way, as the activation itself had not begun.
TEST(KilledFirstActivation, KeepsTheFoundModsWholeOrNotAtAll) {
  for (const auto& [step, kept] : {std::pair{"found-mods-copied", false}, std::pair{"found-mods-kept", true}}) {
    SCOPED_TRACE(step);
    test::TempHome home;
    home.make_game();
    const fs::path game_mods = test::game_mods_in(home);
    for (int i = 0; i < 10; ++i) test::write_text(game_mods / "Hand" / ("f" + std::to_string(i)), "by hand");
    const auto game_before = test::tree_snapshot(game_mods);
    auto made = create_profile(home.places(), "A");
    ASSERT_TRUE(made);
    test::write_text(test::profile_mods_in(home, made->profiles[0].id) / "ModA" / "a.dll", "a");
    ASSERT_EQ(run_ctl_killed_at(step, {"invoke", "switch_profile", nlohmann::json{{"profileId", made->profiles[0].id}}.dump()}, home.path(), ""),
              -SIGKILL);
    ASSERT_EQ(test::run_ctl({"invoke", "load_profiles"}, home.path()).exit_code, 0);

    const AppState state = load_state_from(home.data_dir());
    EXPECT_FALSE(state.active_profile_id);
    EXPECT_EQ(test::tree_snapshot(game_mods), game_before);
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(home.data_dir() / "profiles")) folders.insert(entry.path().filename().string());
    ASSERT_EQ(state.profiles.size(), kept ? 2u : 1u);
    EXPECT_EQ(folders.size(), state.profiles.size());
    if (kept) {
      EXPECT_EQ(test::tree_snapshot(test::profile_mods_in(home, state.profiles[1].id)), game_before);
    }
    EXPECT_FALSE(fs::exists(change_record_path(home.data_dir())));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledCommand,
    ::testing::Values(KillCase{"activation_copied", Command::activate_b, "activation-copied", Active::a, false},
                      KillCase{"activation_recorded", Command::activate_b, "activation-recorded", Active::a, false},
                      KillCase{"activation_swap_recorded", Command::activate_b, "activation-swap-recorded", Active::a, false},
                      KillCase{"activation_target_set_aside", Command::activate_b, "activation-target-set-aside", Active::a, false},
                      KillCase{"activation_swapped", Command::activate_b, "activation-swapped", Active::b, true},
                      KillCase{"activation_state_temp_written", Command::activate_b, "state-temp-written", Active::b, true},
                      KillCase{"activation_state_renamed", Command::activate_b, "state-renamed", Active::b, true},
                      KillCase{"activation_state_saved", Command::activate_b, "activation-state-saved", Active::b, true},
                      KillCase{"activation_backup_removed", Command::activate_b, "activation-backup-removed", Active::b, true},
                      KillCase{"carry_back_staged", Command::activate_b_after_game_change, "carry-back-staged", Active::a, false},
                      KillCase{"carried_back", Command::activate_b_after_game_change, "activation-carried-back", Active::a, false},
                      KillCase{"carried_back_and_swapped", Command::activate_b_after_game_change, "activation-swapped", Active::b, true},
                      KillCase{"save_temp_written", Command::create_profile, "state-temp-written", Active::a, false},
                      KillCase{"save_renamed", Command::create_profile, "state-renamed", Active::a, true},
                      KillCase{"create_folder_made", Command::create_profile, "profile-folder-made", Active::a, false},
                      KillCase{"import_folder_made", Command::import_profile, "profile-folder-made", Active::a, false},
                      KillCase{"import_state_renamed", Command::import_profile, "state-renamed", Active::a, true},
                      KillCase{"install_record_temp_written", Command::install_into_active, "change-record-temp-written", Active::a, false},
                      KillCase{"install_written", Command::install_into_active, "mod-written", Active::a, false},
                      KillCase{"install_mirror_staged", Command::install_into_active, "mod-mirror-staged", Active::a, false},
                      KillCase{"install_mirrored", Command::install_into_active, "mod-mirrored", Active::a, false},
                      KillCase{"install_state_temp_written", Command::install_into_active, "state-temp-written", Active::a, false},
                      KillCase{"install_state_renamed", Command::install_into_active, "state-renamed", Active::a, true},
                      KillCase{"download_extracted", Command::download_into_active, "mod-extracted", Active::a, false},
                      KillCase{"download_mirror_staged", Command::download_into_active, "mod-mirror-staged", Active::a, false},
                      KillCase{"download_mirrored", Command::download_into_active, "mod-mirrored", Active::a, false},
                      KillCase{"download_state_temp_written", Command::download_into_active, "state-temp-written", Active::a, false},
                      KillCase{"download_other_extracted", Command::download_into_b, "mod-extracted", Active::a, false},
                      KillCase{"download_other_state_temp_written", Command::download_into_b, "state-temp-written", Active::a, false},
                      KillCase{"download_other_state_renamed", Command::download_into_b, "state-renamed", Active::a, true},
                      // Listed before the command, so listed and whole whichever way it is settled.
                      KillCase{"redownload_extracted", Command::redownload_into_active, "mod-extracted", Active::a, true},
                      KillCase{"redownload_mirror_staged", Command::redownload_into_active, "mod-mirror-staged", Active::a, true},
                      KillCase{"delete_recorded", Command::delete_b, "profile-deletion-recorded", Active::a, false},
                      KillCase{"delete_set_aside", Command::delete_b, "profile-set-aside", Active::a, false},
                      KillCase{"delete_state_temp_written", Command::delete_b, "state-temp-written", Active::a, false},
                      KillCase{"delete_state_renamed", Command::delete_b, "state-renamed", Active::a, true},
                      KillCase{"delete_folder_removed", Command::delete_b, "profile-folder-removed", Active::a, true},
                      KillCase{"removal_recorded", Command::remove_from_active, "mod-set-aside", Active::a, false},
                      KillCase{"removal_unmirrored", Command::remove_from_active, "mod-unmirrored", Active::a, false},
                      KillCase{"removal_state_renamed", Command::remove_from_active, "state-renamed", Active::a, true},
                      KillCase{"hand_removal_recorded", Command::remove_hand_entry_from_active, "mod-set-aside", Active::a, true},
                      KillCase{"hand_removal_unmirrored", Command::remove_hand_entry_from_active, "mod-unmirrored", Active::a, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenfold
