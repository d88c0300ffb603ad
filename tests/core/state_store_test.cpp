// The state file on real disk: loading never fails, saving is atomic and keeps what it cannot read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <unistd.h>

#include "core/store/paths.hpp"
#include "core/store/state_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/run_ctl.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::read_text;
using test::TempHome;
using test::write_text;

AppState sample_state() {
  AppState state;
  state.active_profile_id = "p1";
  state.profiles = {Profile{"p1", "Main", {ModRef{"Mod", "1.0", "abc", "Mod.zip_extracted"}}}};
  state.backend_url = "http://catalogue.test";
  return state;
}

TEST(LoadState, NoDataFolderGivesDefaultAndCreatesNothing) {
  TempHome home;
  AppState state = load_profiles(home.places());
  EXPECT_EQ(state, AppState{});
  EXPECT_EQ(state.backend_url, "http://localhost:5000");
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST(LoadState, UnreadableFilesGiveTheDefaultState) {
  TempHome home;
  const std::vector<std::string> bad = {
      "{}", "not json", R"({"profiles":[]})", R"({"profiles":[],"backend_url":null})",
      R"({"profiles":[],"backend_url":"u"} trailing)", R"({"profiles":[],"backend_url":"u","profiles":[]})",
      std::string("{\"profiles\":[],\"backend_url\":\"\xff\"}"),  // not UTF-8
  };
  for (const std::string& text : bad) {
    write_text(home.state_file(), text);
    EXPECT_EQ(load_state_from(home.data_dir()), AppState{}) << text;
  }
  fs::remove(home.state_file());
  fs::create_directories(home.state_file());  // a folder where the file should be
  EXPECT_EQ(load_state_from(home.data_dir()), AppState{});
}

TEST(SaveState, CreatesMissingFoldersAndWritesThePrettyForm) {
  TempHome home;
  ASSERT_TRUE(save_state_to(sample_state(), home.data_dir()));
  EXPECT_EQ(read_text(home.state_file()), state_file_text(sample_state()));
  EXPECT_EQ(load_state_from(home.data_dir()), sample_state());
  // Only the state file (and no temporary file) is left in the folder.
  EXPECT_EQ(test::entry_names(home.data_dir()), std::vector<std::string>{"state.json"});
}

TEST(SaveState, MissingActiveIdIsWrittenAsNullAndExtraMembersAreDropped) {
  TempHome home;
  write_text(home.state_file(), R"({"profiles":[{"id":"a","name":"n","mods":[],"colour":"red"}],"backend_url":"u","theme":1})");
  AppState state = load_state_from(home.data_dir());
  ASSERT_EQ(state.profiles.size(), 1u);
  ASSERT_TRUE(save_state_to(state, home.data_dir()));
  const std::string text = read_text(home.state_file());
  EXPECT_EQ(text.rfind("{\n  \"active_profile_id\": null,\n", 0), 0u) << text;
  EXPECT_EQ(text.find("colour"), std::string::npos);
  EXPECT_EQ(text.find("theme"), std::string::npos);
}

TEST(SaveState, FolderNamedStateJsonFailsWithErrorTwentyOne) {
  TempHome home;
  fs::create_directories(home.state_file());
  auto saved = save_state_to(sample_state(), home.data_dir());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(home.state_file()));
}

// Root may write any file, so the read-only case runs as an unprivileged user in a child process.
TEST(SaveState, ReadOnlyFileFailsWithErrorThirteenAndKeepsItsContent) {
  TempHome home;
  ASSERT_TRUE(save_state_to(AppState{}, home.data_dir()));
  const std::string before = read_text(home.state_file());
  ::chmod(home.state_file().c_str(), 0444);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::getuid() == 0) {
      // Let the unprivileged user reach and write the folder, but not the file.
      for (fs::path p = home.data_dir(); p != home.path().parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0777);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
    }
    auto saved = save_state_to(sample_state(), home.data_dir());
    std::string message = saved ? std::string("ok") : saved.error();
    if (::write(pipe_fds[1], message.data(), message.size()) < 0) std::_Exit(4);
    std::_Exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(message, "Permission denied (os error 13)");
  EXPECT_EQ(read_text(home.state_file()), before);
}

