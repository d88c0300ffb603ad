// The HTTP protocol as the app and download tools use it, against one real server holding five
// mods: statuses, bodies, headers, the listing's order, ranges, conditional requests, preflights.
#include <gtest/gtest.h>

#include <map>

#include "backend_config.hpp"
#include "catalogue_helpers.hpp"

namespace hearthloft::test {
namespace {

struct Mod {
  std::string file_name, bytes, name, version;
  // Computed from the bytes at each call, as the server names a mod by the SHA-256 of its content.
  std::string hash() const { return sha256_of(bytes); }
};

// The letters repeat every 26 bytes, so a slice shows where it was cut: bytes 10 to 19 are
// "klmnopqrst", and byte 990 is 'c' because 990 % 26 is 2. A range off by one would not match.
std::string thousand_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
  return bytes;
}

/** One server per backend, holding the five mods, shared by the suite's tests. */
struct SuiteServer {
  // Members are destroyed in reverse order, so the server goes before the configuration and the
  // folder it works on.
  TempDir dir;
  std::optional<BackendConfig> config;
  std::optional<ServerProcess> server;
  std::map<std::string, nlohmann::ordered_json> uploaded;
};

// gtest makes a new fixture object for each test, so the costly part, a running server with its
// uploads, lives in a static map keyed by backend. SetUp fills a slot the first time its backend
// comes up and afterwards only points server_ and uploaded_ at it. Tests therefore see what
// earlier ones stored.
class Protocol : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    auto& slot = servers_[GetParam()];
    if (!slot) {
      slot = std::make_unique<SuiteServer>();
      // An empty config means the backend cannot run here. The slot is kept all the same, so later
      // tests skip without trying to set it up again.
      slot->config = BackendConfig::make(GetParam(), slot->dir);
      if (slot->config) {
        LaunchOptions options;
        options.args = slot->config->args(slot->dir / "data", false, false);  // deleting stays disabled
        slot->server.emplace(fs::path(), options);
        // Uploaded out of order: the listing sorts them.
        for (const Mod* mod : {&zed_, &beta_, &alpha_two_, &beta_again_, &alpha_ten_}) {
          const auto answer = upload(*slot->server, upload_parts(mod->file_name, mod->bytes, mod->name, mod->version));
          ASSERT_EQ(answer.status, 201) << answer.body;
          // The answer to each upload is kept under its hash, with member order preserved, so the
          // listing can be compared with it byte for byte.
          slot->uploaded[mod->hash()] = nlohmann::ordered_json::parse(answer.body);
        }
      }
    }
    // Skipping in SetUp keeps the test body from running, which would otherwise use a null
    // server_.
    if (!slot->config) GTEST_SKIP() << BackendConfig::why_missing(GetParam());
    server_ = &*slot->server;
    uploaded_ = &slot->uploaded;
  }
  // Ends the servers when the suite is done instead of leaving them to static destruction at exit.
  static void TearDownTestSuite() { servers_.clear(); }

  static inline std::map<Backend, std::unique_ptr<SuiteServer>> servers_;
  ServerProcess* server_ = nullptr;
  std::map<std::string, nlohmann::ordered_json>* uploaded_ = nullptr;
  // Chosen so that every sorting rule decides something: "alpha" and "Alpha" are equal apart from
  // case and differ in version, the two betas share name and version, and "Zed" would come first
  // if case counted.
  static inline const Mod zed_{"zed.zip", "zed bytes", "Zed", "1"};
  static inline const Mod beta_{"beta.zip", thousand_bytes(), "beta", "1"};
  static inline const Mod beta_again_{"beta-b.zip", "another beta", "beta", "1"};
  static inline const Mod alpha_two_{"alpha.jar", "alpha two", "alpha", "2"};
  static inline const Mod alpha_ten_{"Alpha.dll", "alpha ten", "Alpha", "10"};
};

TEST_P(Protocol, ListingHoldsEveryEntryByNameIgnoringCaseThenVersionThenHash) {
  auto client = server_->client();
  const auto res = client.Get("/api/mods");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");

  // "10" sorts before "2" as text; the two betas differ only in their hash; "Zed" after "beta".
  const std::string beta_hash = beta_.hash(), beta_again_hash = beta_again_.hash();
  // Which beta comes first depends on their digests, so the order is worked out here instead of
  // being written down.
  const std::string first_beta = std::min(beta_hash, beta_again_hash), second_beta = std::max(beta_hash, beta_again_hash);
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (const auto& hash : {alpha_ten_.hash(), alpha_two_.hash(), first_beta, second_beta, zed_.hash()}) expected.push_back((*uploaded_)[hash]);
  // Compared as text, not as parsed JSON, so member order and spacing must match the upload
  // answers as well.
  EXPECT_EQ(res->body, expected.dump());

  // Index 2 is the first of the two betas, whichever that is, so the expected values follow its
  // hash: 1000 bytes for one, 12 for "another beta".
  const auto entry = nlohmann::json::parse(res->body).at(2);
  EXPECT_EQ(entry.at("size"), entry.at("hash") == beta_.hash() ? 1000 : 12);
  EXPECT_EQ(entry.at("fileName"), entry.at("hash") == beta_.hash() ? "beta.zip" : "beta-b.zip");
  const std::string uploaded_at = entry.at("uploadedAt");
  EXPECT_EQ(uploaded_at.size(), 20u) << uploaded_at;  // 2026-12-15T16:04:05Z
  EXPECT_EQ(uploaded_at.back(), 'Z');
  EXPECT_EQ(uploaded_at[10], 'T');
}

