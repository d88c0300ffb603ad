// Downloads from servers that never end, announce too much or drip, and downloads their caller
// stops: every download stops with a text that says why and keeps nothing. The limits are made small so that each case takes about a
// second: a 1 MB cap and a one-second pace window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "core/mods/mod_download.hpp"
#include "core/net/http_download.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/smapi/smapi_install.hpp"
#include "core/store/state_store.hpp"
#include "support/file_helpers.hpp"
#include "support/loopback_server.hpp"
#include "support/smapi_fixtures.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::TempHome;

constexpr std::uint64_t kCap = 1024 * 1024;
constexpr std::size_t kPiece = 64 * 1024;
// An endless body stops on its own after this much, so that a download that ignores the cap fails
// its test instead of filling the disk.
constexpr std::size_t kEndlessSafetyStop = 64 * kCap;
// The drip: one byte every 100 ms, far below 1 KB/s but never silent for long.
const std::string kDripBody(30, 'd');

HttpGetOptions quick_pace() {
  HttpGetOptions options;
  options.slow_window = 1s;
  return options;
}

const std::string kSlowText = "Download failed: the server sent less than 1 KB/s for 1 s";

// /endless     a chunked body without a length that goes on and on
// /announced   a Content-Length one byte over the cap (the body would follow)
// /drip        kDripBody with its length, one byte every 100 ms
// /steady      4 KB every 250 ms for 2.5 s (16 KB/s), with its length
// /silent      accepts the request and never answers
void add_hostile_routes(LoopbackServer& server) {
  server.routes().Get("/silent", [&server](const httplib::Request&, httplib::Response& res) {
    server.hold_until_stopped(60s);
    res.set_content("late", "text/plain");
  });
  server.routes().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= kEndlessSafetyStop) {
        sink.done();
        return true;
      }
      const std::string piece(kPiece, 'e');
      return sink.write(piece.data(), piece.size());
    });
  });
  server.routes().Get("/announced", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kCap + 1, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      const std::string piece(std::min<std::size_t>(kPiece, kCap + 1 - offset), 'a');
      return sink.write(piece.data(), piece.size());
    });
  });
  server.routes().Get("/drip", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kDripBody.size(), "application/octet-stream", [&server](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      server.hold_until_stopped(100ms);
      return sink.write(kDripBody.data() + offset, 1);
    });
  });
  server.routes().Get("/steady", [&server](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10 * 4096, "application/octet-stream", [&server](std::size_t, std::size_t, httplib::DataSink& sink) {
      server.hold_until_stopped(250ms);
      const std::string piece(4096, 's');
      return sink.write(piece.data(), piece.size());
    });
  });
}

struct HostileCase {
  const char* path;
  std::string error;
  bool no_event;  // refused before the first byte, so not one progress event went out
};

std::vector<HostileCase> hostile_cases(const std::string& too_large) {
  return {
      {"/endless", too_large, true},
      {"/announced", too_large, true},
      {"/drip", kSlowText, false},
  };
}

// The paths a caller stops 300 ms in: one mid-body, one still waiting for the answer.
constexpr const char* kStoppedPaths[] = {"/steady", "/silent"};

// A sink whose caller asks the command to stop 300 ms after it was made, as the page's Cancel does.
struct StoppedLater {
  StoppedLater() : timer([this] {
      std::this_thread::sleep_for(300ms);
      stop->store(true);
    }) {}
  ~StoppedLater() { timer.join(); }
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  EventSink sink{[](std::string_view, const std::string&) -> Status { return {}; }, stop};
  std::thread timer;
};

TEST(HostilePeers, SizesInTextsAreWholeUnits) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1, "1 byte"},           {1000, "1000 bytes"},         {1024, "1 KB"},
      {1536, "1536 bytes"},    {16 * kCap, "16 MB"},         {kMaxSmapiInstallerBytes, "512 MB"},
      {kMaxModDownloadBytes, "4 GB"}, {(1024 + 1) * kCap, "1025 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

TEST(HostilePeers, ATransferBelowThePaceFailsAndOneAboveItFinishes) {
  LoopbackServer server;
  add_hostile_routes(server);
  server.start();
  std::string body;
  auto collect = [&](std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  };
  auto start = [](const HttpResponseStart&) -> Status { return {}; };

  auto drip = http_get_streaming(server.url("/drip"), start, collect, quick_pace());
  ASSERT_FALSE(drip);
  EXPECT_EQ(drip.error(), kSlowText);
  EXPECT_LT(body.size(), kDripBody.size());

  // Slow but above the pace for longer than the window: not cut off.
  body.clear();
  auto steady = http_get_streaming(server.url("/steady"), start, collect, quick_pace());
  ASSERT_TRUE(steady) << steady.error();
  EXPECT_EQ(body, std::string(10 * 4096, 's'));
}

class HostileModPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = create_profile(home.places(), "Main");
    ASSERT_TRUE(made) << made.error();
    profile_id = made->profiles.back().id;
    add_hostile_routes(server);
    server.routes().Get("/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kCap, 'x'), "application/octet-stream");
    });
    server.start();
  }

  TempHome home;
  LoopbackServer server;
  std::string profile_id;
};

