// Profiles: create, rename, delete, export, import, and the two config file commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "core/model/json_rules.hpp"
#include "core/profiles/config_file_commands.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/process_runner.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::read_text;
using test::write_text;

// Runs the profile commands and the config file commands in a temporary home and checks both the
// reply and what is left on disk. A test prepares state with create() or save(), calls one
// command, and reads the state file again through saved(). Failures are provoked with real
// obstacles, such as a file where a folder belongs or a folder where state.json belongs. The
// checks then pin the order of steps: what had already been written, and what must have stayed or
// been put back.
const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

class ProfileCommands : public ::testing::Test {
 protected:
  test::TempHome sandbox;

  AppState saved() const { return load_state_from(sandbox.data_dir()); }
  std::string create(const std::string& name) {
    auto state = create_profile(sandbox.places(), name);
    EXPECT_TRUE(state) << state.error();
    // Relies on a new profile being appended last.
    return state->profiles.back().id;
  }
  // ASSERT_TRUE leaves only this helper, so a failed save marks the test as failed but the test
  // body goes on.
  void save(const AppState& state) const { ASSERT_TRUE(save_state_to(state, sandbox.data_dir())); }
};

TEST_F(ProfileCommands, CreateAppendsProfilesWithFreshIdsAndEmptyModsFolders) {
  auto first = create_profile(sandbox.places(), "Farm");
  ASSERT_TRUE(first) << first.error();
  // The same name is used on purpose: names may repeat, and only the id tells profiles apart.
  auto second = create_profile(sandbox.places(), "Farm");
  ASSERT_TRUE(second) << second.error();

  ASSERT_EQ(second->profiles.size(), 2u);
  const Profile& a = second->profiles[0];
  const Profile& b = second->profiles[1];
  EXPECT_EQ(a.name, "Farm");
  EXPECT_EQ(b.name, "Farm");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id, first->profiles[0].id);
  for (const Profile& p : second->profiles) {
    // The pattern wants a version 4 UUID in lower case: a 4 opens the third group, and 8, 9, a or
    // b the fourth.
    EXPECT_TRUE(std::regex_match(p.id, kUuidV4)) << p.id;
    EXPECT_TRUE(p.mods.empty());
    EXPECT_TRUE(fs::is_directory(test::profile_mods_in(sandbox, p.id)));
    EXPECT_TRUE(fs::is_empty(test::profile_mods_in(sandbox, p.id)));
  }
  // Creating a profile does not activate it, not even the first one.
  EXPECT_EQ(second->active_profile_id, std::nullopt);
  EXPECT_EQ(saved(), *second);
}

TEST_F(ProfileCommands, CreateFailsWithTheOsTextWhenTheModsFolderCannotBeMade) {
  // A plain file in the place of the profiles folder makes every folder below it impossible.
  write_text(sandbox.data_dir() / "profiles", "a file where the profiles folder belongs");
  auto state = create_profile(sandbox.places(), "Farm");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Not a directory (os error 20)");
  // The mods folder is made before the state is saved, so this failure leaves no state file
  // behind.
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "state.json"));
}

TEST_F(ProfileCommands, CreateKeepsTheFolderWhenTheStateCannotBeSaved) {
  // A folder named state.json lets the mods folder be made but stops the save that follows.
  fs::create_directories(sandbox.data_dir() / "state.json");
  auto state = create_profile(sandbox.places(), "Farm");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Is a directory (os error 21)");
  // One entry: the new profile's folder stays although no state mentions it.
  EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.data_dir() / "profiles"), fs::directory_iterator()), 1);
}

TEST_F(ProfileCommands, RenameChangesOnlyTheNameAndAcceptsAnyText) {
  const std::string id = create("Old");
  create("Other");
  // An empty name and a name another profile already has are both accepted; unlike an import, a
  // rename does not look for clashes.
  for (const std::string& name : {std::string("New"), std::string(""), std::string("Other")}) {
    auto state = rename_profile(sandbox.places(), id, name);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->profiles[0].name, name);
    EXPECT_EQ(state->profiles[0].id, id);
    EXPECT_EQ(saved(), *state);
  }
}

TEST_F(ProfileCommands, RenameOfAnUnknownIdFailsAndWritesNothing) {
  create("Farm");
  const std::string before = read_text(sandbox.data_dir() / "state.json");
  auto state = rename_profile(sandbox.places(), "nope", "x");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Profile 'nope' not found");
  EXPECT_EQ(read_text(sandbox.data_dir() / "state.json"), before);
}

