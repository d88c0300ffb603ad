// SMAPI installation from installer archives built in the test, into a fake game under a temporary HOME.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "commands/command_registry.hpp"
#include "core/smapi/smapi_detect.hpp"
#include "core/smapi/smapi_install.hpp"
#include "core/smapi/smapi_payload.hpp"
#include "support/smapi_fixtures.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using namespace test::smapi_fixtures;
using test::read_text;
using test::TempHome;
using test::write_text;

// Builds installer archives in memory and installs them into a fake game, then compares the files,
// permissions and errors. An installer is a ZIP whose macOS entry, install.dat, is itself a ZIP
// with the files for the game folder. The tests follow that path: finding the payload, unpacking
// its entries, copying the game's manifest and putting SMAPI in the launcher's place. Failures
// before unpacking must change nothing, while later ones may leave unpacked files but must keep
// the launcher. Some tests go through dispatch, which finds the game itself, and others call
// install_smapi_impl with the folder.
const std::string kNoPayload = "SMAPI installer does not contain internal/macOS/install.dat";

// Zips the items and wraps the result as the payload of an installer, so a test can choose what
// gets unpacked.
std::string installer_with_payload(const std::vector<ZipItem>& payload_items) {
  return smapi_installer("4.1.10", build_zip(payload_items));
}

// Writes the bytes as the JSON number array the command takes: "PK" becomes {"zipBytes":[80,75]}.
// The cast matters where char is signed, since byte 0xFF would otherwise be written as -1 and not
// as 255.
std::string zip_bytes_args(std::string_view bytes) {
  std::string json = R"({"zipBytes":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) json += ',';
    json += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return json + "]}";
}

// Lists one level only. A set makes the comparison independent of the order in which the directory
// is read.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// What every failed installation must leave alone: the game's launcher and SMAPI's manifest copy.
void expect_launcher_untouched(const fs::path& game) {
  EXPECT_EQ(read_text(game / "StardewValley"), game_launcher_content());
  EXPECT_FALSE(fs::exists(game / "StardewValley-original"));
  // SMAPI's own manifest may have been unpacked; the game's was not copied over it.
  if (fs::exists(game / "StardewModdingAPI.deps.json")) {
    // The game's text is what the copying step would write when no version is carried over, so
    // finding it here would mean that the step ran in spite of the failure.
    EXPECT_NE(read_text(game / "StardewModdingAPI.deps.json"), game_manifest_text());
  }
}

TEST(SmapiInstall, FirstInstallationUnpacksThePayloadAndPutsSmapiInFrontOfTheGame) {
  TempHome home;
  const fs::path game = make_fake_game(home);

  auto reply = dispatch(home.places(), "install_smapi", zip_bytes_args(smapi_installer("4.1.10")), nullptr);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "null");

  // Payload files at their paths, backslash names as folders.
  EXPECT_EQ(read_text(game / "StardewModdingAPI.dll"), "SMAPI 4.1.10 assembly");
  EXPECT_EQ(read_text(game / "smapi-internal" / "config.json"), R"({"DeveloperMode": false})");
  EXPECT_EQ(read_text(game / "smapi-internal" / "SMAPI.Toolkit.dll"), "toolkit 4.1.10");
  EXPECT_EQ(read_text(game / "smapi-internal" / "i18n" / "de.json"), R"({"warning": "Achtung"})");
  EXPECT_EQ(read_text(game / "Mods" / "ConsoleCommands" / "ConsoleCommands.dll"), "console commands 4.1.10");
  EXPECT_EQ(read_text(game / "Mods" / "SaveBackup" / "SaveBackup.dll"), "save backup 4.1.10");
  EXPECT_EQ(read_text(game / "Mods" / "SaveBackup" / "manifest.json"), R"({"Name": "Save Backup", "Version": "4.1.10"})");

  // Executables and scripts get 0755; the archive's own bits count for nothing.
  EXPECT_EQ(permission_bits(game / "StardewModdingAPI"), 0755u);
  EXPECT_EQ(permission_bits(game / "unix-launcher.sh"), 0755u);
  // Only the execute bits are looked at, because the read and write bits of an ordinary new file
  // depend on the process's umask.
  EXPECT_EQ(permission_bits(game / "StardewModdingAPI.dll") & 0111u, 0u);

  // Manifest copy (naming the installed version, so detection reports it) and launcher swap, with
  // SMAPI's executable still in place.
  EXPECT_EQ(nlohmann::json::parse(read_text(game / "StardewModdingAPI.deps.json")), nlohmann::json::parse(game_manifest_text("4.1.10")));
  EXPECT_EQ(read_text(game / "StardewValley-original"), game_launcher_content());
  // The launcher is a copy of SMAPI's executable and not the file moved, because detection looks
  // for StardewModdingAPI under its own name.
  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.10"));
  EXPECT_EQ(permission_bits(game / "StardewValley"), 0755u);
  EXPECT_EQ(read_text(game / "StardewModdingAPI"), smapi_executable_content("4.1.10"));

  // Lists the whole top level, so a temporary file left behind by the installation would fail the
  // test.
  EXPECT_EQ(names_in(game), (std::set<std::string>{"Mods", "Stardew Valley.deps.json", "StardewModdingAPI", "StardewModdingAPI.deps.json",
                                                   "StardewModdingAPI.dll", "StardewModdingAPI.xml", "StardewValley",
                                                   "StardewValley-original", "smapi-internal", "unix-launcher.sh"}));
  EXPECT_EQ(detect_smapi(home.places()), (SmapiInfo{true, "4.1.10", (game / "StardewModdingAPI").string()}));
}

