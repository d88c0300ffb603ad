// Clients that mean harm, against a real server on loopback: oversized and endless heads, bodies
// that are compressed, unbounded, chunked in odd letter cases or carry a second request, broken
// forms, pipelines, foreign pages, and clients that trickle or idle. Each case checks the answers,
// whether the connection ends, and how far the server's peak memory rose while it was served.
#include <gtest/gtest.h>
#include <signal.h>

#include <brotli/encode.h>

#include <thread>

#include "catalogue_helpers.hpp"
#include "hostile_client.hpp"

namespace hearthloft::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1 << 20;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and pads every block: the same work shows more.
constexpr long kMemoryAllowanceKib = 64 * 1024;
#else
// A quarter of the 64 MiB bodies sent below, so a server that kept such a body whole in memory
// would go over it.
constexpr long kMemoryAllowanceKib = 16 * 1024;
#endif
// Written to the token files as it stands and sent after "Bearer " in the last test, where one
// wrong guess differs from it in the case of its last letter.
const std::string kAdminToken = "a-long-enough-admin-token";

/** A Brotli stream of `size` zero bytes: a few hundred bytes that expand to `size`. */
std::string brotli_of_zeros(std::size_t size) {
  BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
  // The same block is fed again and again, so the expanded size is not held in the test's own
  // memory.
  const std::string zeros(kMiB, '\0');
  std::string out;
  std::uint8_t buffer[65536];
  std::size_t left = size;
  bool finished = false;
  while (!finished) {
    // True for the block that uses up `left`. 512 MiB takes 512 rounds, and the last one, with
    // exactly 1 MiB left, finishes the stream. A size of 0 still gets one round, which ends an
    // empty stream.
    const bool last = left <= zeros.size();
    std::size_t available_in = std::min(left, zeros.size());
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
    // One call may leave input unread or have more output than the 64 KiB buffer takes, so the
    // calls go on until the block is consumed and the encoder holds nothing back.
    do {
      std::size_t available_out = sizeof buffer;
      std::uint8_t* next_out = buffer;
      BrotliEncoderCompressStream(state, last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS, &available_in, &next_in,
                                  &available_out, &next_out, nullptr);
      // What is left in available_out was not written, so the difference is the output of this
      // call.
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    } while (available_in > 0 || BrotliEncoderHasMoreOutput(state));
    // The smaller of the two is taken off, because `left` is unsigned and would wrap around on a
    // last block shorter than 1 MiB.
    left -= std::min(left, zeros.size());
    finished = last && BrotliEncoderIsFinished(state);
  }
  BrotliEncoderDestroyInstance(state);
  return out;
}

/** The body in chunks of `piece` bytes, ending with the last chunk. */
std::string chunked(const std::string& body, std::size_t piece = 65536) {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::size_t n = std::min(piece, body.size() - at);
    // Chunk sizes are written in hexadecimal: a body of 100,000 bytes in default pieces gives a
    // chunk headed "10000" (65,536 bytes) and one headed "86a0" (34,464 bytes).
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out.append(body, at, n);
    out += "\r\n";
  }
  // The zero-sized chunk ends the body; an empty body consists of it alone.
  return out + "0\r\n\r\n";
}

// A whole header line with its CRLF, to be placed between the other lines of a head.
std::string form_type() { return "Content-Type: multipart/form-data; boundary=" + kBoundary + "\r\n"; }

// The cases vary the file's bytes alone; the file name, mod name and version stay the same.
std::string small_form(const std::string& bytes) { return multipart_body(upload_parts("m.zip", bytes, "Mod", "1")); }

// Distinct header lines from X-Field-0 upwards, each with its CRLF. The blank line that ends the
// head is left to the caller.
std::string fields(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "X-Field-" + std::to_string(i) + ": v\r\n";
  return out;
}

// One request and what is expected after it. The fields with defaults come last, so that a row can
// stop early; an empty `error` means that the answer's text is not compared.
struct HostileCase {
  std::string label;
  std::string request;                               // every byte the client sends, in one go
  std::vector<int> statuses;                         // the answers, in order
  bool closes = true;                                // the server ends the connection after them
  std::string error;                                 // the first answer's "error" text, when given
  std::map<std::string, std::string> headers = {};   // on the first answer; "" means absent
  std::size_t entries_after = 0;                     // the listing's length afterwards
};

