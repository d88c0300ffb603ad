// Activation: the game's Mods folder becomes an exact copy of the profile's, built in a staging
// folder and swapped in, so the game never holds a half copy. Also the recursive copy beneath it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/copy_dir.hpp"
#include "core/mods/activation.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/process_runner.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::permission_bits;
using test::read_text;
using test::write_text;
using test::tree_snapshot;
using Tree = std::map<std::string, std::string>;

// Switches profiles against a made-up game folder and checks what is left on disk, then tests
// copy_dir_all by itself. SetUp creates the game, two profiles and their files, and leaves no
// profile active. The tests compare snapshots of whole folder trees taken before and after a
// switch, and read the active id back from the saved state. Failure cases require the game's Mods
// folder and the saved id to stay as they were, and one test kills a real wrenfoldctl process in
// the middle of its copy.
class Activation : public ::testing::Test {
 protected:
  test::TempHome sandbox;
  std::string profile_id;
  std::string other_id;

  void SetUp() override {
    sandbox.make_game();
    auto made = create_profile(sandbox.places(), "Main");
    ASSERT_TRUE(made) << made.error();
    // A new profile is added at the end of the list, so back() is the one just made.
    profile_id = made->profiles.back().id;
    made = create_profile(sandbox.places(), "Other");
    ASSERT_TRUE(made);
    other_id = made->profiles.back().id;
    write_text(test::profile_mods_in(sandbox, profile_id) / "A" / "manifest.json", "{\"Name\":\"A\"}");
    write_text(test::profile_mods_in(sandbox, profile_id) / "A" / "assets" / "x.png", "png");
    write_text(test::profile_mods_in(sandbox, profile_id) / "B.dll", "bbb");
    // The game starts with files the profile does not have, so a switch that merged instead of
    // replacing would leave C or D.txt behind.
    write_text(test::game_mods_in(sandbox) / "C" / "manifest.json", "{\"Name\":\"C\"}");
    write_text(test::game_mods_in(sandbox) / "D.txt", "ddd");
  }

  // Writes the id straight into the saved state without a switch, so the game's folder is not
  // touched. A failed ASSERT here returns from this helper only, not from the test.
  void set_active(const std::optional<std::string>& id) {
    AppState state = load_state_from(sandbox.data_dir());
    state.active_profile_id = id;
    ASSERT_TRUE(save_state_to(state, sandbox.data_dir()));
  }
  // Reads the state from disk each time, so the tests see what was really saved and not just what
  // switch_profile returned.
  std::optional<std::string> saved_active() const { return load_state_from(sandbox.data_dir()).active_profile_id; }
};

TEST_F(Activation, GameModsBecomeAnExactCopyOfTheProfile) {
  set_active(other_id);
  const Tree profile = tree_snapshot(test::profile_mods_in(sandbox, profile_id));
  for (int round = 0; round < 2; ++round) {  // activating the active profile again gives the same result
    auto state = switch_profile(sandbox.places(), profile_id);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->active_profile_id, profile_id);
    EXPECT_EQ(saved_active(), profile_id);
    EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), profile);
    EXPECT_EQ(test::entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});  // no Mods.bak, no staging left
  }
}

TEST_F(Activation, LeavesOutADownloadStillInProgress) {
  // Taken before the partial download is written, so equal trees at the end mean that file was
  // left out.
  const Tree profile = tree_snapshot(test::profile_mods_in(sandbox, profile_id));
  write_text(test::profile_mods_in(sandbox, profile_id) / ".wrenfold-download-0123456789abcdef.part", "half a mod");
  ASSERT_TRUE(switch_profile(sandbox.places(), profile_id));
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), profile);
}

TEST_F(Activation, CopiesLinkedFilesAsFilesAndKeepsPermissionBits) {
  const fs::path mods = test::profile_mods_in(sandbox, profile_id);
  write_text(mods / "tool.sh", "#!/bin/sh\n");
  ::chmod((mods / "tool.sh").c_str(), 0751);
  write_text(mods / "private.cfg", "secret");
  ::chmod((mods / "private.cfg").c_str(), 0600);
  write_text(sandbox.path() / "outside.txt", "linked content");
  fs::create_symlink(sandbox.path() / "outside.txt", mods / "linked.txt");

  ASSERT_TRUE(switch_profile(sandbox.places(), profile_id));
  // symlink_status does not follow links, so a link copied as a link would fail here even though
  // its text reads the same.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(test::game_mods_in(sandbox) / "linked.txt")));
  EXPECT_EQ(read_text(test::game_mods_in(sandbox) / "linked.txt"), "linked content");
  EXPECT_EQ(permission_bits(test::game_mods_in(sandbox) / "tool.sh"), 0751u);
  EXPECT_EQ(permission_bits(test::game_mods_in(sandbox) / "private.cfg"), 0600u);
}

