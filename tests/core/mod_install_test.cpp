// Installing a mod from bytes into a profile, and registering a ModRef without files.
#include <gtest/gtest.h>

#include "commands/command_registry.hpp"
#include "core/model/json_rules.hpp"
#include "core/mods/mod_install.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/profile_fixture.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

using test::read_text;
using test::write_text;
using test::tree_snapshot;
using test::ZipBuilder;
using Tree = std::map<std::string, std::string>;

// Installs mods from bytes built in memory and registers bare refs, then checks three views of the
// result: the returned state, the state read back through saved(), and the folder tree under
// mods(). ZipBuilder makes an archive as a string and as_bytes turns it into the byte vector an
// install takes. An install writes files first and records the ref afterwards, so the failure
// tests look at both what stayed on disk and what the state says. The last test sends the same
// install through dispatch as JSON.
std::vector<std::uint8_t> as_bytes(const std::string& text) { return {text.begin(), text.end()}; }

using ModInstall = test::OneProfileTest;

TEST_F(ModInstall, AnArchiveIsUnpackedIntoItsExtractedFolderAndRecordedByThatName) {
  const std::string zip = ZipBuilder().file("Pack/manifest.json", "{}").file("Pack/a.dll", "dll").build();
  // The upper-case extension still counts as an archive, and the suffix goes after the whole file
  // name: "Pack.ZIP" is recorded as "Pack.ZIP_extracted".
  const ModRef ref{"Pack", "1.2", "hash-1", "Pack.ZIP"};
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "Pack.ZIP", as_bytes(zip), ref);
  ASSERT_TRUE(state) << state.error();

  EXPECT_EQ(state->profiles[0].mods, (std::vector<ModRef>{{"Pack", "1.2", "hash-1", "Pack.ZIP_extracted"}}));
  // The tree must match exactly, so this also shows that Pack.ZIP itself is gone once it has been
  // unpacked.
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"Pack.ZIP_extracted", "<dir>"},
                                         {"Pack.ZIP_extracted/Pack", "<dir>"},
                                         {"Pack.ZIP_extracted/Pack/manifest.json", "{}"},
                                         {"Pack.ZIP_extracted/Pack/a.dll", "dll"}}));
  EXPECT_EQ(saved(), *state);
}

TEST_F(ModInstall, AnyOtherFileStaysAsItIsUnderTheCallersFileName) {
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "notes.txt", as_bytes("plain"), ModRef{"Notes", "1", "h", "notes.txt"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods, (std::vector<ModRef>{{"Notes", "1", "h", "notes.txt"}}));
  // Without an archive name there is no unpacking and no suffix; the bytes land directly in the
  // mods folder.
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"notes.txt", "plain"}}));
}

TEST_F(ModInstall, UnsafeArchiveEntriesAreSkippedAndTheInstallSucceeds) {
  // One entry climbs out of the folder and one is absolute. "../x.txt" would end up beside
  // m.zip_extracted, inside the tree compared below, so the exact match would reveal it.
  const std::string zip = ZipBuilder().file("../x.txt", "x").file("/etc/y", "y").file("ok/z.txt", "z").build();
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "m.zip", as_bytes(zip), ModRef{"M", "1", "h", "m.zip"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"m.zip_extracted", "<dir>"}, {"m.zip_extracted/ok", "<dir>"}, {"m.zip_extracted/ok/z.txt", "z"}}));
}

TEST_F(ModInstall, BytesThatAreNoArchiveLeaveTheFileAndAnEmptyFolderAndRecordNothing) {
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "m.zip", as_bytes("not a zip at all"), ModRef{"M", "1", "h", "m.zip"});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Not a zip archive");
  // The archive is written and its target folder made before the bytes are read as a zip, so both
  // remain after the failure. The state is changed only after a good unpack.
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"m.zip", "not a zip at all"}, {"m.zip_extracted", "<dir>"}}));
  EXPECT_TRUE(saved().profiles[0].mods.empty());
}