// Sends each request of the table to a server of its own, then compares the answers, the end of
// the connection, the rise in peak memory, the listing and the temporary folder with what the row
// expects.
TEST(HostileClients, EveryCaseIsAnsweredWithinBoundedMemory) {
  // As long as a SHA-256 in hex, but not the hash of anything uploaded here: a GET for it answers
  // 404, and a DELETE, sent without the token, 401.
  const std::string hash(64, 'a');
  const std::string big(64 * kMiB, 'x');
  // Few bytes to send, yet 512 MiB once expanded, so unpacking it into memory would show in the
  // peak.
  const std::string bomb = brotli_of_zeros(512 * kMiB);
  const std::string too_large_headers = R"(The request headers are too large.)";
  const std::string get_listing = "GET /api/mods HTTP/1.1\r\nHost: h\r\n\r\n";
  const std::string get_listing_close = "GET /api/mods HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
  // A complete request that the cases send as the body of another one. If the server went on to
  // read it as a request, a second answer would appear in the list of statuses.
  const std::string smuggled = "GET /api/mods HTTP/1.1\r\nHost: h\r\n\r\n";
  // The number comes from the --max-upload-mb option given to the server below, so the two must
  // change together.
  const std::string limit_text = "The mod file is larger than this server's limit of 1 MB.";
  const std::string not_a_form = "The upload is not a readable multipart/form-data body.";
  // Some rows stand on either side of a limit. 101 fields are refused, while the accepted head has
  // exactly 100: Connection and 99 from fields(). The DELETE body of 64 * 1024 + 1 bytes is one
  // byte past its limit. The accepted chunked upload comes in pieces of 7 bytes, so that
  // boundaries and part heads are split across chunks. Where two answers are listed for a DELETE
  // and what follows it, the first request was answered without ending the connection.
  const std::vector<HostileCase> cases{
      // Heads: every limit answers 431 and ends the connection.
      {"a 200 KB header line", "GET /api/mods HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(200 * 1024, 'a') + "\r\n\r\n", {431}, true,
       too_large_headers},
      {"a request line past 16 KiB", "GET /api/mods?" + std::string(17 * 1024, 'q') + " HTTP/1.1\r\nHost: h\r\n\r\n", {431}, true,
       too_large_headers},
      {"1,000,000 header lines", "GET /api/mods HTTP/1.1\r\n" + fields(1'000'000) + "\r\n", {431}, true, too_large_headers},
      {"101 header fields", "GET /api/mods HTTP/1.1\r\n" + fields(101) + "\r\n", {431}, true, too_large_headers},
      {"100 header fields are fine", "GET /api/mods HTTP/1.1\r\nConnection: close\r\n" + fields(99) + "\r\n", {200}, true},
      // Compressed bodies are refused before a byte of them is read, whatever the method and path.
      {"a Brotli bomb in an unauthenticated DELETE",
       "DELETE /api/mods/" + hash + " HTTP/1.1\r\nHost: h\r\nContent-Encoding: br\r\nContent-Length: " + std::to_string(bomb.size()) +
           "\r\n\r\n" + bomb,
       {415}, true, "Request bodies must not be compressed (no Content-Encoding)."},
      {"a Brotli bomb as an upload",
       "POST /api/mods HTTP/1.1\r\nHost: h\r\n" + form_type() + "Content-Encoding: br\r\nContent-Length: " + std::to_string(bomb.size()) +
           "\r\n\r\n" + bomb,
       {415}, true},
      {"a compressed body on any path", "POST /anywhere HTTP/1.1\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(bomb),
       {415}, true},
      {"a transfer coding besides chunked", "POST /api/mods HTTP/1.1\r\n" + form_type() + "Transfer-Encoding: br, chunked\r\n\r\n" + chunked(bomb),
       {501}, true},
      // Bodies are counted as they arrive, whatever their framing.
      {"CHUNKED in capitals, 64 MiB to a DELETE",
       "DELETE /api/mods/" + hash + " HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\n\r\n" + chunked(big), {413}, true,
       "The request body is too large."},
      {"Chunked upload past the limit",
       "POST /api/mods HTTP/1.1\r\n" + form_type() + "Transfer-Encoding: Chunked\r\n\r\n" + chunked(small_form(std::string(3 * kMiB, 'u'))),
       {413}, true, limit_text},
      {"chunked upload within the limit",
       "POST /api/mods HTTP/1.1\r\nConnection: close\r\n" + form_type() + "Transfer-Encoding: cHuNkEd\r\n\r\n" +
           chunked(small_form("chunked bytes"), 7),
       {201}, true, "", {}, 1},
      {"an upload that waits for 100 Continue (curl's way)",
       "POST /api/mods HTTP/1.1\r\nConnection: close\r\nExpect: 100-continue\r\n" + form_type() + "Content-Length: " +
           std::to_string(small_form("continued").size()) + "\r\n\r\n" + small_form("continued"),
       {201}, true, "", {}, 1},
      {"an upload announcing more than the limit",
       "POST /api/mods HTTP/1.1\r\n" + form_type() + "Content-Length: " + std::to_string(big.size()) + "\r\n\r\n" + big, {413}, true,
       limit_text},
      {"a DELETE announcing more than 64 KiB",
       "DELETE /api/mods/" + hash + " HTTP/1.1\r\nContent-Length: " + std::to_string(64 * 1024 + 1) + "\r\n\r\n" + std::string(64 * 1024 + 1, 'd'),
       {413}, true},
      {"an upload with no length at all", "POST /api/mods HTTP/1.1\r\n" + form_type() + "\r\n" + big, {411}, true,
       "The upload must carry a Content-Length or be sent chunked."},
      {"a DELETE with no length: what follows is the next request",
       "DELETE /api/mods/" + hash + " HTTP/1.1\r\nHost: h\r\n\r\nnot a request\r\n" + big, {401, 400}, true,
       "Wrong or missing admin token."},
      {"a boundary followed by neither CRLF nor --",
       "POST /api/mods HTTP/1.1\r\n" + form_type() + "Transfer-Encoding: chunked\r\n\r\n" + chunked("--" + kBoundary + "XY" + big), {400}, true,
       not_a_form},
      {"a part head that never ends",
       "POST /api/mods HTTP/1.1\r\n" + form_type() + "Transfer-Encoding: chunked\r\n\r\n" + chunked("--" + kBoundary + "\r\n" + big), {400},
       true, not_a_form},
      {"Content-Length beside chunked", "POST /api/mods HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", {400}, true},
      {"two different Content-Lengths", "DELETE /api/mods/" + hash + " HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", {400}, true},
      // A refused request's body is never taken for the next request.
      {"a body after a 405", "PUT /api/mods HTTP/1.1\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled, {405}, true},
      {"a body after a 415",
       "DELETE /api/mods/" + hash + " HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
           smuggled,
       {415}, true},
      {"a body after an upload that is not a form",
       "POST /api/mods HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
       {400}, true},
      {"a body after a foreign page's request",
       "POST /api/mods HTTP/1.1\r\nOrigin: http://evil.example\r\n" + form_type() + "Content-Length: " + std::to_string(smuggled.size()) +
           "\r\n\r\n" + smuggled,
       {403}, true},
      // Pipelining: every request in one write is answered, in order.
      {"four requests in one write",
       get_listing + "GET /api/mods/" + hash + " HTTP/1.1\r\n\r\n" + "OPTIONS /api/mods HTTP/1.1\r\n\r\n" + get_listing_close, {200, 404, 204, 200},
       true},
      {"a small DELETE body, then a request", "DELETE /api/mods/" + hash + " HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" + get_listing_close,
       {401, 200}, true},
      {"HTTP/1.0 ends after its answer", "GET /api/mods HTTP/1.0\r\n\r\n", {200}, true},
      // Pages: only the app's own (and those added with --cors-origin) may use the server.
      {"a foreign page's listing", "GET /api/mods HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n", {403}, true,
       "This server answers the Wrenfold app's page only; its owner can allow another page with --cors-origin.",
       {{"access-control-allow-origin", ""}}},
      {"a foreign page's upload",
       "POST /api/mods HTTP/1.1\r\nOrigin: http://192.168.1.7\r\n" + form_type() + "Content-Length: " +
           std::to_string(small_form("foreign").size()) + "\r\n\r\n" + small_form("foreign"),
       {403}, true},
      {"a sandboxed page (origin null)", "GET /api/mods HTTP/1.1\r\nOrigin: null\r\n\r\n", {403}, true},
      {"a foreign page's private-network preflight",
       "OPTIONS /api/mods HTTP/1.1\r\nOrigin: http://evil.example\r\nAccess-Control-Request-Method: GET\r\n"
       "Access-Control-Request-Private-Network: true\r\n\r\n",
       {403}, true, "", {{"access-control-allow-private-network", ""}, {"access-control-allow-origin", ""}}},
      {"the app's private-network preflight",
       "OPTIONS /api/mods HTTP/1.1\r\nOrigin: wrenfold://app\r\nAccess-Control-Request-Method: GET\r\n"
       "Access-Control-Request-Private-Network: true\r\nConnection: close\r\n\r\n",
       {204}, true, "", {{"access-control-allow-private-network", "true"}, {"access-control-allow-origin", "*"}, {"vary", "Origin"}}},
      {"a page allowed with --cors-origin", "GET /api/mods HTTP/1.1\r\nOrigin: http://192.168.1.20:8080\r\nConnection: close\r\n\r\n", {200}, true,
       "", {{"access-control-allow-origin", "*"}}},
  };

  // Holds the token file for all the cases, outside the data folders, which are new for each case.
  TempDir dir;
  write_whole(dir / "token", kAdminToken);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir data;
    ServerProcess server(data.path(), {{"--max-upload-mb", "1", "--admin-token-file", (dir / "token").string(), "--cors-origin",
                                        "http://192.168.1.20:8080"}});
    // A peak does not fall again, so with one server for all cases an early high peak would hide a
    // later rise. This is why each case starts its own server and measures from here.
    const long before = peak_memory_kib(server.pid());
    const auto conversation = converse(server.port(), c.request);
    std::vector<int> statuses;
    for (const auto& answer : conversation.answers) statuses.push_back(answer.status);
    // Comparing the whole list catches an answer too many as well as a missing or misplaced one.
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(conversation.closed, c.closes);
    EXPECT_EQ(conversation.left_over, "");
    // Without an answer there is no front() to read; the comparison of the statuses has then
    // already failed.
    if (!c.error.empty() && !conversation.answers.empty())
      EXPECT_EQ(conversation.answers.front().body, nlohmann::json({{"error", c.error}}).dump());
    for (const auto& [name, value] : c.headers) {
      if (conversation.answers.empty()) break;
      const auto& headers = conversation.answers.front().headers;
      const auto found = headers.find(name);
      // A header that is absent counts as "", which is how a row says that it must not be sent.
      EXPECT_EQ(found == headers.end() ? std::string() : found->second, value) << name;
    }
    EXPECT_LT(peak_memory_kib(server.pid()) - before, kMemoryAllowanceKib);
    // This is a request of its own on the same server, so it also shows that the server still
    // answers after the case.
    EXPECT_EQ(listing(server).size(), c.entries_after);
    // Neither a refused nor an accepted upload may leave a temporary file behind.
    EXPECT_EQ(files_under(data / "tmp"), std::vector<std::string>{});
  }
}

