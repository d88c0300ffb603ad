// Downloading mods from a real HTTP server on 127.0.0.1: progress events, verification against
// the mod's hash, temporary names until verified, archives (also restored from a shared profile),
// failures of the server and the stream, and the stall limit.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/sha256.hpp"
#include "core/model/json_rules.hpp"
#include "commands/command_registry.hpp"
#include "core/mods/mod_download.hpp"
#include "core/store/leftovers.hpp"
#include "core/net/http_download.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/zip_builder.hpp"

namespace wrenfold {
namespace {

using test::read_text;
using test::LoopbackServer;
using test::write_text;
using test::tree_snapshot;
using test::ZipBuilder;
using Tree = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// Collects the events a download sends; can be told to refuse them.
struct EventLog {
  // Guards events, since the sink, a server handler inside wait_for and the test body can run on
  // different threads. percentages() and direct reads of events take no lock, so use those only
  // after the download has returned.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> events;
  std::function<void()> on_event;  // runs inside the sink, before it returns
  // The event is stored before the refusal is returned, so a refused event still counts in events.
  bool refuse = false;

  // The sink captures this, so the log must outlive each download that uses it. on_event runs
  // before the lock is taken and before waiters are woken, so a server handler blocked in wait_for
  // cannot send more until on_event has finished.
  EventSink sink() {
    return [this](std::string_view name, const std::string& payload) -> Status {
      if (on_event) on_event();
      std::lock_guard<std::mutex> guard(mutex);
      events.emplace_back(std::string(name), payload);
      changed.notify_all();
      if (refuse) return fail("the window is gone");
      return {};
    };
  }
  // Returns silently after 10 seconds even if the events never came, so a broken download shows up
  // as a failed expectation in the test instead of a hang. A count of 0 returns at once.
  void wait_for(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
  }
  // Rebuilds each payload from its parsed number and compares the text, so key order, missing
  // spaces and a whole-number pct are all checked, not just the JSON's meaning.
  std::vector<std::uint32_t> percentages(const std::string& hash) {
    std::vector<std::uint32_t> out;
    for (const auto& [name, payload] : events) {
      EXPECT_EQ(name, "download-progress");
      auto json = nlohmann::json::parse(payload);
      EXPECT_EQ(payload, "{\"hash\":\"" + hash + "\",\"pct\":" + std::to_string(json["pct"].get<int>()) + "}");
      out.push_back(json["pct"].get<std::uint32_t>());
    }
    return out;
  }
};

// A test fills files or adds its own routes, starts the server, then calls download(). Tests that
// check nothing was recorded compare saved() before and after.
class ModDownload : public ::testing::Test {
 protected:
  test::TempHome sandbox;
  LoopbackServer server;
  std::map<std::string, std::string> files;  // served with Content-Length under /files/<name>
  // Counted on the server's threads and read by the test, hence atomic. Only the /files/ route
  // counts: a 404 there is included, and a redirect counts once it lands there, but /chunked/ and
  // routes added by tests do not.
  std::atomic<int> requests{0};
  std::string profile_id;
  EventLog log;

  void SetUp() override {
    auto made = create_profile(sandbox.places(), "Main");
    ASSERT_TRUE(made) << made.error();
    // A new profile is appended, so the one just made is the last in the list.
    profile_id = made->profiles.back().id;

    server.routes().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      // The captured path is already percent-decoded, so a request for Better%20Crops.ZIP finds
      // the key "Better Crops.ZIP". find() leaves the map as it is when the name is unknown.
      auto it = files.find(req.matches[1]);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // Chunked encoding carries no Content-Length, so the client never learns the total size.
    server.routes().Get(R"(/chunked/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string body = files.at(req.matches[1]);
      // The provider runs after this handler has returned, so it holds its own copy of the body.
      // It is called again with the offset reached so far: a body of 50000 bytes takes 50 writes
      // of 1000, and the next call ends the stream.
      res.set_chunked_content_provider("application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<std::size_t>(1000, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    });
    server.routes().Get(R"(/moved/(.+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/files/" + std::string(req.matches[1]));
    });
  }