TEST(SaveState, KeepsAnUnreadableFileAsideBeforeReplacingIt) {
  TempHome home;
  write_text(home.state_file(), "{ this was the player's state, damaged");
  EXPECT_EQ(load_state_from(home.data_dir()), AppState{});  // loading stays silent
  EXPECT_EQ(test::entry_names(home.data_dir()), std::vector<std::string>{"state.json"});

  ASSERT_TRUE(save_state_to(sample_state(), home.data_dir()));
  auto names = test::entry_names(home.data_dir());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "state.json");
  EXPECT_EQ(names[1].rfind("state.json.unreadable-", 0), 0u) << names[1];
  EXPECT_EQ(read_text(home.data_dir() / names[1]), "{ this was the player's state, damaged");
  EXPECT_EQ(load_state_from(home.data_dir()), sample_state());

  // A readable file is simply replaced: nothing more is kept aside.
  ASSERT_TRUE(save_state_to(AppState{}, home.data_dir()));
  EXPECT_EQ(test::entry_names(home.data_dir()).size(), 2u);
}

// The reader takes state files of up to kStateFileMaxBytes, so no save may write a larger one: it
// would read as no state at all, and the next save would set every profile aside.
TEST(StateSize, AStateAtTheReadersLimitIsSavedAndOneByteMoreIsRefusedChangingNothing) {
  TempHome home;
  AppState state;
  state.active_profile_id = "p1";
  state.profiles = {Profile{"p1", "Main", {ModRef{"Mod", "1", "h", "Mod.zip_extracted"}}}};
  state.backend_url.clear();
  state.backend_url.assign(kStateFileMaxBytes - state_file_text(state).size(), 'u');
  ASSERT_EQ(state_file_text(state).size(), kStateFileMaxBytes);
  ASSERT_TRUE(save_state_cmd(home.places(), state));
  EXPECT_EQ(load_profiles(home.places()), state);

  const std::string saved = read_text(home.state_file());
  AppState larger = state;
  larger.backend_url += 'u';
  auto refused = save_state_cmd(home.places(), larger);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The saved state would be larger than 64 MB; nothing was changed.");
  EXPECT_TRUE(read_text(home.state_file()) == saved);
  EXPECT_EQ(test::entry_names(home.data_dir()), (std::vector<std::string>{".state.lock", "state.json"}));
}

TEST(StateLock, ExcludesASecondProcessUntilReleased) {
  TempHome home;
  auto lock = lock_state(home.data_dir());
  ASSERT_TRUE(lock) << lock.error();

  pid_t child = ::fork();
  if (child == 0) {
    // The forked copy shares the lock's open file; close it so only the parent holds the lock.
    ::close_range(3, ~0U, 0);
    auto run = test::run_ctl({"invoke", "save_state_cmd", R"({"state":{"profiles":[],"backend_url":"from-child"}})"}, home.path());
    std::_Exit(run.exit_code == 0 ? 0 : 1);
  }
  // While the lock is held the other process waits and writes nothing.
  ::usleep(500 * 1000);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the second process finished while the lock was held";
  EXPECT_FALSE(fs::exists(home.state_file()));

  { auto released = std::move(*lock); }
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(load_state_from(home.data_dir()).backend_url, "from-child");
}

TEST(StateLock, SerialisesThreadsOfOneProcess) {
  TempHome home;
  ASSERT_TRUE(save_state_to(AppState{}, home.data_dir()));
  // Each thread appends a profile with a read-change-write under the lock; none may be lost.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        auto lock = lock_state(home.data_dir());
        ASSERT_TRUE(lock);
        AppState state = load_state_from(home.data_dir());
        state.profiles.push_back(Profile{std::to_string(t) + "-" + std::to_string(i), "", {}});
        ASSERT_TRUE(save_state_to(state, home.data_dir()));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load_state_from(home.data_dir()).profiles.size(), 80u);
}

}  // namespace
}  // namespace wrenfold
