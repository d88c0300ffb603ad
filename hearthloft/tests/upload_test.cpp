// Uploads against a real server with a 1 MB limit: what is accepted and how it is stored, every
// refusal with its exact text (and nothing left behind), and two uploads of the same new file at
// the same moment.
#include <gtest/gtest.h>

#include <thread>

#include "backend_config.hpp"
#include "catalogue_helpers.hpp"

namespace hearthloft::test {
namespace {

// 1048576 bytes, the same size as the `--max-upload-mb 1` given to the server; the tests send
// exactly this much and one byte more.
constexpr std::size_t kMiB = 1 << 20;

// Each test gets its own server and its own empty data folder, so the listings and file counts
// below start from nothing.
class Upload : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    config_ = BackendConfig::make(GetParam(), dir_);
    // A skip in SetUp also keeps the test body from running, so the tests can use `config_` and
    // `server_` unchecked.
    if (!config_) GTEST_SKIP() << BackendConfig::why_missing(GetParam());
    LaunchOptions options;
    options.args = config_->args(data_);
    options.args.insert(options.args.end(), {"--max-upload-mb", "1"});
    // The empty path stops ServerProcess from adding `--data`; where the data goes is left to the
    // arguments from `config_`.
    server_.emplace(fs::path(), options);
  }
  std::vector<std::string> stored() const { return config_->stored_objects(data_); }

  // Members are destroyed in reverse order: the server is killed before `dir_` removes the folder
  // it works in. `data_` is built from `dir_` and so must follow it.
  TempDir dir_;
  fs::path data_ = dir_ / "data";
  std::optional<BackendConfig> config_;
  std::optional<ServerProcess> server_;
};

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// upload_parts takes the file name, the content, the mod name and the version, in that order. The
// cases that leave a part out or repeat one list their parts by hand.
TEST_P(Upload, RefusalsCarryTheTextAPlayerReadsAndStoreNothing) {
  const std::string e201 = repeat("\xC3\xA9", 201);  // 201 code points, 402 bytes
  const struct {
    std::string label;
    std::vector<FormPart> parts;
    int status;
    std::string error;
  } cases[]{
      {"no name part", {{"file", "x", "m.zip"}, {"version", "1", {}}}, 400, "Mod name is required."},
      {"blank name", upload_parts("m.zip", "x", " \t\r\n ", "1"), 400, "Mod name is required."},
      {"name too long", upload_parts("m.zip", "x", e201, "1"), 400, "Mod name is too long (at most 200 characters)."},
      {"name far too long", upload_parts("m.zip", "x", repeat("n", 100000), "1"), 400, "Mod name is too long (at most 200 characters)."},
      {"no version part", {{"name", "Mod", {}}, {"file", "x", "m.zip"}}, 400, "Version is required."},
      {"blank version", upload_parts("m.zip", "x", "Mod", "   "), 400, "Version is required."},
      {"version too long", upload_parts("m.zip", "x", "Mod", e201), 400, "Version is too long (at most 200 characters)."},
      {"name not UTF-8", upload_parts("m.zip", "x", "Mod\xFF", "1"), 400, "Mod name must be UTF-8 text."},
      {"no file part", {{"name", "Mod", {}}, {"version", "1", {}}}, 400, "A mod file is required."},
      {"file part without a file name", {{"file", "x", {}}, {"name", "Mod", {}}, {"version", "1", {}}}, 400, "A mod file is required."},
      {"empty file name", upload_parts("", "x", "Mod", "1"), 400, "A mod file is required."},
      {"empty file", upload_parts("m.zip", "", "Mod", "1"), 400, "The mod file is empty."},
      {"name ends in a separator", upload_parts("mods/", "x", "Mod", "1"), 400, "The file name 'mods/' cannot be used."},
      {"dot-dot after a backslash", upload_parts("a\\..", "x", "Mod", "1"), 400, "The file name 'a\\..' cannot be used."},
      {"a lone dot", upload_parts(".", "x", "Mod", "1"), 400, "The file name '.' cannot be used."},
      {"a control character", upload_parts("a\tb.zip", "x", "Mod", "1"), 400, "The file name 'a\tb.zip' cannot be used."},
      {"two name parts", {{"name", "A", {}}, {"name", "B", {}}, {"version", "1", {}}, {"file", "x", "m.zip"}}, 400,
       "The upload has more than one 'name' part."},
      {"one byte over the limit", upload_parts("big.zip", std::string(kMiB + 1, 'b'), "Big", "1"), 413,
       "The mod file is larger than this server's limit of 1 MB."},
      {"name is checked before the file", upload_parts("m.zip", "", "", "1"), 400, "Mod name is required."},
  };
  // All cases go to one server, so a refusal must also leave it able to answer the next request.
  // The label tells which case failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = upload(*server_, c.parts);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers.at("content-type"), "application/json");
    EXPECT_EQ(answer.headers.at("access-control-allow-origin"), "*");
    // The expected body goes through the JSON library, so the tab and the backslash in the file
    // names are escaped as JSON requires.
    EXPECT_EQ(answer.body, nlohmann::json({{"error", c.error}}).dump());
  }
  // Checked once after all the cases: the listing, the stored objects and the temporary folder
  // must all still be empty.
  EXPECT_EQ(listing(*server_), nlohmann::json::array());
  EXPECT_EQ(stored(), std::vector<std::string>{});
  EXPECT_EQ(files_under(data_ / "tmp"), std::vector<std::string>{});
}

