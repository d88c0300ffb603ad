// The temporary file behind every whole-file write: it replaces its target in one rename, leaves
// nothing when dropped, and takes its mode from the umask without changing it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "file_helpers.hpp"
#include "state_store.hpp"
#include "temp_file.hpp"
#include "temp_home.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;

// Takes one target through both ends of a temporary file: destroyed without a commit, then
// committed over it.
TEST(TempFile, CommitReplacesTheTargetAndADroppedFileLeavesNothing) {
  test::TempHome home;
  const fs::path target = home.path() / "config.json";
  test::write_text(target, "old");
  {
    // The inner block runs the destructor before the folder is listed, so anything it left behind
    // would show.
    auto dropped = TempFile::create_beside(target);
    ASSERT_TRUE(dropped) << dropped.error();
    ASSERT_TRUE(dropped->write("never seen"));
    // Sharing the target's folder keeps both names on one file system, which an atomic rename
    // needs.
    EXPECT_EQ(dropped->path().parent_path(), home.path());
  }
  EXPECT_EQ(test::entry_names(home.path()), std::vector<std::string>{"config.json"});
  EXPECT_EQ(test::read_text(target), "old");

  auto kept = TempFile::create_beside(target);
  ASSERT_TRUE(kept);
  // Successive writes append: "new " and "content" arrive as one text.
  ASSERT_TRUE(kept->write("new "));
  ASSERT_TRUE(kept->write("content"));
  ASSERT_TRUE(kept->commit(target));
  EXPECT_EQ(test::read_text(target), "new content");
  EXPECT_EQ(test::entry_names(home.path()), std::vector<std::string>{"config.json"});
}

TEST(TempFile, NewFilesTakeTheirModeFromTheUmask) {
  test::TempHome home;
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test.
    const mode_t previous = ::umask(mask);
    auto temp = TempFile::create_in(home.path(), "t-");
    ::umask(previous);
    ASSERT_TRUE(temp);
    struct stat info {};
    ASSERT_EQ(::stat(temp->path().c_str(), &info), 0);
    // Masks 022, 077 and 0 give 0644, 0600 and 0666.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << "umask " << std::oct << mask;
  }
}

TEST(SaveState, RemovesTemporaryFilesOfInterruptedSaves) {
  test::TempHome home;
  test::write_text(home.data_dir() / "state.json.tmp-0123456789abcdef", "half a sta");
  // With nothing after the prefix, this name must be matched as well.
  test::write_text(home.data_dir() / "state.json.tmp-", "");
  ASSERT_TRUE(save_state_to(AppState{}, home.data_dir()));
  EXPECT_EQ(test::entry_names(home.data_dir()), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace wrenfold