// An empty `body` means the body is not compared, except for HEAD, 204 and 304, where it must
// really be empty. Only the headers named in `answer_headers` are looked at; others may be present
// unnoticed.
struct Case {
  std::string label;
  std::string method;
  std::string path;  // "{beta}" stands for the hash of the 1000-byte mod
  httplib::Headers headers;
  int status;
  std::string body;  // exact; "{bytes a-b}" stands for that slice of the beta mod
  std::map<std::string, std::string> answer_headers;
};

// The search starts again from the front after each replacement. It ends because a hash of hex
// digits cannot contain the placeholder, whose length is the 6.
std::string fill(std::string text, const std::string& hash) {
  for (auto at = text.find("{beta}"); at != std::string::npos; at = text.find("{beta}")) text.replace(at, 6, hash);
  return text;
}

TEST_P(Protocol, AnswersEveryKindOfRequest) {
  const std::string bytes = beta_.bytes;
  const std::string unknown(64, 'e');
  const std::string not_found = R"({"error":"Mod not found"})";
  // What a download carries whether sent whole, in part or as HEAD. The ETag is the quoted hash,
  // and since the hash fixes the content, the answer can be cached as immutable.
  const std::map<std::string, std::string> download_headers{
      {"Content-Type", "application/octet-stream"},
      {"Content-Disposition", "attachment; filename=\"beta.zip\""},
      {"ETag", "\"{beta}\""},
      {"Cache-Control", "public, max-age=31536000, immutable"},
      {"Accept-Ranges", "bytes"},
  };
  // `base` is a copy, so the shared header set stays as it is; on an equal key the value from
  // `more` wins.
  auto with = [](std::map<std::string, std::string> base, std::map<std::string, std::string> more) {
    for (auto& [k, v] : more) base[k] = v;
    return base;
  };
  // Range ends are inclusive, so 10-19 is ten bytes. An open range runs to byte 999, and -5 means
  // the last five, 995 to 999. An end past the file is cut back, so 998-5000 gives two bytes. A
  // start at 1000 is already outside and gives 416 with the size. Several ranges at once fall back
  // to the whole file with 200.
  const std::vector<Case> cases{
      {"whole file", "GET", "/api/mods/{beta}", {}, 200, bytes, with(download_headers, {{"Content-Length", "1000"}})},
      {"head", "HEAD", "/api/mods/{beta}", {}, 200, "", with(download_headers, {{"Content-Length", "1000"}})},
      {"range", "GET", "/api/mods/{beta}", {{"Range", "bytes=10-19"}}, 206, bytes.substr(10, 10),
       with(download_headers, {{"Content-Range", "bytes 10-19/1000"}, {"Content-Length", "10"}})},
      {"open range", "GET", "/api/mods/{beta}", {{"Range", "bytes=990-"}}, 206, bytes.substr(990), {{"Content-Range", "bytes 990-999/1000"}}},
      {"suffix range", "GET", "/api/mods/{beta}", {{"Range", "bytes=-5"}}, 206, bytes.substr(995), {{"Content-Range", "bytes 995-999/1000"}}},
      {"range past the end", "GET", "/api/mods/{beta}", {{"Range", "bytes=998-5000"}}, 206, bytes.substr(998), {{"Content-Range", "bytes 998-999/1000"}}},
      {"range after the end", "GET", "/api/mods/{beta}", {{"Range", "bytes=1000-"}}, 416, R"({"error":"The requested range is outside the file."})",
       {{"Content-Range", "bytes */1000"}}},
      {"several ranges: whole file", "GET", "/api/mods/{beta}", {{"Range", "bytes=0-1,5-6"}}, 200, bytes, {{"Content-Length", "1000"}}},
      {"cached copy still good", "GET", "/api/mods/{beta}", {{"If-None-Match", "\"{beta}\""}}, 304, "", {{"ETag", "\"{beta}\""}}},
      {"unknown hash", "GET", "/api/mods/" + unknown, {}, 404, not_found, {{"Content-Type", "application/json"}}},
      {"upper-case hash", "GET", "/api/mods/" + beta_.hash().substr(0, 63) + "A", {}, 404, not_found, {}},
      {"hash with more", "GET", "/api/mods/{beta}0", {}, 404, not_found, {}},
      {"not a hash", "GET", "/api/mods/..%2Findex.sqlite3", {}, 404, not_found, {}},
      {"listing ignores ranges", "GET", "/api/mods", {{"Range", "bytes=5000-"}}, 200, "", {}},
      {"preflight of a delete", "OPTIONS", "/api/mods/{beta}",
       {{"Origin", "wrenfold://app"}, {"Access-Control-Request-Method", "DELETE"}, {"Access-Control-Request-Headers", "authorization"}}, 204, "",
       {{"Access-Control-Allow-Methods", "GET, POST, DELETE"}, {"Access-Control-Allow-Headers", "Authorization, Content-Type, Range"}}},
      {"preflight of the listing", "OPTIONS", "/api/mods", {{"Origin", "wrenfold://app"}, {"Access-Control-Request-Method", "POST"}}, 204, "",
       {{"Access-Control-Allow-Methods", "GET, POST, DELETE"}}},
      {"put on the listing", "PUT", "/api/mods", {}, 405, R"({"error":"Method not allowed."})", {{"Allow", "GET, HEAD, POST, OPTIONS"}}},
      {"delete of the listing", "DELETE", "/api/mods", {}, 405, R"({"error":"Method not allowed."})", {{"Allow", "GET, HEAD, POST, OPTIONS"}}},
      {"post on a mod", "POST", "/api/mods/{beta}", {}, 405, R"({"error":"Method not allowed."})", {{"Allow", "GET, HEAD, DELETE, OPTIONS"}}},
      {"delete without an admin token", "DELETE", "/api/mods/{beta}", {}, 403, R"({"error":"Deleting mods is disabled on this server."})", {}},
      {"anywhere else", "GET", "/index.html", {}, 404, R"({"error":"Not found."})", {{"Content-Type", "application/json"}}},
  };

  auto client = server_->client();
  const std::string hash = beta_.hash();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    httplib::Headers headers;
    // Header values can hold the placeholder too, as If-None-Match does, so they are filled like
    // the path.
    for (const auto& [name, value] : c.headers) headers.emplace(name, fill(value, hash));
    const std::string path = fill(c.path, hash);
    // Delete is the last branch, so a method missing from this chain would be sent as DELETE.
    httplib::Result res = c.method == "GET"      ? client.Get(path, headers)
                          : c.method == "HEAD"   ? client.Head(path, headers)
                          : c.method == "OPTIONS" ? client.Options(path, headers)
                          : c.method == "PUT"    ? client.Put(path, headers, "", "text/plain")
                          : c.method == "POST"   ? client.Post(path, headers, "", "text/plain")
                                                 : client.Delete(path, headers);
    // Stops the test when no answer came at all, as `res` may not be dereferenced then.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    if (!c.body.empty()) EXPECT_EQ(res->body, c.body);
    if (c.status == 204 || c.status == 304 || c.method == "HEAD") EXPECT_EQ(res->body, "");
    // Expected on errors as well: without this header a browser hides the answer, and its error
    // text, from a page of another origin.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
    for (const auto& [name, value] : c.answer_headers) EXPECT_EQ(res->get_header_value(name), fill(value, hash)) << name;
  }
}