TEST(SmapiInstall, SecondInstallationKeepsTheGamesOwnLauncher) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  ASSERT_TRUE(install_smapi_impl(smapi_installer("4.1.10"), game));
  // Spoils the manifest of the first run, to show that the second run writes it anew and does not
  // keep what it finds.
  write_text(game / "StardewModdingAPI.deps.json", "stale");

  auto second = install_smapi_impl(smapi_installer("4.1.11"), game);

  ASSERT_TRUE(second) << second.error();
  // After the first run StardewValley already holds SMAPI. Backing it up again would replace the
  // game's real launcher with SMAPI 4.1.10, so an existing backup has to be kept.
  EXPECT_EQ(read_text(game / "StardewValley-original"), game_launcher_content());
  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.11"));
  EXPECT_EQ(permission_bits(game / "StardewValley"), 0755u);
  EXPECT_EQ(read_text(game / "StardewModdingAPI"), smapi_executable_content("4.1.11"));
  EXPECT_EQ(read_text(game / "Mods" / "ConsoleCommands" / "ConsoleCommands.dll"), "console commands 4.1.11");
  EXPECT_EQ(nlohmann::json::parse(read_text(game / "StardewModdingAPI.deps.json")), nlohmann::json::parse(game_manifest_text("4.1.11")));
  EXPECT_EQ(detect_smapi_in(game).version, "4.1.11");

  // A third run finds the same arrangement and changes nothing about it.
  ASSERT_TRUE(install_smapi_impl(smapi_installer("4.1.11"), game));
  EXPECT_EQ(read_text(game / "StardewValley-original"), game_launcher_content());
  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.11"));
}

TEST(SmapiInstall, BareGameFolderGetsSmapiWithoutManifestCopyOrBackup) {
  TempHome home;
  // This folder has neither a launcher nor a game manifest, unlike the one from make_fake_game.
  const fs::path game = home.make_game();

  ASSERT_TRUE(install_smapi_impl(smapi_installer("4.1.10"), game));

  // Without the game's manifest, SMAPI's own stays as the payload gave it.
  EXPECT_EQ(read_text(game / "StardewModdingAPI.deps.json"), R"({"libraries": {"StardewModdingAPI/4.1.10": {"type": "project"}}})");
  // There was no launcher to keep, so no backup appears, yet SMAPI is still put in the launcher's
  // place.
  EXPECT_FALSE(fs::exists(game / "StardewValley-original"));
  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.10"));
  EXPECT_EQ(detect_smapi(home.places()), (SmapiInfo{true, "4.1.10", (game / "StardewModdingAPI").string()}));
}

