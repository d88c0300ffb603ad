// Files that are not what they should be: pipes, devices and huge files where the core reads a
// whole file, NUL bytes in JSON, names and import texts far too long, empty archives, and a disk
// that fills up mid-extraction or while a mod is copied into the game.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/sha256.hpp"
#include "commands/command_registry.hpp"
#include "core/model/json_rules.hpp"
#include "core/mods/mod_download.hpp"
#include "core/mods/mod_install.hpp"
#include "core/profiles/config_file_commands.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/loopback_server.hpp"
#include "support/profile_fixture.hpp"
#include "support/run_ctl.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;

const std::string kDefaultStateLine = "{\"active_profile_id\":null,\"profiles\":[],\"backend_url\":\"http://localhost:5000\"}\n";

// Runs `body` in a child process and fails the test if it has not ended within the guard. The
// guard is far above any honest run; it only keeps a hang from hanging the test suite.
void ends_within_guard(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "still running after the guard: the read blocked or read without end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks in the child failed (see above)";
}

enum class Hostile { fifo, dev_zero_link, huge_sparse };

struct HostileCase {
  const char* name;
  Hostile kind;
};

void make_hostile(Hostile kind, const fs::path& path) {
  fs::create_directories(path.parent_path());
  switch (kind) {
    case Hostile::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); break;
    case Hostile::dev_zero_link: fs::create_symlink("/dev/zero", path); break;
    case Hostile::huge_sparse: {
      test::write_text(path, "{");
      fs::resize_file(path, 100ull * 1024 * 1024);
      break;
    }
  }
}

class HostileStateFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileStateFile, ReadsAsTheDefaultStateAndIsKeptAsideOnTheNextSave) {
  test::TempHome home;
  make_hostile(GetParam().kind, home.state_file());
  ends_within_guard([&] {
    const test::CtlRun loaded = test::run_ctl({"invoke", "load_profiles"}, home.path());
    EXPECT_EQ(loaded.exit_code, 0) << loaded.err;
    EXPECT_EQ(loaded.out, kDefaultStateLine);
    const test::CtlRun created = test::run_ctl({"invoke", "create_profile", R"({"name":"After"})"}, home.path());
    EXPECT_EQ(created.exit_code, 0) << created.err;
  });
  const AppState state = load_state_from(home.data_dir());
  ASSERT_EQ(state.profiles.size(), 1u);
  EXPECT_EQ(state.profiles[0].name, "After");
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(home.data_dir()))
    kept += entry.path().filename().string().starts_with("state.json.unreadable-");
  EXPECT_EQ(kept, 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileStateFile,
                         ::testing::Values(HostileCase{"fifo", Hostile::fifo}, HostileCase{"dev_zero_link", Hostile::dev_zero_link},
                                           HostileCase{"sparse_100_mib", Hostile::huge_sparse}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostileConfigFile, PipesDevicesAndHugeFilesFailWithAClearText) {
  test::TempHome home;
  const fs::path fifo = home.path() / "shared.fifo";
  const fs::path zero = home.path() / "shared.zero";
  const fs::path huge = home.path() / "shared.huge";
  make_hostile(Hostile::fifo, fifo);
  make_hostile(Hostile::dev_zero_link, zero);
  make_hostile(Hostile::huge_sparse, huge);
  ends_within_guard([&] {
    auto from_fifo = read_config_file(fifo.string());
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error(), "'" + fifo.string() + "' is not a regular file.");
    auto from_zero = read_config_file(zero.string());
    ASSERT_FALSE(from_zero);
    EXPECT_EQ(from_zero.error(), "'" + zero.string() + "' is not a regular file.");
    auto from_huge = read_config_file(huge.string());
    ASSERT_FALSE(from_huge);
    EXPECT_EQ(from_huge.error(), "'" + huge.string() + "' is too large to read (over 3 MB).");
  });
}

// Where NUL stands in the text: after a complete value, inside a string, between members.
struct NulCase {
  const char* name;
  std::string text;
};

class NulInJson : public ::testing::TestWithParam<NulCase> {};

