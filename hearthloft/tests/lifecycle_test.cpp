// The server as a process: start-up refusals (exit 2), the ready line, stopping by signal,
// restarts, a kill in the middle of an upload, start-up repair and the admin token.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "catalogue_helpers.hpp"

namespace hearthloft::test {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms until the condition holds. The condition is tested before the deadline, so it
// runs at least once even with a limit of zero, and a wait can overrun its limit by one pause plus
// the time the condition itself takes. The steady clock keeps the limit right when the system time
// is changed during a test.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(StartUp, BadOptionsEndAtOnceWithExitStatus2) {
  TempDir dir;
  // Nothing but whitespace: the file has three bytes, yet the refusal expected below is "is empty"
  // and not "is too short", so blanks must be stripped before the length is judged.
  write_whole(dir / "empty-token", " \n\t");
  // The token is 15 characters, one below the minimum of 16, but the file holds 18 bytes with the
  // two blanks and the newline. A check that measured before trimming would accept it.
  write_whole(dir / "short-token", "  fifteen-chars!!\n");
  const std::string data = (dir / "data").string();
  const struct {
    std::vector<std::string> args;
    std::string message;  // the whole stderr; a trailing "…" compares the start only
  } cases[]{
      {{"--listen", "nohost"}, "--listen wants HOST:PORT with a port from 0 to 65535, not 'nohost'."},
      {{"--listen", "127.0.0.1:70000"}, "--listen wants HOST:PORT with a port from 0 to 65535, not '127.0.0.1:70000'."},
      {{"--listen", "::1:5000"}, "--listen wants HOST:PORT with a port from 0 to 65535, not '::1:5000'."},
      {{"--max-upload-mb", "0"}, "--max-upload-mb wants a whole number from 1 to 16777216, not '0'."},
      {{"--max-upload-mb=ten"}, "--max-upload-mb wants a whole number from 1 to 16777216, not 'ten'."},
      {{"--frobnicate"}, "Unknown option '--frobnicate'. Run hearthloft --help for the usage."},
      {{"serve"}, "Unexpected argument 'serve'. Run hearthloft --help for the usage."},
      {{"--data"}, "Option --data needs a value."},
      {{"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:1"}, "Option --listen is given more than once."},
      {{"--admin-token-file", (dir / "missing").string()}, "Cannot read the admin token file '" + (dir / "missing").string() + "': No such file…"},
      {{"--admin-token-file", (dir / "empty-token").string()}, "The admin token file '" + (dir / "empty-token").string() + "' is empty."},
      {{"--admin-token-file", (dir / "short-token").string()},
       "The admin token in '" + (dir / "short-token").string() + "' is too short (at least 16 characters)."},
      {{"--cors-origin", "http://192.168.1.20:8080/"},
       "--cors-origin wants an origin such as http://192.168.1.20:8080 (no path, no slash at the end), not 'http://192.168.1.20:8080/'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    auto args = c.args;
    // The row that tests a missing value must keep --data as its last argument. Adding the usual
    // pair there would hand the option a value, and the case would no longer test anything.
    if (c.args.front() != "--data") args.insert(args.end(), {"--data", data});
    const auto end = run_to_end({args});
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.out, "");
    const std::string expected = "hearthloft: " + c.message;
    // The ellipsis character takes three bytes in UTF-8, hence the comparison of the last three.
    // Such a message ends in text from the system, so just the part before the ellipsis must
    // match, and it must match from the first byte of stderr.
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "…") == 0)
      EXPECT_EQ(end.err.rfind(expected.substr(0, expected.size() - 3), 0), 0u) << end.err;
    else
      EXPECT_EQ(end.err, expected + "\n");
  }
  // The refusals have to come before the data folder is created. The cases share one path, so a
  // single check at the end covers all the runs that were given it.
  EXPECT_FALSE(fs::exists(data));
}

TEST(StartUp, HelpPrintsTheUsage) {
  const auto end = run_to_end({{"--help"}});
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.out.rfind("Usage: hearthloft [--listen HOST:PORT] [--data DIR] [--max-upload-mb N] [--admin-token-file FILE]\n", 0), 0u);
}

