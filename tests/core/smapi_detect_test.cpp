// SMAPI detection against real files under a temporary HOME.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/command_registry.hpp"
#include "core/model/records.hpp"
#include "core/smapi/smapi_detect.hpp"
#include "support/smapi_fixtures.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::TempHome;
using test::write_text;
namespace fs = std::filesystem;

// Builds a game folder under a temporary home, with or without SMAPI's executable and the manifest
// beside it, and compares what detect_smapi returns. The executable alone decides whether SMAPI
// counts as installed and which path is reported. The manifest can only add a version, and one
// that cannot be used gives a null version, not an error. The parameterised cases vary the
// manifest's text, the plain tests vary what is on disk, and the last test checks the JSON reply
// of the command.
const std::optional<std::string> kNoVersion;

struct ManifestCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* label;
  std::string manifest;
  std::optional<std::string> version;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.label; }

class SmapiManifestTest : public testing::TestWithParam<ManifestCase> {};

// The executable is present in each case, so installed and path stay the same and only the version
// depends on the manifest.
TEST_P(SmapiManifestTest, VersionComesFromTheManifestOrIsNull) {
  TempHome home;
  const fs::path game = home.make_game();
  write_text(game / "StardewModdingAPI", "smapi");
  write_text(game / "StardewModdingAPI.deps.json", GetParam().manifest);

  const SmapiInfo info = detect_smapi(home.places());

  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.version, GetParam().version);
  EXPECT_EQ(info.path, (game / "StardewModdingAPI").string());
}

// The version is what follows "StardewModdingAPI/" in a key of the top-level libraries object.
// With several such keys the smallest in byte order wins: of 4.0.0 and 3.18.6, listed in that
// order, 3.18.6 is reported because '3' sorts before '4'. A key with nothing after the slash is
// passed over. The whole text must be valid JSON and UTF-8, so a stray 0xFF in an unrelated value,
// or text after the document, costs the version even when the key is there.
INSTANTIATE_TEST_SUITE_P(
    Manifests, SmapiManifestTest,
    testing::Values(
        ManifestCase{"among_other_libraries", test::smapi_fixtures::game_manifest_text("4.1.10"), "4.1.10"},
        ManifestCase{"prefix_only", R"({"libraries": {"StardewModdingAPI/": {}}})", kNoVersion},
        ManifestCase{"prefix_only_is_skipped_for_a_longer_name",
                     R"({"libraries": {"StardewModdingAPI/": {}, "StardewModdingAPI/4.1.10": {}}})", "4.1.10"},
        ManifestCase{"first_in_byte_order_not_file_order",
                     R"({"libraries": {"StardewModdingAPI/4.0.0": {}, "StardewModdingAPI/3.18.6": {}}})", "3.18.6"},
        // Unsigned byte order: 'z' (0x7A) sorts before the lead byte of 'é' (0xC3).
        ManifestCase{"bytes_compare_unsigned",
                     "{\"libraries\": {\"StardewModdingAPI/\xC3\xA9\": {}, \"StardewModdingAPI/z\": {}}}", "z"},
        ManifestCase{"letter_case_must_match", R"({"libraries": {"stardewmoddingapi/4.1.10": {}, "StardewModdingApi/4.1.9": {}}})",
                     kNoVersion},
        ManifestCase{"nested_libraries_do_not_count", R"({"targets": {"libraries": {"StardewModdingAPI/4.1.10": {}}}})", kNoVersion},
        ManifestCase{"libraries_is_an_array", R"({"libraries": ["StardewModdingAPI/4.1.10"]})", kNoVersion},
        ManifestCase{"libraries_is_a_string", R"({"libraries": "StardewModdingAPI/4.1.10"})", kNoVersion},
        ManifestCase{"document_is_an_array", R"([{"libraries": {"StardewModdingAPI/4.1.10": {}}}])", kNoVersion},
        ManifestCase{"text_cut_off", R"({"libraries": {"StardewModdingAPI/4.1.10": {"type": "pro)", kNoVersion},
        ManifestCase{"text_after_the_document", R"({"libraries": {"StardewModdingAPI/4.1.10": {}}} x)", kNoVersion},
        ManifestCase{"white_space_around_the_document", " \n\t{\"libraries\": {\"StardewModdingAPI/4.1.10\": {}}}\r\n ", "4.1.10"},
        ManifestCase{"repeated_member_elsewhere_is_still_json",
                     R"({"runtimeTarget": {"name": "a", "name": "b"}, "libraries": {"StardewModdingAPI/4.1.10": {}}})", "4.1.10"},
        ManifestCase{"last_libraries_member_counts",
                     R"({"libraries": {"StardewModdingAPI/1.0.0": {}}, "libraries": {"StardewModdingAPI/4.1.10": {}}})", "4.1.10"},
        ManifestCase{"not_utf8", "{\"libraries\": {\"StardewModdingAPI/4.1.10\": {\"sha512\": \"\xFF\"}}}", kNoVersion},
        ManifestCase{"empty_file", "", kNoVersion}),
    [](const testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.label); });