// A payload whose manifest does not name a version, or a game manifest that is not JSON: the copy
// is the game's text as it stands, and detection reports no version rather than a wrong one.
TEST(SmapiInstall, TheManifestCopyIsPlainWhenNoVersionCanBeCarriedOver) {
  struct Case {
    const char* label;
    std::optional<std::string> smapi_manifest;  // nothing: the payload has none
    std::string game_manifest;
  };
  const Case cases[] = {
      {"SMAPI's manifest without its library", R"({"libraries": {}})", game_manifest_text()},
      {"game manifest not JSON", R"({"libraries": {"StardewModdingAPI/4.1.10": {}}})", "not json"},
      // The manifest an earlier installation left in the game folder names that one's version.
      {"no manifest in the payload", std::nullopt, game_manifest_text()},
  };
  for (const Case& c : cases) {
    TempHome home;
    const fs::path game = make_fake_game(home);
    write_text(game / "Stardew Valley.deps.json", c.game_manifest);
    // Left as if by an earlier installation. Its 4.0.0 must not be carried over, since it says
    // nothing about the version being installed now.
    write_text(game / "StardewModdingAPI.deps.json", game_manifest_text("4.0.0"));
    std::vector<ZipItem> payload = smapi_payload_items("4.1.10");
    // Has to run before the loop below. When the case has no manifest, this removes the one item
    // for which the loop would read the empty optional.
    std::erase_if(payload, [&](const ZipItem& item) { return item.name == "StardewModdingAPI.deps.json" && !c.smapi_manifest; });
    for (ZipItem& item : payload)
      if (item.name == "StardewModdingAPI.deps.json") item.content = *c.smapi_manifest;
    ASSERT_TRUE(install_smapi_impl(installer_with_payload(payload), game)) << c.label;
    EXPECT_EQ(read_text(game / "StardewModdingAPI.deps.json"), c.game_manifest) << c.label;
    // The copied game text names no SMAPI version, so none is reported, although 4.0.0 stood in
    // the folder before.
    EXPECT_EQ(detect_smapi_in(game).version, std::nullopt) << c.label;
  }
}

TEST(SmapiInstall, PayloadNamesBecomePathsBelowTheGameFolder) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  // Backslashes separate folders just as slashes do, and a leading "./" is dropped. A name that
  // ends in a separator is a folder entry and creates nothing. Two dots matter only as a whole
  // path part, so "..hidden" and "a..b" are ordinary names.
  const std::vector<ZipItem> payload = {
      {"a\\b\\c.txt", "abc", std::nullopt},
      {"Empty/", "", std::nullopt},
      {"Empty too\\", "", std::nullopt},
      {"..hidden/notes.txt", "not a parent", std::nullopt},
      {"Mods/a..b/x.txt", "dots inside a name", std::nullopt},
      {"./StardewModdingAPI", smapi_executable_content("4.1.10"), std::nullopt},
  };

  auto installed = install_smapi_impl(installer_with_payload(payload), game);

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_text(game / "a" / "b" / "c.txt"), "abc");
  EXPECT_FALSE(fs::exists(game / "Empty"));
  EXPECT_FALSE(fs::exists(game / "Empty too"));
  EXPECT_EQ(read_text(game / "..hidden" / "notes.txt"), "not a parent");
  EXPECT_EQ(read_text(game / "Mods" / "a..b" / "x.txt"), "dots inside a name");
  // The executable was stored as "./StardewModdingAPI", so a launcher with its content shows that
  // the cleaned name was the one recognised.
  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.10"));
}

