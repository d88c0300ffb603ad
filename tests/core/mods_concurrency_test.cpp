// Many downloads and profile commands at once, on threads and across wrenfoldctl processes:
// every read-change-write of the state holds the state lock, so no change is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "base/sha256.hpp"
#include "commands/command_registry.hpp"
#include "core/model/json_rules.hpp"
#include "core/mods/mod_download.hpp"
#include "core/mods/mod_install.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/loopback_server.hpp"
#include "support/process_runner.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

using test::LoopbackServer;
using test::ZipBuilder;

// Runs downloads, registrations, new profiles and renames at the same time, then loads the state
// from disk and compares it with everything that should be there. An update lost between reading
// and writing shows up as a missing hash or profile. serve() must come first: it fills files and
// starts the server, and ref() then hashes those same bytes. One test uses threads alone, the
// other mixes child processes with threads of this process.
class ModsConcurrency : public ::testing::Test {
 protected:
  test::TempHome sandbox;
  LoopbackServer server;
  // The server's handler reads this map without a lock, so it must not change once the server has
  // started.
  std::map<std::string, std::string> files;

  void serve(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "mod" + std::to_string(i) + (i % 2 ? ".zip" : ".dll");
      // Odd numbers are archives and even ones plain files. mod1.zip holds m/1.txt with 20001
      // characters and mod2.dll is 300002 times 'c', so every file has its own content and hash.
      files[name] = i % 2 ? ZipBuilder().file("m/" + std::to_string(i) + ".txt", std::string(20000 + i, 'z')).build()
                          : std::string(300000 + i, static_cast<char>('a' + i % 26));
    }
    server.routes().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      res.set_content(files.at(req.matches[1]), "application/octet-stream");
    });
    server.start();
  }
  // The hash covers the bytes as served, so for a zip it is the archive's hash and not that of its
  // contents.
  ModRef ref(const std::string& name) const { return ModRef{name, "1", sha256_hex(files.at(name)), name}; }
  std::string create(const std::string& name) {
    auto state = create_profile(sandbox.places(), name);
    EXPECT_TRUE(state) << state.error();
    return state->profiles.back().id;
  }
};

// Workers finish in no fixed order, so hashes are compared as a set and not as a list.
std::set<std::string> hashes_of(const Profile& profile) {
  std::set<std::string> out;
  for (const ModRef& mod : profile.mods) out.insert(mod.hash);
  return out;
}

TEST_F(ModsConcurrency, ThreadsDownloadingAndChangingProfilesLoseNothing) {
  serve(24);
  // Both profiles exist before any thread starts, which fixes them at positions 0 and 1; later
  // ones are appended behind them.
  const std::string first = create("First");
  const std::string second = create("Second");
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  // Workers report through this list, under its mutex, and the test checks it after joining them.
  auto record = [&](const std::string& what, const std::string& error) {
    std::lock_guard<std::mutex> guard(failures_mutex);
    failures.push_back(what + ": " + error);
  };
  EventSink quiet = [](std::string_view, const std::string&) -> Status { return {}; };

  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t) {
    // t is copied because the loop changes it while the threads run; the rest is shared by
    // reference and outlives the join.
    workers.emplace_back([&, t] {
      // Worker 1 takes mods 1, 7, 13 and 19. The step of 6 keeps i % 3 constant, so workers 0 and
      // 3 download into the first profile and the other four into the second.
      for (int i = t; i < 24; i += 6) {
        const std::string name = "mod" + std::to_string(i) + (i % 2 ? ".zip" : ".dll");
        const std::string& target = i % 3 == 0 ? first : second;
        auto state = download_mod_to_profile(sandbox.places(), target, server.url("/files/" + name), name, ref(name), quiet);
        if (!state) record(name, state.error());
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        auto made = create_profile(sandbox.places(), "T" + std::to_string(t) + "-" + std::to_string(i));
        if (!made) record("create", made.error());
        // Each registration has its own hash, since a repeated one would be dropped and look like
        // a lost update.
        auto registered = register_mod_with_profile(sandbox.places(), first, ModRef{"R", "1", "reg-" + std::to_string(t) + "-" + std::to_string(i), "r.dll"});
        if (!registered) record("register", registered.error());
      }
    });
  }
  workers.emplace_back([&] {
    for (int i = 0; i < 10; ++i) {
      // The renames hit the profile that downloads are adding mods to. A rename saved from an old
      // copy of the state would drop those mods.
      auto renamed = rename_profile(sandbox.places(), second, "Second " + std::to_string(i));
      if (!renamed) record("rename", renamed.error());
    }
  });
  for (std::thread& worker : workers) worker.join();
  ASSERT_TRUE(failures.empty()) << failures.front();

  const AppState state = load_state_from(sandbox.data_dir());
  // The two profiles made up front plus two workers with eight each.
  ASSERT_EQ(state.profiles.size(), 2u + 16u);
  // One thread does all the renames in order, so the last name must win.
  EXPECT_EQ(state.profiles[1].name, "Second 9");
  std::set<std::string> expected_first, expected_second;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "mod" + std::to_string(i) + (i % 2 ? ".zip" : ".dll");
    (i % 3 == 0 ? expected_first : expected_second).insert(ref(name).hash);
  }
  // The first profile should end with 8 downloads and 16 registrations, the second with 16
  // downloads.
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 8; ++i) expected_first.insert("reg-" + std::to_string(t) + "-" + std::to_string(i));
  EXPECT_EQ(hashes_of(state.profiles[0]), expected_first);
  EXPECT_EQ(hashes_of(state.profiles[1]), expected_second);
  std::set<std::string> names;
  for (const Profile& p : state.profiles) names.insert(p.name);
  EXPECT_EQ(names.size(), state.profiles.size());
}

