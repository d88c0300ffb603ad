// Where the game and the Mods folders are, and the three folder commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/profiles/folder_commands.hpp"
#include "core/store/paths.hpp"
#include "core/store/places.hpp"
#include "support/process_runner.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::TempHome;

// The expected paths under /h are plain path arithmetic, so no such folder has to exist; only
// stardew_default_install_path looks at the disk, which is why it is tried on the temporary home
// instead.
TEST(Paths, DataFolderAndGameFollowHome) {
  TempHome home;
  const Places places = places_in_home(fs::path("/h"));
  EXPECT_EQ(places.data_dir, fs::path("/h/Library/Application Support/Tallowmere"));
  EXPECT_EQ(places.game_dir, fs::path("/h/Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS"));
  EXPECT_EQ(mods_dir_for_profile_in("/d", "abc"), fs::path("/d/profiles/abc/Mods"));
  // The game counts as installed only while something is there, checked on each call.
  EXPECT_EQ(stardew_default_install_path(home.places()), std::nullopt);
  home.make_game();
  EXPECT_EQ(stardew_default_install_path(home.places()), home.game_dir());
}

TEST(Paths, WithoutAHomeFolderDataIsBesideTheProgramAndThereIsNoGame) {
  const Places places = places_in_home(std::nullopt);
  // Path equality goes component by component, so the leading dot counts: a bare Tallowmere would
  // not match. Being relative, the path resolves against the working directory.
  EXPECT_EQ(places.data_dir, fs::path("./Tallowmere"));
  EXPECT_EQ(places.game_dir, std::nullopt);
  EXPECT_EQ(stardew_default_install_path(places), std::nullopt);
}

TEST(Paths, EmptyHomeFallsBackToTheUserDatabase) {
  // In a child, so that this process's HOME stays as it is for every other test.
  const std::string seen = test::run_in_child([] {
    ::setenv("HOME", "", 1);
    auto found = home_dir();
    // The child reports its verdict as text, because an expectation that failed there would not be
    // recorded in this process.
    if (!found || found->empty()) return std::string("no home");
    if (places_from_environment().data_dir != *found / "Library" / "Application Support" / "Tallowmere") return std::string("wrong data folder");
    return std::string("ok");
  });
  EXPECT_EQ(seen, "ok");
}

TEST(Paths, PlainComponentRule) {
  // Only the exact names "." and ".." are refused, not names that merely begin or end with dots,
  // so "..x" and "x.." pass.
  for (const char* good : {"Mod.zip", "a b", "..x", "x..", "Mod.zip_extracted", "ü"}) EXPECT_TRUE(is_plain_component(good)) << good;
  // The last bad name is built with an explicit length of 3. Without it the string would stop at
  // the NUL and become "a", a valid name, and the embedded NUL would go untested.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/", "../x", std::string("a\0b", 3)}) EXPECT_FALSE(is_plain_component(bad)) << bad;
  EXPECT_FALSE(check_mod_file_name("../evil"));
  EXPECT_NE(check_mod_file_name("../evil").error().find("'../evil'"), std::string::npos);
  EXPECT_FALSE(check_profile_id(".."));
}

TEST(FolderCommands, WithoutTheGameBothGameCommandsGiveNull) {
  TempHome home;
  EXPECT_EQ(get_stardew_mods_dir(home.places()), std::nullopt);
  auto game_mods = get_game_mods_dir(home.places());
  ASSERT_TRUE(game_mods);
  // Two layers are checked here: the call succeeds, and the value it carries is empty. A missing
  // game is therefore an answer and not an error.
  EXPECT_EQ(*game_mods, std::nullopt);
  // The home is still empty, so neither command created a folder on the way to its null.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(FolderCommands, StardewModsDirCreatesNothingGameModsDirCreatesTheFolder) {
  TempHome home;
  const fs::path game = home.make_game();
  const std::string expected = (game / "Mods").string();
  // The query has to run before get_game_mods_dir: once that has made the folder, the check that
  // nothing was created could no longer hold.
  EXPECT_EQ(get_stardew_mods_dir(home.places()), expected);
  EXPECT_FALSE(fs::exists(game / "Mods"));
  auto created = get_game_mods_dir(home.places());
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, expected);
  EXPECT_TRUE(fs::is_directory(game / "Mods"));
}

TEST(FolderCommands, AFileAtTheGamePathCountsAsFound) {
  TempHome home;
  // A regular file stands where the game folder would be. The query only needs something to exist
  // there and appends Mods, while creating Mods beneath a file fails with ENOTDIR, error 20.
  test::write_text(home.game_dir(), "not a folder");
  EXPECT_EQ(get_stardew_mods_dir(home.places()), (home.game_dir() / "Mods").string());
  auto created = get_game_mods_dir(home.places());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "Not a directory (os error 20)");
}

TEST(FolderCommands, ProfileModsDirIsCreatedForAnyValidId) {
  TempHome home;
  // No profile was created in this home, so the id is not looked up among the listed profiles; its
  // folder and the missing parents are made regardless.
  auto dir = get_profile_mods_dir(home.places(), "no-such-profile");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, (home.data_dir() / "profiles" / "no-such-profile" / "Mods").string());
  EXPECT_TRUE(fs::is_directory(*dir));

  auto refused = get_profile_mods_dir(home.places(), "../../escape");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("../../escape"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.data_dir() / "escape"));
  EXPECT_FALSE(fs::exists(home.path() / "Library" / "escape"));
}

}  // namespace
}  // namespace wrenfold
