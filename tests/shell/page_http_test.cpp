// HTTP GET for the page against a real server on 127.0.0.1 that stands in for GitHub (the
// settings point the allow-list at it, as the end-to-end tests do).
#include "shell/services/page_http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "event_wait.hpp"

namespace wrenfold {
namespace {

// Equals the 1 MB named in the error text that the limit test expects.
constexpr std::size_t kTestReplyLimit = 1024 * 1024;

// Runs on its own thread because the test thread is busy with the event loop. Paths under /api are
// meant to be allowed, while /elsewhere lies on the same host and port but outside the list.
class LoopbackGitHub {
 public:
  LoopbackGitHub() {
    server_.Get("/api/repos/owner/SMAPI/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_header("X-RateLimit-Remaining", "59");
      res.set_content(R"({"tag_name":"4.1.0"})", "application/json");
    });
    server_.Get("/api/echo-headers", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      res.set_content(nlohmann::json{{"accept", req.get_header_value("Accept")}, {"x-extra", req.get_header_value("X-Extra")}}.dump(),
                      "application/json");
    });
    server_.Get("/api/missing", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.status = 404;
      res.set_content(R"({"message":"Not Found"})", "application/json");
    });
    server_.Get("/api/moved", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // A relative target that stays under /api, so following it is permitted.
      res.set_redirect("/api/repos/owner/SMAPI/releases/latest");
    });
    server_.Get("/api/leave", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      // Same host and port as the request, so only the path can make this target forbidden. base()
      // is evaluated per request, when the port is already known.
      res.set_redirect(base() + "/elsewhere");
    });
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content("should never be fetched", "text/plain");
    });
    // Replies around a 1 MB limit: exactly the limit; one byte more; a length of 1 GB announced
    // for a body that trickles; a chunked answer without end (it stops by itself after 64 MB, so that a reader without a limit fails its
    // test instead of growing without bound).
    server_.Get("/api/exact", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kTestReplyLimit, 'x'), "application/json");
    });
    server_.Get("/api/over", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kTestReplyLimit + 1, 'x'), "application/json");
    });
    server_.Get("/api/announced", [](const httplib::Request&, httplib::Response& res) {
      // Announces 2^30 bytes but delivers one byte per 50 ms, about 200 bytes in the 10 s a test
      // waits. A reader must act on the announced length to answer in time.
      res.set_content_provider(std::size_t{1} << 30, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return sink.write("x", 1);  // the body would take years
      });
    });
    server_.Get("/api/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
        // `offset` is what has been sent so far. At 64 KB a piece, the end comes after 1024
        // pieces.
        if (offset >= 64 * kTestReplyLimit) {
          sink.done();
          return true;
        }
        const std::string piece(64 * 1024, 'e');
        return sink.write(piece.data(), piece.size());
      });
    });
    // The system picks a free port. It has to be stored before base() can give a usable address.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound already: connections wait in the backlog until the loop accepts them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order matters: the thread sits in listen_after_bind() until stop() ends it, so joining
  // first would block forever.
  ~LoopbackGitHub() {
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int hits() const { return hits_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Raised on server threads and read on the test thread, hence atomic. The four routes for reply
  // sizes do not count.
  std::atomic<int> hits_{0};
};

/** A loopback port that nothing listens on: bound to find it, closed again. */
int free_loopback_port() {
  // The address below leaves the port at 0, which asks the kernel to choose one; getsockname()
  // then reads the choice back.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The socket address holds the port in network byte order.
  return ntohs(address.sin_port);
}

class PageHttpTest : public ::testing::Test {
 protected:
  // Makes the asynchronous request look synchronous by running the event loop until the callback
  // has fired. A timeout and a failed request both come back as a failed Result.
  Result<nlohmann::json> get(const std::string& url, const RequestHeaders& headers = {}) {
    // The optional tells whether the callback ran at all, and the Result inside it how the request
    // ended.
    std::optional<Result<std::string>> answer;
    http.get(QString::fromStdString(url), headers, [&](Result<std::string> a) { answer = std::move(a); });
    if (!test::process_events_until([&] { return answer.has_value(); })) return fail("no answer");
    if (!*answer) return fail(answer->error());
    // The answer is JSON text describing the response: status, statusText, headers and body.
    return nlohmann::json::parse(**answer);
  }

  // Declaration order matters: the settings need the server's port, and the client needs the
  // settings.
  LoopbackGitHub github;
  // The API address includes /api, so the allow-list covers that part of the test server and
  // nothing else on it.
  ShellSettings settings{"owner", github.base() + "/api", "https://github.com", std::nullopt};
  PageHttp http{page_http_allow_list(settings)};
};

TEST_F(PageHttpTest, AnAllowedAddressAnswersWithStatusHeadersAndBody) {
  auto response = get(github.base() + "/api/repos/owner/SMAPI/releases/latest");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ((*response)["status"], 200);
  EXPECT_EQ((*response)["statusText"], "OK");
  // The server sent X-RateLimit-Remaining; header names reach the page in lower case.
  EXPECT_EQ((*response)["headers"]["x-ratelimit-remaining"], "59");
  EXPECT_EQ((*response)["headers"]["content-type"], "application/json");
  // The body stays a string even when it holds JSON; the page has to parse it itself.
  EXPECT_EQ((*response)["body"], R"({"tag_name":"4.1.0"})");
}

TEST_F(PageHttpTest, TheHeadersThePageAsksForAreSent) {
  auto headers = request_headers_from_options(R"({"headers":{"Accept":"application/vnd.github+json","X-Extra":"a, b"}})");
  ASSERT_TRUE(headers) << headers.error();
  auto response = get(github.base() + "/api/echo-headers", *headers);
  ASSERT_TRUE(response) << response.error();
  // Compared as parsed JSON, so the order of the keys does not matter.
  EXPECT_EQ(nlohmann::json::parse((*response)["body"].get<std::string>()),
            (nlohmann::json{{"accept", "application/vnd.github+json"}, {"x-extra", "a, b"}}));
}

TEST(PageHttpOptions, RequestOptionsAreReadOrRefused) {
  struct Case {
    const char* options;
    std::optional<RequestHeaders> headers;  // nothing: refused
  };
  // Empty text, an empty object and null headers all mean no extra headers. A line break in a
  // value is refused because it would start another header line, and Host is refused in any letter
  // case.
  const Case cases[] = {
      {"", RequestHeaders{}},
      {"{}", RequestHeaders{}},
      {R"({"headers":null})", RequestHeaders{}},
      {R"({"headers":{"Accept":"a/b","X-Y":"1"}})", RequestHeaders{{"Accept", "a/b"}, {"X-Y", "1"}}},
      {R"({"headers":{"Accept":"a\r\nX-Injected: 1"}})", std::nullopt},
      {R"({"headers":{"Bad Name":"x"}})", std::nullopt},
      {R"({"headers":{"":"x"}})", std::nullopt},
      {R"({"headers":{"hOsT":"evil.example"}})", std::nullopt},
      {R"({"headers":{"Accept":1}})", std::nullopt},
      {R"({"headers":["Accept"]})", std::nullopt},
      {"[]", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    auto headers = request_headers_from_options(c.options);
    // An empty RequestHeaders is a success without headers, whereas nullopt means the options must
    // be refused.
    if (c.headers) {
      ASSERT_TRUE(headers) << headers.error();
      EXPECT_EQ(*headers, *c.headers);
    } else {
      EXPECT_FALSE(headers);
    }
  }
}

TEST_F(PageHttpTest, AnErrorStatusIsAnAnswerNotAFailure) {
  auto response = get(github.base() + "/api/missing");
  // Success here means that the server answered; the page reads the 404 from the status.
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ((*response)["status"], 404);
  EXPECT_EQ((*response)["body"], R"({"message":"Not Found"})");
}

TEST_F(PageHttpTest, RedirectsAreFollowedOnlyWithinTheAllowList) {
  auto moved = get(github.base() + "/api/moved");
  ASSERT_TRUE(moved) << moved.error();
  // This is the body of the redirect's target, which shows that the redirect was followed.
  EXPECT_EQ((*moved)["body"], R"({"tag_name":"4.1.0"})");

  const int before = github.hits();
  auto left = get(github.base() + "/api/leave");
  ASSERT_FALSE(left);
  EXPECT_EQ(left.error(), "HTTP request refused: " + github.base() + "/elsewhere is not on the allow-list (" +
                              github.base() + "/api/*, https://github.com/*, https://objects.githubusercontent.com/*)");
  // The one extra hit is /api/leave itself; fetching /elsewhere would have made it two.
  EXPECT_EQ(github.hits(), before + 1) << "the redirect target was fetched";
}

TEST_F(PageHttpTest, AddressesOutsideTheAllowListAreRefusedWithoutARequest) {
  // The first two point at the running server, so a wrongly allowed request would be counted.
  // "/api/../elsewhere" begins like an allowed address but resolves outside it. The real API host
  // is refused because these settings replace it with the test server.
  for (const std::string& url : {github.base() + "/elsewhere", github.base() + "/api/../elsewhere",
                                std::string("https://api.github.com/repos/owner/SMAPI/releases/latest"),
                                std::string("file:///etc/passwd"), std::string("not an address")}) {
    SCOPED_TRACE(url);
    auto response = get(url);
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().starts_with("HTTP request refused: ")) << response.error();
  }
  EXPECT_EQ(github.hits(), 0);
}

TEST_F(PageHttpTest, RepliesOverTheLimitFailWithAClearText) {
  // A second client with the small limit, so the fixture's own client keeps its default.
  PageHttp limited{page_http_allow_list(settings), nullptr, kTestReplyLimit};
  auto get_limited = [&](const std::string& path) {
    std::optional<Result<std::string>> answer;
    limited.get(QString::fromStdString(github.base() + path), [&](Result<std::string> a) { answer = std::move(a); });
    EXPECT_TRUE(test::process_events_until([&] { return answer.has_value(); }));
    return answer.value_or(fail("no answer"));
  };

  auto exact = get_limited("/api/exact");
  ASSERT_TRUE(exact) << exact.error();
  // The limit is inclusive and applies to the body: 1048576 bytes pass, one more fails. The JSON
  // around the body does not count towards it.
  EXPECT_EQ(nlohmann::json::parse(*exact)["body"].get<std::string>().size(), kTestReplyLimit);

  // Three ways to exceed the limit: a real body one byte too long, an announced length, and a
  // chunked stream that gives no length and must be counted while reading.
  for (const std::string path : {"/api/over", "/api/announced", "/api/endless"}) {
    SCOPED_TRACE(path);
    auto answer = get_limited(path);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "HTTP request to " + github.base() + path + " failed: the reply is larger than 1 MB");
  }
}

TEST_F(PageHttpTest, AServerThatCannotBeReachedFailsWithTheNetworkText) {
  const int closed_port = free_loopback_port();
  // The API address is the bare host and port, so "/x" is on the allow-list and the failure comes
  // from connecting, not from a refusal.
  ShellSettings unreachable{"owner", "http://127.0.0.1:" + std::to_string(closed_port), "https://github.com",
                            std::nullopt};
  PageHttp offline{page_http_allow_list(unreachable)};
  std::optional<Result<std::string>> answer;
  offline.get(QString::fromStdString(unreachable.github_api + "/x"), [&](Result<std::string> a) { answer = a; });
  ASSERT_TRUE(test::process_events_until([&] { return answer.has_value(); }));
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), "HTTP request to " + unreachable.github_api + "/x failed: Connection refused");
}

}  // namespace
}  // namespace wrenfold