TEST_F(ProfileCommands, DeletingTheActiveProfileActivatesTheFirstRemainingOne) {
  const std::string a = create("A");
  const std::string b = create("B");
  const std::string c = create("C");
  // The active profile is set straight in the saved state. B is in the middle, so the result can
  // tell "first remaining" (A) from "next in the list" (C).
  AppState state = saved();
  state.active_profile_id = b;
  save(state);
  write_text(test::profile_mods_in(sandbox, b) / "mod.txt", "x");

  auto after = delete_profile(sandbox.places(), b);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->active_profile_id, a);
  ASSERT_EQ(after->profiles.size(), 2u);
  EXPECT_EQ(after->profiles[0].id, a);
  EXPECT_EQ(after->profiles[1].id, c);
  // The whole profile folder goes, not just the mods inside it.
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "profiles" / b));
  EXPECT_TRUE(fs::exists(test::profile_mods_in(sandbox, a)));

  // A is active now, so this passes the role to C; deleting C then leaves no profile and no active
  // id.
  ASSERT_TRUE(delete_profile(sandbox.places(), a));
  after = delete_profile(sandbox.places(), c);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->active_profile_id, std::nullopt);
  EXPECT_TRUE(after->profiles.empty());
  EXPECT_EQ(saved(), *after);
}

TEST_F(ProfileCommands, DeletingAnUnknownIdSucceedsAndStillRemovesItsFolder) {
  create("A");
  const AppState before = saved();
  // This folder belongs to no profile in the state. Deleting by its id changes no record but still
  // clears the folder.
  write_text(test::profile_mods_in(sandbox, "stray") / "m.txt", "x");
  auto after = delete_profile(sandbox.places(), "stray");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, before);
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "profiles" / "stray"));
}

TEST_F(ProfileCommands, DeleteRefusesIdsThatAreNotOneFolderNameBeforeTouchingTheDisk) {
  // Joined to the profiles folder, "" and "." would mean that folder itself and ".." the data
  // folder around it, so a delete would reach far beyond one profile.
  for (const char* id : {"", ".", "..", "a/b", "../../Library"}) {
    auto state = delete_profile(sandbox.places(), id);
    ASSERT_FALSE(state) << id;
    EXPECT_NE(state.error().find("Invalid profile id"), std::string::npos) << state.error();
  }
  EXPECT_FALSE(fs::exists(sandbox.path() / "Library"));
}

TEST_F(ProfileCommands, DeleteThatCannotRemoveTheFolderLeavesTheStateAlone) {
  const std::string id = create("A");
  const std::string before = read_text(sandbox.data_dir() / "state.json");
  // The child user owns everything except one folder inside the profile, whose file it cannot remove.
  write_text(test::profile_mods_in(sandbox, id) / "locked" / "inner.txt", "x");
  // Root ignores permission bits, so the delete has to run as an ordinary user for the locked
  // folder to stop it.
  const uid_t user = test::unprivileged_uid();
  for (auto it = fs::recursive_directory_iterator(sandbox.path()); it != fs::recursive_directory_iterator(); ++it)
    ASSERT_EQ(::lchown(it->path().c_str(), user, user), 0);
  // The recursive walk visits what is inside the home but not the home itself, which needs its own
  // change of owner.
  ASSERT_EQ(::chown(sandbox.path().c_str(), user, user), 0);
  // Removing a file needs write permission on the folder that holds it, so inner.txt cannot be
  // deleted while "locked" is read-only.
  ASSERT_EQ(::chmod((test::profile_mods_in(sandbox, id) / "locked").c_str(), 0555), 0);
  if (::geteuid() == 0) {
    // Only the owner or root may change a folder's mode, so under root's ownership the child user
    // cannot make it writable again.
    ASSERT_EQ(::chown((test::profile_mods_in(sandbox, id) / "locked").c_str(), 0, 0), 0);
  }

  const std::string error = test::run_unprivileged([&] {
    auto state = delete_profile(sandbox.places(), id);
    return state ? std::string("succeeded") : state.error();
  });
  EXPECT_EQ(error, "Permission denied (os error 13)");
  EXPECT_EQ(read_text(sandbox.data_dir() / "state.json"), before);
  // What could not be removed is back under the profile's name, not left set aside.
  EXPECT_EQ(read_text(test::profile_mods_in(sandbox, id) / "locked" / "inner.txt"), "x");
  // A folder set aside under another name in the data folder would show up in this exact list.
  EXPECT_EQ(test::entry_names(sandbox.data_dir()), (std::vector<std::string>{".state.lock", "profiles", "state.json"}));
}

TEST_F(ProfileCommands, DeleteWhoseStateCannotBeSavedKeepsTheProfilesFolderWhole) {
  const std::string id = create("A");
  write_text(test::profile_mods_in(sandbox, id) / "Mod" / "a.dll", "a");
  const auto folder_before = test::tree_snapshot(sandbox.data_dir() / "profiles" / id);
  fs::remove(sandbox.state_file());
  // The folder in place of state.json makes the save fail, and the profile's files must then be as
  // they were.
  fs::create_directories(sandbox.state_file());
  auto state = delete_profile(sandbox.places(), id);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Is a directory (os error 21)");
  EXPECT_EQ(test::tree_snapshot(sandbox.data_dir() / "profiles" / id), folder_before);
  EXPECT_EQ(test::entry_names(sandbox.data_dir()), (std::vector<std::string>{".state.lock", "profiles", "state.json"}));
}

