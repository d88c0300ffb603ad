// Activation: the game's Mods folder becomes an exact copy of the profile's, built in a staging
// folder and swapped in, so the game never holds a half copy. Also the recursive copy beneath it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "activation.hpp"
#include "copy_dir.hpp"
#include "file_helpers.hpp"
#include "home_sandbox.hpp"
#include "process_runner.hpp"
#include "profile_commands.hpp"
#include "state_store.hpp"

namespace wrenfold {
namespace {

using testing::HomeSandbox;
using testing::permission_bits;
using testing::put_file;
using testing::tree_snapshot;
using Tree = std::map<std::string, std::string>;

std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Activation : public ::testing::Test {
 protected:
  HomeSandbox sandbox;
  std::string profile_id;
  std::string other_id;

  void SetUp() override {
    sandbox.install_game();
    auto made = create_profile("Main");
    ASSERT_TRUE(made) << made.error();
    profile_id = made->profiles.back().id;
    made = create_profile("Other");
    ASSERT_TRUE(made);
    other_id = made->profiles.back().id;
    put_file(sandbox.profile_mods(profile_id) / "A" / "manifest.json", "{\"Name\":\"A\"}");
    put_file(sandbox.profile_mods(profile_id) / "A" / "assets" / "x.png", "png");
    put_file(sandbox.profile_mods(profile_id) / "B.dll", "bbb");
    put_file(sandbox.game_mods() / "C" / "manifest.json", "{\"Name\":\"C\"}");
    put_file(sandbox.game_mods() / "D.txt", "ddd");
  }

  void set_active(const std::optional<std::string>& id) {
    AppState state = load_state_from(sandbox.data_dir());
    state.active_profile_id = id;
    ASSERT_TRUE(save_state_to(state, sandbox.data_dir()));
  }
  std::optional<std::string> saved_active() const { return load_state_from(sandbox.data_dir()).active_profile_id; }
};

TEST_F(Activation, GameModsBecomeAnExactCopyOfTheProfile) {
  set_active(other_id);
  const Tree profile = tree_snapshot(sandbox.profile_mods(profile_id));
  for (int round = 0; round < 2; ++round) {  // activating the active profile again gives the same result
    auto state = switch_profile(profile_id);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->active_profile_id, profile_id);
    EXPECT_EQ(saved_active(), profile_id);
    EXPECT_EQ(tree_snapshot(sandbox.game_mods()), profile);
    EXPECT_EQ(entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});  // no Mods.bak, no staging left
  }
}

TEST_F(Activation, CopiesLinkedFilesAsFilesAndKeepsPermissionBits) {
  const fs::path mods = sandbox.profile_mods(profile_id);
  put_file(mods / "tool.sh", "#!/bin/sh\n");
  ::chmod((mods / "tool.sh").c_str(), 0751);
  put_file(mods / "private.cfg", "secret");
  ::chmod((mods / "private.cfg").c_str(), 0600);
  put_file(sandbox.home() / "outside.txt", "linked content");
  fs::create_symlink(sandbox.home() / "outside.txt", mods / "linked.txt");

  ASSERT_TRUE(switch_profile(profile_id));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sandbox.game_mods() / "linked.txt")));
  EXPECT_EQ(testing::file_text(sandbox.game_mods() / "linked.txt"), "linked content");
  EXPECT_EQ(permission_bits(sandbox.game_mods() / "tool.sh"), 0751u);
  EXPECT_EQ(permission_bits(sandbox.game_mods() / "private.cfg"), 0600u);
}

TEST_F(Activation, AProfileWithoutModsFolderBecomesActiveAndLeavesTheGameAlone) {
  fs::remove_all(sandbox.profile_mods(profile_id));
  const Tree before = tree_snapshot(sandbox.game_mods());
  auto state = switch_profile(profile_id);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(saved_active(), profile_id);
  EXPECT_EQ(tree_snapshot(sandbox.game_mods()), before);

  fs::remove_all(sandbox.game_mods());  // the game's Mods folder is still made
  ASSERT_TRUE(switch_profile(profile_id));
  EXPECT_TRUE(fs::is_directory(sandbox.game_mods()));
}

TEST_F(Activation, UnknownProfileIsReportedBeforeAMissingGame) {
  fs::remove_all(sandbox.home() / "Library" / "Application Support" / "Steam");
  auto state = switch_profile("nope");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Profile 'nope' not found");
}