  AppState saved() const { return load_state_from(sandbox.data_dir()); }
  fs::path mods() const { return test::profile_mods_in(sandbox, profile_id); }

  // The hash comes from the content passed in, not from what the server holds. Passing something
  // other than the served bytes is how a test makes a mismatch.
  ModRef ref_for(const std::string& content, const std::string& file_name) const {
    return ModRef{"Mod", "1.0", sha256_hex(content), file_name};
  }
  // Reads profile_id at the time of the call, so a test switches to another profile by assigning
  // that member. The log's sink is always the one used.
  Result<AppState> download(const std::string& path, const std::string& file_name, const ModRef& ref,
                            const HttpGetOptions& options = {}) {
    return download_mod_to_profile(sandbox.places(), profile_id, server.url(path), file_name, ref, log.sink(), options);
  }
};

TEST_F(ModDownload, APlainFileIsStoredVerifiedAndRecordedWithProgress) {
  // The 5 bytes past 10 MiB leave a short last piece, so the final event cannot coincide with a 64
  // KiB boundary.
  const std::string content(10 * 1024 * 1024 + 5, 'm');
  files["Mod.7z"] = content;
  server.start();
  const ModRef ref{"Mod", "1.0", sha256_hex(content), "Mod.7z"};
  auto state = download("/files/Mod.7z", "Mod.7z", ref);
  ASSERT_TRUE(state) << state.error();

  EXPECT_EQ(state->profiles[0].mods, std::vector<ModRef>{ref});
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"Mod.7z", content}}));  // no temporary file left behind
  // The returned state must be what was written to disk, not just an updated copy in memory.
  EXPECT_EQ(saved(), *state);
  const auto pct = log.percentages(ref.hash);
  ASSERT_FALSE(pct.empty());
  EXPECT_EQ(pct.back(), 100u);
  // Equal neighbours are allowed: with more events than there are percentages, some values must
  // repeat.
  EXPECT_TRUE(std::is_sorted(pct.begin(), pct.end()));
  // libcurl hands over 16 KiB pieces; above 6.4 MB events are paced to one per 64 KiB, plus the last.
  EXPECT_LE(pct.size(), content.size() / 65536 + 1);
  // 10485765 / 65536 is 160 in whole numbers, so between 80 and 161 events are accepted. The lower
  // bound catches pacing that drops too many events, while leaving room for pieces that do not
  // line up with the 64 KiB steps.
  EXPECT_GE(pct.size(), content.size() / 65536 / 2);
}

TEST_F(ModDownload, WithoutContentLengthTheModInstallsAndNoEventIsSent) {
  const std::string content(50000, 'c');
  files["c.dll"] = content;
  server.start();
  auto state = download("/chunked/c.dll", "c.dll", ref_for(content, "c.dll"));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(read_text(mods() / "c.dll"), content);
  // With no total there is nothing to take a percentage of, so silence is expected here rather
  // than a made-up value.
  EXPECT_TRUE(log.events.empty());
}

TEST_F(ModDownload, RedirectsAreFollowed) {
  files["r.dll"] = "redirected";
  server.start();
  auto state = download("/moved/r.dll", "r.dll", ref_for("redirected", "r.dll"));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(read_text(mods() / "r.dll"), "redirected");
}

TEST_F(ModDownload, AnErrorStatusFailsBeforeAnyFileIsMade) {
  server.start();
  // Removes the profile's mods folder first, to show that the download makes the folder again even
  // though the request then fails.
  fs::remove_all(mods());
  const AppState before = saved();
  auto state = download("/files/absent.dll", "absent.dll", ref_for("x", "absent.dll"));
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Download failed with status: 404 Not Found");
  EXPECT_TRUE(fs::is_directory(mods()));
  EXPECT_TRUE(fs::is_empty(mods()));
  EXPECT_EQ(saved(), before);
}

