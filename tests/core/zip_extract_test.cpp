// Extraction of real archives built with libzip: layout, unsafe names, permission bits, links,
// the archives that must fail (damaged, encrypted, blocked paths), and the limits on how much an
// archive may unpack.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <limits>

#include "core/archive/zip_extract.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

using test::permission_bits;
using test::read_text;
using test::tree_snapshot;
using test::write_text;
using test::ZipBuilder;
namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Unpacks archives that ZipBuilder makes in memory and compares the resulting tree, mode bits or
// error text with what is expected. Most tests go through the fixture's extract(), which opens the
// bytes and hands the reader, the destination and the limits to extract_zip_from_reader. Each test
// gets its own sandbox, with the destination two levels down so that a name climbing out of it
// would still land where the test can look. The name check and the limit arithmetic are also
// tested directly, without an archive.
class ZipExtract : public ::testing::Test {
 protected:
  test::TempHome sandbox;
  fs::path destination() const { return sandbox.path() / "out" / "Mod.zip_extracted"; }

  // The limit tests run through both ways of opening, since the byte limit depends on the
  // archive's size and must come out the same for each.
  enum class Source { memory, file };

  // Folders that already exist are left as they are, so a test can plant files in the destination
  // first. The archive file lies outside the destination and never shows up in its snapshots.
  // Failures to open and failures to extract come back through the same Status.
  Status extract(const std::string& bytes, const ExtractionLimits& limits = {}, Source source = Source::memory) {
    fs::create_directories(destination());
    const fs::path file = sandbox.path() / "archive.zip";
    if (source == Source::file) write_text(file, bytes);
    auto archive = source == Source::memory ? ZipArchive::open_memory(bytes) : ZipArchive::open_file(file);
    if (!archive) return fail(archive.error());
    return extract_zip_from_reader(*archive, destination(), limits);
  }
};

// Bytes that do not compress: an archive of them is about as large as what it unpacks to.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  // A xorshift generator with a fixed seed gives the same bytes on every call, so a test can call
  // it again for the expected content. The seed must not be zero, because zero would stay zero
  // through every step.
  std::uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

// Takes the limit already worked out, not the factor, while the second number is the size of the
// packed archive.
std::string size_limit_text(std::uint64_t limit, const std::string& archive) {
  return "Archive unpacks to more than " + std::to_string(limit) + " bytes, the most allowed for an archive of " +
         std::to_string(archive.size()) + " bytes";
}

// Lowers the largest file this process may write, for the length of one test.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    rlimit capped = before_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails with EFBIG instead
  }
  // The cap is lifted before the signal gets its old handler back, so no write can meet the cap
  // while the signal's default action would end the process.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, handler_);
  }
  // A copy would put the old settings back a second time, at the end of its own life.
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit before_{};
  void (*handler_)(int) = SIG_DFL;
};

TEST(SafeEntryName, CountsDepthComponentByComponent) {
  // Depth may return to zero but never go below it: "a/../b" runs 1, 0, 1 and passes, while
  // "a/../../z" runs 1, 0, -1, 0 and fails although it ends at zero. Empty and "." components
  // leave the depth alone. The name with a NUL is built with an explicit length, because a plain
  // literal would end at "a".
  const std::vector<std::pair<std::string, bool>> cases = {
      {"ok/z.txt", true},      {"a/../b", true},   {"./a/./b", true},    {"a//b", true},       {"dir/", true},
      {"..\\x.txt", true},  // a backslash is an ordinary character here
      {"../x.txt", false},     {"/etc/y", false},  {"a/../../z", false}, {"..", false},        {"a/b/../../../c", false},
      {"", false},             {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_entry_name(name), safe) << name;
}

// "Top/assets" and "Top/assets/deep" have no entries of their own, so they must be made from the
// path of the file inside them. An empty file and an empty folder must both survive.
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
  // An unsafe name is passed over without failing the archive, so the entries after it are still
  // written.
  ASSERT_TRUE(extract(bytes));
  // "a/../b.txt" leaves the folder "a" behind and puts its file at the top of the destination.
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"ok", "<dir>"}, {"ok/z.txt", "fine"}, {"a", "<dir>"}, {"b.txt", "stays inside"}}));
  // Nothing was written next to or above the destination.
  EXPECT_EQ(tree_snapshot(sandbox.path() / "out").size(), 5u);
  EXPECT_FALSE(fs::exists(sandbox.path() / "x.txt"));
  // "../x.txt" and "a/../../z.txt" would both land here in "out", one level above the destination.
  EXPECT_FALSE(fs::exists(sandbox.path() / "out" / "x.txt"));
  EXPECT_FALSE(fs::exists(sandbox.path() / "out" / "z.txt"));
}

TEST_F(ZipExtract, AppliesUnixPermissionBitsWhenTheEntryHasThem) {
  // A fixed umask makes the file without a mode predictable: 0666 less 022 is 0644. It is restored
  // before the first assertion, which could end the test early.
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
  EXPECT_EQ(permission_bits(destination() / "wide.txt"), 0755u);  // the entry's bits, not the umask's, less others' write
  EXPECT_EQ(permission_bits(destination() / "plain.txt"), 0644u);
}

