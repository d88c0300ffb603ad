// Where the game and the Mods folders are, and the three folder commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/profiles/folder_commands.hpp"
#include "core/store/paths.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::TempHome;

TEST(Paths, DataFolderAndProfileFoldersFollowHome) {
  TempHome home;
  EXPECT_EQ(app_data_dir(), home.data_dir());
  EXPECT_EQ(mods_dir_for_profile_in("/d", "abc"), fs::path("/d/profiles/abc/Mods"));
  EXPECT_EQ(stardew_default_install_path(), std::nullopt);
  home.make_game();
  EXPECT_EQ(stardew_default_install_path(), home.game_dir());
}

TEST(Paths, EmptyHomeFallsBackToTheUserDatabase) {
  TempHome home;
  ::setenv("HOME", "", 1);
  auto found = home_dir();
  ASSERT_TRUE(found.has_value());
  EXPECT_FALSE(found->empty());
  EXPECT_EQ(app_data_dir(), *found / "Library" / "Application Support" / "Tallowmere");
}

TEST(Paths, PlainComponentRule) {
  for (const char* good : {"Mod.zip", "a b", "..x", "x..", "Mod.zip_extracted", "ü"}) EXPECT_TRUE(is_plain_component(good)) << good;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/", "../x", std::string("a\0b", 3)}) EXPECT_FALSE(is_plain_component(bad)) << bad;
  EXPECT_FALSE(check_mod_file_name("../evil"));
  EXPECT_NE(check_mod_file_name("../evil").error().find("'../evil'"), std::string::npos);
  EXPECT_FALSE(check_profile_id(".."));
}

TEST(FolderCommands, WithoutTheGameBothGameCommandsGiveNull) {
  TempHome home;
  EXPECT_EQ(get_stardew_mods_dir(), std::nullopt);
  auto game_mods = get_game_mods_dir();
  ASSERT_TRUE(game_mods);
  EXPECT_EQ(*game_mods, std::nullopt);
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(FolderCommands, StardewModsDirCreatesNothingGameModsDirCreatesTheFolder) {
  TempHome home;
  const fs::path game = home.make_game();
  const std::string expected = (game / "Mods").string();
  EXPECT_EQ(get_stardew_mods_dir(), expected);
  EXPECT_FALSE(fs::exists(game / "Mods"));
  auto created = get_game_mods_dir();
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, expected);
  EXPECT_TRUE(fs::is_directory(game / "Mods"));
}

TEST(FolderCommands, AFileAtTheGamePathCountsAsFound) {
  TempHome home;
  test::write_text(home.game_dir(), "not a folder");
  EXPECT_EQ(get_stardew_mods_dir(), (home.game_dir() / "Mods").string());
  auto created = get_game_mods_dir();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "Not a directory (os error 20)");
}

TEST(FolderCommands, ProfileModsDirIsCreatedForAnyValidId) {
  TempHome home;
  auto dir = get_profile_mods_dir("no-such-profile");
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, (home.data_dir() / "profiles" / "no-such-profile" / "Mods").string());
  EXPECT_TRUE(fs::is_directory(*dir));

  auto refused = get_profile_mods_dir("../../escape");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("../../escape"), std::string::npos);
  EXPECT_FALSE(fs::exists(home.data_dir() / "escape"));
  EXPECT_FALSE(fs::exists(home.path() / "Library" / "escape"));
}

}  // namespace
}  // namespace wrenfold