// The default limits hold for installs: an archive listing more entries than any mod has is
// refused before anything is unpacked, and nothing is recorded.
TEST_F(ModInstall, AnArchiveOfMoreThanAHundredThousandEntriesUnpacksNothing) {
  ZipBuilder builder;
  // The loop includes its upper bound: names "0" to "100000" make 100001 entries, one over the
  // limit.
  for (int i = 0; i <= 100'000; ++i) builder.file(std::to_string(i), "");
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "many.zip", as_bytes(builder.build()), ModRef{"M", "1", "h", "many.zip"});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Archive has 100001 entries, more than the 100000 allowed");
  // The target folder already exists when the count is refused, so the check is that it is empty,
  // not that it is absent.
  EXPECT_TRUE(fs::is_empty(mods() / "many.zip_extracted"));
  EXPECT_TRUE(saved().profiles[0].mods.empty());
}

TEST_F(ModInstall, TheSameHashTwiceKeepsOneEntryAndMergesTheFiles) {
  const std::string first = ZipBuilder().file("a.txt", "one").file("stale.txt", "old").build();
  const std::string second = ZipBuilder().file("a.txt", "two").build();
  ASSERT_TRUE(install_mod_to_profile(sandbox.places(), profile_id, "m.zip", as_bytes(first), ModRef{"M", "1", "h", "m.zip"}));
  // Only the hash "h" matches the first install; name, version and file name all differ. The hash
  // alone decides that this is the same mod, so the first entry stays as it was.
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "m.zip", as_bytes(second), ModRef{"Renamed", "2", "h", "other"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods, (std::vector<ModRef>{{"M", "1", "h", "m.zip_extracted"}}));
  // Unpacking writes over a.txt but does not clear the folder first, so stale.txt from the first
  // archive survives.
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"m.zip_extracted", "<dir>"}, {"m.zip_extracted/a.txt", "two"}, {"m.zip_extracted/stale.txt", "old"}}));
}

TEST_F(ModInstall, TheActiveProfilesModIsMirroredIntoTheGame) {
  sandbox.make_game();
  make_active();
  // This file is in the game before the install. If mirroring replaced the folder instead of
  // merging into it, kept.txt would be lost.
  write_text(test::game_mods_in(sandbox) / "m.zip_extracted" / "kept.txt", "merged, not replaced");
  const std::string zip = ZipBuilder().file("a.txt", "a").build();
  ASSERT_TRUE(install_mod_to_profile(sandbox.places(), profile_id, "m.zip", as_bytes(zip), ModRef{"M", "1", "h", "m.zip"}));
  ASSERT_TRUE(install_mod_to_profile(sandbox.places(), profile_id, "single.dll", as_bytes("dll"), ModRef{"S", "1", "s", "single.dll"}));
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), (Tree{{"m.zip_extracted", "<dir>"},
                                                      {"m.zip_extracted/a.txt", "a"},
                                                      {"m.zip_extracted/kept.txt", "merged, not replaced"},
                                                      {"single.dll", "dll"}}));
}

TEST_F(ModInstall, AnActiveProfileWithoutTheGameStillInstalls) {
  // The profile is active but make_game() was not called, so there is nowhere to mirror to. That
  // must not turn the install into a failure.
  make_active();
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "a.dll", as_bytes("a"), ModRef{"A", "1", "h", "a.dll"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods.size(), 1u);
}

TEST_F(ModInstall, AnInactiveProfileLeavesTheGameAlone) {
  sandbox.make_game();
  ASSERT_TRUE(install_mod_to_profile(sandbox.places(), profile_id, "a.dll", as_bytes("a"), ModRef{"A", "1", "h", "a.dll"}));
  // Even the game's mods folder is not created, although the game itself is there.
  EXPECT_FALSE(fs::exists(test::game_mods_in(sandbox)));
}

TEST_F(ModInstall, AnUnknownProfileGetsTheFilesButNoRecord) {
  const AppState before = saved();
  auto state = install_mod_to_profile(sandbox.places(), "ghost", "a.dll", as_bytes("a"), ModRef{"A", "1", "h", "a.dll"});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Profile 'ghost' not found");
  // The profile is looked up only when the ref is recorded, so the file is already under the
  // unknown id's folder when the call fails.
  EXPECT_EQ(read_text(test::profile_mods_in(sandbox, "ghost") / "a.dll"), "a");
  EXPECT_EQ(saved(), before);
}