TEST_F(ZipExtract, PermissionBitsKeepTheOwnersAndDropSetIdStickyAndOthersWrite) {
  // Each expected value is the archived mode masked with 0755, so the group's write bit goes as
  // well: 0622 becomes 0600 and 0666 becomes 0644. Read bits are not added, and 0444 stays as it
  // is.
  const std::vector<std::pair<mode_t, unsigned>> cases = {
      {04777, 0755}, {02755, 0755}, {06755, 0755}, {01777, 0755}, {0666, 0644},
      {0777, 0755},  {0755, 0755},  {0700, 0700},  {0600, 0600},  {0622, 0600}, {0444, 0444},
  };
  ZipBuilder builder;
  // The number in the name is decimal, so mode 04777 becomes "mode-2559". The check below builds
  // the name in the same way.
  for (const auto& [archived, expected] : cases) builder.file("mode-" + std::to_string(archived), "x", archived);
  ASSERT_TRUE(extract(builder.build()));
  for (const auto& [archived, expected] : cases)
    EXPECT_EQ(permission_bits(destination() / ("mode-" + std::to_string(archived))), expected) << std::oct << archived;
}

TEST(ExtractionLimitsTest, TheByteLimitIsAHundredTimesTheArchiveAndAtLeastOneGiB) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // The floor gives way between 10 and 11 MiB: 100 times 10 MiB is 1000 MiB, still under 1024,
  // while 11 MiB gives 1100. In the last case the product would be about twice the largest 64-bit
  // value.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {0, 1024 * kMiB},        {4 * kMiB, 1024 * kMiB},  // a 4 MiB archive may not unpack to 4 GiB
      {10 * kMiB, 1024 * kMiB}, {11 * kMiB, 1100 * kMiB}, {20 * kMiB, 2000 * kMiB},
      {kMost / 50, kMost},  // saturates instead of wrapping round to a small limit
  };
  for (const auto& [archive_size, limit] : cases) EXPECT_EQ(ExtractionLimits{}.max_expanded_bytes(archive_size), limit) << archive_size;
}

// Whatever was in the destination before stays; the files and folders the archive made go again.
TEST_F(ZipExtract, AnArchivePastALimitFailsNamingItAndTakesBackWhatItWrote) {
  // One file goes into a folder the archive makes itself and the other into "Shared", which exists
  // beforehand, so the clean-up has to tell the two apart.
  const std::string bomb = ZipBuilder().file("New/first.txt", "small").file("Shared/zeros.bin", std::string(1 << 20, '\0')).build();
  // The case with a factor of 100 and no floor only works if the zeros pack tighter than that.
  ASSERT_LT(100 * bomb.size(), std::size_t{1} << 20);
  ZipBuilder pieces_builder;  // 8 × 48 KiB: each under the limits below, together over them
  // The pieces add up to 384 KiB. Five of them make 240 KiB, so a limit of 256 KiB is passed
  // during the sixth, after whole files have been written.
  for (int i = 0; i < 8; ++i) pieces_builder.file("New/deeper/piece" + std::to_string(i), std::string(48 << 10, 'x'));
  const std::string pieces = pieces_builder.build();
  ZipBuilder many_builder;
  for (int i = 0; i < 11; ++i) many_builder.file("New/f" + std::to_string(i), "f");
  const std::string many = many_builder.build();

  struct Case {
    const char* what;
    // A reference, so the archives above must outlive the table.
    const std::string& bytes;
    ExtractionLimits limits;  // bytes per archive byte, floor, entries
    std::string error;
  };
  // A factor of 0 leaves the floor as the whole limit, and a floor of 0 leaves only the factor.
  // The case one byte short of 384 KiB pins the exact edge.
  const std::vector<Case> cases = {
      {"one entry past the floor", bomb, {1, 64 << 10, 100}, size_limit_text(64 << 10, bomb)},
      {"one entry past 100 times the archive", bomb, {100, 0, 100}, size_limit_text(100 * bomb.size(), bomb)},
      {"entries that pass it only together", pieces, {0, 256 << 10, 100}, size_limit_text(256 << 10, pieces)},
      {"one byte past it", pieces, {0, (384 << 10) - 1, 100}, size_limit_text((384 << 10) - 1, pieces)},
      {"one entry too many", many, {0, 1 << 20, 10}, "Archive has 11 entries, more than the 10 allowed"},
  };
  // Entry names only: a failure need not print a megabyte of zeros.
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& [name, content] : tree_snapshot(destination())) names.push_back(name + (content == "<dir>" ? "/" : ""));
    return names;
  };
  for (const Case& c : cases) {
    for (Source source : {Source::memory, Source::file}) {
      // Every round starts from a fresh destination, so leftovers of an earlier case cannot be
      // taken for this one's.
      fs::remove_all(destination());
      write_text(destination() / "kept.txt", "the player's");
      fs::create_directories(destination() / "Shared");
      auto extracted = extract(c.bytes, c.limits, source);
      ASSERT_FALSE(extracted) << c.what;
      EXPECT_EQ(extracted.error(), c.error) << c.what;
      // "New" and everything below it is gone, while "Shared" stays but is empty again. Capitals
      // sort before small letters, hence the order.
      EXPECT_EQ(entries(), (std::vector<std::string>{"Shared/", "kept.txt"})) << c.what;
      EXPECT_EQ(read_text(destination() / "kept.txt"), "the player's");
    }
  }
}

