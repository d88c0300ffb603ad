// Several server processes on one PostgreSQL index and one bucket behave as one catalogue: what one
// stores or deletes the others list, racing duplicate uploads make one entry, a replica killed
// mid-upload leaves nothing listed, and the sweep removes only objects no entry names.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "backend_config.hpp"
#include "catalogue_helpers.hpp"
#include "s3_test_store.hpp"

namespace hearthloft::test {
namespace {

using namespace std::chrono_literals;

class Community : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = BackendConfig::make(Backend::kCommunity, dir_);
    if (!config_) GTEST_SKIP() << BackendConfig::why_missing(Backend::kCommunity);
  }
  std::unique_ptr<ServerProcess> replica(const std::string& name, bool redirect = false) {
    LaunchOptions options;
    options.args = config_->args(dir_ / name, redirect);
    return std::make_unique<ServerProcess>(fs::path(), options);
  }

  TempDir dir_;
  std::optional<BackendConfig> config_;
};

std::vector<std::string> listed_hashes(const ServerProcess& server) {
  std::vector<std::string> hashes;
  for (const auto& entry : listing(server)) hashes.push_back(entry.at("hash"));
  return hashes;
}

/** Waits (a few seconds at most) until the server's listing holds exactly these hashes. */
bool lists_eventually(const ServerProcess& server, std::vector<std::string> expected) {
  std::sort(expected.begin(), expected.end());
  for (int i = 0; i < 100; ++i) {
    auto hashes = listed_hashes(server);
    std::sort(hashes.begin(), hashes.end());
    if (hashes == expected) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(Community, ReplicasListWhatAnyOfThemStoresOrDeletes) {
  auto a = replica("a");
  auto b = replica("b", true);
  const auto stored = upload(*a, upload_parts("shared.zip", "shared bytes", "Shared", "1"));
  ASSERT_EQ(stored.status, 201) << stored.body;
  const std::string hash = sha256_of("shared bytes");
  EXPECT_TRUE(lists_eventually(*b, {hash}));
  // A page asks the index itself, so it holds the entry at once.
  EXPECT_NE(b->client().Get("/api/mods?limit=10")->body.find(hash), std::string::npos);

  // B sends its clients to the bucket with a link that names the file.
  // Read from the socket: the library's client would decode %XX in the link.
  RawExchange asked(b->port(), "GET /api/mods/" + hash + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const RawResponse redirect = asked.finish();
  ASSERT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.headers.at("etag"), "\"" + hash + "\"");
  auto fetched = plain_get(redirect.headers.at("location"));
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, "shared bytes");
  EXPECT_EQ(fetched->content_disposition, "attachment; filename=\"shared.zip\"");
  // A HEAD is sent on to the store with a link made for HEAD.
  RawExchange asked_head(b->port(), "HEAD /api/mods/" + hash + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const RawResponse head_redirect = asked_head.finish();
  ASSERT_EQ(head_redirect.status, 302);
  auto headed = plain_head(head_redirect.headers.at("location"));
  ASSERT_TRUE(headed) << headed.error();
  EXPECT_EQ(headed->status, 200);
  EXPECT_EQ(headed->content_length, static_cast<long long>(std::string("shared bytes").size()));
  // A streams it through itself.
  EXPECT_EQ(a->client().Get("/api/mods/" + hash)->body, "shared bytes");

  // The same bytes again through B: the entry A made.
  EXPECT_EQ(upload(*b, upload_parts("again.zip", "shared bytes", "Again", "2")).status, 200);
  ASSERT_TRUE(config_->remove(*b, hash));
  EXPECT_TRUE(lists_eventually(*a, {}));
  EXPECT_EQ(a->client().Get("/api/mods/" + hash)->status, 404);

  // A replica started later reads what is there.
  ASSERT_EQ(upload(*a, upload_parts("late.zip", "late bytes", "Late", "1")).status, 201);
  auto c = replica("c");
  EXPECT_EQ(listed_hashes(*c), std::vector<std::string>{sha256_of("late bytes")});
}

TEST_F(Community, DuplicateUploadsRacingOnTwoReplicasMakeOneEntry) {
  auto a = replica("a");
  auto b = replica("b");
  std::vector<std::string> hashes;
  for (int round = 0; round < 8; ++round) {
    const std::string bytes = "raced bytes " + std::to_string(round) + std::string(200000, 'r');
    hashes.push_back(sha256_of(bytes));
    int status_a = 0, status_b = 0;
    std::thread to_a([&] { status_a = upload(*a, upload_parts("r.zip", bytes, "Raced", std::to_string(round))).status; });
    std::thread to_b([&] { status_b = upload(*b, upload_parts("r.zip", bytes, "Raced", std::to_string(round))).status; });
    to_a.join();
    to_b.join();
    EXPECT_EQ(std::min(status_a, status_b), 200) << "round " << round;
    EXPECT_EQ(std::max(status_a, status_b), 201) << "round " << round;
  }
  EXPECT_TRUE(lists_eventually(*a, hashes));
  EXPECT_TRUE(lists_eventually(*b, hashes));
}

TEST_F(Community, AReplicaKilledMidUploadLeavesNothingListedAndTheSweepTakesOnlyOrphans) {
  auto a = replica("a");
  auto b = replica("b");
  ASSERT_EQ(upload(*a, upload_parts("kept.zip", "kept bytes", "Kept", "1")).status, 201);
  const std::string body = multipart_body(upload_parts("cut.zip", std::string(4 << 20, 'c'), "Cut", "1"));
  {
    RawExchange cut(a->port(), upload_request(body));
    cut.begin(body.size() / 2);
    std::this_thread::sleep_for(200ms);
    a->stop(SIGKILL);
  }
  EXPECT_TRUE(lists_eventually(*b, {sha256_of("kept bytes")}));

  // An object stored by an upload that never added its row: only the sweep removes it, and only it.
  config_->put_orphan(dir_ / "orphans", "orphan bytes");
  ASSERT_TRUE(config_->stored(dir_ / "b", sha256_of("orphan bytes")));
  LaunchOptions gc;
  gc.args = config_->args(dir_ / "gc");
  gc.args.erase(gc.args.end() - 2, gc.args.end());  // no --store-downloads for gc
  gc.args.insert(gc.args.begin(), "gc");
  gc.args.insert(gc.args.end(), {"--grace-minutes", "0"});
  const ProcessEnd swept = run_to_end(gc);
  EXPECT_EQ(swept.status, 0) << swept.err;
  EXPECT_NE(swept.out.find("removed 1"), std::string::npos) << swept.out;
  EXPECT_FALSE(config_->stored(dir_ / "b", sha256_of("orphan bytes")));
  EXPECT_TRUE(config_->stored(dir_ / "b", sha256_of("kept bytes")));
  EXPECT_EQ(b->client().Get("/api/mods/" + sha256_of("kept bytes"))->body, "kept bytes");
}

}  // namespace
}  // namespace hearthloft::test
