// The listing's protocol additions against a real server: the whole listing's ETag, 304 and gzip;
// pages with a cursor and a next link; search by name; resolving hashes in one request.
#include <gtest/gtest.h>
#include <zlib.h>

#include "backend_config.hpp"
#include "catalogue_helpers.hpp"
#include "hearthloft_index_fill.hpp"

namespace hearthloft::test {
namespace {

// Sends the request as written, so that the test sees the exact headers and the body still
// compressed. Each extra header must bring its own line ending, or it would run into the
// Connection line.
RawResponse get(const ServerProcess& server, const std::string& target, const std::string& extra_headers = "") {
  RawExchange exchange(server.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "Connection: close\r\n\r\n");
  return exchange.finish();
}

// Content-Length is counted in bytes from the body as given, so text that is not valid JSON
// reaches the server complete.
RawResponse post_json(const ServerProcess& server, const std::string& target, const std::string& body) {
  RawExchange exchange(server.port(), "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  return exchange.finish();
}

std::string gunzipped(const std::string& gzip) {
  z_stream stream{};
  // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer
  // instead of its own format.
  inflateInit2(&stream, 16 + 15);
  // The output is inflated in a single call, so it must fit into these 64 MiB. A longer text would
  // not reach Z_STREAM_END and would fail the expectation below.
  std::string out(64 << 20, '\0');
  // zlib declares its input pointer without const but does not write through it, so the cast
  // leaves the caller's string unchanged.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes actually produced; otherwise the zero filling would take part in
  // comparisons.
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

/** The hashes of a listing body, in order. */
std::vector<std::string> hashes_of(const std::string& body) {
  std::vector<std::string> hashes;
  for (const auto& entry : nlohmann::json::parse(body)) hashes.push_back(entry.at("hash"));
  return hashes;
}

/** The target of a Link: <…>; rel="next" header; empty when there is none. */
std::string next_link(const RawResponse& res) {
  // Header names are looked up in lower case throughout these tests.
  const auto link = res.headers.find("link");
  if (link == res.headers.end()) return "";
  const auto open = link->second.find('<');
  const auto close = link->second.find('>');
  EXPECT_NE(link->second.find("rel=\"next\""), std::string::npos) << link->second;
  // Takes the text between the angle brackets, so </api/mods?limit=7> would give
  // /api/mods?limit=7, ready to be used as the next request's target.
  return link->second.substr(open + 1, close - open - 1);
}

class ListingProtocol : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    config_ = BackendConfig::make(GetParam(), dir_);
    // A skip in SetUp also keeps the test body from running, so the tests may use config_ and
    // server_ without checking them.
    if (!config_) GTEST_SKIP() << BackendConfig::why_missing(GetParam());
    LaunchOptions options;
    options.args = config_->args(dir_ / "data");
    // The path is left empty because the arguments from the backend's configuration are built with
    // the data folder.
    server_.emplace(fs::path(), options);
    // Names to search in: "Alpha" in any case, and the characters LIKE and ILIKE treat specially.
    const std::vector<std::string> names{"Alpha Farm", "alphabet soup", "The ALPHA", "Beta", "100% Beans", "snake_case", "snakeXcase",
                                         "Zeta"};
    // Rounds 0 to 7 use the names above and rounds 8 to 22 are fillers, 23 mods in all. Several
    // tests rely on that number, and the bytes differ in each round so that no upload repeats a
    // hash.
    for (int i = 0; i < 23; ++i) {
      const std::string name = i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : "Filler " + std::to_string(i);
      const auto answer = upload(*server_, upload_parts("m" + std::to_string(i) + ".zip", "bytes " + std::to_string(i), name, "1"));
      ASSERT_EQ(answer.status, 201) << answer.body;
    }
  }

  // Members are destroyed in reverse order: the server goes first, then the backend's
  // configuration, and last the folder that both were given.
  TempDir dir_;
  std::optional<BackendConfig> config_;
  std::optional<ServerProcess> server_;
};

TEST_P(ListingProtocol, TheWholeListingCarriesAnEtagAnswers304AndComesGzippedOnRequest) {
  const RawResponse plain = get(*server_, "/api/mods");
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(hashes_of(plain.body).size(), 23u);
  const std::string etag = plain.headers.at("etag");
  // Vary tells caches to keep the plain and the gzipped answer apart.
  EXPECT_NE(plain.headers.at("vary").find("Accept-Encoding"), std::string::npos);
  EXPECT_EQ(plain.headers.count("content-encoding"), 0u);

  const RawResponse unchanged = get(*server_, "/api/mods", "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");

  const RawResponse gzipped = get(*server_, "/api/mods", "Accept-Encoding: gzip, br\r\n");
  ASSERT_EQ(gzipped.status, 200);
  EXPECT_EQ(gzipped.headers.at("content-encoding"), "gzip");
  EXPECT_EQ(gunzipped(gzipped.body), plain.body);
  // The gzip answer's tag also stands for the entries it holds.
  EXPECT_EQ(get(*server_, "/api/mods", "If-None-Match: " + gzipped.headers.at("etag") + "\r\n").status, 304);

  // A change makes both tags stale.
  ASSERT_EQ(upload(*server_, upload_parts("new.zip", "new bytes", "Newcomer", "1")).status, 201);
  // Both old tags go into one header, where a match with either would be enough for a 304. The 200
  // therefore shows that neither is current.
  const RawResponse changed = get(*server_, "/api/mods", "If-None-Match: " + etag + ", " + gzipped.headers.at("etag") + "\r\n");
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(hashes_of(changed.body).size(), 24u);
  EXPECT_NE(changed.headers.at("etag"), etag);
}

TEST_P(ListingProtocol, PagesFollowTheListingsOrderThroughTheirNextLinks) {
  // The unpaged listing is the reference: the joined pages must equal it, with no entry missing,
  // repeated or moved.
  const std::vector<std::string> whole = hashes_of(get(*server_, "/api/mods").body);
  // One entry per page, a size that does not divide 23, exactly the whole listing, and the largest
  // size allowed.
  for (const int limit : {1, 7, 23, 1000}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> paged;
    std::string target = "/api/mods?limit=" + std::to_string(limit);
    int pages = 0;
    while (!target.empty()) {
      const RawResponse page = get(*server_, target);
      ASSERT_EQ(page.status, 200) << page.body;
      EXPECT_EQ(page.headers.at("x-total-count"), "23");
      const auto hashes = hashes_of(page.body);
      EXPECT_LE(hashes.size(), static_cast<std::size_t>(limit));
      paged.insert(paged.end(), hashes.begin(), hashes.end());
      target = next_link(page);
      // Stops a chain of links that never ends. The longest valid one has 23 pages, at a limit of
      // 1.
      ASSERT_LT(++pages, 30);
    }
    EXPECT_EQ(paged, whole);
    // The division rounds up: a limit of 7 gives (23 + 6) / 7 = 4 pages. A limit of 23 gives 1, so
    // a full last page must not link to an empty one.
    EXPECT_EQ(pages, (23 + limit - 1) / limit);
  }
}

TEST_P(ListingProtocol, ACursorHoldsWhenItsEntryIsDeleted) {
  const RawResponse first = get(*server_, "/api/mods?limit=5");
  const std::string last_shown = hashes_of(first.body).back();
  // Taken before the deletion, so whole[4] is the entry about to go and whole[5] the one that
  // follows it.
  const std::vector<std::string> whole = hashes_of(get(*server_, "/api/mods").body);
  ASSERT_TRUE(config_->remove(*server_, last_shown));
  const auto rest = hashes_of(get(*server_, next_link(first)).body);
  ASSERT_FALSE(rest.empty());
  // The second page must begin right after the deleted entry. A cursor that counted positions
  // would skip whole[5], because the later entries have moved up by one.
  EXPECT_EQ(rest.front(), whole[5]);
}

TEST_P(ListingProtocol, SearchFindsNamesContainingTheTextInAnyCase) {
  // The text is matched literally. As a LIKE pattern, e_c would also find snakeXcase, since an
  // underscore there stands for any character. 100%25 is the encoded form of 100%.
  const struct {
    std::string q;  // as sent, already encoded
    std::vector<std::string> names;
  } cases[]{
      {"alpha", {"Alpha Farm", "alphabet soup", "The ALPHA"}},
      {"ALPHA%20F", {"Alpha Farm"}},
      {"100%25", {"100% Beans"}},
      {"e_c", {"snake_case"}},
      {"nothing-like-it", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    const RawResponse found = get(*server_, "/api/mods?q=" + c.q);
    ASSERT_EQ(found.status, 200) << found.body;
    std::vector<std::string> names;
    for (const auto& entry : nlohmann::json::parse(found.body)) names.push_back(entry.at("name"));
    // The order of the results is not the subject here, so both sides are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    auto expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(found.headers.at("x-total-count"), std::to_string(expected.size()));
  }
  // A search pages like the listing, and its next link keeps the text.
  const RawResponse first = get(*server_, "/api/mods?q=alpha&limit=2");
  EXPECT_EQ(hashes_of(first.body).size(), 2u);
  // The total counts all matches of the search, not the two entries on this page.
  EXPECT_EQ(first.headers.at("x-total-count"), "3");
  const RawResponse second = get(*server_, next_link(first));
  EXPECT_EQ(hashes_of(second.body).size(), 1u);
  EXPECT_EQ(next_link(second), "");
}

TEST_P(ListingProtocol, BadPagingParametersAreRefusedWithATextAndUnknownOnesIgnored) {
  // An empty error marks a request that must succeed. The limits lie just outside the range on
  // both sides, and 300 bytes of text exceed the maximum of 256.
  const struct {
    std::string query;
    int status;
    std::string error;
  } cases[]{
      {"limit=0", 400, "limit must be a whole number from 1 to 1000."},
      {"limit=1001", 400, "limit must be a whole number from 1 to 1000."},
      {"limit=ten", 400, "limit must be a whole number from 1 to 1000."},
      {"after=zz", 400, "The after cursor is not one this server gave."},
      {"after=5b5d", 400, "The after cursor is not one this server gave."},
      {"q=" + std::string(300, 'a'), 400, "The search text is too long (at most 256 bytes)."},
      {"_=1702742400", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const RawResponse res = get(*server_, "/api/mods?" + c.query);
    EXPECT_EQ(res.status, c.status);
    // A successful answer is an array and has no error field, so the row without an error text
    // must not look for one.
    if (!c.error.empty()) EXPECT_EQ(nlohmann::json::parse(res.body).at("error"), c.error);
  }
  EXPECT_EQ(hashes_of(get(*server_, "/api/mods?_=1702742400").body).size(), 23u);
}

TEST_P(ListingProtocol, ResolveAnswersTheKnownHashesInTheListingsOrder) {
  const std::vector<std::string> whole = hashes_of(get(*server_, "/api/mods").body);
  // Well formed as a hash but belonging to no mod, so it tests the unknown case and not the
  // refusal of bad input.
  const std::string unknown(64, '0');
  // The request is out of order, names one hash twice and includes an unknown one. The answer must
  // hold whole[2] and then whole[9], once each.
  const nlohmann::json asked{{"hashes", {whole[9], unknown, whole[2], whole[9]}}};
  const RawResponse found = post_json(*server_, "/api/mods/resolve", asked.dump());
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(hashes_of(found.body), (std::vector<std::string>{whole[2], whole[9]}));
  EXPECT_EQ(post_json(*server_, "/api/mods/resolve", R"({"hashes":[]})").body, "[]");

  const std::string shape = "The body must be {\"hashes\": [...]} with at most 100 mod hashes.";
  nlohmann::json too_many{{"hashes", nlohmann::json::array()}};
  // One hash more than the 100 allowed. Repeating the same one is enough, so the limit applies to
  // the list as sent, before duplicates are dropped.
  for (int i = 0; i < 101; ++i) too_many["hashes"].push_back(unknown);
  // Text that is not JSON, an array in place of the object, a malformed hash and a list that is
  // too long all get the same message.
  for (const std::string& body : {std::string("not json"), std::string(R"(["a"])"), std::string(R"({"hashes":["ABC"]})"), too_many.dump()}) {
    SCOPED_TRACE(body.substr(0, 40));
    const RawResponse refused = post_json(*server_, "/api/mods/resolve", body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(nlohmann::json::parse(refused.body).at("error"), shape);
  }
  // The path has the shape of a request for a single mod, but "resolve" must not be looked up as a
  // hash: the answer is 405 with the allowed methods, not 404.
  const RawResponse wrong_method = get(*server_, "/api/mods/resolve");
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_EQ(wrong_method.headers.at("allow"), "POST, OPTIONS");
}

// A listing larger than the connection and the system's socket buffers hold (40,000 entries, 9 MB),
// asked for by a client that reads nothing for a moment: the server waits for room and goes on,
// and every byte arrives, plain and gzipped.
TEST(ListingToASlowReader, GetsTheWholeListingPlainAndGzipped) {
  TempDir data;
  // The index is filled before the server starts, which spares the test 40,000 uploads.
  hlbench::fill_index(data / "data", 40'000);
  ServerProcess server(data / "data");
  // Read at normal speed, this answer is the reference for both slow reads.
  const RawResponse fast = get(server, "/api/mods");
  ASSERT_EQ(fast.status, 200);
  ASSERT_EQ(hashes_of(fast.body).size(), 40'000u);
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    RawExchange slow(server.port(),
                     std::string("GET /api/mods HTTP/1.1\r\nHost: 127.0.0.1\r\n") + (gzip ? "Accept-Encoding: gzip\r\n" : "") +
                         "Connection: close\r\n\r\n",
                     4096);
    const RawResponse answer = slow.finish_slowly(std::chrono::milliseconds(500), 65536, std::chrono::milliseconds(0));
    ASSERT_EQ(answer.status, 200);
    // The length is compared with the body as received, so in the gzip round it counts compressed
    // bytes.
    EXPECT_EQ(std::stoull(answer.headers.at("content-length")), answer.body.size());
    // A comparison inside EXPECT_TRUE reports just a false value on failure, where EXPECT_EQ would
    // print both bodies of several megabytes.
    EXPECT_TRUE((gzip ? gunzipped(answer.body) : answer.body) == fast.body);
  }
}

// Runs each ListingProtocol test once per backend, with backend_name supplying the suffix that
// tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Backends, ListingProtocol, ::testing::Values(Backend::kEmbedded, Backend::kCommunity), backend_name);

}  // namespace
}  // namespace hearthloft::test