// Imports fill the state up to what its reader accepts and are then refused: an accepted import never
// leaves a state file that reads back as no state. The barest shared text, mods as lists of four
// empty strings, is the one that grows most when the state file writes it.
TEST_F(ProfileCommands, ImportsAreRefusedOnceTheStateWouldOutgrowItsReaderAndNothingIsLost) {
  const std::string mod = R"(["","","",""],)";
  std::string text = R"({"id":"","name":"Bare","mods":[)";
  std::size_t mods = 0;
  // One mod is 14 characters with its comma. The extra 1 leaves room for the closing brace, so the
  // finished text is at most the import limit.
  for (; text.size() + mod.size() + 1 <= kMaxImportTextBytes; ++mods) text += mod;
  // Turns the last mod's comma into the bracket that closes the list, so the length does not
  // change.
  text.back() = ']';
  text += "}";
  ASSERT_LE(text.size(), kMaxImportTextBytes);

  ASSERT_TRUE(import_profile(sandbox.places(), text));
  // The largest import, in the form that grows most, takes under half of what the state may hold.
  EXPECT_LT(fs::file_size(sandbox.state_file()), kStateFileMaxBytes / 2);
  // Each import takes less than half of the space, so a second one still fits; the third is the
  // first that cannot.
  ASSERT_TRUE(import_profile(sandbox.places(), text));

  const std::string before = read_text(sandbox.state_file());
  const std::vector<std::string> folders = test::entry_names(sandbox.data_dir() / "profiles");
  auto third = import_profile(sandbox.places(), text);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "The saved state would be larger than 64 MB; nothing was changed.");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two very large files.
  EXPECT_TRUE(read_text(sandbox.state_file()) == before);
  // The refused import leaves no folder of its own behind.
  EXPECT_EQ(test::entry_names(sandbox.data_dir() / "profiles"), folders);
  const AppState state = saved();
  ASSERT_EQ(state.profiles.size(), 2u);
  EXPECT_EQ(state.profiles[0].name, "Bare");
  EXPECT_EQ(state.profiles[1].name, "Bare (Imported)");
  EXPECT_EQ(state.profiles[1].mods.size(), mods);
}

TEST_F(ProfileCommands, ExportWritesThePrettyProfileWithoutFinalNewline) {
  const std::string id = create("Farm");
  AppState state = saved();
  // The ref goes straight into the saved state with no file behind it, as an export needs only the
  // record.
  state.profiles[0].mods.push_back(ModRef{"Crops", "1.0", "abc", "Crops.zip_extracted"});
  save(state);

  auto text = export_profile_config(sandbox.places(), id);
  ASSERT_TRUE(text) << text.error();
  // The text is compared whole, which fixes the two-space indent, the order of the keys and the
  // missing final newline.
  EXPECT_EQ(*text, "{\n  \"id\": \"" + id +
                       "\",\n  \"name\": \"Farm\",\n  \"mods\": [\n    {\n      \"name\": \"Crops\",\n      \"version\": \"1.0\",\n"
                       "      \"hash\": \"abc\",\n      \"file_name\": \"Crops.zip_extracted\"\n    }\n  ]\n}");

  const std::string empty_id = create("Empty");
  auto empty = export_profile_config(sandbox.places(), empty_id);
  ASSERT_TRUE(empty);
  // An empty list stays on one line as [].
  EXPECT_EQ(*empty, "{\n  \"id\": \"" + empty_id + "\",\n  \"name\": \"Empty\",\n  \"mods\": []\n}");

  auto missing = export_profile_config(sandbox.places(), "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Profile 'nope' not found");
}