TEST_P(NulInJson, FailsInStateArgumentAndImportText) {
  const std::string& text = GetParam().text;
  test::TempHome home;

  // State text: unreadable, so a state.json holding it loads as the default.
  const std::string state = std::string(R"({"active_profile_id":null,"profiles":[],"backend_url":"x")") + text + "}";
  EXPECT_FALSE(parse_app_state(state));

  // Argument text, through the command table as the page and wrenfoldctl send it.
  const std::string args = std::string(R"({"name":"N")") + text + "}";
  auto created = dispatch(home.places(), "create_profile", args, {});
  EXPECT_FALSE(created);
  EXPECT_TRUE(load_state_from(home.data_dir()).profiles.empty());

  // Import text.
  const std::string shared = std::string(R"({"id":"x","name":"Shared","mods":[])") + text + "}";
  auto imported = import_profile(home.places(), shared);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().rfind("Failed to parse profile configuration: ", 0), 0u) << imported.error();
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(Places, NulInJson,
                         ::testing::Values(NulCase{"after_the_value", "}\0"s}, NulCase{"before_the_end", "\0"s},
                                           NulCase{"in_a_string", ",\"extra\":\"a\0b\""s}, NulCase{"between_members", ",\0\"extra\":1"s},
                                           NulCase{"after_the_value_with_junk", "}\0junk"s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NulInJson, IsNamedAsItselfInTheReadersText) {
  auto parsed = parse_strict_json("{\"a\":\"x\0y\"}"s);
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("U+0000"), std::string::npos) << parsed.error();
  EXPECT_EQ(parsed.error().find("U+0001"), std::string::npos) << parsed.error();
}

TEST(ProfileLimits, NamesOverAThousandCharactersAndHugeImportsAreRefused) {
  test::TempHome home;
  const std::string too_long_text = "Profile name is too long (at most 1000 characters).";
  // Characters, not bytes: a thousand two-byte characters are fine.
  std::string accented;
  for (int i = 0; i < 1000; ++i) accented += "\xC3\xA9";
  auto made = create_profile(home.places(), accented);
  ASSERT_TRUE(made) << made.error();
  const std::string id = made->profiles.back().id;

  for (const std::string& name : {std::string(1001, 'n'), accented + "x"}) {
    auto created = create_profile(home.places(), name);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), too_long_text);
    auto renamed = rename_profile(home.places(), id, name);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), too_long_text);
    auto imported = import_profile(home.places(), nlohmann::json{{"id", "x"}, {"name", name}, {"mods", nlohmann::json::array()}}.dump());
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), too_long_text);
  }

  // Over 3 MB is refused before parsing: valid JSON of that size is refused all the same.
  std::string big = R"({"id":"x","name":"Big","mods":[)";
  const std::string mod = R"({"name":"m","version":"1","hash":"h","file_name":"f"},)";
  while (big.size() <= 3u * 1024 * 1024) big += mod;
  big.back() = ']';
  big += "}";
  auto imported = import_profile(home.places(), big);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "Profile import text is too large (over 3 MB).");

  const AppState state = load_state_from(home.data_dir());
  ASSERT_EQ(state.profiles.size(), 1u);
  EXPECT_EQ(state.profiles[0].name, accented);
}

class EmptyArchive : public test::OneProfileTest {};

TEST_F(EmptyArchive, ZeroBytesUnderAZipNameFailLikeOtherUnreadableBytes) {
  const ModRef ref{"Empty", "1", "h-empty", "m.zip"};
  auto empty = install_mod_to_profile(sandbox.places(), profile_id, "m.zip", {}, ref);
  ASSERT_FALSE(empty);
  auto garbage_bytes = std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'z', 'i', 'p'};
  auto garbage = install_mod_to_profile(sandbox.places(), profile_id, "g.zip", garbage_bytes, ref);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(empty.error(), garbage.error());
  EXPECT_TRUE(find_profile(saved(), profile_id)->mods.empty());
}

// A small tmpfs as the profile's Mods folder: an archive that unpacks to more than it holds fails
// part-way, and nothing of the mod may stay, while an earlier copy of it is untouched.
TEST(FullDisk, ExtractionThatRunsOutOfSpaceLeavesNothingOfTheMod) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  test::TempHome home;
  const fs::path mods = home.path() / "small-disk";
  fs::create_directories(mods);
  if (::mount("tmpfs", mods.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mods};

  test::write_text(mods / "Big.zip_extracted" / "old.txt", "the earlier copy");
  // Compresses to a few kilobytes, unpacks to a megabyte: the second file does not fit.
  const std::string archive = test::ZipBuilder().file("first.txt", "small").file("zeros.bin", std::string(1024 * 1024, '\0')).build();
  test::write_text(mods / "Big.zip", archive);

  auto unpacked = unpack_archive_in(mods, "Big.zip", [&] { return ZipArchive::open_file(mods / "Big.zip"); });
  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().find("No space left on device"), std::string::npos) << unpacked.error();
  EXPECT_EQ(test::tree_snapshot(mods), (std::map<std::string, std::string>{{"Big.zip_extracted", "<dir>"}, {"Big.zip_extracted/old.txt", "the earlier copy"}}));
}