TEST(SmapiDetect, NoGameFolderMeansNotInstalled) {
  TempHome home;
  // Comparing with a default SmapiInfo checks all members at once: not installed, no version and
  // no path.
  EXPECT_EQ(detect_smapi(home.places()), SmapiInfo{});
}

TEST(SmapiDetect, ManifestWithoutExecutableMeansNotInstalled) {
  TempHome home;
  const fs::path game = home.make_game();
  // Names a usable version, which must still not be reported while the executable is absent.
  write_text(game / "StardewModdingAPI.deps.json", test::smapi_fixtures::game_manifest_text("4.1.10"));
  write_text(game / "StardewValley", "game");
  EXPECT_EQ(detect_smapi(home.places()), SmapiInfo{});
}

TEST(SmapiDetect, ExecutableWithoutManifestIsInstalledWithoutVersion) {
  TempHome home;
  const fs::path game = home.make_game();
  write_text(game / "StardewModdingAPI", "smapi");
  EXPECT_EQ(detect_smapi(home.places()), (SmapiInfo{true, std::nullopt, (game / "StardewModdingAPI").string()}));
}

TEST(SmapiDetect, ExecutableAsFolderCountsAndUnreadableManifestGivesNoVersion) {
  TempHome home;
  const fs::path game = home.make_game();
  // Detection asks only whether something exists at this path, so a folder passes as the
  // executable.
  fs::create_directories(game / "StardewModdingAPI");
  fs::create_directories(game / "StardewModdingAPI.deps.json");  // a folder cannot be read as text
  EXPECT_EQ(detect_smapi(home.places()), (SmapiInfo{true, std::nullopt, (game / "StardewModdingAPI").string()}));
}

TEST(SmapiDetect, SymbolicLinksCountOnlyWhenTheirTargetExists) {
  TempHome home;
  const fs::path game = home.make_game();
  // The target does not exist yet, so the link dangles and must count as absent. Writing the
  // target further down makes the same link count without touching it.
  fs::create_symlink(home.path() / "elsewhere" / "StardewModdingAPI", game / "StardewModdingAPI");
  EXPECT_FALSE(detect_smapi(home.places()).installed);

  write_text(home.path() / "elsewhere" / "StardewModdingAPI", "smapi");
  write_text(home.path() / "elsewhere" / "StardewModdingAPI.deps.json", test::smapi_fixtures::game_manifest_text("4.1.10"));
  // The manifest is looked for beside the link, not beside its target.
  EXPECT_EQ(detect_smapi(home.places()), (SmapiInfo{true, std::nullopt, (game / "StardewModdingAPI").string()}));
}

TEST(SmapiDetect, PathThatIsNotUtf8IsReportedWithReplacementCharacters) {
  TempHome home;
  // 0xFF can never occur in UTF-8. The escape ends at 'm', which is not a hexadecimal digit, so
  // the name is the three characters h, 0xFF, m and then e. The test needs a file system that
  // accepts such a name.
  const fs::path odd_home = home.path() / "h\xFFme";
  const fs::path game = odd_home / "Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS";
  write_text(game / "StardewModdingAPI", "smapi");
  write_text(game / "StardewModdingAPI.deps.json", test::smapi_fixtures::game_manifest_text("4.1.10"));

  // Uses places made for the odd folder, since home.places() would look in the temporary home
  // itself.
  const SmapiInfo info = detect_smapi(places_in_home(odd_home));

  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.version, "4.1.10");
  // The single bad byte is replaced by EF BF BD, the UTF-8 form of U+FFFD. The files were still
  // found, so the replacement affects the reported text and not the path used for the lookup.
  EXPECT_EQ(info.path, home.path().string() + "/h\xEF\xBF\xBDme/" +
                           "Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS/StardewModdingAPI");
}

TEST(SmapiDetect, CommandRepliesWithEveryMemberEvenWhenNull) {
  TempHome home;
  // The null event sink is enough because detection sends no events.
  auto nothing = dispatch(home.places(), "detect_smapi", "{}", nullptr);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(*nothing, R"({"installed":false,"version":null,"path":null})");

  const fs::path game = home.make_game();
  write_text(game / "StardewModdingAPI", "smapi");
  // An argument the command does not know is ignored and not refused.
  auto found = dispatch(home.places(), "detect_smapi", R"({"ignored": 1})", nullptr);
  ASSERT_TRUE(found) << found.error();
  // The path is pasted in unescaped, which matches only while the temporary path holds no
  // character that JSON must escape.
  EXPECT_EQ(*found, R"({"installed":true,"version":null,"path":")" + (game / "StardewModdingAPI").string() + "\"}");
}

}  // namespace
}  // namespace wrenfold
