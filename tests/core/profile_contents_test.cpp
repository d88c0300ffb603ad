// What a profile's Mods folder holds, removing any entry of it, and the folder the shell may show.
#include <gtest/gtest.h>

#include "core/mods/mod_install.hpp"
#include "core/mods/mod_removal.hpp"
#include "core/profiles/profile_contents.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/profile_fixture.hpp"

namespace wrenfold {
namespace {

using test::write_text;

// Exercises listing a profile's Mods folder, removing an entry and choosing the folder to show,
// using real files in a sandbox with one profile from the base fixture. Mods put there with
// install() go through the real install function, so they exist both in the saved state and on
// disk. Entries made with write_text exist on disk only. The tests rest on that difference, and
// they check the returned values as well as what is left in the folders and in the saved state.
class ProfileContents : public test::OneProfileTest {
 protected:
  // Returns void because ASSERT_TRUE can only be used in such a function. A failure here ends this
  // helper, not the test that called it. The mod's display name is built from the file name, so
  // "Zed.dll" is listed as "Zed.dll mod".
  void install(const std::string& file_name, const std::string& bytes, const std::string& hash) {
    auto installed = install_mod_to_profile(sandbox.places(), profile_id, file_name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                            ModRef{file_name + " mod", "1.0", hash, file_name});
    ASSERT_TRUE(installed) << installed.error();
  }
};

TEST_F(ProfileContents, ListsTheCatalogueModsInStateOrderThenTheRestByNameWithSizes) {
  install("Zed.dll", std::string(300, 'z'), "h-zed");
  install("Alpha.dll", std::string(20, 'a'), "h-alpha");
  // Listed, but its entry is gone from the folder.
  AppState state = saved();
  // Added to the state without writing a file, so the listing has to report the size as null,
  // which is distinct from a real size of 0.
  state.profiles[0].mods.push_back(ModRef{"Lost", "2.0", "h-lost", "Lost.dll"});
  ASSERT_TRUE(save_state_to(state, sandbox.data_dir()));
  // Came another way: a folder of the player's, a loose file, a link that is not followed, hidden files.
  write_text(mods() / "Hand" / "config.json", "0123456789");
  // Five bytes one level deeper than the ten in config.json. The 15 expected for Hand shows that a
  // folder's size sums its whole tree.
  write_text(mods() / "Hand" / "deep" / "a.txt", "abcde");
  write_text(mods() / "loose.txt", "xyz");
  // Points at the root of the file system. Following it would measure the whole disk, and the
  // expected size of 0 shows that the link itself is listed and not entered.
  fs::create_symlink("/", mods() / "Everything");
  write_text(mods() / ".wrenfold-download-1234.part", "partial");
  write_text(mods() / ".DS_Store", "finder");

  auto entries = list_profile_contents(sandbox.places(), profile_id);
  ASSERT_TRUE(entries) << entries.error();
  std::vector<nlohmann::ordered_json> got;
  // Compared as ordered JSON, so the order of the members counts as well as their values.
  for (const auto& entry : *entries) got.push_back(to_json(entry));
  const auto mod = [](const char* name, const char* version, const char* hash, const char* file) {
    return nlohmann::ordered_json{{"name", name}, {"version", version}, {"hash", hash}, {"file_name", file}};
  };
  // Zed.dll precedes Alpha.dll because it was installed first. The entries without a mod follow in
  // name order, and neither hidden file appears.
  EXPECT_EQ(got, (std::vector<nlohmann::ordered_json>{
                     {{"file_name", "Zed.dll"}, {"size", 300}, {"mod", mod("Zed.dll mod", "1.0", "h-zed", "Zed.dll")}},
                     {{"file_name", "Alpha.dll"}, {"size", 20}, {"mod", mod("Alpha.dll mod", "1.0", "h-alpha", "Alpha.dll")}},
                     {{"file_name", "Lost.dll"}, {"size", nullptr}, {"mod", mod("Lost", "2.0", "h-lost", "Lost.dll")}},
                     {{"file_name", "Everything"}, {"size", 0}, {"mod", nullptr}},
                     {{"file_name", "Hand"}, {"size", 15}, {"mod", nullptr}},
                     {{"file_name", "loose.txt"}, {"size", 3}, {"mod", nullptr}},
                 }));

  auto unknown = list_profile_contents(sandbox.places(), "no-such-profile");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), profile_not_found_text("no-such-profile"));
}