// A small tmpfs as the game's Mods folder, already holding the copy of a listed mod, "Old". A mod
// whose copy for the game does not fit fails with the OS text, and the game's Mods folder and the
// state are as they were. A new entry goes from the profile again; an entry of a name the profile
// listed before stays, with what the command put there.
enum class Placed { install, download };

// tree_snapshot with large contents given by their digest, so that a failure stays readable.
std::map<std::string, std::string> digested_tree(const fs::path& root) {
  auto tree = test::tree_snapshot(root);
  for (auto& [path, content] : tree)
    if (content.size() > 64) content = "sha256 " + sha256_hex(content);
  return tree;
}

struct FullGameCase {
  const char* name;
  Placed how;
  const char* file_name;  // "Old.zip": the listed mod's name, with other, larger content
};

class FullGameDisk : public ::testing::TestWithParam<FullGameCase> {};

TEST_P(FullGameDisk, AMirrorThatDoesNotFitLeavesGameAndStateAsTheyWere) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const FullGameCase& c = GetParam();
  test::TempHome home;
  const fs::path game_mods = home.make_game() / "Mods";
  fs::create_directories(game_mods);
  if (::mount("tmpfs", game_mods.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{game_mods};

  auto made = create_profile(home.places(), "Main");
  ASSERT_TRUE(made) << made.error();
  const std::string id = made->profiles.back().id;
  AppState active = *made;
  active.active_profile_id = id;
  ASSERT_TRUE(save_state_to(active, home.data_dir()));
  // 600 KiB once unpacked: one copy fits in the game's megabyte, a second one does not.
  const std::string old_pack = test::ZipBuilder().file("Old/data.bin", std::string(600 * 1024, 'o')).build();
  auto installed = install_mod_to_profile(home.places(), id, "Old.zip", std::vector<std::uint8_t>(old_pack.begin(), old_pack.end()),
                                          ModRef{"Old", "1", sha256_hex(old_pack), "Old.zip"});
  ASSERT_TRUE(installed) << installed.error();

  const std::string name = c.file_name;
  const bool listed_name = name == "Old.zip";
  // Under the listed name: a version that does not fit even in place of the old copy.
  const std::string new_data(listed_name ? 1200 * 1024 : 600 * 1024, 'n');
  const std::string content = name.ends_with(".zip") ? test::ZipBuilder().file("Old/data.bin", new_data).build() : new_data;
  const ModRef ref{"Mod", "2", sha256_hex(content), name};
  const auto profile_before = digested_tree(test::profile_mods_in(home, id));
  const auto game_before = digested_tree(game_mods);
  const std::string state_before = test::read_text(home.state_file());

  Result<AppState> result = fail("not run");
  if (c.how == Placed::install) {
    result = install_mod_to_profile(home.places(), id, name, std::vector<std::uint8_t>(content.begin(), content.end()), ref);
  } else {
    test::LoopbackServer server;
    server.routes().Get("/mod", [&](const httplib::Request&, httplib::Response& res) { res.set_content(content, "application/octet-stream"); });
    server.start();
    result = download_mod_to_profile(home.places(), id, server.url("/mod"), name, ref, [](std::string_view, const std::string&) { return Status{}; });
  }
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("No space left on device (os error 28)"), std::string::npos) << result.error();
  EXPECT_EQ(digested_tree(game_mods), game_before);
  EXPECT_EQ(test::read_text(home.state_file()), state_before);
  if (listed_name) {
    EXPECT_EQ(digested_tree(test::profile_mods_in(home, id)),
              (std::map<std::string, std::string>{{"Old.zip_extracted", "<dir>"}, {"Old.zip_extracted/Old", "<dir>"}, {"Old.zip_extracted/Old/data.bin", "sha256 " + sha256_hex(new_data)}}));
  } else {
    EXPECT_EQ(digested_tree(test::profile_mods_in(home, id)), profile_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Mods, FullGameDisk,
                         ::testing::Values(FullGameCase{"install_new_archive", Placed::install, "New.zip"},
                                           FullGameCase{"install_new_file", Placed::install, "New.bin"},
                                           FullGameCase{"install_under_a_listed_name", Placed::install, "Old.zip"},
                                           FullGameCase{"download_new_archive", Placed::download, "New.zip"},
                                           FullGameCase{"download_new_file", Placed::download, "New.bin"},
                                           FullGameCase{"download_under_a_listed_name", Placed::download, "Old.zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenfold
