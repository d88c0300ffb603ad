// Hearthloft run as a community catalogue, under a model of players installing mod lists (a
// benchmark: it prints figures and never fails on a time). In a temporary folder it starts a
// throw-away PostgreSQL and a one-node Ceph (the repository's scripts), three replicas in redirect
// mode on that index and bucket, and nginx in front of them; it uploads a catalogue through nginx,
// then runs simulated batch installs at rising concurrency. One install:
//   POST /api/mods/resolve with 50 hashes, then for each of them GET /api/mods/{hash}, whose 302
//   is followed to the store and the bytes read (one request at a time per installer).
// Each step reports installs per second (those completed in the step, and the mods downloaded per
// second over the mods of one install, which also counts the work of installs the step's end cut
// short: with many installers an install lasts a good part of the step), p50/p99 of the resolve and of the API's 302 answers, the
// store GETs' p50/p99, and the CPU each group of processes used (from /proc/PID/stat), naming the
// busiest. The same load then runs against one embedded server (SQLite, files in its folder,
// downloads served by itself), where the download answer is the 200 with the bytes.
//
// The load generator is one thread driving every transfer through libcurl's multi interface; its
// own CPU share is printed with the others, so a step it limits shows.
//
// Usage: hearthloft_community_bench
// Environment: CATALOGUE (1000 mods), MIN_KIB (64), MAX_KIB (256), STEPS ("1,4,16,64" installers),
// STEP_SECONDS (15), MODS_PER_INSTALL (50), UPLOAD_PARALLEL (8), KEEP=1 keeps the folder.
#include <curl/curl.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

#include "base/sha256.hpp"
#include "hearthloft_bench_support.hpp"

namespace {

using namespace hlbench;

// An unset or empty variable gives the fallback. Text that does not start with a number reads as 0
// through atoi, not as the fallback.
int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The macro has to expand to a string literal, because it is joined to "/scripts" at compile time.
const std::string kScripts = WRENFOLD_SOURCE_DIR "/scripts";

// Everything started is stopped on the way out, also after a failure or an interrupt.
fs::path g_work;
std::deque<Child> g_children;  // a deque: the references handed out stay valid
bool g_postgres = false, g_ceph = false;
// cleanup() can be reached from main's normal end, its catch block, the exit handler and a signal.
// The exchange lets the first caller do the work and turns later calls into no-ops.
std::atomic<bool> g_cleaned{false};
// The order matters: the servers stop before the database and store they use, and the folder goes
// last because the clusters and logs live in it. Children already stopped have pid -1 and are
// skipped. remove_all takes an error code, so a file that cannot be removed does not throw out of
// an exit handler.
void cleanup() {
  if (g_cleaned.exchange(true)) return;
  for (Child& child : g_children) child.stop();
  if (g_postgres) std::system(("'" + kScripts + "/postgres-test-cluster.sh' stop '" + (g_work / "pg").string() + "' >/dev/null 2>&1").c_str());
  if (g_ceph) std::system(("'" + kScripts + "/ceph-test-cluster.sh' stop '" + (g_work / "ceph").string() + "' >/dev/null 2>&1").c_str());
  if (!g_work.empty() && env_int("KEEP", 0) == 0) {
    std::error_code ignored;
    fs::remove_all(g_work, ignored);
  }
}
// _Exit skips exit handlers and static destructors, so cleanup() has to be called here first. 130
// is the shell's 128 + 2 for SIGINT; SIGTERM ends with the same status.
void on_signal(int) {
  cleanup();
  std::_Exit(130);
}

// `hash` is the hex SHA-256 of `bytes`; the load generator asks for a mod by it, both in the
// resolve body and in the download path.
struct Mod {
  std::string hash;
  std::string bytes;
};

// A file that cannot be opened reads as an empty string, so callers see a missing file as empty
// text.
std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Looks for the key line by line, ignoring sections: a "[default]" header has no '=' and is passed
// over, and the first match in the file wins. The split is at the first '=', so "key = ab=c" gives
// "ab=c". A missing key gives an empty string.
std::string ini_value(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    // A string of blanks only ends up empty: the first erase takes everything, then npos + 1 wraps
    // to 0 and the second erase has nothing left to remove. '\r' is cut at the end for files with
    // CRLF line ends.
    const auto trim = [](std::string& s) {
      s.erase(0, s.find_first_not_of(" \t"));
      s.erase(s.find_last_not_of(" \t\r") + 1);
    };
    trim(name);
    trim(value);
    if (name == key) return value;
  }
  return {};
}