TEST_F(ModDownload, BytesThatDoNotMatchTheHashAreRemovedAndNotRecorded) {
  files["m.zip"] = ZipBuilder().file("a.txt", "tampered").build();
  server.start();
  // The served archive is a valid ZIP, so only the hash check can refuse it. An empty mods folder
  // afterwards shows that neither the archive nor an unpacked folder was left.
  const ModRef ref{"Mod", "1", sha256_hex("what the catalogue listed"), "m.zip"};
  const AppState before = saved();
  auto state = download("/files/m.zip", "m.zip", ref);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Downloaded file does not match the mod's hash: expected " + ref.hash + ", got " + sha256_hex(files["m.zip"]));
  EXPECT_TRUE(fs::is_empty(mods()));
  EXPECT_EQ(saved(), before);

  // Digests compare exactly: the right digest in upper case is not the mod's.
  ModRef upper = ref_for(files["m.zip"], "m.zip");
  // std::toupper is undefined for negative values, hence the cast to unsigned char. Digits stay as
  // they are; only the letters a to f change.
  for (char& c : upper.hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(download("/files/m.zip", "m.zip", upper));
}

TEST_F(ModDownload, AnArchiveIsUnpackedUnderItsOwnNameAndTheArchiveDeleted) {
  files["Better Crops.ZIP"] = ZipBuilder().file("Crops/manifest.json", "{}").build();
  server.start();
  const ModRef ref = ref_for(files["Better Crops.ZIP"], "Better Crops.ZIP");
  auto state = download("/files/Better%20Crops.ZIP", "Better Crops.ZIP", ref);
  ASSERT_TRUE(state) << state.error();
  // The recorded name is not the one asked for: "_extracted" is added to the whole archive name,
  // extension and case included. The upper-case ".ZIP" also shows that the extension is recognised
  // in any case.
  EXPECT_EQ(state->profiles[0].mods[0].file_name, "Better Crops.ZIP_extracted");
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"Better Crops.ZIP_extracted", "<dir>"},
                                         {"Better Crops.ZIP_extracted/Crops", "<dir>"},
                                         {"Better Crops.ZIP_extracted/Crops/manifest.json", "{}"}}));
}

TEST_F(ModDownload, ASharedProfilesUnpackedModIsRestoredAsTheOriginalInstallMadeIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"Mod.zip_extracted", "Mod.zip"}, {"Old.ZIP_extracted", "Old.ZIP"}};
  // The server offers ZIP bytes under the folder's name, as a shared profile lists it. The hash is
  // therefore that of the archive, while file_name already names the unpacked folder.
  for (const auto& [name, archive] : cases) files[name] = ZipBuilder().file("inner/file.txt", name).build();
  server.start();
  for (const auto& [name, archive] : cases) {
    const ModRef ref = ref_for(files[name], name);
    auto state = download("/files/" + name, name, ref);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->profiles[0].mods.back(), ref);  // recorded under the name the shared profile gave
    EXPECT_EQ(read_text(mods() / name / "inner" / "file.txt"), name);
    // The archive's own name must not appear, and no second "_extracted" may be added to the name
    // given.
    EXPECT_FALSE(fs::exists(mods() / archive));
  }
  // One folder for each case and nothing else, so no temporary file or archive stayed behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(mods()), fs::directory_iterator()), 2);
}

// A mod another profile already holds is copied from there: nothing is fetched. A copy whose bytes
// no longer match the mod is not used.
TEST_F(ModDownload, AModAnotherProfileHoldsIsCopiedFromThereInsteadOfDownloaded) {
  files["Plain.dll"] = "plain mod bytes";
  files["Pack.zip"] = ZipBuilder().file("Pack/manifest.json", "{}").file("Pack/a.dll", "a").build();
  server.start();
  const std::string first = profile_id;
  for (const char* name : {"Plain.dll", "Pack.zip"}) ASSERT_TRUE(download(std::string("/files/") + name, name, ref_for(files[name], name)));
  // Taken after both installs into the first profile, as the baseline for telling a local copy
  // from a fetch.
  const int fetched = requests;

  auto second = create_profile(sandbox.places(), "Second");
  ASSERT_TRUE(second);
  profile_id = second->profiles.back().id;
  for (const char* name : {"Plain.dll", "Pack.zip"}) {
    auto copied = download(std::string("/files/") + name, name, ref_for(files[name], name));
    ASSERT_TRUE(copied) << copied.error();
  }
  // The URL still works and would have served both files, so an unchanged count means that both
  // the plain file and the unpacked archive came from the first profile.
  EXPECT_EQ(requests, fetched);
  EXPECT_EQ(tree_snapshot(mods()), tree_snapshot(test::profile_mods_in(sandbox, first)));
  EXPECT_EQ(saved().profiles[1].mods, saved().profiles[0].mods);
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.events.back().second, "{\"hash\":\"" + sha256_hex(files["Pack.zip"]) + "\",\"pct\":100}");

  write_text(test::profile_mods_in(sandbox, first) / "Plain.dll", "tampered");
  // profile_id still names the second profile here. With its copy gone, the only Plain.dll left in
  // any profile is the first one's, which no longer has the right bytes.
  fs::remove(mods() / "Plain.dll");
  auto third = create_profile(sandbox.places(), "Third");
  ASSERT_TRUE(third);
  profile_id = third->profiles.back().id;
  fs::remove(test::profile_mods_in(sandbox, saved().profiles[1].id) / "Plain.dll");
  ASSERT_TRUE(download("/files/Plain.dll", "Plain.dll", ref_for(files["Plain.dll"], "Plain.dll")));
  // Exactly one more request: the altered copy was found by name but turned down by its hash, and
  // the download went to the server instead.
  EXPECT_EQ(requests, fetched + 1);
  EXPECT_EQ(read_text(mods() / "Plain.dll"), "plain mod bytes");
}

TEST_F(ModDownload, OtherNamesAreStoredAsDownloaded) {
  // Only ".zip" before "_extracted" marks an unpacked archive; a ".zip" file is not a folder name.
  const std::string zip = ZipBuilder().file("a", "a").build();
  // The bytes are a real ZIP, so a file stored unchanged proves that the name decides about
  // unpacking, not the content.
  files["Mod.7z_extracted"] = zip;
  server.start();
  auto state = download("/files/Mod.7z_extracted", "Mod.7z_extracted", ref_for(zip, "Mod.7z_extracted"));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(read_text(mods() / "Mod.7z_extracted"), zip);
}

TEST_F(ModDownload, EachChunkReportsItsWholePercentage) {
  // The server sends 100 bytes at a time and waits for the event of each before the next.
  const std::string content(300, 'p');
  std::atomic<std::size_t> sent{0};
  server.routes().Get("/steps", [&](const httplib::Request&, httplib::Response& res) {
    // Giving the provider a length makes the server send Content-Length: 300, which the
    // percentages need.
    res.set_content_provider(content.size(), "application/octet-stream", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      // offset / 100 is the number of chunks already sent: the call at offset 0 waits for no
      // event, at 100 for one, at 200 for two. Without the wait, chunks could reach the client
      // joined together and a percentage would be missing.
      log.wait_for(offset / 100);
      sink.write(content.data() + offset, 100);
      ++sent;
      return true;
    });
  });
  server.start();
  // While the body arrives, only a hidden temporary file exists; the mod's name appears at the end.
  std::vector<Tree> seen_during_transfer;
  // Takes the snapshot inside the sink, while the download waits for it to return. The event for
  // 100 is included, so the mod's name may not exist even when all bytes have arrived.
  log.on_event = [&] { seen_during_transfer.push_back(tree_snapshot(mods())); };
  auto state = download("/steps", "Mod.dll", ref_for(content, "Mod.dll"));
  ASSERT_TRUE(state) << state.error();
  // Fractions are cut off, not rounded: 200 of 300 bytes is 66.67 percent and is reported as 66.
  EXPECT_EQ(log.percentages(sha256_hex(content)), (std::vector<std::uint32_t>{33, 66, 100}));
  for (const Tree& tree : seen_during_transfer) {
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(tree.begin()->first.starts_with(".wrenfold-download-")) << tree.begin()->first;
    EXPECT_EQ(tree.count("Mod.dll"), 0u);
  }
  EXPECT_EQ(tree_snapshot(mods()), (Tree{{"Mod.dll", content}}));
}

