// Manifests as mods ship them, read from real ZIP archives: where the file sits, the lenient text
// the game accepts, missing and hostile fields, and archives that give nothing.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "mod_manifest.hpp"

namespace hearthloft {
namespace {

namespace fs = std::filesystem;

// A ZIP of `files` (name → content) written to a fresh file.
fs::path make_zip(const fs::path& folder, const std::string& file_name, const std::map<std::string, std::string>& files) {
  const fs::path path = folder / file_name;
  // ZIP_TRUNCATE matters because the table test writes mod.zip again for each case; without it,
  // entries of the case before would still be in the archive.
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, content] : files) {
    // The source only points at the map's string, so `files` must outlive zip_close, which is when
    // the data is read.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

class ModManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests running at the same time in separate processes
    // out of each other's folder.
    folder = fs::temp_directory_path() / ("hearthloft-manifest-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

const std::string kFull = R"({
  "Name": "Farm Helper", "Author": "Someone", "Version": "1.4.2",
  "Description": "Helps.", "UniqueID": "Someone.FarmHelper",
  "Dependencies": [
    {"UniqueID": "Pathless.Core", "MinimumVersion": "2.0.0"},
    {"UniqueID": "Nice.ToHave", "IsRequired": false}
  ]
})";

TEST_F(ModManifestTest, FieldsComeFromTheManifestWhereverModsPutIt) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::optional<std::string> name;  // none: no manifest read
  };
  // Each leniency appears once or more: a byte order mark, both comment styles, keys in the wrong
  // case, and trailing commas in an object, in the array and at the outer level.
  const std::string lenient =
      "\xEF\xBB\xBF{\n  // written by hand\n  \"name\": \"Lenient\", /* old */ \"VERSION\": \"2.0\",\n  \"Dependencies\": [ {\"UniqueID\": \"A.B\",}, ],\n}\n";
  // std::map hands over the files sorted by byte value, so "A/manifest.json" enters the archive
  // before "manifest.json". A reader that took the first match would answer "Deep" instead of
  // "Top". The oversized manifest is valid JSON, but its 31 bytes around the description push it
  // past kMaxManifestBytes, so only the size rules it out.
  const Case cases[] = {
      {"top level", {{"manifest.json", kFull}, {"FarmHelper.dll", "x"}}, "Farm Helper"},
      {"one folder deep", {{"FarmHelper/manifest.json", kFull}, {"FarmHelper/FarmHelper.dll", "x"}}, "Farm Helper"},
      {"top level wins over a folder", {{"A/manifest.json", R"({"Name":"Deep"})"}, {"manifest.json", R"({"Name":"Top"})"}}, "Top"},
      {"first folder by name", {{"B/manifest.json", R"({"Name":"B"})"}, {"A/manifest.json", R"({"Name":"A"})"}}, "A"},
      {"two folders deep is not read", {{"A/B/manifest.json", kFull}}, std::nullopt},
      {"comments, trailing commas, a BOM, any letter case", {{"Mod/Manifest.JSON", lenient}}, "Lenient"},
      {"not JSON", {{"manifest.json", "Name: nope"}}, std::nullopt},
      {"no manifest", {{"readme.txt", "hi"}}, std::nullopt},
      {"over 1 MB", {{"manifest.json", R"({"Name":"Big","Description":")" + std::string(kMaxManifestBytes, 'd') + "\"}"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto manifest = read_mod_manifest(make_zip(folder, "mod.zip", c.files));
    // Both sides may be empty, which is the right result for the cases without a name; the name is
    // then compared only when a manifest was read.
    ASSERT_EQ(manifest.has_value(), c.name.has_value());
    if (manifest) {
      EXPECT_EQ(manifest->name, *c.name);
    }
  }

  const auto lenient_manifest = read_mod_manifest(make_zip(folder, "lenient.zip", {{"manifest.json", lenient}}));
  ASSERT_TRUE(lenient_manifest);
  EXPECT_EQ(lenient_manifest->version, "2.0");
  // The trailing comma in the array must not add an empty dependency. The count is asserted first
  // because the next line indexes the vector.
  ASSERT_EQ(lenient_manifest->dependencies.size(), 1u);
  EXPECT_EQ(lenient_manifest->dependencies[0].unique_id, "A.B");
}

TEST_F(ModManifestTest, TheListingGainsOnlyTheMembersTheManifestGives) {
  auto full = parse_mod_manifest(kFull + std::string());
  ASSERT_TRUE(full);
  // An ordered_json keeps members in the order they were added, so the dump below also fixes their
  // order: after what the entry already held, uniqueId, author, description, dependencies.
  nlohmann::ordered_json entry{{"name", "x"}};
  add_manifest_members(*full, entry);
  EXPECT_EQ(entry.dump(), R"({"name":"x","uniqueId":"Someone.FarmHelper","author":"Someone","description":"Helps.",)"
                          R"("dependencies":[{"uniqueId":"Pathless.Core","minVersion":"2.0.0","required":true},)"
                          R"({"uniqueId":"Nice.ToHave","minVersion":null,"required":false}]})");

  // A content pack needs the mod it is for; an old-style version object is spelled out.
  auto pack = parse_mod_manifest(R"({"Name":"Pack","Version":{"MajorVersion":1,"MinorVersion":2,"PatchVersion":3},
                                     "ContentPackFor":{"UniqueID":"Frame.Work","MinimumVersion":"1.0","IsRequired":false}})");
  ASSERT_TRUE(pack);
  // The three numbers of the version object are joined with dots, 1, 2 and 3 giving "1.2.3".
  EXPECT_EQ(pack->version, "1.2.3");
  ASSERT_EQ(pack->dependencies.size(), 1u);
  EXPECT_EQ(pack->dependencies[0].unique_id, "Frame.Work");
  // The text says "IsRequired": false, yet the mod a pack is for stays required: the flag does not
  // count there.
  EXPECT_TRUE(pack->dependencies[0].required);

  // Fields the manifest lacks add no member at all, neither null nor an empty array.
  nlohmann::ordered_json bare{{"name", "y"}};
  add_manifest_members(*parse_mod_manifest(R"({"Name":"Only a name"})"), bare);
  EXPECT_EQ(bare.dump(), R"({"name":"y"})");
}

TEST_F(ModManifestTest, HostileTextsAreBoundedAndCannotForgeLines) {
  const std::string long_name(5000, 'n');
  // In the raw string \n is a JSON escape, so the parser turns it into a real line break. The name
  // must come out with that character dropped, not replaced, leaving one line. The author shrinks
  // from 5000 bytes to 256.
  auto manifest = parse_mod_manifest(R"({"Name":"Evil\nGET /admin","Author":")" + long_name + R"(","UniqueID":"ü)" +
                                     std::string(300, 'x') + R"("})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->name, "EvilGET /admin");
  EXPECT_EQ(manifest->author.size(), 256u);
  // Cut at a character boundary: still valid UTF-8 for the listing.
  EXPECT_NO_THROW((void)nlohmann::json(manifest->unique_id).dump());
  // A missing file and a file that is no archive both give an empty result, not an exception.
  EXPECT_FALSE(read_mod_manifest(folder / "missing.zip"));
  std::ofstream(folder / "not-a-zip.zip") << "plain text";
  EXPECT_FALSE(read_mod_manifest(folder / "not-a-zip.zip"));
}

}  // namespace
}  // namespace hearthloft