// A write callback for bodies whose content does not matter: it only adds up the length. `total`
// must point to a std::uint64_t.
size_t count_bytes(char*, size_t size, size_t count, void* total) {
  *static_cast<std::uint64_t*>(total) += size * count;
  // libcurl takes a return value other than the size it passed as a write error and aborts the
  // transfer.
  return size * count;
}
// libcurl hands a body over in pieces, hence the append; whoever reuses the string has to clear it
// before the next transfer.
size_t keep_bytes(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

/** Creates the bucket, signed with the key pair (an existing one of the same owner is no error). */
void create_bucket(const std::string& endpoint, const std::string& bucket, const std::string& key, const std::string& secret) {
  CURL* curl = curl_easy_init();
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  curl_easy_setopt(curl, CURLOPT_URL, (endpoint + "/" + bucket).c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
  // libcurl signs the request itself with AWS Signature Version 4, for region us-east-1 and
  // service s3, taking the access key and the secret from CURLOPT_USERPWD.
  curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, "aws:amz:us-east-1:s3");
  curl_easy_setopt(curl, CURLOPT_USERPWD, (key + ":" + secret).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_bytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const CURLcode done = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl does not copy the header list, so it can be freed only after the transfer has ended.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // A transfer that got no response leaves the status at 0, which the message then shows beside an
  // empty answer.
  if (done != CURLE_OK || (status != 200 && status != 409)) throw std::runtime_error("creating the bucket failed: " + std::to_string(status) + " " + answer);
}

/** The catalogue: random bytes of MIN_KIB..MAX_KIB each, the same in every run. */
std::vector<Mod> make_catalogue(int count) {
  std::mt19937_64 random(20260101);
  // KiB to bytes: 64 << 10 is 65536 and 256 << 10 is 262144. MIN_KIB must not exceed MAX_KIB,
  // since the distribution below requires low <= high.
  const std::size_t low = static_cast<std::size_t>(env_int("MIN_KIB", 64)) << 10, high = static_cast<std::size_t>(env_int("MAX_KIB", 256)) << 10;
  std::vector<Mod> mods(static_cast<std::size_t>(count));
  for (auto& mod : mods) {
    mod.bytes.resize(std::uniform_int_distribution<std::size_t>(low, high)(random));
    // Fills whole 8-byte words; a size that is not a multiple of 8 keeps up to 7 zero bytes from
    // resize() at its end. With 65541 bytes, 8192 words are written and the last 5 bytes stay
    // zero.
    for (std::size_t i = 0; i + 8 <= mod.bytes.size(); i += 8) {
      const std::uint64_t word = random();
      std::memcpy(mod.bytes.data() + i, &word, 8);
    }
    mod.hash = wrenfold::sha256_hex(mod.bytes);
  }
  return mods;
}

/** Uploads every mod to `base`/api/mods, `parallel` at a time; returns the seconds taken. */
double upload_catalogue(const std::string& base, const std::vector<Mod>& mods, int parallel) {
  // One thread drives a fixed set of slots. A slot whose upload finishes takes the next mod at
  // once, so `parallel` transfers stay in flight until the catalogue runs out. `parallel` must be
  // at least 1, since `done` advances only when a slot finishes.
  CURLM* multi = curl_multi_init();
  struct Upload {
    CURL* curl = nullptr;
    curl_mime* mime = nullptr;
    std::string answer;
  };
  // The vector is never resized after this: by_handle and CURLOPT_WRITEDATA hold addresses inside
  // its elements.
  std::vector<Upload> slots(static_cast<std::size_t>(parallel));
  std::size_t next = 0, done = 0, failed = 0;
  std::map<CURL*, Upload*> by_handle;
  const auto start_one = [&](Upload& slot) {
    // With no mod left the slot stays idle, and the outer loop waits for the other slots.
    if (next >= mods.size()) return;
    const Mod& mod = mods[next];
    const std::string name = "Community Mod " + std::to_string(next);
    ++next;
    if (!slot.curl) slot.curl = curl_easy_init();
    // Reset drops the options of the previous upload but keeps the handle usable, so a slot needs
    // one handle for the whole run.
    curl_easy_reset(slot.curl);
    slot.mime = curl_mime_init(slot.curl);
    curl_mimepart* part = curl_mime_addpart(slot.mime);
    curl_mime_name(part, "file");
    // The explicit length is needed because the random bytes contain zeros. curl_mime_data copies
    // what it is given, so the local `name` used for another part may go out of scope while the
    // upload runs.
    curl_mime_data(part, mod.bytes.data(), mod.bytes.size());
    curl_mime_filename(part, (name + ".zip").c_str());
    part = curl_mime_addpart(slot.mime);
    curl_mime_name(part, "name");
    curl_mime_data(part, name.c_str(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(slot.mime);
    curl_mime_name(part, "version");
    curl_mime_data(part, "1.0", CURL_ZERO_TERMINATED);
    slot.answer.clear();
    curl_easy_setopt(slot.curl, CURLOPT_URL, (base + "/api/mods").c_str());
    curl_easy_setopt(slot.curl, CURLOPT_MIMEPOST, slot.mime);
    curl_easy_setopt(slot.curl, CURLOPT_WRITEFUNCTION, keep_bytes);
    curl_easy_setopt(slot.curl, CURLOPT_WRITEDATA, &slot.answer);
    by_handle[slot.curl] = &slot;
    curl_multi_add_handle(multi, slot.curl);
  };
  const auto start = Clock::now();
  for (auto& slot : slots) start_one(slot);
  // `done` counts failed uploads too, so the loop ends even when the server refuses some of them.
  while (done < mods.size()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Upload& slot = *by_handle[message->easy_handle];
      long status = 0;
      curl_easy_getinfo(slot.curl, CURLINFO_RESPONSE_CODE, &status);
      if (message->data.result != CURLE_OK || (status != 201 && status != 200)) {
        // Only the first three failures are printed in full; the rest show up in the total at the
        // end.
        if (++failed <= 3) std::fprintf(stderr, "upload failed: %ld %s\n", status, slot.answer.c_str());
      }
      // This comes after the result is read, because removing the handle invalidates `message`. It
      // comes before the mime is freed and the handle is added again by start_one, as both need
      // the transfer detached from the multi handle.
      curl_multi_remove_handle(multi, slot.curl);
      curl_mime_free(slot.mime);
      slot.mime = nullptr;
      ++done;
      start_one(slot);
    }
    // Sleeps until a socket is ready, for at most 100 ms, so the thread does not spin while the
    // servers work.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double seconds = ms_since(start) / 1000;
  for (auto& slot : slots)
    if (slot.curl) curl_easy_cleanup(slot.curl);
  curl_multi_cleanup(multi);
  if (failed) std::fprintf(stderr, "%zu of %zu uploads failed\n", failed, mods.size());
  return seconds;
}

// The figures of one step. The vectors hold one entry in milliseconds per finished request, failed
// ones included. `api_ms` is the time to the 302 in redirect mode and the time of the whole
// download otherwise; `store_ms` stays empty when no redirect is followed. `cpu` is keyed by group
// name.
struct StepResult {
  int installers = 0;
  double seconds = 0;
  long installs = 0, errors = 0, downloads = 0;
  std::uint64_t store_bytes = 0;
  std::vector<double> resolve_ms, api_ms, store_ms, install_ms;
  std::map<std::string, double> cpu;
};

/**
 * `installers` simultaneous installers against `base` for `seconds`; transfers still running at
 * the end are dropped (their installs are not counted).
 */
StepResult run_step(const std::string& base, const std::vector<Mod>& mods, int installers, double seconds, const std::map<std::string, std::set<pid_t>>& groups) {
  const int per_install = env_int("MODS_PER_INSTALL", 50);
  // An installer goes kResolve, then kApi and kStore in turn for each mod. When the server sends
  // the bytes itself, kStore is never entered and kApi repeats.
  enum class Phase { kResolve, kApi, kStore };
  // The state of one simulated player, with at most one transfer running. `picks` holds indexes
  // into `mods`, and `at` is the one being fetched.
  struct Installer {
    CURL* curl = nullptr;
    Phase phase = Phase::kResolve;
    std::vector<std::size_t> picks;
    std::size_t at = 0;
    std::string body, answer, location;
    std::uint64_t bytes = 0;
    Clock::time_point started, install_started;
  };
  StepResult result;
  result.installers = installers;
  CURLM* multi = curl_multi_init();
  // Raises the number of idle connections kept for reuse, so that connection setup does not
  // dominate the timings: 64 installers allow 64 * 4 + 16 = 272. In redirect mode an installer
  // talks to two hosts, the front and the store.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(installers * 4 + 16));
  curl_slist* json_headers = curl_slist_append(nullptr, "Content-Type: application/json");
  // The seed depends only on the installer count, so a step of 16 draws the same sequence of mod
  // lists against both setups. Which installer gets which list still depends on timing.
  std::mt19937_64 random(static_cast<std::uint64_t>(installers) * 7919);
  std::vector<Installer> all(static_cast<std::size_t>(installers));
  std::map<CURL*, Installer*> by_handle;
  std::vector<std::size_t> order(mods.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;

  // Sends the request that the installer's phase calls for. The handle must not be in the multi
  // handle at this point, so callers remove it first.
  const auto issue = [&](Installer& one) {
    // Without the reset, the POST body and headers of the resolve would carry over into the GETs
    // that follow.
    curl_easy_reset(one.curl);
    one.answer.clear();
    one.bytes = 0;
    curl_easy_setopt(one.curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(one.curl, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer reads per mod: the generator's CPU goes to the servers
    if (one.phase == Phase::kResolve) {
      curl_easy_setopt(one.curl, CURLOPT_URL, (base + "/api/mods/resolve").c_str());
      // libcurl keeps this pointer and does not copy the text, so `body` must stay unchanged
      // during the transfer. Only begin_install rewrites it, when the installer has nothing
      // running.
      curl_easy_setopt(one.curl, CURLOPT_POSTFIELDS, one.body.c_str());
      curl_easy_setopt(one.curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(one.body.size()));
      curl_easy_setopt(one.curl, CURLOPT_HTTPHEADER, json_headers);
      curl_easy_setopt(one.curl, CURLOPT_WRITEFUNCTION, keep_bytes);
      curl_easy_setopt(one.curl, CURLOPT_WRITEDATA, &one.answer);
    } else {
      // Redirects are not followed by libcurl here; the store URL gets a request of its own, which
      // is what lets the 302 and the store's answer be timed separately.
      const std::string url = one.phase == Phase::kApi ? base + "/api/mods/" + mods[one.picks[one.at]].hash : one.location;
      curl_easy_setopt(one.curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(one.curl, CURLOPT_WRITEFUNCTION, count_bytes);
      curl_easy_setopt(one.curl, CURLOPT_WRITEDATA, &one.bytes);
    }
    one.started = Clock::now();
    curl_multi_add_handle(multi, one.curl);
  };
  const auto begin_install = [&](Installer& one) {
    std::shuffle(order.begin(), order.end(), random);  // 50 distinct mods, uniformly chosen
    // The list is capped at the catalogue: with 20 mods and 50 per install, an install is 20
    // downloads. The catalogue must not be empty, as the first pick is used without a check.
    one.picks.assign(order.begin(), order.begin() + std::min<std::size_t>(static_cast<std::size_t>(per_install), order.size()));
    one.body = "{\"hashes\":[";
    // The comma goes before every hash but the first: hashes a and b give {"hashes":["a","b"]}.
    for (std::size_t i = 0; i < one.picks.size(); ++i) one.body += (i ? ",\"" : "\"") + mods[one.picks[i]].hash + "\"";
    one.body += "]}";
    one.phase = Phase::kResolve;
    one.at = 0;
    one.install_started = Clock::now();
    issue(one);
  };

  // Taken before the clock starts, because walking /proc takes time that should not count into the
  // step. The sample carries its own timestamp for the CPU share.
  const CpuSample before = sample_cpu(groups);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (auto& one : all) {
    one.curl = curl_easy_init();
    by_handle[one.curl] = &one;
    begin_install(one);
  }
  // The deadline is checked between rounds only, so a step can run slightly over; the rates
  // therefore use the measured seconds, not the requested ones.
  while (Clock::now() < deadline) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Installer& one = *by_handle[message->easy_handle];
      // The time runs until this thread gets to the message, so it includes any wait behind other
      // finished transfers when the generator is busy.
      const double ms = ms_since(one.started);
      long status = 0;
      curl_easy_getinfo(one.curl, CURLINFO_RESPONSE_CODE, &status);
      const bool transferred = message->data.result == CURLE_OK;
      // The URL that curl_easy_getinfo returns belongs to the handle and is lost when the handle
      // is reset, hence the copy.
      std::string location;
      if (one.phase == Phase::kApi && status == 302) {
        char* url = nullptr;
        curl_easy_getinfo(one.curl, CURLINFO_REDIRECT_URL, &url);
        if (url) location = url;
      }
      curl_multi_remove_handle(multi, one.curl);
      bool next_mod = false;
      // Only the status of the resolve is checked. The downloads follow from `picks`, so an
      // installer carries on even after a failed resolve.
      if (one.phase == Phase::kResolve) {
        if (!transferred || status != 200) ++result.errors;
        result.resolve_ms.push_back(ms);
        one.phase = Phase::kApi;
      } else if (one.phase == Phase::kApi) {
        result.api_ms.push_back(ms);
        // A 302 without a usable target falls to the other branch, where any status but 200 counts
        // as an error and the installer moves to the next mod.
        if (transferred && status == 302 && !location.empty()) {
          one.location = location;
          one.phase = Phase::kStore;
        } else {
          if (!transferred || status != 200) ++result.errors;
          result.store_bytes += one.bytes;  // served by the server itself
          next_mod = true;
        }
      } else {
        result.store_ms.push_back(ms);
        if (!transferred || status != 200) ++result.errors;
        result.store_bytes += one.bytes;
        next_mod = true;
      }
      if (next_mod) {
        ++result.downloads;
        one.phase = Phase::kApi;
        // `at` counts finished mods: with 50 picks, the 50th completion makes it 50 and closes the
        // install.
        if (++one.at == one.picks.size()) {
          ++result.installs;
          result.install_ms.push_back(ms_since(one.install_started));
          begin_install(one);
          // begin_install has already sent the next resolve; falling through to issue() would add
          // the same handle a second time.
          continue;
        }
      }
      issue(one);
    }
    // The short limit keeps the overshoot past the deadline small when no transfer has anything to
    // report.
    curl_multi_poll(multi, nullptr, 0, 20, nullptr);
  }
  result.seconds = ms_since(start) / 1000;
  // Sampled before the handles are torn down, so that closing the connections does not count into
  // the CPU share.
  result.cpu = cpu_percent(before, sample_cpu(groups));
  for (auto& one : all) {
    // Transfers still running are abandoned here. A handle has to leave the multi handle before it
    // is cleaned up, and the shared header list is freed after both.
    curl_multi_remove_handle(multi, one.curl);
    curl_easy_cleanup(one.curl);
  }
  curl_slist_free_all(json_headers);
  curl_multi_cleanup(multi);
  return result;
}

// Empty items are skipped, so "1,,16" gives 1 and 16. STEPS set to an empty string gives no steps
// at all; the default applies only when it is unset.
std::vector<int> steps_from_env() {
  std::vector<int> steps;
  std::istringstream text(std::getenv("STEPS") ? std::getenv("STEPS") : "1,4,16,64");
  std::string item;
  while (std::getline(text, item, ','))
    if (!item.empty()) steps.push_back(std::atoi(item.c_str()));
  return steps;
}

// Turns a number into text so that a column can hold either a figure or "-".
std::string fixed2(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// `groups` sets which CPU columns appear and in what order. `redirect` renames the API columns and
// puts "-" in the store columns when no store was asked.
void print_steps(const std::string& title, const std::vector<StepResult>& steps, const std::vector<std::string>& groups, bool redirect) {
  std::printf("\n%s\n", title.c_str());
  std::printf("%5s %8s %9s %9s %7s %6s | %8s %8s | %8s %8s | %8s %8s | %8s |", "inst", "installs", "installs", "mods/s", "install", "errors", "resolve", "resolve",
              redirect ? "302" : "download", redirect ? "302" : "download", "store", "store", "MB/s");
  for (const auto& group : groups) std::printf(" %9s", group.c_str());
  std::printf(" | busiest\n");
  std::printf("%5s %8s %9s %9s %7s %6s | %8s %8s | %8s %8s | %8s %8s | %8s |", "", "done", "per s", "per 50", "p50 s", "", "p50 ms", "p99 ms", "p50 ms", "p99 ms", "p50 ms",
              "p99 ms", "");
  for (std::size_t i = 0; i < groups.size(); ++i) std::printf(" %9s", "CPU %");
  std::printf(" |\n");
  for (const auto& step : steps) {
    // The second rate divides the downloads by the mods of one install: 1500 downloads in 15 s at
    // 50 per install print as 2.00, whether or not those installs finished. A step without samples
    // prints 0 for its percentiles.
    std::printf("%5d %8ld %9.2f %9.2f %7.2f %6ld | %8.2f %8.2f | %8.2f %8.2f | %8s %8s | %8.1f |", step.installers, step.installs,
                step.installs / step.seconds, static_cast<double>(step.downloads) / env_int("MODS_PER_INSTALL", 50) / step.seconds, percentile(step.install_ms, 0.5) / 1000, step.errors, percentile(step.resolve_ms, 0.5), percentile(step.resolve_ms, 0.99), percentile(step.api_ms, 0.5),
                percentile(step.api_ms, 0.99), redirect ? fixed2(percentile(step.store_ms, 0.5)).c_str() : "-",
                redirect ? fixed2(percentile(step.store_ms, 0.99)).c_str() : "-", step.store_bytes / 1e6 / step.seconds);
    std::string busiest;
    // Starts below zero so that a group at 0 % can still be named when nothing else used more.
    double most = -1;
    for (const auto& group : groups) {
      const double percent = step.cpu.count(group) ? step.cpu.at(group) : 0;
      std::printf(" %9.0f", percent);
      // The generator is the load and not part of the system measured, so it has a column but is
      // never named busiest.
      if (group != "generator" && percent > most) {
        most = percent;
        busiest = group;
      }
    }
    std::printf(" | %s\n", busiest.c_str());
  }
}

}  // namespace

int main() {
  const int catalogue_size = env_int("CATALOGUE", 1000), upload_parallel = env_int("UPLOAD_PARALLEL", 8);
  const double step_seconds = env_int("STEP_SECONDS", 15);
  const std::vector<int> steps = steps_from_env();
  // Has to run before the first thread is started, as libcurl's global setup is not thread-safe in
  // general.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  g_work = make_work_folder("community-bench");
  // Registered after g_work is set, so an exit from here on finds the folder to remove.
  std::atexit(cleanup);
  ::signal(SIGINT, on_signal);
  ::signal(SIGTERM, on_signal);
  const std::string load_before = load_average();
  const std::string token_file = (g_work / "token").string();
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // server is told to read it.
  std::ofstream(token_file) << "bench-admin-token-0123456789";

  try {
    std::printf("making a catalogue of %d mods...\n", catalogue_size);
    std::fflush(stdout);
    const std::vector<Mod> mods = make_catalogue(catalogue_size);
    std::uint64_t catalogue_bytes = 0;
    for (const auto& mod : mods) catalogue_bytes += mod.bytes.size();

    // PostgreSQL and Ceph, started side by side (Ceph takes some 20 s).
    const int pg_port = free_port(), s3_port = free_port(), mon_port = free_port();
    // Set before the scripts run, so that a cluster that came up only halfway is stopped as well.
    g_postgres = g_ceph = true;
    int pg_status = 0, ceph_status = 0;
    const auto engines_start = Clock::now();
    std::thread pg([&] {
      pg_status = std::system(("'" + kScripts + "/postgres-test-cluster.sh' start '" + (g_work / "pg").string() + "' " + std::to_string(pg_port) +
                               " >'" + (g_work / "pg.out").string() + "' 2>&1")
                                  .c_str());
    });
    ceph_status = std::system(("'" + kScripts + "/ceph-test-cluster.sh' start '" + (g_work / "ceph").string() + "' " + std::to_string(s3_port) +
                               " " + std::to_string(mon_port) + " >'" + (g_work / "ceph.out").string() + "' 2>&1")
                                  .c_str());
    // pg_status is written by the other thread and may be read only after this join.
    pg.join();
    // The script's output goes into the message because cleanup() normally removes the folder that
    // holds it.
    if (pg_status != 0) throw std::runtime_error("PostgreSQL did not start: " + read_text(g_work / "pg.out"));
    if (ceph_status != 0) throw std::runtime_error("Ceph did not start: " + read_text(g_work / "ceph.out"));
    std::printf("PostgreSQL and Ceph ready in %.1f s\n", ms_since(engines_start) / 1000);

    const fs::path credentials = g_work / "ceph" / "credentials";
    const std::string credentials_text = read_text(credentials);
    const std::string endpoint = "http://127.0.0.1:" + std::to_string(s3_port);
    create_bucket(endpoint, "hearthloft", ini_value(credentials_text, "aws_access_key_id"), ini_value(credentials_text, "aws_secret_access_key"));

    const std::string index_uri = "postgresql://hearth@127.0.0.1:" + std::to_string(pg_port) + "/postgres";
    const std::string store_uri = "s3://hearthloft?endpoint=" + endpoint;
    std::vector<Child*> replicas;
    for (std::size_t i = 0; i < 3; ++i) {
      const fs::path data = g_work / ("replica-" + std::to_string(i));
      // The empty entry is added before the server is started. If the start throws, its pid is
      // still -1 and cleanup() passes over it; spawn_until_ready has by then dealt with its own
      // process.
      replicas.push_back(&g_children.emplace_back());
      *replicas[i] = spawn_until_ready({HEARTHLOFT_PATH, "--listen", "127.0.0.1:0", "--data", data.string(), "--admin-token-file", token_file,
                                       "--index", index_uri, "--store", store_uri, "--store-credentials-file", credentials.string(),
                                       "--store-downloads", "redirect"},
                                      g_work / ("replica-" + std::to_string(i) + ".log"), "Hearthloft listening on");
    }

    const fs::path nginx_folder = g_work / "nginx";
    // nginx needs its port written in its configuration, while the replicas listen on port 0 and
    // report the one they got in their ready line.
    const int nginx_port = free_port();
    {
      fs::create_directories(nginx_folder / "tmp");
      // Reusing connections to the replicas takes three settings together: `keepalive`, HTTP/1.1
      // and an empty Connection header. The body limit is raised because nginx refuses bodies over
      // 1 MB by default.
      std::ofstream(nginx_folder / "nginx.conf") << nginx_preamble(nginx_folder) << "http {\n"
                                                 << nginx_http_common(nginx_folder) << "  client_max_body_size 64m;\n  upstream hearthloft {\n"
                                                 << "    server 127.0.0.1:" << replicas[0]->port << ";\n    server 127.0.0.1:" << replicas[1]->port
                                                 << ";\n    server 127.0.0.1:" << replicas[2]->port << ";\n    keepalive 128;\n  }\n"
                                                 << "  server {\n    listen 127.0.0.1:" << nginx_port << ";\n    location / {\n"
                                                 << "      proxy_pass http://hearthloft;\n      proxy_http_version 1.1;\n"
                                                 << "      proxy_set_header Connection \"\";\n      proxy_set_header Host $host;\n"
                                                 << "    }\n  }\n}\n";
    }
    Child& nginx = g_children.emplace_back(start_nginx(nginx_folder, nginx_folder / "nginx.conf", nginx_port));
    const std::string front = "http://127.0.0.1:" + std::to_string(nginx_port);

    const double upload_s = upload_catalogue(front, mods, upload_parallel);
    std::printf("catalogue of %d mods (%.1f MB) uploaded through nginx in %.1f s (%.1f uploads/s, %d at a time)\n", catalogue_size,
                catalogue_bytes / 1e6, upload_s, catalogue_size / upload_s, upload_parallel);
    std::fflush(stdout);

    // Which processes belong to which part of the system.
    const std::string pg_cluster = read_text(g_work / "pg" / "cluster-location");
    // The first line of postmaster.pid is the server's process id; atoi further down stops at its
    // line end.
    const std::string postmaster_text = read_text(fs::path(pg_cluster.substr(0, pg_cluster.find('\n'))) / "data" / "postmaster.pid");
    // A missing pid file gives 0, which with_descendants ignores, so that group shows 0 % and the
    // run goes on.
    const auto daemon = [&](const char* name) { return static_cast<pid_t>(std::atoi(read_text(g_work / "ceph" / name).c_str())); };
    // Only the root processes are listed. Their descendants are looked up again at each sample, so
    // nginx workers and PostgreSQL backends count even when they start later.
    std::map<std::string, std::set<pid_t>> groups = {
        {"replicas", {replicas[0]->pid, replicas[1]->pid, replicas[2]->pid}},
        {"nginx", {nginx.pid}},
        {"postgres", {static_cast<pid_t>(std::atoi(postmaster_text.c_str()))}},
        {"radosgw", {daemon("rgw.daemon-pid")}},
        {"ceph-osd", {daemon("osd.daemon-pid")}},
        {"ceph-mon", {daemon("mon.daemon-pid")}},
        {"generator", {::getpid()}},
    };
    std::vector<StepResult> community;
    run_step(front, mods, 2, 2, groups);  // warms the connections, the pools and the caches
    for (int installers : steps) {
      community.push_back(run_step(front, mods, installers, step_seconds, groups));
      std::printf("  %d installers: %.2f installs/s\n", installers, community.back().installs / community.back().seconds);
      std::fflush(stdout);
    }
    const std::vector<std::string> community_groups = {"replicas", "nginx", "postgres", "radosgw", "ceph-osd", "ceph-mon", "generator"};

    // The embedded server alone; the community's processes stop first so they do not share the cores.
    nginx.stop();
    for (Child* replica : replicas) replica->stop();
    std::system(("'" + kScripts + "/ceph-test-cluster.sh' stop '" + (g_work / "ceph").string() + "' >/dev/null 2>&1").c_str());
    std::system(("'" + kScripts + "/postgres-test-cluster.sh' stop '" + (g_work / "pg").string() + "' >/dev/null 2>&1").c_str());
    // Cleared because both clusters are down by now; otherwise cleanup() would run the stop
    // scripts again.
    g_ceph = g_postgres = false;
    Child& embedded = g_children.emplace_back(spawn_until_ready({HEARTHLOFT_PATH, "--listen", "127.0.0.1:0", "--data", (g_work / "embedded").string(), "--admin-token-file",
                                        token_file},
                                       g_work / "embedded.log", "Hearthloft listening on"));
    const std::string direct = "http://127.0.0.1:" + std::to_string(embedded.port);
    const double embedded_upload_s = upload_catalogue(direct, mods, upload_parallel);
    std::printf("the same catalogue uploaded to one embedded server in %.1f s (%.1f uploads/s)\n", embedded_upload_s, catalogue_size / embedded_upload_s);
    std::fflush(stdout);
    const std::map<std::string, std::set<pid_t>> embedded_groups = {{"hearthloft", {embedded.pid}}, {"generator", {::getpid()}}};
    std::vector<StepResult> alone;
    // The same warm-up as for the replicas, its result dropped, so both setups are measured from a
    // comparable state.
    run_step(direct, mods, 2, 2, embedded_groups);
    for (int installers : steps) {
      alone.push_back(run_step(direct, mods, installers, step_seconds, embedded_groups));
      std::printf("  %d installers: %.2f installs/s\n", installers, alone.back().installs / alone.back().seconds);
      std::fflush(stdout);
    }
    embedded.stop();

    std::printf("\nHearthloft community load model: %ld cores, load average %s before, %s after; %d mods of %d-%d KiB (%.1f MB);"
                " an install = 1 resolve of %d hashes + %d downloads, one request at a time per installer; %.0f s per step\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), load_before.c_str(), load_average().c_str(), catalogue_size, env_int("MIN_KIB", 64),
                env_int("MAX_KIB", 256), catalogue_bytes / 1e6, env_int("MODS_PER_INSTALL", 50), env_int("MODS_PER_INSTALL", 50), step_seconds);
    print_steps("Three replicas (redirect) behind nginx, PostgreSQL index, Ceph bucket (CPU %: of one core; 200 = both cores)", community,
                community_groups, true);
    print_steps("One embedded server (SQLite, serves the bytes itself)", alone, {"hearthloft", "generator"}, false);
  } catch (const std::exception& error) {
    // Printed before cleanup() so that the cause is on screen first; the folder it names survives
    // only with KEEP set to a number other than 0.
    std::fprintf(stderr, "community bench failed: %s (folder %s)\n", error.what(), g_work.c_str());
    cleanup();
    return 1;
  }
  cleanup();
  return 0;
}