TEST(SmapiInstall, ExecutableBitsGoToTheNamedFilesWhereverTheySit) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  write_text(game / "unix-launcher.sh", "old");
  // Overwriting a file normally keeps its old mode. Starting from owner read and write only shows
  // that the installation sets the mode even on a file that was already there.
  fs::permissions(game / "unix-launcher.sh", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // The third value is the stored Unix mode, where 0100600 is a regular file with 0600, and
  // nullopt stores none. The last part of the name decides: StardewModdingAPI, StardewValley and
  // names ending in lower-case ".sh" become executable at any depth. A name such as notes.sh.txt
  // does not, even with 0777 stored.
  const std::vector<ZipItem> payload = {
      {"StardewModdingAPI", smapi_executable_content("4.1.10"), 0100600},
      {"unix-launcher.sh", "#!/bin/sh\n", 0100600},
      {"smapi-internal\\tools\\repair.sh", "#!/bin/sh\n", std::nullopt},
      {"smapi-internal/StardewValley", "nested launcher", std::nullopt},
      {"smapi-internal/notes.sh.txt", "text", 0100777},
      {"smapi-internal/RUN.SH", "upper case", std::nullopt},
  };

  ASSERT_TRUE(install_smapi_impl(installer_with_payload(payload), game));

  EXPECT_EQ(permission_bits(game / "StardewModdingAPI"), 0755u);
  EXPECT_EQ(permission_bits(game / "unix-launcher.sh"), 0755u);
  EXPECT_EQ(permission_bits(game / "smapi-internal" / "tools" / "repair.sh"), 0755u);
  EXPECT_EQ(permission_bits(game / "smapi-internal" / "StardewValley"), 0755u);
  EXPECT_EQ(permission_bits(game / "smapi-internal" / "notes.sh.txt") & 0111u, 0u);
  EXPECT_EQ(permission_bits(game / "smapi-internal" / "RUN.SH") & 0111u, 0u);
}

struct UnsafeCase {
  const char* label;
  // The name as written into the archive. It differs from shown_name only in its separators,
  // because the error gives the path with backslashes already turned into slashes.
  const char* stored_name;
  const char* shown_name;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UnsafeCase& c, std::ostream* out) { *out << c.label; }

// Adds nothing to the gtest base; it ties the test below to its parameter type.
class SmapiUnsafePathTest : public testing::TestWithParam<UnsafeCase> {};

TEST_P(SmapiUnsafePathTest, IsRejectedAfterTheEntriesBeforeIt) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  // The bad name sits between two good ones. The first must be written and the last must not,
  // which shows that unpacking goes in archive order and stops at the refusal.
  const std::vector<ZipItem> payload = {
      {"smapi-internal/first.txt", "written", std::nullopt},
      {GetParam().stored_name, "escaped", std::nullopt},
      {"StardewModdingAPI", smapi_executable_content("4.1.10"), std::nullopt},
  };

  auto installed = install_smapi_impl(installer_with_payload(payload), game);

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), std::string("Rejected unsafe path in zip: ") + GetParam().shown_name);
  EXPECT_EQ(read_text(game / "smapi-internal" / "first.txt"), "written");
  EXPECT_FALSE(fs::exists(game / "StardewModdingAPI"));
  // Both "../x" and "Mods/../../x" lead here, one level above the game folder: the second goes
  // into Mods, back to the game folder and then up once more. The next line looks one level higher
  // still.
  EXPECT_FALSE(fs::exists(game.parent_path() / "x"));
  EXPECT_FALSE(fs::exists(game.parent_path().parent_path() / "x"));
  expect_launcher_untouched(game);
}

// A ".." part is refused wherever it stands, without working out where the path would end. So
// "smapi-internal/.." is rejected although it leads only to the game folder itself.
INSTANTIATE_TEST_SUITE_P(Names, SmapiUnsafePathTest,
                         testing::Values(UnsafeCase{"parent", "../x", "../x"}, UnsafeCase{"parent_backslash", "..\\x", "../x"},
                                         UnsafeCase{"parent_in_the_middle", "Mods/../../x", "Mods/../../x"},
                                         UnsafeCase{"parent_in_the_middle_backslash", "Mods\\..\\..\\x", "Mods/../../x"},
                                         UnsafeCase{"parent_at_the_end", "smapi-internal/..", "smapi-internal/.."},
                                         UnsafeCase{"parent_alone", "..", ".."}),
                         [](const testing::TestParamInfo<UnsafeCase>& info) { return std::string(info.param.label); });