TEST_F(Activation, MissingGameFailsAndKeepsThePreviousActiveProfile) {
  set_active(other_id);
  fs::remove_all(sandbox.home() / "Library" / "Application Support" / "Steam");
  auto state = switch_profile(profile_id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Could not find Stardew Valley installation. Please ensure the game is installed.");
  EXPECT_EQ(saved_active(), other_id);
}

TEST_F(Activation, ANonEmptyBackupInTheWayChangesNothing) {
  put_file(sandbox.game_dir() / "Mods.bak" / "old.txt", "left over");
  const Tree game_before = tree_snapshot(sandbox.game_dir());
  auto state = switch_profile(profile_id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Directory not empty (os error 39)");
  EXPECT_EQ(tree_snapshot(sandbox.game_dir()), game_before);  // staging gone, Mods and Mods.bak untouched
  EXPECT_EQ(saved_active(), std::nullopt);
}

TEST_F(Activation, AnEmptyBackupIsReplaced) {
  fs::create_directories(sandbox.game_dir() / "Mods.bak");
  ASSERT_TRUE(switch_profile(profile_id));
  EXPECT_EQ(entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});
  EXPECT_EQ(tree_snapshot(sandbox.game_mods()), tree_snapshot(sandbox.profile_mods(profile_id)));
}

TEST_F(Activation, AFailedCopyLeavesTheGameModsAsTheyWere) {
  set_active(other_id);
  // Sorted last or first, a link to a folder fails the copy once some files may have been copied.
  fs::create_directories(sandbox.home() / "elsewhere");
  fs::create_directory_symlink(sandbox.home() / "elsewhere", sandbox.profile_mods(profile_id) / "linked-folder");
  const Tree before = tree_snapshot(sandbox.game_mods());

  auto state = switch_profile(profile_id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Is a directory (os error 21)");
  EXPECT_EQ(tree_snapshot(sandbox.game_mods()), before);
  EXPECT_EQ(entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});
  EXPECT_EQ(saved_active(), other_id);
}

TEST_F(Activation, AnIdThatIsNotOneFolderNameIsRefusedBeforeTouchingTheDisk) {
  fs::remove_all(sandbox.data_dir());
  auto state = switch_profile("../x");
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("Invalid profile id"), std::string::npos);
  EXPECT_FALSE(fs::exists(sandbox.data_dir()));
}

TEST_F(Activation, AProcessKilledMidCopyLeavesTheOldGameMods) {
  // Enough files that the copy is still running when the staging folder has its first entries.
  const fs::path mods = sandbox.profile_mods(profile_id);
  const std::string payload(64 * 1024, 'm');
  for (int i = 0; i < 1500; ++i) put_file(mods / ("bulk" + std::to_string(i % 30)) / ("f" + std::to_string(i)), payload);
  const Tree before = tree_snapshot(sandbox.game_mods());

  testing::CtlProcess activation({"invoke", "switch_profile", "{\"profileId\":\"" + profile_id + "\"}"});
  bool killed_mid_copy = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!killed_mid_copy && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sandbox.game_dir(), ec)) {
      if (entry.path().filename().string().starts_with(".Mods.staging-") && !fs::is_empty(entry.path(), ec)) {
        activation.kill_now();
        killed_mid_copy = true;
        break;
      }
    }
  }
  activation.wait();
  ASSERT_TRUE(killed_mid_copy);
  EXPECT_EQ(tree_snapshot(sandbox.game_mods()), before);
  EXPECT_EQ(saved_active(), std::nullopt);

  // The next activation clears the dead one's staging folder and completes.
  auto state = switch_profile(profile_id);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});
  EXPECT_EQ(tree_snapshot(sandbox.game_mods()), tree_snapshot(mods));
}

class CopyDirAll : public ::testing::Test {
 protected:
  HomeSandbox sandbox;
  fs::path source() const { return sandbox.home() / "src"; }
  fs::path destination() const { return sandbox.home() / "deep" / "dst"; }
};

TEST_F(CopyDirAll, MergesIntoTheDestinationReplacingFilesOfTheSameName) {
  put_file(source() / "a.txt", "new a");
  put_file(source() / "sub" / "b.txt", "new b");
  put_file(source() / "empty-file", "");
  fs::create_directories(source() / "empty-folder");
  put_file(destination() / "a.txt", "old a, longer than the new one");
  put_file(destination() / "keep.txt", "kept");

  ASSERT_TRUE(copy_dir_all(source(), destination()));
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"a.txt", "new a"},
                                                {"keep.txt", "kept"},
                                                {"sub", "<dir>"},
                                                {"sub/b.txt", "new b"},
                                                {"empty-file", ""},
                                                {"empty-folder", "<dir>"}}));
}

TEST_F(CopyDirAll, KeepsPermissionBitsWhateverTheUmask) {
  put_file(source() / "open", "x");
  ::chmod((source() / "open").c_str(), 0777);
  put_file(destination() / "open", "old");
  ::chmod((destination() / "open").c_str(), 0600);  // an existing target takes the source's bits too
  const mode_t previous = ::umask(027);
  auto copied = copy_dir_all(source(), destination());
  ::umask(previous);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(permission_bits(destination() / "open"), 0777u);
}

TEST_F(CopyDirAll, RefusesWhatIsNotAFileOrFolder) {
  fs::create_directories(source());
  ASSERT_EQ(::mkfifo((source() / "pipe").c_str(), 0644), 0);
  auto copied = copy_dir_all(source(), destination());
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("not a regular file"), std::string::npos) << copied.error();

  auto missing = copy_dir_all(sandbox.home() / "missing", destination());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(CopyDirAll, CopiesLargeFilesCompletely) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  put_file(source() / "big.bin", big);
  ASSERT_TRUE(copy_dir_all(source(), destination()));
  EXPECT_EQ(testing::file_text(destination() / "big.bin"), big);
}

}  // namespace
}  // namespace wrenfold