TEST_P(Protocol, DownloadNamesAreQuotedSafely) {
  // The first name is cut after its last backslash, and its semicolon needs the quotes, as it
  // would otherwise end the parameter. In the second the é is two bytes, C3 A9, so the plain name
  // gets two underscores, while filename* carries the real name percent-encoded.
  const struct {
    std::string sent, stored, disposition;
  } names[]{
      {"C:\\Mods\\my;mod.zip", "my;mod.zip", R"(attachment; filename="my;mod.zip")"},
      {"../Caf\xC3\xA9.zip", "Caf\xC3\xA9.zip", R"(attachment; filename="Caf__.zip"; filename*=UTF-8''Caf%C3%A9.zip)"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(n.stored);
    // The content differs per name, so neither upload is a duplicate, which would be answered with
    // 200 instead of 201. Both mods stay on the shared server, so the listing test, which expects
    // exactly five entries, must run before this one, as it does in declaration order.
    const std::string bytes = "bytes of " + n.stored;
    const auto answer = upload(*server_, upload_parts(n.sent, bytes, "Quoted", "1"));
    ASSERT_EQ(answer.status, 201) << answer.body;
    EXPECT_EQ(nlohmann::json::parse(answer.body).at("fileName").get<std::string>(), n.stored);
    // Read from the socket: the library's client would decode %XX in header values.
    RawExchange download(server_->port(), "GET /api/mods/" + sha256_of(bytes) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const auto res = download.finish();
    EXPECT_EQ(res.headers.at("content-disposition"), n.disposition);
    EXPECT_EQ(res.body, bytes);
  }
}

// Each test runs once per backend, and the generator gives each run a readable name.
INSTANTIATE_TEST_SUITE_P(Backends, Protocol, ::testing::Values(Backend::kEmbedded, Backend::kCommunity), backend_name);

}  // namespace
}  // namespace hearthloft::test