TEST_F(ProfileCommands, ImportGivesANewIdKeepsTheModsAndMakesTheFolder) {
  // The keys "extra" and "note" are unknown and must be ignored. The id must not be taken over, or
  // importing the same text twice would give two profiles one id and one folder.
  const std::string text =
      R"({"id":"11111111-1111-4111-8111-111111111111","name":"Shared","extra":true,)"
      R"("mods":[{"name":"M","version":"2","hash":"h","file_name":"M.zip_extracted","note":1}]})";
  auto first = import_profile(sandbox.places(), text);
  ASSERT_TRUE(first) << first.error();
  auto second = import_profile(sandbox.places(), text);
  ASSERT_TRUE(second) << second.error();

  ASSERT_EQ(second->profiles.size(), 2u);
  const Profile& a = second->profiles[0];
  const Profile& b = second->profiles[1];
  EXPECT_NE(a.id, b.id);
  for (const Profile& p : second->profiles) {
    EXPECT_NE(p.id, "11111111-1111-4111-8111-111111111111");
    EXPECT_TRUE(std::regex_match(p.id, kUuidV4));
    EXPECT_EQ(p.mods, (std::vector<ModRef>{{"M", "2", "h", "M.zip_extracted"}}));
    EXPECT_TRUE(fs::is_directory(test::profile_mods_in(sandbox, p.id)));
  }
  EXPECT_EQ(a.name, "Shared");
  // The second import finds the name taken by the first and gets the suffix.
  EXPECT_EQ(b.name, "Shared (Imported)");
  EXPECT_EQ(second->active_profile_id, std::nullopt);
  EXPECT_EQ(saved(), *second);
}

TEST_F(ProfileCommands, ImportNameClashesCountUpFromTwo) {
  create("A");
  // With the plain name and the first suffix both taken, counting starts at 2; the import after
  // that finds 2 taken and gets 3.
  create("A (Imported)");
  const std::string text = R"({"id":"x","name":"A","mods":[]})";
  auto state = import_profile(sandbox.places(), text);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->profiles.back().name, "A (Imported 2)");
  state = import_profile(sandbox.places(), text);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->profiles.back().name, "A (Imported 3)");
  // Only an exact match clashes.
  state = import_profile(sandbox.places(), R"({"id":"x","name":"a","mods":[]})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->profiles.back().name, "a");
}

TEST_F(ProfileCommands, ImportRefusesBrokenTextWithThePrefixAndChangesNothing) {
  create("A");
  const std::string before = read_text(sandbox.data_dir() / "state.json");
  // Each text is paired with the missing key its error must name in backquotes. The key is empty
  // where the text is broken in another way: trailing characters, a repeated key, or no JSON at
  // all.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"A","mods":[]})", "id"},
      {R"({"id":"x","mods":[]})", "name"},
      {R"({"id":"x","name":"A"})", "mods"},
      {R"({"id":"x","name":"A","mods":[{"name":"M","version":"1","hash":"h"}]})", "file_name"},
      {R"({"id":"x","name":"A","mods":[]} trailing)", ""},
      {R"({"id":"x","name":"A","name":"B","mods":[]})", ""},
      {R"(not json)", ""},
  };
  for (const auto& [text, key] : cases) {
    auto state = import_profile(sandbox.places(), text);
    ASSERT_FALSE(state) << text;
    // Searching backwards from position 0 can match only at the start, so this checks for a
    // prefix.
    EXPECT_EQ(state.error().rfind("Failed to parse profile configuration: ", 0), 0u) << state.error();
    if (!key.empty()) {
      EXPECT_NE(state.error().find("`" + key + "`"), std::string::npos) << state.error();
    }
  }
  EXPECT_EQ(read_text(sandbox.data_dir() / "state.json"), before);
  // Only the folder of profile A: a refused text creates none.
  EXPECT_EQ(std::distance(fs::directory_iterator(sandbox.data_dir() / "profiles"), fs::directory_iterator()), 1);
}

TEST_F(ProfileCommands, ImportReportsAModsFolderThatCannotBeMade) {
  // The same obstacle as for create, but an import puts its own words before the system's text.
  write_text(sandbox.data_dir() / "profiles", "not a folder");
  auto state = import_profile(sandbox.places(), R"({"id":"x","name":"A","mods":[]})");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Failed to create mods directory for profile: Not a directory (os error 20)");
  EXPECT_FALSE(fs::exists(sandbox.data_dir() / "state.json"));
}

TEST_F(ProfileCommands, ConfigFilesRoundTripAndFailWithTheOsText) {
  const fs::path file = sandbox.path() / "shared profile.json";
  ASSERT_TRUE(write_config_file(file.string(), "{\"a\": \"ü\"}"));
  EXPECT_EQ(read_text(file), "{\"a\": \"ü\"}");
  // This text is not JSON, and it still goes through: both commands treat the content as plain
  // text.
  ASSERT_TRUE(write_config_file(file.string(), "short"));  // truncates
  auto read = read_config_file(file.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "short");

  auto missing = read_config_file((sandbox.path() / "missing.json").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = read_config_file(sandbox.path().string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  // A lone 0xE9 byte is "é" in Latin-1 but not valid UTF-8, so the read fails instead of returning
  // broken text.
  write_text(sandbox.path() / "latin1.json", "caf\xe9");
  EXPECT_FALSE(read_config_file((sandbox.path() / "latin1.json").string()));

  // The path treats an existing file as a folder, so it cannot be opened for writing.
  auto blocked = write_config_file((file / "inside.json").string(), "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace wrenfold
