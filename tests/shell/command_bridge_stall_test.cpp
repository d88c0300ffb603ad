// The bridge with the app's real commands: a batch of mod downloads held by a server that never
// answers must not keep an SMAPI install (or any later asynchronous call) waiting for a thread.
#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <set>
#include <string>

#include "commands/command_registry.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/smapi/smapi_detect.hpp"
#include "event_wait.hpp"
#include "shell/services/command_bridge.hpp"
#include "support/loopback_server.hpp"
#include "support/smapi_fixtures.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

using test::process_events_until;
namespace smapi = test::smapi_fixtures;

constexpr int kStalledDownloads = 50;

TEST(CommandBridgeStall, SmapiInstallFinishesWhileFiftyDownloadsWaitOnAStalledServer) {
  test::TempHome home;
  smapi::make_fake_game(home);
  auto created = create_profile(home.places(), "Main");
  ASSERT_TRUE(created) << created.error();
  const std::string profile_id = created->profiles.back().id;

  // Declared before the servers: the servers stop first, which ends the held downloads, and the
  // bridge then has no task left to wait for.
  CommandBridge bridge(home.places(), find_command);
  std::set<int> answered;
  std::string smapi_reply;
  QObject::connect(&bridge, &CommandBridge::replied, [&](int id, bool ok, const QString& payload) {
    answered.insert(id);
    if (id == 0) smapi_reply = (ok ? "ok " : "failed ") + payload.toStdString();
  });

  test::LoopbackServer stalled;
  // Headers never come: each download sits in the client waiting for the first byte.
  stalled.routes().Get(R"(/mods/(\d+)\.zip)", [&](const httplib::Request&, httplib::Response& res) {
    stalled.hold_until_stopped(std::chrono::minutes(2));
    res.status = 503;
  });
  stalled.start();
  smapi::InstallerServer installer(smapi::smapi_installer("4.1.10"));

  for (int i = 1; i <= kStalledDownloads; ++i) {
    const std::string name = "Mod" + std::to_string(i) + ".zip";
    const std::string args = R"({"profileId":")" + profile_id + R"(","url":")" + stalled.url("/mods/" + std::to_string(i) + ".zip") +
                             R"(","fileName":")" + name + R"(","modRef":{"name":"Mod)" + std::to_string(i) +
                             R"(","version":"1","hash":"00","file_name":")" + name + R"("}})";
    bridge.call(i, "download_mod_to_profile", QString::fromStdString(args));
  }
  const auto smapi_called = std::chrono::steady_clock::now();
  bridge.call(0, "download_and_install_smapi", QString::fromStdString(R"({"url":")" + installer.sized_url() + "\"}"));

  ASSERT_TRUE(process_events_until([&] { return answered.count(0) == 1; }, std::chrono::seconds(20)))
      << "the SMAPI install waited behind the stalled downloads";
  const auto waited = std::chrono::steady_clock::now() - smapi_called;
  EXPECT_EQ(smapi_reply.rfind("ok ", 0), 0u) << smapi_reply;
  EXPECT_EQ(detect_smapi(home.places()).version, std::optional<std::string>("4.1.10"));
  // Every download is still held: the install did not get its thread because one of them ended.
  // (The install's own task counts as running until just after its reply is posted.)
  EXPECT_EQ(answered.size(), 1u);
  EXPECT_TRUE(process_events_until([&] { return bridge.running_tasks() == kStalledDownloads; }, std::chrono::seconds(5)))
      << bridge.running_tasks() << " tasks running";
  EXPECT_EQ(answered.size(), 1u);
  EXPECT_LT(waited, std::chrono::seconds(15));
}

}  // namespace
}  // namespace wrenfold
