// What the game and the player change in the game's Mods folder survives a switch: it is carried
// back into the profile it was copied from, and the first activation keeps a Mods folder the app
// did not make as a profile of its own. Through wrenfoldctl, with real folders.
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/mods/activation.hpp"
#include "core/mods/found_mods.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/run_ctl.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;

void switch_with_ctl(const test::TempHome& home, const std::string& profile_id) {
  const test::CtlRun run = test::run_ctl({"invoke", "switch_profile", nlohmann::json{{"profileId", profile_id}}.dump()}, home.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
}

// Sets the file's modification time `seconds` away from now, so that "newer" does not hang on
// the clock's resolution.
void age(const fs::path& file, int seconds) {
  const std::time_t when = std::time(nullptr) + seconds;
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

struct CarryCase {
  const char* name;
  std::function<void(const fs::path& game_mods, const fs::path& profile_mods)> change;
  std::map<std::string, std::string> profile_after;  // profile A's Mods afterwards (the seed files included)
};

TEST(CarryBack, ASwitchKeepsWhatChangedInTheGamesCopyInTheProfileItCameFrom) {
  const std::map<std::string, std::string> seed{{"ModA", "<dir>"}, {"ModA/config.json", "{\"volume\":1}"}, {"ModA/ModA.dll", "code"}};
  auto with = [&](std::map<std::string, std::string> changes) {
    auto result = seed;
    for (auto& [k, v] : changes) result[k] = v;
    return result;
  };
  const CarryCase cases[] = {
      {"changed file, same size",
       [](const fs::path& game, const fs::path&) {
         test::write_text(game / "ModA" / "config.json", "{\"volume\":7}");
         age(game / "ModA" / "config.json", 5);
       },
       with({{"ModA/config.json", "{\"volume\":7}"}})},
      {"changed file, other size", [](const fs::path& game, const fs::path&) { test::write_text(game / "ModA" / "config.json", "{}"); },
       with({{"ModA/config.json", "{}"}})},
      {"new file in a mod", [](const fs::path& game, const fs::path&) { test::write_text(game / "ModA" / "saved.json", "s"); },
       with({{"ModA/saved.json", "s"}})},
      {"new folder by hand",
       [](const fs::path& game, const fs::path&) { test::write_text(game / "HandMod" / "deep" / "manifest.json", "m"); },
       with({{"HandMod", "<dir>"}, {"HandMod/deep", "<dir>"}, {"HandMod/deep/manifest.json", "m"}})},
      {"deleted file", [](const fs::path& game, const fs::path&) { fs::remove(game / "ModA" / "ModA.dll"); }, seed},
      {"nothing changed", [](const fs::path&, const fs::path&) {}, seed},
      // The profile's own file replaced since (a download whose mirror failed): the game's older
      // copy does not overwrite it.
      {"profile newer than the game",
       [](const fs::path& game, const fs::path& profile) {
         age(game / "ModA" / "ModA.dll", -60);
         test::write_text(profile / "ModA" / "ModA.dll", "newer code");
       },
       with({{"ModA/ModA.dll", "newer code"}})},
      // A link is not followed out of the game's folder.
      {"link in the game's copy", [](const fs::path& game, const fs::path&) { fs::create_symlink("/etc/hostname", game / "ModA" / "link"); },
       seed},
  };
  for (const CarryCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempHome home;
    home.make_game();
    auto made = create_profile(home.places(), "A");
    ASSERT_TRUE(made && create_profile(home.places(), "B"));
    const std::string a = made->profiles[0].id;
    const std::string b = load_state_from(home.data_dir()).profiles[1].id;
    const fs::path profile_a = test::profile_mods_in(home, a);
    test::write_text(profile_a / "ModA" / "config.json", "{\"volume\":1}");
    test::write_text(profile_a / "ModA" / "ModA.dll", "code");
    test::write_text(test::profile_mods_in(home, b) / "ModB" / "b.dll", "b");
    switch_with_ctl(home, a);
    const fs::path game = test::game_mods_in(home);

    c.change(game, profile_a);
    switch_with_ctl(home, b);

    EXPECT_EQ(test::tree_snapshot(profile_a), c.profile_after);
    EXPECT_EQ(test::tree_snapshot(game), test::tree_snapshot(test::profile_mods_in(home, b)));
    EXPECT_TRUE(load_state_from(home.data_dir()).profiles[0].mods.empty()) << "a hand-made folder is no catalogue mod";
    // Switching back brings the mods' settings back to the game.
    switch_with_ctl(home, a);
    EXPECT_EQ(test::tree_snapshot(game), c.profile_after);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(profile_a.parent_path()))
      if (entry.path().filename() != "Mods") left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST(FoundMods, TheFirstActivationKeepsAModsFolderTheAppDidNotMake) {
  test::TempHome home;
  home.make_game();
  const fs::path game = test::game_mods_in(home);
  test::write_text(game / "HandMod" / "manifest.json", "by hand");
  test::write_text(game / "loose.dll", "loose");
  test::write_text(game / ".DS_Store", "finder");
  auto made = create_profile(home.places(), "A");
  ASSERT_TRUE(made);
  ASSERT_TRUE(create_profile(home.places(), kFoundModsProfileName));  // the name is taken: a number follows
  const std::string a = made->profiles[0].id;
  test::write_text(test::profile_mods_in(home, a) / "ModA" / "a.dll", "a");

  switch_with_ctl(home, a);

  const AppState state = load_state_from(home.data_dir());
  ASSERT_EQ(state.profiles.size(), 3u);
  const Profile& found = state.profiles[2];
  EXPECT_EQ(found.name, std::string(kFoundModsProfileName) + " 2");
  EXPECT_TRUE(found.mods.empty());
  EXPECT_EQ(test::tree_snapshot(test::profile_mods_in(home, found.id)),
            (std::map<std::string, std::string>{{"HandMod", "<dir>"}, {"HandMod/manifest.json", "by hand"}, {"loose.dll", "loose"}}));
  EXPECT_EQ(state.active_profile_id, a);
  EXPECT_EQ(test::tree_snapshot(game), test::tree_snapshot(test::profile_mods_in(home, a)));

  // Only the first activation: later ones carry back instead, and an empty Mods makes no profile.
  ASSERT_TRUE(switch_profile(home.places(), found.id));
  EXPECT_EQ(load_state_from(home.data_dir()).profiles.size(), 3u);
}

TEST(FoundMods, AnEmptyOrAppOnlyModsFolderMakesNoProfile) {
  test::TempHome home;
  home.make_game();
  const fs::path game = test::game_mods_in(home);
  test::write_text(game / ".DS_Store", "finder");
  test::write_text(game / ".wrenfold-mirror-0011223344556677" / "x", "left by a killed mirror");
  auto made = create_profile(home.places(), "A");
  ASSERT_TRUE(made);
  switch_with_ctl(home, made->profiles[0].id);
  EXPECT_EQ(load_state_from(home.data_dir()).profiles.size(), 1u);
}

}  // namespace
}  // namespace wrenfold
