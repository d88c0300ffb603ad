// The per-file sync of a tree, and the worker threads it shares with the tree copy.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/tree_sync.hpp"
#include "base/worker_pool.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;

// What a game's Mods folder may hold besides files and folders: a FIFO (which a plain open would
// wait on for ever), links to a folder and to a file outside. The sync neither waits on nor
// follows them and changes nothing.
TEST(DurableSyncTree, SyncsATreeWithoutWaitingOnOrFollowingWhatIsNotAFileOrFolder) {
  test::TempHome home;
  const fs::path root = home.path() / "Mods";
  const fs::path outside = home.path() / "outside";
  test::write_text(outside / "kept.txt", "outside");
  for (int i = 0; i < 40; ++i) test::write_text(root / ("Mod" + std::to_string(i % 4)) / "assets" / ("f" + std::to_string(i)), "x");
  fs::create_directory_symlink(outside, root / "Mod1" / "folder-link");
  fs::create_symlink(outside / "kept.txt", root / "Mod2" / "file-link");
  const auto before = test::tree_snapshot(root);
  const auto outside_before = test::tree_snapshot(outside);
  const fs::path pipe = root / "Mod0" / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

  ASSERT_TRUE(durable_sync_tree(root));
  EXPECT_TRUE(fs::is_fifo(pipe));
  fs::remove(pipe);  // a snapshot would wait on it
  EXPECT_EQ(test::tree_snapshot(root), before);
  EXPECT_EQ(test::tree_snapshot(outside), outside_before);
}

TEST(DurableSyncTree, NothingToSyncIsNoErrorButAFileIsNoTree) {
  test::TempHome home;
  EXPECT_TRUE(durable_sync_tree(home.path() / "missing"));
  test::write_text(home.path() / "file", "x");
  EXPECT_FALSE(durable_sync_tree(home.path() / "file"));
}

TEST(RunOnWorkers, RunsEveryTaskOnceOnEitherLoad) {
  for (TaskLoad load : {TaskLoad::processor, TaskLoad::waiting}) {
    std::vector<std::atomic<int>> runs(5000);
    ASSERT_TRUE(run_on_workers(runs.size(), load, [&](std::size_t i) -> Status {
      runs[i].fetch_add(1);
      return {};
    }));
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
  }
}

TEST(RunOnWorkers, AFailureStopsNewTasksAndIsTheResult) {
  std::atomic<std::size_t> started{0};
  const std::size_t count = 20000;
  Status result = run_on_workers(count, TaskLoad::waiting, [&](std::size_t i) -> Status {
    started.fetch_add(1);
    if (i == 10) return fail("task 10 failed");
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return {};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "task 10 failed");
  EXPECT_LT(started.load(), count / 2);
}

}  // namespace
}  // namespace wrenfold