TEST(SmapiInstall, AbsoluteNamesAreRejectedInEitherSeparator) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  // Built inside the temporary home, so a file written there by mistake can be found and goes no
  // further.
  const std::string absolute = (home.path() / "outside.txt").string();
  std::string with_backslashes = absolute;
  std::replace(with_backslashes.begin(), with_backslashes.end(), '/', '\\');

  for (const std::string& stored : {absolute, with_backslashes}) {
    auto installed = install_smapi_impl(installer_with_payload({{stored, "escaped", std::nullopt}}), game);
    ASSERT_FALSE(installed) << stored;
    // Both spellings give the same message, with slashes, because the separators are converted
    // before the name is checked.
    EXPECT_EQ(installed.error(), "Rejected unsafe path in zip: " + absolute);
  }
  EXPECT_FALSE(fs::exists(home.path() / "outside.txt"));
  expect_launcher_untouched(game);
}

TEST(SmapiInstall, PayloadIsTheFirstEntryEndingWithTheMacOsPathAtAnyDepth) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  const std::string older = build_zip({{"StardewModdingAPI", smapi_executable_content("4.1.9"), std::nullopt}});
  const std::string newer = build_zip({{"StardewModdingAPI", smapi_executable_content("4.1.10"), std::nullopt}});
  // The signature file comes first but does not end with the payload's path, so it is passed over.
  // Of the two real matches the earlier entry wins, although the later one is newer and sits in a
  // folder.
  const std::string installer = build_zip({
      {"internal/macOS/install.dat.sig", "signature", std::nullopt},
      {"internal/macOS/install.dat", older, std::nullopt},
      {"SMAPI 4.1.10 installer/internal/macOS/install.dat", newer, std::nullopt},
  });

  ASSERT_TRUE(install_smapi_impl(installer, game));

  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.9"));
}

TEST(SmapiInstall, InstallerWithoutAMacOsPayloadWritesNothing) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  const std::string payload = build_zip(smapi_payload_items("4.1.10"));
  // The match is exact in letter case and knows slashes only. Unlike names inside the payload, the
  // installer's own entry names do not have their backslashes converted.
  const std::vector<std::pair<const char*, std::string>> installers = {
      {"other systems only", build_zip({{"SMAPI 4.1.10 installer/internal/linux/install.dat", payload, std::nullopt},
                                        {"SMAPI 4.1.10 installer/internal/windows/install.dat", payload, std::nullopt}})},
      {"other letter case", build_zip({{"SMAPI 4.1.10 installer/internal/MacOS/install.dat", payload, std::nullopt}})},
      {"backslashes", build_zip({{"SMAPI 4.1.10 installer\\internal\\macOS\\install.dat", payload, std::nullopt}})},
      {"empty archive", build_zip({})},
  };
  // One snapshot serves the whole loop, since no round may change the folder.
  const auto before = snapshot(game);

  for (const auto& [label, installer] : installers) {
    auto installed = install_smapi_impl(installer, game);
    ASSERT_FALSE(installed) << label;
    EXPECT_EQ(installed.error(), kNoPayload) << label;
  }
  EXPECT_EQ(snapshot(game), before);
}

TEST(SmapiInstall, BytesThatAreNotAZipFailWithTheReadersTextAndTouchNothing) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  const auto before = snapshot(game);

  // Here the outer archive is bad. Further down the installer is a proper ZIP and only its payload
  // is not, yet the text is the same.
  auto not_zip = dispatch(home.places(), "install_smapi", zip_bytes_args("this is not a ZIP archive"), nullptr);
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), "Not a zip archive");

  auto payload_not_zip = install_smapi_impl(smapi_installer("4.1.10", "MZ not a zip either"), game);
  ASSERT_FALSE(payload_not_zip);
  EXPECT_EQ(payload_not_zip.error(), "Not a zip archive");

  // Covers both attempts, so the payload must have been opened as an archive before anything was
  // written.
  EXPECT_EQ(snapshot(game), before);
}