TEST_F(ModInstall, NamesThatAreNotOnePathComponentAreRefusedBeforeAnythingIsWritten) {
  // With the data folder removed, a single write would bring it back, which the last check would
  // notice. No profile is left either, so an "Invalid" error shows that names are checked before
  // the profile is looked up.
  fs::remove_all(sandbox.data_dir());
  // Three rows break the file name, two the ref's file name and one the profile id. The ref rows
  // use "ok.dll" because only a file that is not an archive is recorded under the ref's own name.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // profile id, fileName, modRef.file_name
      {"p", "", "x"},           {"p", "..", "x"},        {"p", "a/b.zip", "x"},
      {"p", "ok.dll", "../x"},  {"p", "ok.dll", "."},    {"../p", "ok.dll", "ok.dll"},
  };
  for (const auto& [id, file_name, ref_name] : cases) {
    auto state = install_mod_to_profile(sandbox.places(), id, file_name, as_bytes("x"), ModRef{"A", "1", "h", ref_name});
    ASSERT_FALSE(state) << file_name << " / " << ref_name;
    EXPECT_TRUE(state.error().starts_with("Invalid")) << state.error();
  }
  EXPECT_FALSE(fs::exists(sandbox.data_dir()));
}

TEST_F(ModInstall, AnArchiveIsRecordedUnderItsFolderWhateverFileNameTheCallerGave) {
  // "../x" is refused for a plain file, but here the recorded name is built from "m.zip" and the
  // ref's file name is never used.
  auto state = install_mod_to_profile(sandbox.places(), profile_id, "m.zip", as_bytes(ZipBuilder().file("a", "a").build()), ModRef{"A", "1", "h", "../x"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods[0].file_name, "m.zip_extracted");
}

TEST_F(ModInstall, RegisterAppendsOnlyNewHashes) {
  auto state = register_mod_with_profile(sandbox.places(), profile_id, ModRef{"A", "1", "h", "a.dll"});
  ASSERT_TRUE(state) << state.error();
  // A known hash is not an error: the call succeeds and the list keeps the first ref.
  state = register_mod_with_profile(sandbox.places(), profile_id, ModRef{"B", "2", "h", "b.dll"});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->profiles[0].mods, (std::vector<ModRef>{{"A", "1", "h", "a.dll"}}));
  // Registering records the ref only; no file or folder appears for it.
  EXPECT_TRUE(fs::is_empty(mods()));
  EXPECT_EQ(saved(), *state);

  auto missing = register_mod_with_profile(sandbox.places(), "ghost", ModRef{"A", "1", "h", "a.dll"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Profile 'ghost' not found");
}

TEST_F(ModInstall, TheRegistryDecodesModBytesAsAnArrayOfNumbers) {
  const std::string zip = ZipBuilder().file("a.txt", "via dispatch").build();
  nlohmann::json args = {{"profileId", profile_id}, {"fileName", "d.zip"}, {"modRef", {{"name", "D"}, {"version", "1"}, {"hash", "h"}, {"file_name", "d.zip"}}}};
  // The byte vector becomes a JSON array of numbers, the form the command expects.
  args["modBytes"] = as_bytes(zip);
  EventSink no_events = [](std::string_view, const std::string&) -> Status { return {}; };
  auto reply = dispatch(sandbox.places(), "install_mod_to_profile", args.dump(), no_events);
  ASSERT_TRUE(reply) << reply.error();
  // The reply text is the whole new state in compact form, identical to what was saved.
  EXPECT_EQ(*reply, to_compact_text(to_json(saved())));
  EXPECT_EQ(read_text(mods() / "d.zip_extracted" / "a.txt"), "via dispatch");

  // Text in place of the array is refused while the arguments are decoded, and the error names
  // both the argument and the command.
  args["modBytes"] = "UEsFBg==";
  reply = dispatch(sandbox.places(), "install_mod_to_profile", args.dump(), no_events);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "invalid args `modBytes` for command `install_mod_to_profile`: invalid type: string \"UEsFBg==\", expected a sequence");
}

}  // namespace
}  // namespace wrenfold
