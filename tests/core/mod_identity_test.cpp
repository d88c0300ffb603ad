// Digests of files, the presence test, and removing a mod from a profile (and the game).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/sha256.hpp"
#include "core/mods/mod_hash.hpp"
#include "core/mods/mod_removal.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/process_runner.hpp"
#include "support/profile_fixture.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::read_text;
using test::write_text;

// Fixed digests of empty input and of "abc". Written out, they check compute_file_hash against
// values that do not come from sha256_hex, which shares the program's own code.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

class ModIdentity : public test::OneProfileTest {
 protected:
  // Changes only the saved record and creates no files, so a test can let the list and the folders
  // disagree. With active false, the active profile id is left as it was. A failed ASSERT here
  // leaves this helper but not the calling test.
  void set_mods(std::vector<ModRef> list, bool active) {
    AppState state = saved();
    state.profiles[0].mods = std::move(list);
    if (active) state.active_profile_id = profile_id;
    ASSERT_TRUE(save_state_to(state, sandbox.data_dir()));
  }
};

TEST_F(ModIdentity, DigestsAreSha256InLowerCaseHex) {
  write_text(sandbox.path() / "empty", "");
  write_text(sandbox.path() / "abc", "abc");
  write_text(sandbox.path() / "same-bytes", "abc");
  // 200003 bytes are three full pieces of 65536 and a last one of 3395, so a reader that dropped
  // or padded the short tail would give another digest.
  std::string big(200000 + 3, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write_text(sandbox.path() / "big", big);

  EXPECT_EQ(compute_file_hash((sandbox.path() / "empty").string()), kEmptyDigest);
  EXPECT_EQ(compute_file_hash((sandbox.path() / "abc").string()), kAbcDigest);
  EXPECT_EQ(compute_file_hash((sandbox.path() / "same-bytes").string()), kAbcDigest);
  EXPECT_EQ(compute_file_hash((sandbox.path() / "big").string()), sha256_hex(big));  // spans several 64 KiB pieces
}

TEST_F(ModIdentity, DigestOfAFolderOrMissingFileFailsWithTheOsText) {
  auto folder = compute_file_hash(sandbox.path().string());
  ASSERT_FALSE(folder);
  // On Linux a folder can be opened for reading, and only the read itself fails with error 21.
  // This covers failures after a successful open, while the missing file covers the open.
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  auto missing = compute_file_hash((sandbox.path() / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST_F(ModIdentity, PresenceNeedsAReadableFileWithExactlyThatDigest) {
  write_text(mods() / "a.dll", "abc");
  fs::create_directories(mods() / "m.zip_extracted" / "inner");
  // Puts a matching file under an id that no profile has, for the case that must still be true.
  write_text(test::profile_mods_in(sandbox, "no-such-profile") / "a.dll", "abc");
  std::string upper = kAbcDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
      {profile_id, "a.dll", kAbcDigest, true},
      {"no-such-profile", "a.dll", kAbcDigest, true},  // the state is not consulted
      {profile_id, "a.dll", upper, false},
      {profile_id, "a.dll", kEmptyDigest, false},
      {profile_id, "missing.dll", kAbcDigest, false},
      {profile_id, "m.zip_extracted", kAbcDigest, false},  // an unpacked archive is never present
      {profile_id, "../Mods/a.dll", kAbcDigest, false},
      {profile_id, "", kAbcDigest, false},
      {"..", "a.dll", kAbcDigest, false},
  };
  // Failures are plain false here: a bad name, a folder or a missing file gives no error to the
  // caller.
  for (const auto& [id, name, digest, expected] : cases) EXPECT_EQ(is_mod_file_present(sandbox.places(), id, name, digest), expected) << id << " " << name;
}

TEST_F(ModIdentity, RemovalFromAnInactiveProfileLeavesTheGameAlone) {
  sandbox.make_game();
  write_text(mods() / "a.dll", "a");
  // The game's copy has other bytes than the profile's, so the later check would notice if it were
  // deleted or overwritten.
  write_text(test::game_mods_in(sandbox) / "a.dll", "game copy");
  set_mods({{"A", "1", "ha", "a.dll"}, {"B", "1", "hb", "b.dll"}}, false);

  auto state = remove_mod_from_profile(sandbox.places(), profile_id, "ha");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods, (std::vector<ModRef>{{"B", "1", "hb", "b.dll"}}));
  EXPECT_FALSE(fs::exists(mods() / "a.dll"));
  EXPECT_EQ(read_text(test::game_mods_in(sandbox) / "a.dll"), "game copy");
  EXPECT_EQ(saved(), *state);
}

TEST_F(ModIdentity, RemovalFromTheActiveProfileDeletesBothCopies) {
  sandbox.make_game();
  // One mod is a nested folder and the other a single file, so both kinds of removal are tried in
  // both places.
  write_text(mods() / "m.zip_extracted" / "deep" / "f.txt", "f");
  write_text(test::game_mods_in(sandbox) / "m.zip_extracted" / "deep" / "f.txt", "f");
  write_text(mods() / "s.dll", "s");
  write_text(test::game_mods_in(sandbox) / "s.dll", "s");
  set_mods({{"M", "1", "hm", "m.zip_extracted"}, {"S", "1", "hs", "s.dll"}}, true);

  ASSERT_TRUE(remove_mod_from_profile(sandbox.places(), profile_id, "hm"));
  auto state = remove_mod_from_profile(sandbox.places(), profile_id, "hs");
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(state->profiles[0].mods.empty());
  EXPECT_TRUE(fs::is_empty(mods()));
  EXPECT_TRUE(fs::is_empty(test::game_mods_in(sandbox)));
}

TEST_F(ModIdentity, RemovalCopesWithMissingFilesDuplicatesAndUnknownHashes) {
  // Two records share one hash and neither has a file on disk. A missing file is no error, and one
  // call removes only the first matching record.
  set_mods({{"A", "1", "h", "gone.dll"}, {"A again", "2", "h", "also.dll"}}, true);
  auto state = remove_mod_from_profile(sandbox.places(), profile_id, "h");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods, (std::vector<ModRef>{{"A again", "2", "h", "also.dll"}}));

  const AppState before = saved();
  state = remove_mod_from_profile(sandbox.places(), profile_id, "H");  // hashes compare exactly
  ASSERT_TRUE(state);
  // An unknown hash succeeds and changes nothing, whereas an unknown profile, below, is an error.
  EXPECT_EQ(*state, before);

  auto missing = remove_mod_from_profile(sandbox.places(), "ghost", "h");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Profile 'ghost' not found");
}

TEST_F(ModIdentity, AFileNameThatIsNotOneComponentIsDroppedWithoutTouchingFiles) {
  sandbox.make_game();
  // Lies exactly where "../precious.txt" points from the mods folder, so joining the paths
  // unchecked would delete it. The record still has to go, or such an entry could never be
  // removed.
  write_text(test::profile_mods_in(sandbox, profile_id).parent_path() / "precious.txt", "keep");
  set_mods({{"Evil", "1", "h", "../precious.txt"}}, true);
  auto state = remove_mod_from_profile(sandbox.places(), profile_id, "h");
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(state->profiles[0].mods.empty());
  EXPECT_EQ(read_text(test::profile_mods_in(sandbox, profile_id).parent_path() / "precious.txt"), "keep");
}

TEST_F(ModIdentity, AProfileCopyThatCannotBeRemovedKeepsTheRecord) {
  write_text(mods() / "m" / "inner.txt", "x");
  set_mods({{"M", "1", "h", "m"}}, false);
  const std::string before = read_text(sandbox.data_dir() / "state.json");
  const uid_t user = test::unprivileged_uid();
  // Hands the whole sandbox to the unprivileged user, so that only the one folder locked below can
  // cause the failure. lchown changes a symbolic link itself and not its target. The iterator
  // leaves out the starting folder, which therefore gets its own chown.
  for (auto it = fs::recursive_directory_iterator(sandbox.path()); it != fs::recursive_directory_iterator(); ++it)
    ASSERT_EQ(::lchown(it->path().c_str(), user, user), 0);
  ASSERT_EQ(::chown(sandbox.path().c_str(), user, user), 0);
  // Deleting a file needs write permission on the folder that holds it, so 0555 on m protects
  // inner.txt.
  ASSERT_EQ(::chmod((mods() / "m").c_str(), 0555), 0);
  // As root, the test also takes the folder back from the unprivileged user, who as its owner
  // could simply restore the write permission.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((mods() / "m").c_str(), 0, 0), 0);
  }

  // Permission bits do not stop root, so the removal has to run as another user. The result comes
  // back as text, and "succeeded" would fail the comparison.
  const std::string error = test::run_unprivileged([&] {
    auto state = remove_mod_from_profile(sandbox.places(), profile_id, "h");
    return state ? std::string("succeeded") : state.error();
  });
  EXPECT_EQ(error, "Permission denied (os error 13)");
  // Unchanged text means the record is dropped only after the profile's copy is gone. In the other
  // order, a failed removal would leave files that no record mentions.
  EXPECT_EQ(read_text(sandbox.data_dir() / "state.json"), before);
}

}  // namespace
}  // namespace wrenfold
