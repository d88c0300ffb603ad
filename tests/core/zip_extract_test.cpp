// Extraction of real archives built with libzip: layout, unsafe names, permission bits, links,
// and the archives that must fail (damaged, encrypted, blocked paths).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/archive/zip_extract.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

using test::permission_bits;
using test::read_text;
using test::tree_snapshot;
using test::ZipBuilder;
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

class ZipExtract : public ::testing::Test {
 protected:
  test::TempHome sandbox;
  fs::path destination() const { return sandbox.path() / "out" / "Mod.zip_extracted"; }

  Status extract(const std::string& bytes) {
    fs::create_directories(destination());
    auto archive = ZipArchive::open_memory(bytes);
    if (!archive) return fail(archive.error());
    return extract_zip_from_reader(*archive, destination());
  }
};

TEST(SafeEntryName, CountsDepthComponentByComponent) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ok/z.txt", true},      {"a/../b", true},   {"./a/./b", true},    {"a//b", true},       {"dir/", true},
      {"..\\x.txt", true},  // a backslash is an ordinary character here
      {"../x.txt", false},     {"/etc/y", false},  {"a/../../z", false}, {"..", false},        {"a/b/../../../c", false},
      {"", false},             {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_entry_name(name), safe) << name;
}

TEST_F(ZipExtract, WritesFoldersAndFilesWithTheArchivesOwnLayout) {
  const std::string bytes = ZipBuilder()
                                .folder("Top")
                                .file("Top/manifest.json", "{\"Name\":\"Top\"}")
                                .file("Top/assets/deep/sprite.png", std::string(200000, 'p'))
                                .file("readme.txt", "")
                                .folder("Top/empty")
                                .build();
  ASSERT_TRUE(extract(bytes));
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"Top", "<dir>"},
                                                {"Top/manifest.json", "{\"Name\":\"Top\"}"},
                                                {"Top/assets", "<dir>"},
                                                {"Top/assets/deep", "<dir>"},
                                                {"Top/assets/deep/sprite.png", std::string(200000, 'p')},
                                                {"Top/empty", "<dir>"},
                                                {"readme.txt", ""}}));
}

TEST_F(ZipExtract, SkipsNamesThatWouldLeaveTheDestination) {
  const std::string bytes = ZipBuilder()
                                .file("../x.txt", "climb")
                                .file("/etc/y", "absolute")
                                .file("a/../../z.txt", "climb later")
                                .file("ok/z.txt", "fine")
                                .file("a/../b.txt", "stays inside")
                                .build();
  ASSERT_TRUE(extract(bytes));
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"ok", "<dir>"}, {"ok/z.txt", "fine"}, {"a", "<dir>"}, {"b.txt", "stays inside"}}));
  // Nothing was written next to or above the destination.
  EXPECT_EQ(tree_snapshot(sandbox.path() / "out").size(), 5u);
  EXPECT_FALSE(fs::exists(sandbox.path() / "x.txt"));
  EXPECT_FALSE(fs::exists(sandbox.path() / "out" / "x.txt"));
  EXPECT_FALSE(fs::exists(sandbox.path() / "out" / "z.txt"));
}

TEST_F(ZipExtract, AppliesUnixPermissionBitsWhenTheEntryHasThem) {
  const mode_t previous = ::umask(022);
  const std::string bytes = ZipBuilder()
                                .file("run.sh", "#!/bin/sh", 0755)
                                .file("secret.cfg", "s", 0600)
                                .file("wide.txt", "w", 0777)
                                .file("plain.txt", "no mode")
                                .build();
  auto extracted = extract(bytes);
  ::umask(previous);
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(permission_bits(destination() / "run.sh"), 0755u);
  EXPECT_EQ(permission_bits(destination() / "secret.cfg"), 0600u);
  EXPECT_EQ(permission_bits(destination() / "wide.txt"), 0777u);  // the entry's bits, not the umask's
  EXPECT_EQ(permission_bits(destination() / "plain.txt"), 0644u);
}

TEST_F(ZipExtract, NeverCreatesLinks) {
  const std::string bytes = ZipBuilder().symlink("passwd", "/etc/passwd").symlink("up", "../..").file("after.txt", "a").build();
  ASSERT_TRUE(extract(bytes));
  for (const char* name : {"passwd", "up"}) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination() / name))) << name;
  EXPECT_EQ(read_text(destination() / "passwd"), "/etc/passwd");
  EXPECT_EQ(read_text(destination() / "up"), "../..");
  EXPECT_EQ(read_text(destination() / "after.txt"), "a");
}

TEST_F(ZipExtract, AnEmptyArchiveGivesAnEmptyFolder) {
  ASSERT_TRUE(extract(ZipBuilder::empty_archive()));
  EXPECT_TRUE(fs::is_empty(destination()));
}

TEST_F(ZipExtract, ADamagedEntryFailsWithTheReadersTextAndKeepsWhatCameBefore) {
  std::string bytes = ZipBuilder()
                          .file("first.txt", "intact")
                          .file("second.bin", "0123456789-MARKER-0123456789", std::nullopt, /*stored=*/true)
                          .build();
  const std::size_t at = bytes.find("MARKER");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the stored bytes no longer match their CRC

  auto extracted = extract(bytes);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "CRC error");
  EXPECT_EQ(read_text(destination() / "first.txt"), "intact");
}

TEST_F(ZipExtract, AnEncryptedEntryFailsWithoutLeavingAFileForIt) {
  const std::string bytes = ZipBuilder().file("open.txt", "o").encrypted("locked.txt", "hidden", "pw").file("later.txt", "l").build();
  auto extracted = extract(bytes);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "No password provided");
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"open.txt", "o"}}));
}

TEST_F(ZipExtract, AFileInThePlaceOfAFolderFailsWithTheOsText) {
  const std::string bytes = ZipBuilder().file("a", "file").file("a/b.txt", "needs a folder").build();
  auto extracted = extract(bytes);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace wrenfold