TEST_F(HostileModPeers, EachStopsWithItsTextAndKeepsNothingWhileAModOfTheLimitIsStored) {
  const fs::path mods = test::profile_mods_in(home, profile_id);
  for (const HostileCase& c : hostile_cases("The mod is larger than 1 MB; the download was stopped.")) {
    SCOPED_TRACE(c.path);
    const AppState before = load_state_from(home.data_dir());
    int events = 0;
    const EventSink count = [&](std::string_view, const std::string&) -> Status {
      ++events;
      return {};
    };
    const ModRef ref{"Mod", "1", sha256_hex(kDripBody), "m.dll"};

    auto state = download_mod_to_profile(home.places(), profile_id, server.url(c.path), "m.dll", ref, count, quick_pace(), kCap);

    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(), c.error);
    EXPECT_TRUE(fs::is_empty(mods)) << test::entry_names(mods).front();
    EXPECT_EQ(load_state_from(home.data_dir()), before);
    if (c.no_event) {
      EXPECT_EQ(events, 0);
    }
  }

  for (const char* path : kStoppedPaths) {
    SCOPED_TRACE(path);
    const AppState before = load_state_from(home.data_dir());
    StoppedLater caller;
    const ModRef ref{"Mod", "1", sha256_hex(std::string(10 * 4096, 's')), "m.dll"};
    auto state = download_mod_to_profile(home.places(), profile_id, server.url(path), "m.dll", ref, caller.sink, quick_pace(), kCap);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error(), "Download cancelled");
    EXPECT_TRUE(fs::is_empty(mods));
    EXPECT_EQ(load_state_from(home.data_dir()), before);
  }

  // The limit itself is allowed.
  const std::string content(kCap, 'x');
  const ModRef ref{"Mod", "1", sha256_hex(content), "x.dll"};
  const EventSink ignore = [](std::string_view, const std::string&) -> Status { return {}; };
  auto state = download_mod_to_profile(home.places(), profile_id, server.url("/exact"), "x.dll", ref, ignore, {}, kCap);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(test::read_text(mods / "x.dll"), content);
}

class HostileSmapiPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(downloads);
    add_hostile_routes(server);
    server.routes().Get("/not-a-zip", [](const httplib::Request&, httplib::Response& res) { res.set_content("not a zip", "application/zip"); });
    server.start();
  }
  SmapiDownloadOptions options(std::uint64_t max_bytes = kCap) const {
    SmapiDownloadOptions options;
    options.http = quick_pace();
    options.max_bytes = max_bytes;
    options.download_folder = downloads;
    return options;
  }

  TempHome home;
  fs::path game = test::smapi_fixtures::make_fake_game(home);
  fs::path downloads = home.path() / "downloads";
  LoopbackServer server;
  const EventSink ignore = [](std::string_view, const std::string&) -> Status { return {}; };
};

TEST_F(HostileSmapiPeers, EachStopsWithItsTextAndKeepsNothing) {
  const auto before = test::smapi_fixtures::snapshot(game);
  for (const HostileCase& c : hostile_cases("The SMAPI installer is larger than 1 MB; the download was stopped.")) {
    SCOPED_TRACE(c.path);
    int events = 0;
    const EventSink count = [&](std::string_view, const std::string&) -> Status {
      ++events;
      return {};
    };

    auto installed = download_and_install_smapi(home.places(), server.url(c.path), count, options());

    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_EQ(test::smapi_fixtures::snapshot(game), before);
    if (c.no_event) {
      EXPECT_EQ(events, 0);
    }
  }
}

TEST_F(HostileSmapiPeers, ADownloadItsCallerStopsKeepsNothingAndLeavesTheGameAlone) {
  const auto before = test::smapi_fixtures::snapshot(game);
  for (const char* path : kStoppedPaths) {
    SCOPED_TRACE(path);
    StoppedLater caller;
    auto installed = download_and_install_smapi(home.places(), server.url(path), caller.sink, options());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Download cancelled");
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_EQ(test::smapi_fixtures::snapshot(game), before);
  }
}

TEST_F(HostileSmapiPeers, TheInstallerIsStreamedToAFileThatAlwaysGoesAndTheLimitIsInclusive) {
  const std::string installer = test::smapi_fixtures::large_smapi_installer("4.1.10");
  test::smapi_fixtures::InstallerServer installers(installer);
  for (const std::string& url : {installers.sized_url(), installers.unsized_url()}) {
    SCOPED_TRACE(url);
    auto over = download_and_install_smapi(home.places(), url, ignore, options(installer.size() - 1));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "The SMAPI installer is larger than " + byte_size_text(installer.size() - 1) + "; the download was stopped.");
    EXPECT_TRUE(fs::is_empty(downloads));
  }

  // While the body arrives, it is in one file of the download folder.
  std::vector<std::uint64_t> sizes_seen;
  const EventSink watch = [&](std::string_view, const std::string&) -> Status {
    const auto names = test::entry_names(downloads);
    EXPECT_EQ(names.size(), 1u);
    if (names.size() == 1) {
      EXPECT_TRUE(names[0].starts_with("wrenfold-smapi-installer-")) << names[0];
      sizes_seen.push_back(fs::file_size(downloads / names[0]));
    }
    return {};
  };
  auto installed = download_and_install_smapi(home.places(), installers.sized_url(), watch, options(installer.size()));
  ASSERT_TRUE(installed) << installed.error();
  ASSERT_FALSE(sizes_seen.empty());
  EXPECT_EQ(sizes_seen.back(), installer.size());
  EXPECT_TRUE(fs::is_empty(downloads));
  EXPECT_EQ(test::read_text(game / "StardewValley"), test::smapi_fixtures::smapi_executable_content("4.1.10"));

  // A file that is no archive goes as well.
  auto not_zip = download_and_install_smapi(home.places(), server.url("/not-a-zip"), ignore, options());
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error(), "Not a zip archive");
  EXPECT_TRUE(fs::is_empty(downloads));
}

}  // namespace
}  // namespace wrenfold
