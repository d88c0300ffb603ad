// The temporary file behind every whole-file write: it replaces its target in one rename, leaves
// nothing when dropped, takes its mode from the umask without changing it, and reports a folder it
// could not sync only when asked to.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/temp_file.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;

TEST(TempFile, CommitReplacesTheTargetAndADroppedFileLeavesNothing) {
  test::TempHome home;
  const fs::path target = home.path() / "config.json";
  test::write_text(target, "old");
  {
    auto dropped = TempFile::create_beside(target);
    ASSERT_TRUE(dropped) << dropped.error();
    ASSERT_TRUE(dropped->write("never seen"));
    EXPECT_EQ(dropped->path().parent_path(), home.path());
  }
  EXPECT_EQ(test::entry_names(home.path()), std::vector<std::string>{"config.json"});
  EXPECT_EQ(test::read_text(target), "old");

  auto kept = TempFile::create_beside(target);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->write("new "));
  ASSERT_TRUE(kept->write("content"));
  ASSERT_TRUE(kept->commit(target));
  EXPECT_EQ(test::read_text(target), "new content");
  EXPECT_EQ(test::entry_names(home.path()), std::vector<std::string>{"config.json"});
}

TEST(TempFile, NewFilesTakeTheirModeFromTheUmask) {
  test::TempHome home;
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t previous = ::umask(mask);
    auto temp = TempFile::create_in(home.path(), "t-");
    ::umask(previous);
    ASSERT_TRUE(temp);
    struct stat info {};
    ASSERT_EQ(::stat(temp->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << "umask " << std::oct << mask;
  }
}

// Lowers the descriptor limit to just above the lowest free descriptor and takes that one, so that
// the next open fails (with EMFILE) until this is dropped.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() : last_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(last_) + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorsUsedUp() {
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    ::close(last_);
  }
  DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
  DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

  bool used_up() const {
    const int fd = ::open(".", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return last_ >= 0 && fd < 0;
  }

 private:
  int last_;
  rlimit saved_{};
};

TEST(TempFile, AFolderThatCannotBeSyncedFailsOnlyACommitThatReportsIt) {
  test::TempHome home;
  const fs::path target = home.path() / "mod.zip";
  for (const auto folder_sync : {TempFile::FolderSync::kBestEffort, TempFile::FolderSync::kReported}) {
    const bool reported = folder_sync == TempFile::FolderSync::kReported;
    test::write_text(target, "old");
    {
      auto temp = TempFile::create_beside(target);
      ASSERT_TRUE(temp) << temp.error();
      ASSERT_TRUE(temp->write(reported ? "reported" : "best effort"));
      ASSERT_TRUE(temp->finish());
      Status committed;
      {
        DescriptorsUsedUp descriptors;  // the folder cannot be opened to be synced
        ASSERT_TRUE(descriptors.used_up());
        committed = temp->commit(target, folder_sync);
      }
      EXPECT_EQ(static_cast<bool>(committed), !reported) << (committed ? "" : committed.error());
    }
    // Renamed either way, and the dropped TempFile leaves the file in its final place.
    EXPECT_EQ(test::read_text(target), reported ? "reported" : "best effort");
    EXPECT_EQ(test::entry_names(home.path()), std::vector<std::string>{"mod.zip"});
  }
}

TEST(SaveState, RemovesTemporaryFilesOfInterruptedSaves) {
  test::TempHome home;
  test::write_text(home.data_dir() / "state.json.tmp-0123456789abcdef", "half a sta");
  test::write_text(home.data_dir() / "state.json.tmp-", "");
  ASSERT_TRUE(save_state_to(AppState{}, home.data_dir()));
  EXPECT_EQ(test::entry_names(home.data_dir()), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace wrenfold