/** Sends `bytes` one byte at a time, `every` apart, until the server closes or `limit` passes. */
bool drips_until_closed(LoopbackSocket& socket, const std::string& bytes, std::chrono::milliseconds every, std::chrono::seconds limit) {
  // The limit keeps a server that does not close from holding the test up for ever: the result is
  // then false.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (std::size_t i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
    // Starts again at the first byte when the text runs out, so `bytes` must not be empty. The
    // head used below has 32 bytes, which take 16 seconds at 500 ms each; its second round merely
    // lengthens the X-Slow value, and no blank line ever completes the head. A failed send counts
    // as closed.
    if (!socket.send_all(std::string_view(bytes).substr(i % bytes.size(), 1))) return true;
    // The wait for the server to close is also the pause between two bytes.
    if (socket.closed_by_server(every)) return true;
  }
  return false;
}

// Holds idle, dripping and slowly uploading clients open together, checks that an ordinary client
// is still served, and then that every one of the slow clients was cut off. At the end, a stop
// must succeed while new unfinished heads are waiting.
TEST(HostileClients, TricklingAndIdleClientsLockNobodyOut) {
  TempDir data;
  ServerProcess server(data.path(), {{"--max-upload-mb", "4"}});
  // The one entry that the listings below must show, both while the slow clients are connected and
  // after they are gone.
  ASSERT_EQ(upload(server, upload_parts("m.zip", "stored", "Mod", "1")).status, 201);
  // Measured after the upload, so that the memory it took is not counted against the slow clients.
  const long before = peak_memory_kib(server.pid());

  // 500 idle connections and 64 that drip a head, one byte every 500 ms.
  std::vector<LoopbackSocket> idle;
  for (int i = 0; i < 500; ++i) idle.emplace_back(server.port());
  std::vector<std::thread> drippers;
  std::atomic<int> dripped_out{0};
  for (int i = 0; i < 64; ++i)
    drippers.emplace_back([&] {
      LoopbackSocket socket(server.port());
      if (drips_until_closed(socket, "GET /api/mods HTTP/1.1\r\nX-Slow: ", 500ms, 30s)) ++dripped_out;
    });
  // An upload whose body arrives at 100 bytes a second, under the minimum rate: it would take
  // eleven minutes, and is cut off within the first half-minute.
  std::atomic<bool> slow_upload_cut{false};
  // The result is set when the server closes the connection. If it has not done so in 30 seconds,
  // the flag stays false and the check below fails instead of the thread going on.
  std::thread slow_upload([&] {
    const std::string request = upload_request(multipart_body(upload_parts("slow.zip", std::string(64 * 1024, 's'), "Slow", "1")));
    LoopbackSocket socket(server.port());
    // The first 400 bytes go out at once; the slow pace begins after them.
    socket.send_all(request.substr(0, 400));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Ten bytes per wait of 100 ms make about 3,000 bytes in 30 seconds, out of more than 65,536,
    // so the upload cannot end by being complete.
    for (std::size_t at = 400; at < request.size() && std::chrono::steady_clock::now() < deadline; at += 10) {
      if (!socket.send_all(request.substr(at, 10)) || socket.closed_by_server(100ms)) {
        slow_upload_cut = true;
        return;
      }
    }
  });

  // Meanwhile everyone else is served as usual.
  std::this_thread::sleep_for(1s);
  // Each round takes a client of its own, so a new connection must be accepted each time while the
  // slow ones are held open.
  for (int i = 0; i < 5; ++i) {
    auto client = server.client();
    // Turns being locked out into a failed check after 5 seconds.
    client.set_read_timeout(5, 0);
    const auto res = client.Get("/api/mods");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(nlohmann::json::parse(res->body).size(), 1u);
  }

  // The head deadline ends every dripping connection, the rate the slow upload; idle ones go too.
  for (auto& dripper : drippers) dripper.join();
  // After the joins the counter and the flag are final. The time they take is also time in which
  // the server can close the idle connections, which are looked at next.
  slow_upload.join();
  EXPECT_EQ(dripped_out.load(), 64);
  EXPECT_TRUE(slow_upload_cut.load());
  int idle_closed = 0;
  // The connections should be closed by now, so 1 ms each is enough, and the whole loop waits
  // about half a second at worst.
  for (auto& socket : idle) idle_closed += socket.closed_by_server(1ms) ? 1 : 0;
  EXPECT_EQ(idle_closed, 500);
  EXPECT_LT(peak_memory_kib(server.pid()) - before, kMemoryAllowanceKib);
  // Still the one entry from the start: the upload that was cut off added no row and, as the next
  // check shows, left no temporary file.
  EXPECT_EQ(listing(server).size(), 1u);
  EXPECT_EQ(files_under(data / "tmp"), std::vector<std::string>{});

  // A stop is not held up by trickling clients either.
  std::vector<std::unique_ptr<LoopbackSocket>> late;
  for (int i = 0; i < 16; ++i) {
    late.push_back(std::make_unique<LoopbackSocket>(server.port()));
    // A head that is begun and not ended, so the server is still waiting for the rest when the
    // signal comes.
    late.back()->send_all("GET /api/mods HTTP/1.1\r\nX-Slow: ");
  }
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(server.stop(SIGTERM).status, 0);
  // Far less than the 30 seconds the dripping clients were given above, so the stop may not simply
  // wait for slow clients to run out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 5s);
}