TEST_F(ModDownload, ABrokenStreamFailsAfterItsProgressAndLeavesNoFile) {
  server.routes().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    // 100 bytes announced, 29 sent, then the connection closes.
    res.set_content_provider(100, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write(std::string(29, 's').data(), 29);
      // Returning false makes the server drop the connection with 71 announced bytes unsent.
      return false;
    });
  });
  server.start();
  const AppState before = saved();
  auto state = download("/short", "s.dll", ref_for(std::string(100, 's'), "s.dll"));
  ASSERT_FALSE(state);
  EXPECT_FALSE(state.error().empty());
  // 28 and not 29: in double arithmetic 29 / 100 * 100 comes out just below 29, and the fraction
  // is then cut off. A calculation in whole numbers would give 29 and fail here.
  EXPECT_EQ(log.percentages(sha256_hex(std::string(100, 's'))), std::vector<std::uint32_t>{28});
  EXPECT_TRUE(fs::is_empty(mods()));
  EXPECT_EQ(saved(), before);
}

TEST_F(ModDownload, AStalledTransferEndsWithAClearTextAndLeavesNoFile) {
  server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      // The first call delivers some data, so the stall begins in the middle of the body. A server
      // that is silent from the start has its own test.
      if (offset == 0) {
        sink.write(std::string(100, 'x').data(), 100);
        return true;
      }
      server.hold_until_stopped(30s);  // never sends the rest
      return false;
    });
  });
  server.start();
  const auto started = std::chrono::steady_clock::now();
  auto state = download("/stall", "x.dll", ref_for(std::string(1000, 'x'), "x.dll"), HttpGetOptions{std::chrono::seconds(1)});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Download stalled: no data arrived for 1 seconds");
  // Well below the 30 seconds the handler may hold the connection, so the end must have come from
  // the client's limit of 1 second and not from the server closing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_TRUE(fs::is_empty(mods()));
}

// A download killed mid-stream leaves its temporary file; the next state change removes it once it
// has been still for a minute, but never the file of a download that is running, however long it
// has been waiting for data.
TEST_F(ModDownload, TemporaryFilesOfDownloadsThatEndedGoButNotThoseOfRunningOnes) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::string body(1000, 'w');
  server.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/octet-stream", [&, released](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      // The first call sends 100 bytes at once; the second waits for the test. The 10 second limit
      // lets the handler give up when an assertion ends the test early, since the destructor of
      // the std::async future blocks until the download is over.
      if (offset > 0 && released.wait_for(10s) != std::future_status::ready) return false;
      sink.write(body.data() + offset, offset == 0 ? 100 : body.size() - offset);
      return true;
    });
  });
  server.start();
  // The download runs on its own thread so that the test can change the state while the transfer
  // is still open.
  std::future<Result<AppState>> running = std::async(std::launch::async, [&] { return download("/slow", "slow.dll", ref_for(body, "slow.dll")); });
  log.wait_for(1);  // the first 100 bytes are in its temporary file

  // Lists only names that is_partial_download_name accepts, so finished mods in the same folder do
  // not count.
  auto parts = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(mods()))
      if (is_partial_download_name(entry.path().filename().string())) names.insert(entry.path().filename().string());
    return names;
  };
  ASSERT_EQ(parts().size(), 1u);
  const std::string running_part = *parts().begin();
  // Two minutes is past the one-minute limit. The running download's file and the first planted
  // file get the same old time, so age alone cannot tell them apart and only the running download
  // can save its file. The second planted file keeps its fresh time and stays because it is young.
  const auto long_ago = fs::file_time_type::clock::now() - 2min;
  fs::last_write_time(mods() / running_part, long_ago);
  write_text(mods() / ".wrenfold-download-0000000000000001.part", "left by a killed download");
  fs::last_write_time(mods() / ".wrenfold-download-0000000000000001.part", long_ago);
  write_text(mods() / ".wrenfold-download-0000000000000002.part", "just made");

  ASSERT_TRUE(create_profile(sandbox.places(), "Another"));  // a state change settles what crashes left
  EXPECT_EQ(parts(), (std::set<std::string>{running_part, ".wrenfold-download-0000000000000002.part"}));

  // Lets the handler send the remaining 900 bytes.
  release.set_value();
  auto finished = running.get();
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_EQ(read_text(mods() / "slow.dll"), body);
  // The finished download's temporary file is gone because its content now has the mod's name. The
  // young leftover is still less than a minute old, so it remains.
  EXPECT_EQ(parts(), std::set<std::string>{".wrenfold-download-0000000000000002.part"});
}

