// download_and_install_smapi against a real HTTP server on 127.0.0.1, in-process and through wrenfoldctl.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "commands/command_registry.hpp"
#include "core/smapi/smapi_detect.hpp"
#include "core/smapi/smapi_install.hpp"
#include "support/run_ctl.hpp"
#include "support/smapi_fixtures.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using namespace test::smapi_fixtures;
using test::read_text;
using test::TempHome;

// Downloads SMAPI installers from a local server into a fake game and checks the outcome, the
// progress events and the game folder. The sink of EventLog looks at the folder each time an event
// goes out, which lets a test show that installing starts only after the download has ended. Tests
// of failed downloads compare the folder with a snapshot taken beforehand. The last test repeats a
// successful run through the command-line program, where events arrive as lines on standard error.
struct SeenEvent {
  std::string name;
  std::string payload;
  bool game_touched;  // whether SMAPI's executable was already in the game folder when the event went out
};

// Records every event, and what the game folder looked like at that moment.
struct EventLog {
  explicit EventLog(fs::path game) : game_dir(std::move(game)) {}
  fs::path game_dir;
  std::vector<SeenEvent> events;

  // The returned function keeps a pointer to this log, so the log must outlive it and stay where
  // it is. It reports success for each event, which lets the download go on.
  EventSink sink() {
    return [this](std::string_view name, const std::string& payload) -> Status {
      events.push_back({std::string(name), payload, fs::exists(game_dir / "StardewModdingAPI")});
      return {};
    };
  }

  // Checks each event's name and hash on the way. A payload that is not JSON, or lacks a member,
  // throws and so fails the test.
  std::vector<unsigned> percentages() const {
    std::vector<unsigned> pcts;
    for (const SeenEvent& event : events) {
      const auto payload = nlohmann::json::parse(event.payload);
      EXPECT_EQ(event.name, "download-progress");
      EXPECT_EQ(payload.at("hash"), "smapi");
      pcts.push_back(payload.at("pct").get<unsigned>());
    }
    return pcts;
  }
};

// Equal neighbours are allowed, so 40, 40, 100 passes and 40, 30, 100 does not. The check for an
// empty list comes first because back() needs an element.
void expect_rising_to_100(const std::vector<unsigned>& pcts) {
  ASSERT_FALSE(pcts.empty());
  EXPECT_TRUE(std::is_sorted(pcts.begin(), pcts.end()));
  EXPECT_EQ(pcts.back(), 100u);
}

TEST(SmapiDownload, KnownLengthReportsProgressToOneHundredBeforeTheGameIsTouched) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  InstallerServer server(large_smapi_installer("4.1.10"));
  EventLog log(game);

  auto reply = dispatch(home.places(), "download_and_install_smapi", R"({"url":")" + server.sized_url() + "\"}", log.sink());

  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "null");
  expect_rising_to_100(log.percentages());
  // Compares the exact text, so the order of the members and the absence of spaces are fixed too.
  EXPECT_EQ(log.events.back().payload, R"({"hash":"smapi","pct":100})");
  // Includes the event for 100, so even that one is sent before the first executable is unpacked.
  for (const SeenEvent& event : log.events) EXPECT_FALSE(event.game_touched) << event.payload;
  EXPECT_EQ(read_text(game / "StardewValley-original"), game_launcher_content());
  EXPECT_EQ(detect_smapi(home.places()), (SmapiInfo{true, "4.1.10", (game / "StardewModdingAPI").string()}));
}

TEST(SmapiDownload, UnknownLengthInstallsWithoutAnyProgressEvent) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  InstallerServer server(large_smapi_installer("4.1.10"));
  EventLog log(game);

  // Without a length from the server there is no total to take a percentage of, and not even a
  // closing 100 is sent.
  auto installed = download_and_install_smapi(home.places(), server.unsized_url(), log.sink());

  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(read_text(game / "StardewValley"), smapi_executable_content("4.1.10"));
}

TEST(SmapiDownload, GameNotFoundIsReportedAfterTheWholeDownload) {
  TempHome home;
  InstallerServer server(large_smapi_installer("4.1.10"));
  // No game was made in this home, so this path does not exist and must not be created by the
  // attempt.
  EventLog log(home.game_dir());

  auto installed = download_and_install_smapi(home.places(), server.sized_url(), log.sink());

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Could not determine the Stardew Valley installation path. Please ensure Stardew Valley is installed.");
  expect_rising_to_100(log.percentages());
  EXPECT_FALSE(fs::exists(home.game_dir()));
}

TEST(SmapiDownload, FailedRequestsLeaveTheGameAlone) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  InstallerServer server(smapi_installer("4.1.10"));
  const auto before = snapshot(game);
  EventLog log(game);

  auto missing = download_and_install_smapi(home.places(), server.url("/SMAPI-9.9.9-installer.zip"), log.sink());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Download failed with status: 404 Not Found");

  // A URL that is not HTTP fails as well. Only the failure is checked here, not its text.
  auto not_http = download_and_install_smapi(home.places(), "file:///etc/passwd", log.sink());
  EXPECT_FALSE(not_http);

  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(snapshot(game), before);
}

TEST(SmapiDownload, EventThatCannotBeSentEndsTheCommandWithTheShellsText) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  InstallerServer server(smapi_installer("4.1.10"));
  const auto before = snapshot(game);
  // Refuses each event. The command must stop at the first refusal and return this text unchanged.
  const EventSink closed_window = [](std::string_view, const std::string&) -> Status { return fail("the window is gone"); };

  auto installed = download_and_install_smapi(home.places(), server.sized_url(), closed_window);

  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the window is gone");
  EXPECT_EQ(snapshot(game), before);
}

// A final line break adds no empty line: "a\nb\n" gives a and b. That is why events.back() is the
// last event.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SmapiDownload, WrenfoldctlInstallsAndDetectionThenReportsTheVersion) {
  TempHome home;
  const fs::path game = make_fake_game(home);
  InstallerServer server(large_smapi_installer("4.1.10"));

  // The program gets the temporary home, so it finds the same fake game as the checks below.
  const auto install = test::run_ctl({"invoke", "download_and_install_smapi", R"({"url":")" + server.sized_url() + "\"}"}, home.path());

  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  // Standard output holds the reply alone, because the events go to standard error.
  EXPECT_EQ(install.out, "null\n");
  const auto events = lines_of(install.err);
  ASSERT_FALSE(events.empty());
  // Searching backwards from position 0 can only match at the start, so a result of 0 means that
  // the line begins with this text.
  for (const std::string& line : events) EXPECT_EQ(line.rfind(R"(download-progress {"hash":"smapi","pct":)", 0), 0u) << line;
  EXPECT_EQ(events.back(), R"(download-progress {"hash":"smapi","pct":100})");

  const auto detect = test::run_ctl({"invoke", "detect_smapi"}, home.path());

  EXPECT_EQ(detect.exit_code, 0);
  EXPECT_EQ(detect.out, R"({"installed":true,"version":"4.1.10","path":")" + (game / "StardewModdingAPI").string() + "\"}\n");
  EXPECT_EQ(read_text(game / "StardewValley-original"), game_launcher_content());
}

}  // namespace
}  // namespace wrenfold