TEST_F(ZipExtract, AnArchiveAtItsLimitsExtractsWhole) {
  ZipBuilder pieces_builder;
  // The pieces lie at the top level, so the number of tree entries equals the number of files.
  for (int i = 0; i < 8; ++i) pieces_builder.file("piece" + std::to_string(i), std::string(48 << 10, 'x'));
  const std::string pieces = pieces_builder.build();
  // Noise keeps the archive near 64 KiB, far inside a factor of 100, which a run of zeros of that
  // size could exceed.
  const std::string noisy = ZipBuilder().file("noise.bin", noise(64 << 10)).build();
  struct Case {
    const char* what;
    const std::string& bytes;
    ExtractionLimits limits;
    std::size_t files;
  };
  // The first case meets both limits exactly, 8 × 48 KiB = 384 KiB and 8 entries, so reaching a
  // limit is allowed and only passing it fails.
  const std::vector<Case> cases = {
      {"exactly the floor and the entry count", pieces, {0, 384 << 10, 8}, 8},
      {"within 100 times the archive, no floor", noisy, {100, 0, 1}, 1},
  };
  for (const Case& c : cases) {
    for (Source source : {Source::memory, Source::file}) {
      fs::remove_all(destination());
      auto extracted = extract(c.bytes, c.limits, source);
      ASSERT_TRUE(extracted) << c.what << ": " << extracted.error();
      EXPECT_EQ(tree_snapshot(destination()).size(), c.files) << c.what;
    }
  }
  // The noisy archive is the last case, so its file is still in the destination after the loops.
  EXPECT_EQ(read_text(destination() / "noise.bin"), noise(64 << 10));
}

// Each piece is counted before it is written: with files capped at 512 KiB by the system, a 4 MiB
// entry meets the 256 KiB limit, not the cap.
TEST_F(ZipExtract, TheSizeLimitStopsTheWritingAtTheLimitNotAfterTheEntry) {
  const std::string bomb = ZipBuilder().file("zeros.bin", std::string(4 << 20, '\0')).build();
  // Declared outside the block so that the result outlives the cap, and the checks run with the
  // normal file size limit back in force.
  Status extracted;
  {
    FileSizeCap cap(512 << 10);
    extracted = extract(bomb, {0, 256 << 10, 100});
  }
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), size_limit_text(256 << 10, bomb));
  // The part of the entry written before the limit was met is removed too.
  EXPECT_TRUE(fs::is_empty(destination()));
}

TEST_F(ZipExtract, NeverCreatesLinks) {
  const std::string bytes = ZipBuilder().symlink("passwd", "/etc/passwd").symlink("up", "../..").file("after.txt", "a").build();
  ASSERT_TRUE(extract(bytes));
  // symlink_status looks at the name itself. A check that follows links would accept a real link
  // to /etc/passwd as a regular file.
  for (const char* name : {"passwd", "up"}) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(destination() / name))) << name;
  // The link's target is kept as plain file content.
  EXPECT_EQ(read_text(destination() / "passwd"), "/etc/passwd");
  EXPECT_EQ(read_text(destination() / "up"), "../..");
  EXPECT_EQ(read_text(destination() / "after.txt"), "a");
}

TEST_F(ZipExtract, AnEmptyArchiveGivesAnEmptyFolder) {
  // The fixture makes the folder itself, so this shows that an archive without entries succeeds
  // and adds nothing.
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
  // Unlike an archive past a limit, a damaged one does not take back the files already finished.
  EXPECT_EQ(read_text(destination() / "first.txt"), "intact");
}

TEST_F(ZipExtract, AnEncryptedEntryFailsWithoutLeavingAFileForIt) {
  const std::string bytes = ZipBuilder().file("open.txt", "o").encrypted("locked.txt", "hidden", "pw").file("later.txt", "l").build();
  auto extracted = extract(bytes);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "No password provided");
  // Extraction stops at the first entry that fails: the file before it stays, and "later.txt" is
  // never reached.
  EXPECT_EQ(tree_snapshot(destination()), (Tree{{"open.txt", "o"}}));
}

TEST_F(ZipExtract, AFileInThePlaceOfAFolderFailsWithTheOsText) {
  // The order matters: "a" already exists as a file when the second entry needs a folder of that
  // name.
  const std::string bytes = ZipBuilder().file("a", "file").file("a/b.txt", "needs a folder").build();
  auto extracted = extract(bytes);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace wrenfold