TEST_F(Activation, AProfileWithoutModsFolderBecomesActiveAndLeavesTheGameAlone) {
  fs::remove_all(test::profile_mods_in(sandbox, profile_id));
  const Tree before = tree_snapshot(test::game_mods_in(sandbox));
  auto state = switch_profile(sandbox.places(), profile_id);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(saved_active(), profile_id);
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), before);

  fs::remove_all(test::game_mods_in(sandbox));  // the game's Mods folder is still made
  ASSERT_TRUE(switch_profile(sandbox.places(), profile_id));
  EXPECT_TRUE(fs::is_directory(test::game_mods_in(sandbox)));
}

TEST_F(Activation, UnknownProfileIsReportedBeforeAMissingGame) {
  // Both faults are present, the unknown id and the missing game; the one about the profile must
  // win.
  fs::remove_all(sandbox.path() / "Library" / "Application Support" / "Steam");
  auto state = switch_profile(sandbox.places(), "nope");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Profile 'nope' not found");
}

TEST_F(Activation, MissingGameFailsAndKeepsThePreviousActiveProfile) {
  set_active(other_id);
  fs::remove_all(sandbox.path() / "Library" / "Application Support" / "Steam");
  auto state = switch_profile(sandbox.places(), profile_id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Could not find Stardew Valley installation. Please ensure the game is installed.");
  // The new id may be saved only once the switch has worked, or the state would name a profile the
  // game does not hold.
  EXPECT_EQ(saved_active(), other_id);
}

TEST_F(Activation, ANonEmptyBackupInTheWayChangesNothing) {
  write_text(sandbox.game_dir() / "Mods.bak" / "old.txt", "left over");
  const Tree game_before = tree_snapshot(sandbox.game_dir());
  auto state = switch_profile(sandbox.places(), profile_id);
  ASSERT_FALSE(state);
  // 39 is the Linux number for a folder that is not empty, so this text is tied to that platform.
  EXPECT_EQ(state.error(), "Directory not empty (os error 39)");
  EXPECT_EQ(tree_snapshot(sandbox.game_dir()), game_before);  // staging gone, Mods and Mods.bak untouched
  EXPECT_EQ(saved_active(), std::nullopt);
}

TEST_F(Activation, AnEmptyBackupIsReplaced) {
  // A POSIX rename may replace an empty folder, and nothing is lost by it, so unlike the case
  // above the switch goes through and Mods.bak is gone afterwards.
  fs::create_directories(sandbox.game_dir() / "Mods.bak");
  ASSERT_TRUE(switch_profile(sandbox.places(), profile_id));
  EXPECT_EQ(test::entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), tree_snapshot(test::profile_mods_in(sandbox, profile_id)));
}

TEST_F(Activation, AFailedCopyLeavesTheGameModsAsTheyWere) {
  set_active(other_id);
  // Sorted last or first, a link to a folder fails the copy once some files may have been copied.
  fs::create_directories(sandbox.path() / "elsewhere");
  // A linked file is copied as its content, but a link to a folder is refused, which gives a copy
  // that fails partway.
  fs::create_directory_symlink(sandbox.path() / "elsewhere", test::profile_mods_in(sandbox, profile_id) / "linked-folder");
  const Tree before = tree_snapshot(test::game_mods_in(sandbox));

  auto state = switch_profile(sandbox.places(), profile_id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Is a directory (os error 21)");
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), before);
  EXPECT_EQ(test::entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});
  EXPECT_EQ(saved_active(), other_id);
}

TEST_F(Activation, AnIdThatIsNotOneFolderNameIsRefusedBeforeTouchingTheDisk) {
  // With the data folder removed first, its absence at the end shows that the refused call did not
  // even create it.
  fs::remove_all(sandbox.data_dir());
  auto state = switch_profile(sandbox.places(), "../x");
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("Invalid profile id"), std::string::npos);
  EXPECT_FALSE(fs::exists(sandbox.data_dir()));
}