TEST(StartUp, UnusableDataFoldersAreRefused) {
  TempDir dir;
  write_whole(dir / "a-file", "x");
  fs::create_directory(dir / "read-only");
  // Mode 0555: the folder can be listed and entered but not written to, so creating anything
  // inside it fails.
  fs::permissions(dir / "read-only", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  // The first two rows fail because a plain file stands where a folder is needed, as the path
  // itself or as its parent. The last two fail on permissions, for a folder that exists and for
  // one that would have to be created.
  const struct {
    fs::path data;
    std::string reason;
  } cases[]{
      {dir / "a-file", "it is not a folder."},
      {dir / "a-file" / "below", "Not a directory (os error 20)"},
      {dir / "read-only", "Permission denied (os error 13)"},
      {dir / "read-only" / "new", "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    // Unprivileged, so that the folder's mode applies even when the tests run as root.
    const auto end = run_to_end({{"--data", c.data.string(), "--listen", "127.0.0.1:0"}, true});
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(end.err.rfind("hearthloft: Cannot use the data folder " + c.data.string() + ": ", 0), 0u) << end.err;
    EXPECT_NE(end.err.find(c.reason), std::string::npos) << end.err;
  }
  // A refused start must not leave partial contents behind. This listing runs with the test's own
  // rights, for which the read bits are enough.
  EXPECT_EQ(files_under(dir / "read-only"), std::vector<std::string>{});
}

TEST(StartUp, TakenPortAndTakenDataFolderAreRefused) {
  TempDir dir;
  // Holds a port and a folder for the whole test. The two launches below collide with it in one
  // respect each: the first takes its port with a different folder, the second its folder with
  // port 0, which lets the system choose a free port.
  ServerProcess first(dir / "one");
  const auto taken_port = run_to_end({{"--data", (dir / "two").string(), "--listen", "127.0.0.1:" + std::to_string(first.port())}});
  EXPECT_EQ(taken_port.status, 2);
  // Compared as a prefix because the system's own reason follows the colon.
  EXPECT_EQ(taken_port.err.rfind("hearthloft: Cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": ", 0), 0u) << taken_port.err;

  const auto taken_folder = run_to_end({{"--data", (dir / "one").string(), "--listen", "127.0.0.1:0"}});
  EXPECT_EQ(taken_folder.status, 2);
  EXPECT_EQ(taken_folder.err, "hearthloft: Cannot use the data folder " + (dir / "one").string() + ": another Hearthloft server is using it.\n");
  EXPECT_EQ(listing(first), nlohmann::json::array());  // the first one still serves
}

TEST(StartUp, DataFolderDefaultsToThePerUserDataFolder) {
  TempDir home;
  // The second row sets both variables and expects the folder under XDG_DATA_HOME, so that
  // variable wins over HOME. The first row shows the fallback below HOME.
  const struct {
    std::vector<std::string> env;
    fs::path expected;
  } cases[]{
      {{"HOME=" + home.path().string()}, home / ".local/share/hearthloft"},
      {{"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "xdg").string()}, home / "xdg/hearthloft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The arguments name no data folder and the path given to ServerProcess is empty, so the
    // expected folder can come only from the environment in c.env.
    LaunchOptions options{{"--listen", "127.0.0.1:0"}, false, c.env};
    // The ready line names the folder; SIGTERM ends the server with status 0.
    ServerProcess server("", options);
    EXPECT_EQ(server.ready_line(), "Hearthloft listening on " + server.url() + " (data: " + c.expected.string() + ")");
    // The subfolder for stored files must exist by the time the ready line has been printed, even
    // in a folder that was not there before.
    EXPECT_TRUE(fs::is_directory(c.expected / "mods"));
    EXPECT_EQ(server.stop(SIGTERM).status, 0);
  }
}

TEST(Lifecycle, RestartKeepsEveryModAndLogsOneLinePerRequest) {
  TempDir data;
  std::string before;
  {
    ServerProcess server(data.path());
    ASSERT_EQ(upload(server, upload_parts("one.zip", "first secret bytes", "One", "1")).status, 201);
    ASSERT_EQ(upload(server, upload_parts("two.zip", "second secret bytes", "Two", "2")).status, 201);
    // The listing is kept as text, so the comparison after the restart covers the order of the
    // entries and all their fields, not just the number of mods.
    before = listing(server).dump();
    const auto end = server.stop(SIGINT);
    EXPECT_EQ(end.status, 0);
    // The blanks at both ends make the address and the status whole fields of the line. The text
    // outside them is left open.
    EXPECT_NE(end.err.find(" 127.0.0.1 POST /api/mods 201 "), std::string::npos) << end.err;
    EXPECT_NE(end.err.find(" 127.0.0.1 GET /api/mods 200 "), std::string::npos) << end.err;
    // Both uploads contain the word "secret" in their bytes and in no name, so finding it in the
    // log would mean that file content was written there.
    EXPECT_EQ(end.err.find("secret"), std::string::npos) << "upload content in the log";
  }
  ServerProcess again(data.path());
  EXPECT_EQ(listing(again).dump(), before);
  auto client = again.client();
  // A mod is addressed by the SHA-256 of its bytes, so the test can work out the path without
  // reading it from the listing.
  const auto res = client.Get("/api/mods/" + sha256_of("second secret bytes"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "second secret bytes");
}

/** Starts an upload of `size` bytes, sends half of it, and waits until the server is writing it. */
std::unique_ptr<RawExchange> half_sent_upload(const ServerProcess& server, const fs::path& data, std::size_t size) {
  const std::string request = upload_request(multipart_body(upload_parts("half.zip", std::string(size, 'h'), "Half", "1")));
  auto exchange = std::make_unique<RawExchange>(server.port(), request);
  // Half of the whole request, headers and form framing included, so slightly more than half of
  // the file's own bytes can be on their way.
  exchange->begin(request.size() / 2);
  // Sending alone does not prove that the server has stored anything. One non-empty file in tmp
  // does, and without this wait a signal could arrive before the upload had touched the disk. The
  // folder must hold no other file, or the count of one is never met.
  const bool writing = wait_until([&] {
    const auto files = files_under(data / "tmp");
    return files.size() == 1 && fs::file_size(data / "tmp" / files.front()) > 0;
  });
  // An exception is used because gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns one.
  if (!writing) throw std::runtime_error("the upload never reached the temporary folder");
  return exchange;
}

TEST(Lifecycle, KilledMidUploadLeavesNothingHalfStored) {
  TempDir data;
  {
    ServerProcess server(data.path());
    // 8 MiB, of which about 4 MiB are sent. The exchange is kept in a variable so that it outlives
    // the kill.
    auto exchange = half_sent_upload(server, data.path(), 8 << 20);
    // SIGKILL cannot be caught, so the server gets no chance to tidy up. The status follows the
    // shell's convention, 128 + 9 = 137.
    EXPECT_EQ(server.stop(SIGKILL).status, 128 + SIGKILL);
  }
  ServerProcess again(data.path());
  // The killed process could not remove its temporary file, so an empty tmp here is the work of
  // the second server's start-up.
  EXPECT_EQ(files_under(data / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(files_under(data / "mods"), std::vector<std::string>{});
  EXPECT_EQ(listing(again), nlohmann::json::array());
  EXPECT_NE(again.stderr_text().find("Removed 1 unfinished upload(s) left from an earlier run."), std::string::npos);
  // The same bytes have the same hash as the interrupted upload. A 201 shows that no trace of the
  // first attempt makes them count as already stored.
  EXPECT_EQ(upload(again, upload_parts("half.zip", std::string(8 << 20, 'h'), "Half", "1")).status, 201);
}

TEST(Lifecycle, TerminatedMidUploadStopsCleanlyAndAbandonsIt) {
  TempDir data;
  ServerProcess server(data.path());
  // The exchange stays in scope through the stop, with half of its request unsent. The server
  // therefore has to give the upload up; waiting for the rest would never end.
  auto exchange = half_sent_upload(server, data.path(), 8 << 20);
  const auto end = server.stop(SIGTERM);
  EXPECT_EQ(end.status, 0);
  // Unlike after SIGKILL, no second server is started before this check, so the stopping process
  // itself must have removed the temporary file.
  EXPECT_EQ(files_under(data / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(files_under(data / "mods"), std::vector<std::string>{});
}

TEST(Lifecycle, StartUpRepairsTheIndexAndTheFiles) {
  TempDir data;
  const std::string kept = "kept bytes", lost = "lost bytes", cut = "bytes to be cut";
  {
    ServerProcess server(data.path());
    // The bytes also serve as the mod's name, which is why the log lines expected below read "lost
    // bytes v1" and "bytes to be cut v1".
    for (const auto* bytes : {&kept, &lost, &cut}) ASSERT_EQ(upload(server, upload_parts("m.zip", *bytes, *bytes, "1")).status, 201);
    // The server must have ended before the folder is altered, so that the damage is found by the
    // next start and not by a running process.
    EXPECT_EQ(server.stop(SIGTERM).status, 0);
  }
  fs::remove(stored_file(data.path(), sha256_of(lost)));                   // a row without its file
  write_whole(stored_file(data.path(), sha256_of(cut)), "bytes to be");    // a file of the wrong size
  const std::string orphan = sha256_of("no row for me");                   // a file without a row
  fs::create_directories(stored_file(data.path(), orphan).parent_path());
  write_whole(stored_file(data.path(), orphan), "no row for me");
  write_whole(data / "tmp" / "upload-leftover", "partial");                // an unfinished upload
  const fs::path inner_stray = stored_file(data.path(), sha256_of(kept)).parent_path() / "notes.txt";
  write_whole(inner_stray, "a stranger's file");                          // strays, left where they are
  write_whole(data / "mods" / "README", "another");

  ServerProcess server(data.path());
  // The check of the stored files goes on after the server is ready to answer. Without this wait
  // the listing and the file tests below could see a half-repaired folder.
  server.wait_for_files_checked();
  const auto entries = listing(server);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].at("hash"), sha256_of(kept));
  EXPECT_EQ(files_under(data / "tmp"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(stored_file(data.path(), sha256_of(kept))));
  EXPECT_FALSE(fs::exists(stored_file(data.path(), sha256_of(lost))));
  // Cutting "bytes to be cut" from 15 to 11 bytes costs the mod both its row and its file, since
  // the remaining bytes no longer match the hash they are stored under.
  EXPECT_FALSE(fs::exists(stored_file(data.path(), sha256_of(cut))));
  EXPECT_FALSE(fs::exists(stored_file(data.path(), orphan)));
  EXPECT_TRUE(fs::exists(inner_stray));
  const std::string log = server.stderr_text();
  // The last element is wrapped in std::string because a braced list needs one common element
  // type, and the others are already strings through concatenation.
  for (const std::string line : {"Ignoring " + inner_stray.string() + ": not a stored mod file.",
                                 "Ignoring " + (data / "mods" / "README").string() + ": not a stored mod file.",
                                 "Removed lost bytes v1 (" + sha256_of(lost) + ") from the index: its file is missing.",
                                 "Removed bytes to be cut v1 (" + sha256_of(cut) + ") from the index: its file has 11 bytes, not 15.",
                                 "Removed the stored file " + orphan + " (13 bytes): no index row names it.",
                                 std::string("Removed 1 unfinished upload(s) left from an earlier run.")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(Lifecycle, UploadsDuringTheCheckAfterStartAreKept) {
  // Many files without rows keep the check busy while uploads come in: it must tell a fresh
  // upload from a leftover however the two interleave.
  TempDir data;
  // No server has run in this folder yet, so the test builds the layout itself.
  fs::create_directories(data / "mods");
  std::vector<std::string> leftovers;
  for (int i = 0; i < 6000; ++i) {
    leftovers.push_back(sha256_of("leftover " + std::to_string(i)));
    const fs::path file = stored_file(data.path(), leftovers.back());
    fs::create_directories(file.parent_path());
    // The content need not match the hash in the file's name: what makes this a leftover is the
    // lack of an index row.
    write_whole(file, "x");
  }
  ServerProcess server(data.path());
  std::vector<std::string> uploaded;
  // Uploads go on until at least 5 are in and the check has logged its result, with 400 as the
  // upper bound. If the result appears after the second upload, three more follow; if it appears
  // after the 90th, the loop ends there.
  for (int i = 0; i < 400 && (uploaded.size() < 5 || server.stderr_text().find("against the index in") == std::string::npos); ++i) {
    // The number makes the bytes, and so the hash, different in each round. The later comparison
    // of the two counts depends on there being no duplicates.
    const std::string bytes = "fresh upload " + std::to_string(i);
    ASSERT_EQ(upload(server, upload_parts("f.zip", bytes, "Fresh " + std::to_string(i), "1")).status, 201);
    uploaded.push_back(sha256_of(bytes));
  }
  server.wait_for_files_checked();
  const auto entries = listing(server);
  ASSERT_EQ(entries.size(), uploaded.size());
  for (const auto& hash : uploaded) EXPECT_TRUE(fs::exists(stored_file(data.path(), hash))) << hash;
  // ASSERT stops at the first leftover still present, where EXPECT could report up to 6000
  // failures.
  for (const auto& hash : leftovers) ASSERT_FALSE(fs::exists(stored_file(data.path(), hash))) << hash;
}

TEST(Lifecycle, GcChecksAFoldersStoredFilesWhileNoServerRuns) {
  TempDir data;
  const std::string kept = "kept bytes";
  {
    ServerProcess server(data.path());
    ASSERT_EQ(upload(server, upload_parts("m.zip", kept, "Kept", "1")).status, 201);
    // The server has to let go of the folder before gc runs on it.
    EXPECT_EQ(server.stop(SIGTERM).status, 0);
  }
  const std::string orphan = sha256_of("no row for me");
  fs::create_directories(stored_file(data.path(), orphan).parent_path());
  write_whole(stored_file(data.path(), orphan), "no row for me");

  const ProcessEnd gc = run_to_end(LaunchOptions{{"gc", "--data", data.path().string()}});
  EXPECT_EQ(gc.status, 0) << gc.err;
  EXPECT_NE(gc.err.find("Removed the stored file " + orphan + " (13 bytes): no index row names it."), std::string::npos) << gc.err;
  // The path is relative to mods: the first two hex digits of the hash name a subfolder and the
  // full hash names the file. Nothing else may be left, so the mod with a row survived and the
  // orphan did not.
  EXPECT_EQ(files_under(data / "mods"), std::vector<std::string>{sha256_of(kept).substr(0, 2) + "/" + sha256_of(kept)});
}

TEST(AdminToken, DeletingNeedsTheTokenCheckedBeforeTheHash) {
  TempDir dir;
  // The blanks and the newline are not part of the token, as the requests below send it without
  // them.
  write_whole(dir / "token", "  s3cret-token-of-the-admin\n");
  ServerProcess server(dir / "data", {{"--admin-token-file", (dir / "token").string()}});
  const std::string hash = sha256_of("doomed");
  ASSERT_EQ(upload(server, upload_parts("doomed.zip", "doomed", "Doomed", "1")).status, 201);
  const std::string wrong = R"({"error":"Wrong or missing admin token."})";
  const std::string not_found = R"({"error":"Mod not found"})";
  // The order of the rows matters. The mod must survive every refused request, "right token" then
  // deletes it, and "again" finds it gone. The bad hash gives 401 with a wrong token and 404 with
  // the right one, which shows that the token is checked first. The last row writes the scheme in
  // lower case and still gets past the token check.
  const struct {
    std::string label, path, authorization;
    int status;
    std::string body;
  } cases[]{
      {"no token", "/api/mods/" + hash, "", 401, wrong},
      {"wrong token", "/api/mods/" + hash, "Bearer s3cret-token-of-the-admiN", 401, wrong},
      {"token as a prefix", "/api/mods/" + hash, "Bearer s3cret", 401, wrong},
      {"other scheme", "/api/mods/" + hash, "Basic s3cret-token-of-the-admin", 401, wrong},
      {"wrong token, bad hash", "/api/mods/nope", "Bearer nope", 401, wrong},
      {"right token, bad hash", "/api/mods/nope", "Bearer s3cret-token-of-the-admin", 404, not_found},
      {"right token, unknown hash", "/api/mods/" + std::string(64, '0'), "Bearer s3cret-token-of-the-admin", 404, not_found},
      {"right token", "/api/mods/" + hash, "Bearer s3cret-token-of-the-admin", 204, ""},
      {"again", "/api/mods/" + hash, "bearer s3cret-token-of-the-admin", 404, not_found},
  };
  auto client = server.client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    httplib::Headers headers;
    // An empty string stands for a request without the header, which differs from sending the
    // header with an empty value.
    if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
    const auto res = client.Delete(c.path, headers);
    // The result holds no response when the connection failed, so it must be tested before status
    // and body are read.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
  }
  EXPECT_EQ(listing(server), nlohmann::json::array());
  EXPECT_FALSE(fs::exists(stored_file(dir / "data", hash)));
  EXPECT_EQ(client.Get("/api/mods/" + hash)->status, 404);
  // The whole log is searched for the start of the token, which the wrong tokens made from it
  // share, so neither accepted nor refused ones may be logged.
  EXPECT_EQ(server.stop(SIGTERM).err.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace hearthloft::test