// Fills every place with idle connections and then opens one more. The newcomer must be answered,
// the first connection must have been closed for it, and the last one opened must still be there.
TEST(HostileClients, PastTheConnectionCapTheOldestIdleConnectionMakesRoom) {
  // 600 descriptors leave room for 344 connections (the server keeps 256 for its files).
  TempDir data;
  LaunchOptions options;
  options.max_open_files = 600;
  ServerProcess server(data.path(), options);
  constexpr int kCap = 600 - 256;
  std::vector<LoopbackSocket> idle;
  // Takes all 344 places, so the request below arrives on connection 345.
  for (int i = 0; i < kCap; ++i) {
    idle.emplace_back(server.port());
    if (i == 0) std::this_thread::sleep_for(100ms);  // so that the first is surely the oldest
  }
  std::this_thread::sleep_for(500ms);  // every one accepted
  const auto conversation = converse(server.port(), "GET /api/mods HTTP/1.1\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(conversation.answers.size(), 1u);
  EXPECT_EQ(conversation.answers.front().status, 200);
  EXPECT_TRUE(idle.front().closed_by_server(2s));
  // Shows that room was made by age: the newest idle connection is kept although it is just as
  // idle as the oldest.
  EXPECT_FALSE(idle.back().closed_by_server(100ms));
}

// Changes three stored files while the server is running: one is shortened, one deleted, one
// lengthened. The first request for each must answer 404, remove the entry and log the removal
// once.
TEST(HostileClients, AFileChangedBehindTheServerIsNeverServed) {
  TempDir data;
  ServerProcess server(data.path());
  const std::string cut = "bytes that will be cut short", gone = "bytes that will vanish", grown = "bytes that will grow";
  // The bytes also serve as the version, so that each log line searched for below names its own
  // case.
  for (const auto* bytes : {&cut, &gone, &grown}) ASSERT_EQ(upload(server, upload_parts("m.zip", *bytes, "Mod", *bytes)).status, 201);
  // The files are found by the hash of their original bytes, which remains their name in the store
  // whatever they now contain.
  write_whole(stored_file(data.path(), sha256_of(cut)), "bytes that");
  fs::remove(stored_file(data.path(), sha256_of(gone)));
  write_whole(stored_file(data.path(), sha256_of(grown)), grown + " and grow");
  // The sizes follow from the texts above: "bytes that" has 10 bytes of the original 28, and " and
  // grow" adds 9 to 20. The deleted file is asked for with HEAD, so that this method is shown to
  // notice the loss too.
  const struct {
    std::string bytes, method, log;
  } cases[]{
      {cut, "GET", "from the index: its file has 10 bytes, not 28."},
      {gone, "HEAD", "from the index: its file is missing."},
      {grown, "GET", "from the index: its file has 29 bytes, not 20."},
  };
  auto client = server.client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = "/api/mods/" + sha256_of(c.bytes);
    const auto res = c.method == "GET" ? client.Get(path) : client.Head(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    // The answer to a HEAD request carries no body to compare.
    if (c.method == "GET") EXPECT_EQ(res->body, R"({"error":"Mod not found"})");
    const std::string line = "Removed Mod v" + c.bytes + " (" + sha256_of(c.bytes) + ") " + c.log;
    const std::string log = server.stderr_text();
    const auto first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    // If the line was not found at all, first + 1 wraps around to 0 and this second search finds
    // nothing either, so the check above is the one that fails.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged twice";
    EXPECT_EQ(client.Get(path)->status, 404);  // no longer known at all
  }
  EXPECT_EQ(listing(server), nlohmann::json::array());
  // The same bytes uploaded again are stored again, and served whole.
  EXPECT_EQ(upload(server, upload_parts("m.zip", cut, "Mod", "2")).status, 201);
  // The same bytes have the same hash, so getting all 28 back shows that the shortened file did
  // not outlast the new upload.
  const auto again = client.Get("/api/mods/" + sha256_of(cut));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(again->body, cut);
}

// Sends names, versions and file names on both sides of the rules through a real upload, then
// checks that a line break hidden in a request path cannot start a log line of its own.
TEST(HostileClients, NamesStayBoundedAndFreeOfControlCharacters) {
  TempDir data;
  ServerProcess server(data.path());
  // With ".zip", 252 letters make 256 bytes, one too many, and 251 make the 255 that still fit.
  // The directory of 300 letters does not count, because just "ok.zip" is measured. C2 85 is
  // U+0085: it stands at the end of the version but is not trimmed, since trimming takes ASCII
  // white space alone. The uploaded bytes differ from case to case, so that none meets a mod
  // stored by another.
  const struct {
    std::string label;
    std::vector<FormPart> parts;
    int status;
    std::string error;
  } cases[]{
      {"escape sequence in a name", upload_parts("m.zip", "1", "Red\x1b[31m", "1"), 400, "Mod name must not contain control characters."},
      {"a line break inside a name", upload_parts("m.zip", "2", "A\n2026-01-01T00:00:00Z 1.2.3.4 forged", "1"), 400,
       "Mod name must not contain control characters."},
      {"a tab inside a version", upload_parts("m.zip", "3", "Mod", "1\t2"), 400, "Version must not contain control characters."},
      {"a C1 control in a version", upload_parts("m.zip", "4", "Mod", "1\xC2\x85"), 400, "Version must not contain control characters."},
      {"a 256-byte file name", upload_parts(std::string(252, 'f') + ".zip", "5", "Mod", "1"), 400,
       "The file name is too long (at most 255 bytes)."},
      {"a 255-byte file name", upload_parts(std::string(251, 'f') + ".zip", "6", "Mod", "1"), 201, ""},
      {"a path whose last name fits", upload_parts(std::string(300, 'd') + "/ok.zip", "7", "Mod", "1"), 201, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto answer = upload(server, c.parts);
    EXPECT_EQ(answer.status, c.status);
    if (!c.error.empty()) EXPECT_EQ(answer.body, nlohmann::json({{"error", c.error}}).dump());
  }
  // The two cases that expect 201; the refused ones must leave no entry.
  EXPECT_EQ(listing(server).size(), 2u);

  // Whatever a client puts in a path or a method reaches the log escaped, on one line.
  RawExchange forged(server.port(), "GET /api/mods/x%0A2026-01-01T00:00:00Z%201.2.3.4%20DELETE HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(forged.finish().status, 404);
  // Taken once the server has stopped, so that the line for the request above is already in it.
  const std::string log = server.stop(SIGTERM).err;
  EXPECT_NE(log.find(" GET /api/mods/x%0A2026-01-01T00:00:00Z%201.2.3.4%20DELETE 404 "), std::string::npos) << log;
  // Had %0A been decoded on its way to the log, the made-up time would stand at the beginning of a
  // line.
  EXPECT_EQ(log.find("\n2026-01-01T00:00:00Z"), std::string::npos) << log;
}

// Checks that each wrong or missing token costs the client a delay before its 401, and that the
// right token gets past the check.
TEST(HostileClients, WrongAdminTokensAreAnsweredSlowly) {
  TempDir dir;
  write_whole(dir / "token", kAdminToken);
  ServerProcess server(dir / "data", {{"--admin-token-file", (dir / "token").string()}});
  auto client = server.client();
  // The empty guess sends no Authorization header at all. The last one is wrong only in its final
  // letter, so a comparison that stopped early or ignored case would let it through.
  for (const std::string guess : {"", "Bearer wrong", "Bearer a-long-enough-admin-tokeN"}) {
    SCOPED_TRACE(guess);
    httplib::Headers headers;
    if (!guess.empty()) headers.emplace("Authorization", guess);
    const auto started = std::chrono::steady_clock::now();
    const auto res = client.Delete("/api/mods/" + std::string(64, '0'), headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // A lower bound alone: the time measured includes the exchange itself, so a busy machine can
    // lengthen it but not make the check fail.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
  }
  const auto res = client.Delete("/api/mods/" + std::string(64, '0'), {{"Authorization", "Bearer " + kAdminToken}});
  ASSERT_TRUE(res);
  // 404 instead of 401 means that the token was accepted and the mod then looked up; nothing is
  // stored here.
  EXPECT_EQ(res->status, 404);
}

}  // namespace
}  // namespace hearthloft::test