TEST_F(Activation, AProcessKilledMidCopyLeavesTheOldGameMods) {
  // Enough files that the copy is still running when the staging folder has its first entries.
  const fs::path mods = test::profile_mods_in(sandbox, profile_id);
  // 1500 files of 64 KiB make about 94 MiB, spread over 30 folders of 50 files each.
  const std::string payload(64 * 1024, 'm');
  for (int i = 0; i < 1500; ++i) write_text(mods / ("bulk" + std::to_string(i % 30)) / ("f" + std::to_string(i)), payload);
  const Tree before = tree_snapshot(test::game_mods_in(sandbox));

  // The switch runs in a process of its own, so that it can be killed without ending the test.
  test::CtlProcess activation({"invoke", "switch_profile", "{\"profileId\":\"" + profile_id + "\"}"}, sandbox.path());
  bool killed_mid_copy = false;
  // If the copy is never caught in progress, the loop gives up after 30 seconds and the ASSERT
  // below reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!killed_mid_copy && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sandbox.game_dir(), ec)) {
      // A staging folder with an entry in it means the copy has begun and the swap has not yet
      // happened.
      if (entry.path().filename().string().starts_with(".Mods.staging-") && !fs::is_empty(entry.path(), ec)) {
        activation.kill_now();
        killed_mid_copy = true;
        break;
      }
    }
  }
  // The process has to be gone before the folders are compared, or it might still be writing.
  activation.wait();
  ASSERT_TRUE(killed_mid_copy);
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), before);
  EXPECT_EQ(saved_active(), std::nullopt);

  // The next activation clears the dead one's staging folder and completes.
  auto state = switch_profile(sandbox.places(), profile_id);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(test::entry_names(sandbox.game_dir()), std::vector<std::string>{"Mods"});
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), tree_snapshot(mods));
}

class CopyDirAll : public ::testing::Test {
 protected:
  test::TempHome sandbox;
  fs::path source() const { return sandbox.path() / "src"; }
  // Neither this folder nor its parent exists at first, so a test that writes nothing here makes
  // the copy create both.
  fs::path destination() const { return sandbox.path() / "deep" / "dst"; }
};

TEST_F(CopyDirAll, MergesIntoTheDestinationReplacingFilesOfTheSameName) {
  write_text(source() / "a.txt", "new a");
  write_text(source() / "sub" / "b.txt", "new b");
  write_text(source() / "empty-file", "");
  fs::create_directories(source() / "empty-folder");
  // The old text is longer on purpose: overwritten without being cut, the file would read "new a,
  // longer than the new one".
  write_text(destination() / "a.txt", "old a, longer than the new one");
  write_text(destination() / "keep.txt", "kept");

  ASSERT_TRUE(copy_dir_all(source(), destination()));
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"a.txt", "new a"},
                                                {"keep.txt", "kept"},
                                                {"sub", "<dir>"},
                                                {"sub/b.txt", "new b"},
                                                {"empty-file", ""},
                                                {"empty-folder", "<dir>"}}));
}

TEST_F(CopyDirAll, KeepsPermissionBitsWhateverTheUmask) {
  write_text(source() / "open", "x");
  ::chmod((source() / "open").c_str(), 0777);
  write_text(destination() / "open", "old");
  ::chmod((destination() / "open").c_str(), 0600);  // an existing target takes the source's bits too
  // A umask of 027 would turn 0777 into 0750 on a newly created file, so the copy has to set the
  // bits explicitly. The umask belongs to the whole process, which is why it is restored before
  // any check can leave the test.
  const mode_t previous = ::umask(027);
  auto copied = copy_dir_all(source(), destination());
  ::umask(previous);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(permission_bits(destination() / "open"), 0777u);
}

TEST_F(CopyDirAll, RefusesWhatIsNotAFileOrFolder) {
  fs::create_directories(source());
  // Opening a pipe for reading waits for a writer, so a copy that did not look at the type first
  // would hang here.
  ASSERT_EQ(::mkfifo((source() / "pipe").c_str(), 0644), 0);
  auto copied = copy_dir_all(source(), destination());
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("not a regular file"), std::string::npos) << copied.error();

  auto missing = copy_dir_all(sandbox.path() / "missing", destination());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(CopyDirAll, CopiesLargeFilesCompletely) {
  // The extra 17 bytes leave a last block that is only partly filled, whatever power of two the
  // copy uses as its buffer size.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The values run 0, 131, 11 and so on, and repeat every 251 bytes. That period does not line up
  // with power-of-two blocks, so a block that is lost, repeated or swapped changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  write_text(source() / "big.bin", big);
  ASSERT_TRUE(copy_dir_all(source(), destination()));
  EXPECT_EQ(read_text(destination() / "big.bin"), big);
}

}  // namespace
}  // namespace wrenfold