TEST(SmapiInstall, PayloadWithoutSmapiExecutableNeverLeavesTheGameWithoutLauncher) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  std::vector<ZipItem> items = smapi_payload_items("4.1.10");
  // Relies on the executable being the first of the standard items. If that order changed, another
  // file would be dropped and the installation would no longer fail.
  items.erase(items.begin());  // StardewModdingAPI

  auto installed = install_smapi_impl(installer_with_payload(items), game);

  ASSERT_FALSE(installed);
  // This failure comes after unpacking, when the executable is found to be absent. The check has
  // to come before the launcher is moved, or the game would be left without one.
  EXPECT_EQ(installed.error(), "SMAPI installer did not provide StardewModdingAPI; the game's launcher was left unchanged");
  EXPECT_EQ(read_text(game / "StardewModdingAPI.dll"), "SMAPI 4.1.10 assembly");  // unpacking is not undone
  expect_launcher_untouched(game);
  EXPECT_EQ(permission_bits(game / "StardewValley"), 0755u);
}

TEST(SmapiInstall, WithoutTheGameFailsBeforeLookingAtTheBytes) {
  TempHome home;
  // One input is not an archive and the other is a good installer. The same error for both shows
  // that the game is looked for first.
  for (const std::string& bytes : {std::string("not a zip"), smapi_installer("4.1.10")}) {
    auto reply = dispatch(home.places(), "install_smapi", zip_bytes_args(bytes), nullptr);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), kSmapiGameNotFound);
  }
  EXPECT_FALSE(fs::exists(home.game_dir()));
}

}  // namespace
}  // namespace wrenfold

namespace wrenfold {
namespace {

// A payload built to exhaust memory or the disk (a few KB that unpack to far more) stops at the
// limits instead of being read or written whole.
TEST(SmapiPayload, StopsAtItsLimits) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  // 256 << 10 is 262144 bytes. Equal bytes compress very well, so the archives made from them stay
  // small.
  const std::string zeros(256 << 10, '\0');
  const std::string payload = build_zip({{"StardewModdingAPI", zeros, std::nullopt}, {"smapi-internal/a.dll", "a", std::nullopt}});
  // The payload entry itself unpacks to 256 KB of zeros: it is read up to the limit only.
  const std::string installer = build_zip({{"internal/macOS/install.dat", zeros, std::nullopt}});

  auto opened = ZipArchive::open_memory(installer);
  ASSERT_TRUE(opened);
  // The limit is 64 << 10, or 65536 bytes, shown as 64 KB in the message. The payload has 262144,
  // so reading has to fail.
  auto read = read_smapi_payload(*opened, 64 << 10);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "The SMAPI installer's payload is larger than 64 KB.");
  // A payload exactly as large as the limit is accepted. Reading does not check that the bytes
  // form an archive, so plain zeros will do.
  ASSERT_TRUE(read_smapi_payload(*opened, zeros.size()));

  auto unpacked_payload = ZipArchive::open_memory(payload);
  ASSERT_TRUE(unpacked_payload);
  struct Case {
    const char* label;
    // Given by position: the second number limits the total bytes and the third the number of
    // entries. The first case allows 65536 bytes against 262144, with ample room for the two
    // entries. The second allows a single entry with ample room for the bytes.
    ExtractionLimits limits;
    std::string error_start;
  };
  const Case cases[] = {
      {"bytes", {1, 64 << 10, 100}, "Archive unpacks to more than 65536 bytes"},
      {"entries", {100, 1 << 30, 1}, "Archive has 2 entries, more than the 1 allowed"},
  };
  for (const Case& c : cases) {
    auto unpacked = unpack_smapi_payload(*unpacked_payload, game, c.limits);
    ASSERT_FALSE(unpacked) << c.label;
    // Compares the beginning only, which leaves the rest of the message free to vary.
    EXPECT_EQ(unpacked.error().substr(0, c.error_start.size()), c.error_start) << c.label;
    const fs::path written = game / "StardewModdingAPI";
    // A file cut off at the limit may stay behind, or none at all, and both are accepted. Since
    // the cases share one game folder, the second may also meet what the first one left.
    if (fs::exists(written)) {
      EXPECT_LE(fs::file_size(written), std::uintmax_t{64 << 10}) << c.label;
    }
  }
}

}  // namespace
}  // namespace wrenfold