TEST_F(ModsConcurrency, WrenfoldctlProcessesAndThisProcessLoseNothing) {
  serve(8);
  const std::string target = create("Target");
  std::vector<std::unique_ptr<test::CtlProcess>> processes;
  for (const auto& [name, content] : files) {
    nlohmann::json args = {{"profileId", target}, {"url", server.url("/files/" + name)}, {"fileName", name},
                           {"modRef", nlohmann::json::parse(to_compact_text(to_json(ref(name))))}};
    // No process is waited for until the local threads have joined, so all of them compete for the
    // same home.
    processes.push_back(std::make_unique<test::CtlProcess>(std::vector<std::string>{"invoke", "download_mod_to_profile", args.dump()}, sandbox.path()));
  }
  for (int i = 0; i < 6; ++i)
    processes.push_back(std::make_unique<test::CtlProcess>(
        std::vector<std::string>{"invoke", "create_profile", "{\"name\":\"P" + std::to_string(i) + "\"}"}, sandbox.path()));
  // Meanwhile this process changes the same state on two threads.
  std::vector<std::thread> local;
  for (int t = 0; t < 2; ++t)
    local.emplace_back([&, t] {
      // t * 10 + i gives 0 to 5 and 10 to 15: twelve different hashes.
      for (int i = 0; i < 6; ++i) ASSERT_TRUE(register_mod_with_profile(sandbox.places(), target, ModRef{"L", "1", "local-" + std::to_string(t * 10 + i), "l"}));
    });
  for (std::thread& thread : local) thread.join();

  for (auto& process : processes) {
    const test::CtlRun output = process->wait();
    ASSERT_EQ(output.exit_code, 0) << output.out << output.err;
    if (output.err.empty()) continue;
    // Each line of a download's stderr is one progress event.
    std::istringstream lines(output.err);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("download-progress {\"hash\":\"")) << line;
  }

  const AppState state = load_state_from(sandbox.data_dir());
  // The target and the six profiles made by child processes.
  ASSERT_EQ(state.profiles.size(), 7u);
  std::set<std::string> expected;
  for (const auto& [name, content] : files) expected.insert(ref(name).hash);
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 6; ++i) expected.insert("local-" + std::to_string(t * 10 + i));
  // Eight downloads from children and twelve local registrations, 20 hashes in all.
  EXPECT_EQ(hashes_of(state.profiles[0]), expected);
  for (const auto& [name, content] : files) {
    // An archive is found as its extracted folder, any other file under its own name.
    const fs::path stored = test::profile_mods_in(sandbox, target) / (is_archive_name(name) ? extracted_folder_name(name) : name);
    EXPECT_TRUE(fs::exists(stored)) << stored;
  }
}

}  // namespace
}  // namespace wrenfold