// Two refusals with different texts: a body of another content type, and a form that cannot be
// parsed.
TEST_P(Upload, BodiesThatAreNotAFormAreRefused) {
  auto client = server_->client();
  const auto plain = client.Post("/api/mods", "just bytes", "application/octet-stream");
  // Has to be an ASSERT: without an answer, the dereferences below would have nothing to read.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_EQ(plain->body, R"({"error":"The upload must be a multipart/form-data body with the parts file, name and version."})");

  // A form whose boundary never comes.
  RawExchange broken(server_->port(), upload_request("no boundary anywhere in here"));
  const auto answer = broken.finish();
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"({"error":"The upload is not a readable multipart/form-data body."})");
  EXPECT_EQ(files_under(data_ / "tmp"), std::vector<std::string>{});
}

TEST_P(Upload, AcceptedUploadsAreTrimmedReducedAndStoredByHash) {
  // 200 code points but 400 bytes, so this passes only when the limit counts code points. The case
  // using it also adds spaces around the name, which must be trimmed before counting.
  const std::string n200 = repeat("\xC3\xA9", 200);
  // `parts` is what is sent; the four strings after it are what the server should have made of it.
  const struct {
    std::string label;
    std::vector<FormPart> parts;
    std::string name, version, file_name, bytes;
  } cases[]{
      {"trimmed fields", upload_parts("mod.zip", "one", "  Trim Me \t", "\n1.0 "), "Trim Me", "1.0", "mod.zip", "one"},
      {"slash path", upload_parts("../../etc/mod.zip", "two", "A", "1"), "A", "1", "mod.zip", "two"},
      {"backslash path", upload_parts("C:\\Mods\\mod.jar", "three", "A", "1"), "A", "1", "mod.jar", "three"},
      {"200 code points", upload_parts("n.zip", "four", " " + n200 + " ", n200), n200, n200, "n.zip", "four"},
      {"exactly the limit", upload_parts("limit.zip", std::string(kMiB, 'L'), "L", "1"), "L", "1", "limit.zip", std::string(kMiB, 'L')},
      {"any order, extra parts",
       {{"version", "3", {}}, {"comment", "ignored", {}}, {"file", "five", "five.dll"}, {"name", "Five", {}}},
       "Five", "3", "five.dll", "five"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = upload(*server_, c.parts);
    // Stops here on a refusal and prints its text, since an error body has none of the fields read
    // below.
    ASSERT_EQ(answer.status, 201) << answer.body;
    const auto entry = nlohmann::json::parse(answer.body);
    // Worked out from the bytes sent, then used both to check the entry and as the address for
    // fetching the file back.
    const std::string hash = sha256_of(c.bytes);
    EXPECT_EQ(entry.at("name"), c.name);
    EXPECT_EQ(entry.at("version"), c.version);
    EXPECT_EQ(entry.at("fileName"), c.file_name);
    EXPECT_EQ(entry.at("hash"), hash);
    EXPECT_EQ(entry.at("size"), c.bytes.size());
    EXPECT_EQ(server_->client().Get("/api/mods/" + hash)->body, c.bytes);
  }
  // Holds because each case sends different bytes. The two path cases share the name A and version
  // 1 and still count as two entries.
  EXPECT_EQ(listing(*server_).size(), std::size(cases));
  EXPECT_EQ(files_under(data_ / "tmp"), std::vector<std::string>{});
}

// Only the bytes decide what counts as the same file: the second upload has another file name,
// name and version, yet gets the first one's entry back and adds nothing to the listing.
TEST_P(Upload, SameBytesAgainAnswer200WithTheStoredEntry) {
  const auto first = upload(*server_, upload_parts("a.zip", "same bytes", "First", "1"));
  const auto second = upload(*server_, upload_parts("b.zip", "same bytes", "Second", "2"));
  EXPECT_EQ(first.status, 201);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(listing(*server_), nlohmann::json::array({nlohmann::json::parse(first.body)}));
}

TEST_P(Upload, SimultaneousUploadsOfOneNewFileStoreItOnce) {
  // Both bodies are sent but for their last bytes, then both are finished at once, so that both
  // digests are known at nearly the same moment; several rounds, each with new bytes.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // New bytes in each round, or later rounds would find the file already stored. Round 2 sends
    // "2" and 524288 times 'c', 524289 bytes in all, which is below the limit.
    const std::string bytes = std::to_string(round) + std::string(512 * 1024, static_cast<char>('a' + round));
    const std::string request = upload_request(multipart_body(upload_parts("twin.zip", bytes, "Twin", std::to_string(round))));
    RawExchange one(server_->port(), request);
    RawExchange two(server_->port(), request);
    // The last 64 bytes of each request are held back, so neither upload can complete before
    // finish is called.
    one.begin(request.size() - 64);
    two.begin(request.size() - 64);
    RawResponse answers[2];
    // One exchange finishes on its own thread and the other on this one. Each writes its own slot
    // of `answers`, and the join comes before either is read.
    std::thread finishing([&] { answers[0] = one.finish(); });
    answers[1] = two.finish();
    finishing.join();

    // Which upload wins is left open: 200 and 201 may come in either order, but two 201s would
    // mean that the file was taken as new twice.
    std::multiset<int> statuses{answers[0].status, answers[1].status};
    EXPECT_EQ(statuses, (std::multiset<int>{200, 201}));
    // The upload that came second must be answered with the winner's entry.
    EXPECT_EQ(answers[0].body, answers[1].body);
  }
  const auto entries = listing(*server_);
  EXPECT_EQ(entries.size(), 4u);
  std::vector<std::string> expected_files;
  for (const auto& entry : entries) {
    const std::string hash = entry.at("hash");
    // A stored object lies in a folder named after the first two hex digits of its hash: a hash
    // starting with ab12 is found at ab/ab12...
    expected_files.push_back(hash.substr(0, 2) + "/" + hash);
  }
  // The vectors are compared in order, and the listing need not be ordered by hash.
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(stored(), expected_files);
  // The upload that lost the race must have cleared its temporary file too.
  EXPECT_EQ(files_under(data_ / "tmp"), std::vector<std::string>{});
}

// Runs each test above once per backend, with backend_name supplying the ending of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Backends, Upload, ::testing::Values(Backend::kEmbedded, Backend::kCommunity), backend_name);

}  // namespace
}  // namespace hearthloft::test