TEST_F(ModDownload, TheStallLimitAlsoCoversAServerThatNeverAnswers) {
  // The handler sends nothing, not even a status line, so the limit has to count from the request
  // and not from the first byte of the body.
  server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response&) { server.hold_until_stopped(30s); });
  server.start();
  int chunks = 0;
  // Calls the HTTP layer directly, which lets the test see that neither callback's work was needed
  // for the limit to apply: no chunk is ever handed over.
  auto fetched = http_get_streaming(server.url("/silent"), [](const HttpResponseStart&) -> Status { return {}; },
                                    [&](std::string_view) -> Status {
                                      ++chunks;
                                      return {};
                                    },
                                    HttpGetOptions{std::chrono::seconds(1)});
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), "Download stalled: no data arrived for 1 seconds");
  EXPECT_EQ(chunks, 0);
}

TEST_F(ModDownload, AnEventThatCannotBeDeliveredStopsTheDownload) {
  files["e.dll"] = std::string(5000, 'e');
  server.start();
  log.refuse = true;
  auto state = download("/files/e.dll", "e.dll", ref_for(files["e.dll"], "e.dll"));
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "the window is gone");
  // The refused event is the only one: the download stops at the first failure and reports the
  // sink's own text unchanged.
  EXPECT_EQ(log.events.size(), 1u);
  EXPECT_TRUE(fs::is_empty(mods()));
}

TEST_F(ModDownload, AnEmptyBodyStoresAnEmptyFileWithoutEvents) {
  // A Content-Length of 0 is the edge case for the percentage, as there is no total to divide by.
  // No event is expected, not even one for 100.
  files["empty.dll"] = "";
  files["empty.zip"] = "";
  server.start();
  auto state = download("/files/empty.dll", "empty.dll", ref_for("", "empty.dll"));
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(read_text(mods() / "empty.dll"), "");
  EXPECT_TRUE(log.events.empty());

  // As an archive it is verified and then refused by the ZIP reader; nothing of it stays.
  auto archive = download("/files/empty.zip", "empty.zip", ref_for("", "empty.zip"));
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error(), "Not a zip archive");
  // Only the file from the first half may be listed. The refused archive must leave no ZIP, no
  // unpacked folder and no temporary file.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(mods())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"empty.dll"});
}

TEST_F(ModDownload, AnUnknownProfileGetsTheFilesButNoRecord) {
  files["u.zip"] = ZipBuilder().file("a", "a").build();
  server.start();
  const AppState before = saved();
  // The id is a valid folder name that the state does not know. The error comes only after the
  // files are in place, so the unpacked folder exists although nothing was recorded.
  auto state = download_mod_to_profile(sandbox.places(), "ghost", server.url("/files/u.zip"), "u.zip", ref_for(files["u.zip"], "u.zip"), log.sink());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Profile 'ghost' not found");
  EXPECT_EQ(read_text(test::profile_mods_in(sandbox, "ghost") / "u.zip_extracted" / "a"), "a");
  EXPECT_EQ(saved(), before);
}