TEST_F(ProfileContents, AnyEntryIsRemovedFromTheProfileAndTheGameAndACatalogueModLeavesTheState) {
  sandbox.make_game();
  install("Pack.dll", "pack", "h-pack");
  write_text(mods() / "Hand" / "config.json", "{}");
  make_active();
  const fs::path game_mods = test::game_mods_in(sandbox);
  fs::create_directories(game_mods);
  // Puts the same entries in the game's Mods folder, so that each removal has a second copy to
  // delete.
  for (const char* name : {"Pack.dll", "Hand"}) fs::copy(mods() / name, game_mods / name, fs::copy_options::recursive);
  write_text(game_mods / "Other" / "keep.txt", "not touched");

  auto hand = remove_profile_entry(sandbox.places(), profile_id, "Hand");
  ASSERT_TRUE(hand) << hand.error();
  // Hand was never in the state, so removing it leaves the one catalogue mod, Pack.dll, listed.
  EXPECT_EQ(hand->profiles[0].mods.size(), 1u);
  EXPECT_FALSE(fs::exists(mods() / "Hand"));
  EXPECT_FALSE(fs::exists(game_mods / "Hand"));

  auto pack = remove_profile_entry(sandbox.places(), profile_id, "Pack.dll");
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_TRUE(pack->profiles[0].mods.empty());
  EXPECT_EQ(saved(), *pack);
  EXPECT_EQ(test::entry_names(mods()), std::vector<std::string>{});
  // Other belongs to no profile entry. Its survival shows that the game folder is cleaned by name
  // and not emptied.
  EXPECT_EQ(test::entry_names(game_mods), std::vector<std::string>{"Other"});

  // Hand is refused here only because it was removed above, so this table has to come after the
  // removals. An empty name joined to the Mods path would mean the folder itself.
  const std::pair<const char*, std::string> refused[] = {
      {"Hand", "The profile holds nothing named 'Hand'."},
      {"../Other", "Invalid mod file name '../Other': it must be a single file name"},
      {"", "Invalid mod file name '': it must be a single file name"},
  };
  for (const auto& [name, text] : refused) {
    auto result = remove_profile_entry(sandbox.places(), profile_id, name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), text);
  }
  EXPECT_EQ(test::read_text(game_mods / "Other" / "keep.txt"), "not touched");
  auto unknown = remove_profile_entry(sandbox.places(), "no-such-profile", "Hand");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), profile_not_found_text("no-such-profile"));
}

TEST_F(ProfileContents, OnlyAListedProfilesFolderUnderTheDataFolderIsShown) {
  auto shown = profile_folder_to_show(sandbox.places(), profile_id);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(*shown, fs::canonical(mods()));

  EXPECT_FALSE(profile_folder_to_show(sandbox.places(), "no-such-profile"));
  EXPECT_FALSE(profile_folder_to_show(sandbox.places(), ".."));
  // Asking for an unknown profile must not create its folder as a side effect.
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "profiles" / "no-such-profile"));

  // A profile folder that leads out of the data folder is refused.
  const fs::path elsewhere = sandbox.path() / "elsewhere";
  fs::create_directories(elsewhere / "Mods");
  // The real folder has to go first, because a link cannot be created where something already
  // exists. The target has its own Mods folder, so its location is the only ground for refusal.
  fs::remove_all(mods().parent_path());
  fs::create_directory_symlink(elsewhere, mods().parent_path());
  auto outside = profile_folder_to_show(sandbox.places(), profile_id);
  ASSERT_FALSE(outside);
  EXPECT_NE(outside.error().find("outside the data folder"), std::string::npos) << outside.error();
}

}  // namespace
}  // namespace wrenfold