TEST_F(ModDownload, TheSameModTwiceIsListedOnce) {
  files["t.dll"] = "twice";
  server.start();
  ASSERT_TRUE(download("/files/t.dll", "t.dll", ref_for("twice", "t.dll")));
  // Same hash and file name, but a different display name and version. The entry already in the
  // list is kept as it was; it is not updated or doubled.
  auto state = download("/files/t.dll", "t.dll", ModRef{"Other name", "9", sha256_hex("twice"), "t.dll"});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->profiles[0].mods, std::vector<ModRef>{ref_for("twice", "t.dll")});
}

TEST_F(ModDownload, TheActiveProfilesModIsMirroredIntoTheGame) {
  files["g.zip"] = ZipBuilder().file("G/manifest.json", "{}").build();
  files["g.dll"] = "dll";
  server.start();
  AppState state = saved();
  // The profile is made active by writing the state directly, without running the commands that
  // would also touch the game folder.
  state.active_profile_id = profile_id;
  ASSERT_TRUE(save_state_to(state, sandbox.data_dir()));

  ASSERT_TRUE(download("/files/g.dll", "g.dll", ref_for("dll", "g.dll")));  // no game: nothing to mirror
  sandbox.make_game();
  auto after = download("/files/g.zip", "g.zip", ref_for(files["g.zip"], "g.zip"));
  ASSERT_TRUE(after) << after.error();
  // Only the mod installed after the game appeared is there. g.dll was added while there was no
  // game, and a later install does not bring it over.
  EXPECT_EQ(tree_snapshot(test::game_mods_in(sandbox)), (Tree{{"g.zip_extracted", "<dir>"}, {"g.zip_extracted/G", "<dir>"}, {"g.zip_extracted/G/manifest.json", "{}"}}));
}

TEST_F(ModDownload, NamesThatAreNotOneComponentAreRefusedBeforeAnythingIsFetched) {
  files["ok.dll"] = "ok";
  server.start();
  // Each case spoils one value: the file name climbs out of the folder, the mod's own file name
  // holds a separator, the file name is empty, or the profile id is "..". The URL and hash are
  // good in all four, so a request count of 0 shows that the names are checked first.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {profile_id, "../ok.dll", "ok.dll"}, {profile_id, "ok.dll", "a/b"}, {profile_id, "", "ok.dll"}, {"..", "ok.dll", "ok.dll"}};
  for (const auto& [id, name, ref_name] : cases) {
    auto state = download_mod_to_profile(sandbox.places(), id, server.url("/files/ok.dll"), name, ref_for("ok", ref_name), log.sink());
    ASSERT_FALSE(state) << name;
    EXPECT_TRUE(state.error().starts_with("Invalid")) << state.error();
  }
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(ModDownload, TheCommandRunsThroughTheRegistryAsAnAsynchronousCommand) {
  files["reg.dll"] = std::string(2000, 'r');
  server.start();
  const CommandSpec* command = find_command("download_mod_to_profile");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->kind, CommandKind::asynchronous);
  const ModRef ref = ref_for(files["reg.dll"], "reg.dll");
  // The mod is turned into JSON by the program's own to_json and parsed back, so modRef is nested
  // as an object and not passed as a string.
  nlohmann::json args = {{"profileId", profile_id}, {"url", server.url("/files/reg.dll")}, {"fileName", "reg.dll"},
                         {"modRef", nlohmann::json::parse(to_compact_text(to_json(ref)))}};
  auto reply = dispatch(sandbox.places(), "download_mod_to_profile", args.dump(), log.sink());
  ASSERT_TRUE(reply) << reply.error();
  // The reply must be the compact text of the state on disk, byte for byte.
  EXPECT_EQ(*reply, to_compact_text(to_json(saved())));
  EXPECT_EQ(log.percentages(ref.hash).back(), 100u);

  // The other arguments stay valid, so the error can only be about the missing key.
  args.erase("url");
  reply = dispatch(sandbox.places(), "download_mod_to_profile", args.dump(), log.sink());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "invalid args `url` for command `download_mod_to_profile`: command download_mod_to_profile missing required key url");
}

}  // namespace
}  // namespace wrenfold
