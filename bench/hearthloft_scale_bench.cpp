// Hearthloft's embedded configuration (SQLite index, files in the data folder) as the catalogue
// grows (a benchmark: it prints figures and never fails on a time). For each size it writes an
// index in the previous schema version straight into a data folder, with a 1-byte stored file per
// row (start-up checks every row against its file), lets a first start bring the schema up to
// date, and then measures:
//   - start-up: process start to the ready line, median of RESTARTS starts (goal: 200,000 entries
//     under 1 s);
//   - resident memory per entry: (resident after start, and after serving the whole listing plain
//     and gzip) minus the resident memory of a server with an empty index that served its listing
//     the same way, divided by the entries (goal: under 300 bytes); and beside it the size of the
//     listing's file, whose bytes the page cache holds (as it holds nginx's copy of the same text);
//   - upload and delete: median of UPLOADS uploads of small new files, then of their deletes, and
//     their ratio to the same figure at the first size, the median of its rounds (goal: within 1.5 times);
//   - GET /api/mods under wrk (2 threads, 32 connections, WRK_SECONDS each), against nginx serving
//     the very bytes the server sent as a static file, plain and with Accept-Encoding: gzip (nginx
//     then sends the server's own gzip bytes through gzip_static, so both send the same bytes):
//     requests per second, paired runs alternating, median of PAIRS per-pair ratios (goal: within
//     1.2 times nginx, i.e. a ratio of at least 0.83).
// Usage: hearthloft_scale_bench [ENTRIES...]   (default 5000 50000 200000)
// Environment: RESTARTS (3), UPLOADS (50), PAIRS (3), WRK_SECONDS (5), WRK_CONNECTIONS (32), ROUNDS (1):
// the measurements repeated on the same filled folder, one table row each.

#include <cstdlib>
#include <iostream>

#include "base/sha256.hpp"
#include "hearthloft_bench_support.hpp"
#include "hearthloft_index_fill.hpp"

namespace {

using namespace hlbench;

const std::string kToken = "bench-admin-token-0123456789";

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}


Child start_server(const fs::path& work, const fs::path& data) {
  return spawn_until_ready({HEARTHLOFT_PATH, "--listen", "127.0.0.1:0", "--data", data.string(), "--admin-token-file", (work / "token").string()},
                           work / "server.log", "Hearthloft listening on");
}

std::string listing_request(bool gzip) {
  return std::string("GET /api/mods HTTP/1.1\r\nHost: b\r\nConnection: close\r\n") + (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n";
}

struct WrkResult {
  double requests_per_second = 0;
  long non_2xx = 0;
};
WrkResult run_wrk(int port, const std::string& path, bool gzip) {
  const int seconds = env_int("WRK_SECONDS", 5), connections = env_int("WRK_CONNECTIONS", 32);
  const std::string output = capture("wrk -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) + "s " +
                                     (gzip ? "-H 'Accept-Encoding: gzip' " : "") + "http://127.0.0.1:" + std::to_string(port) + path);
  WrkResult result;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Requests/sec:", 0) == 0) result.requests_per_second = std::stod(line.substr(13));
    if (line.find("Non-2xx") != std::string::npos) result.non_2xx = std::stol(line.substr(line.rfind(':') + 1));
  }
  return result;
}

struct Row {
  long entries = 0;
  double fill_s = 0, migrate_ms = 0, start_ms = 0;
  std::vector<double> starts;
  long rss_start_kib = 0, rss_listed_kib = 0;
  std::uint64_t listing_file_bytes = 0;
  std::size_t plain_bytes = 0, gzip_bytes = 0;
  double upload_ms = 0, delete_ms = 0;
  int upload_failures = 0, delete_failures = 0;
  double hl_plain = 0, nginx_plain = 0, plain_ratio = 0, hl_gzip = 0, nginx_gzip = 0, gzip_ratio = 0;
  long non_2xx = 0;
};

/** Requests per second of both, in PAIRS pairs whose order alternates; medians and the median per-pair ratio. */
void compare(int hl_port, int nginx_port, const std::string& static_path, bool gzip, double& hl, double& nginx, double& ratio, long& non_2xx) {
  std::vector<double> ours, theirs, ratios;
  for (int pair = 0; pair < env_int("PAIRS", 3); ++pair) {
    WrkResult a, b;
    if (pair % 2 == 0) {
      a = run_wrk(hl_port, "/api/mods", gzip);
      b = run_wrk(nginx_port, static_path, gzip);
    } else {
      b = run_wrk(nginx_port, static_path, gzip);
      a = run_wrk(hl_port, "/api/mods", gzip);
    }
    non_2xx += a.non_2xx + b.non_2xx;
    ours.push_back(a.requests_per_second);
    theirs.push_back(b.requests_per_second);
    ratios.push_back(b.requests_per_second > 0 ? a.requests_per_second / b.requests_per_second : 0);
  }
  hl = median(ours);
  nginx = median(theirs);
  ratio = median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stol(argv[i]));
  if (sizes.empty()) sizes = {5000, 50000, 200000};
  const int restarts = std::max(1, env_int("RESTARTS", 3)), uploads = std::max(1, env_int("UPLOADS", 50)),
            rounds = std::max(1, env_int("ROUNDS", 1));
  if (std::system("command -v wrk >/dev/null 2>&1") != 0) {
    std::cerr << "wrk is needed (Debian: apt-get install wrk)\n";
    return 2;
  }
  const fs::path work = make_work_folder("scale-bench");
  std::ofstream(work / "token") << kToken;
  const fs::path www = work / "nginx" / "www";
  fs::create_directories(www);
  const std::string load_before = load_average();

  // nginx serves the listings' bytes: plain, or the .gz next to them for a request that takes gzip.
  const int nginx_port = free_port();
  {
    std::ofstream conf(work / "nginx" / "nginx.conf");
    conf << nginx_preamble(work / "nginx") << "http {\n"
         << nginx_http_common(work / "nginx") << "  gzip_static on;\n  server { listen 127.0.0.1:" << nginx_port << "; root " << www.string()
         << "; }\n}\n";
  }
  Child nginx = start_nginx(work / "nginx", work / "nginx" / "nginx.conf", nginx_port);

  // The empty server's memory once it has served its (empty) listing both ways: what every size is measured against.
  long empty_kib = 0;
  {
    Child empty = start_server(work, work / "empty");
    exchange(empty.port, listing_request(false));
    exchange(empty.port, listing_request(true));
    empty_kib = resident_kib(empty.pid);
    empty.stop();
  }

  std::vector<Row> rows;
  for (const long entries : sizes) {
    Row first;
    first.entries = entries;
    const fs::path data = work / ("data-" + std::to_string(entries));
    const auto filling = Clock::now();
    fill_index(data, entries);
    first.fill_s = ms_since(filling) / 1000;
    ::sync();  // the fill's writeback must not land inside the timed starts
    Child server = start_server(work, data);  // brings the schema up to date and reads the manifests
    first.migrate_ms = server.ready_ms;
    server.stop();
    // Rounds on the same folder: writing (and removing) hundreds of thousands of small files costs
    // far more than measuring them again.
    for (int round = 0; round < rounds; ++round) {
      Row row = first;
      for (int i = 0; i < restarts; ++i) {
        server = start_server(work, data);
        row.starts.push_back(server.ready_ms);
        if (i + 1 < restarts) server.stop();
      }
      row.start_ms = median(row.starts);
      row.rss_start_kib = resident_kib(server.pid);

      const std::string plain = body_of(exchange(server.port, listing_request(false)));
      const std::string gzip = body_of(exchange(server.port, listing_request(true)));
      row.rss_listed_kib = resident_kib(server.pid);
      row.listing_file_bytes = deleted_file_bytes(server.pid, "listing-");
      row.plain_bytes = plain.size();
      row.gzip_bytes = gzip.size();
      const std::string static_name = "/mods-" + std::to_string(entries) + ".json";
      std::ofstream(www.string() + static_name, std::ios::binary) << plain;
      std::ofstream(www.string() + static_name + ".gz", std::ios::binary) << gzip;

      compare(server.port, nginx_port, static_name, false, row.hl_plain, row.nginx_plain, row.plain_ratio, row.non_2xx);
      compare(server.port, nginx_port, static_name, true, row.hl_gzip, row.nginx_gzip, row.gzip_ratio, row.non_2xx);

      // Uploads of new small files, then their deletes, each timed alone on its own connection.
      std::vector<double> upload_times, delete_times;
      std::vector<std::string> hashes;
      for (int i = 0; i < uploads; ++i) {
        const std::string bytes = "scale bench upload " + std::to_string(entries) + " " + std::to_string(round) + " " + std::to_string(i);
        const std::string request = upload_request(bytes, "Scale Upload " + std::to_string(i));
        const auto start = Clock::now();
        const int status = status_of(exchange(server.port, request));
        upload_times.push_back(ms_since(start));
        if (status != 201) ++row.upload_failures;
        hashes.push_back(wrenfold::sha256_hex(bytes));
      }
      for (const auto& hash : hashes) {
        const std::string request = "DELETE /api/mods/" + hash + " HTTP/1.1\r\nHost: b\r\nAuthorization: Bearer " + kToken + "\r\nConnection: close\r\n\r\n";
        const auto start = Clock::now();
        const int status = status_of(exchange(server.port, request));
        delete_times.push_back(ms_since(start));
        if (status != 200 && status != 204) ++row.delete_failures;
      }
      row.upload_ms = median(upload_times);
      row.delete_ms = median(delete_times);
      server.stop();
      std::fprintf(stderr, "%ld entries, round %d: start %.0f ms, plain ratio %.2f, gzip ratio %.2f, upload %.2f ms, delete %.2f ms\n", entries,
                   round + 1, row.start_ms, row.plain_ratio, row.gzip_ratio, row.upload_ms, row.delete_ms);
      rows.push_back(row);
    }
    fs::remove_all(data);
  }
  nginx.stop();

  const auto per_entry = [&](long kib, long entries) { return (static_cast<double>(kib) - static_cast<double>(empty_kib)) * 1024.0 / static_cast<double>(entries); };
  std::printf("Hearthloft at scale, embedded (SQLite): %ld cores, load average %s before and %s after\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              load_before.c_str(), load_average().c_str());
  std::printf("empty index: resident %.1f MB after serving its listing plain and gzip\n", empty_kib / 1024.0);
  std::printf("wrk -t2 -c%d -d%ds, %d alternating pairs; nginx serves the same bytes (gzip: the server's own gzip bytes, gzip_static)\n\n",
              env_int("WRK_CONNECTIONS", 32), env_int("WRK_SECONDS", 5), env_int("PAIRS", 3));
  std::printf("%8s | %8s %8s | %9s %9s | %8s %8s %6s %6s | %9s %9s %6s | %9s %9s %6s\n", "entries", "migrate", "start", "B/entry", "B/entry",
              "upload", "delete", "up x", "del x", "plain", "nginx", "ratio", "gzip", "nginx gz", "ratio");
  std::printf("%8s | %8s %8s | %9s %9s | %8s %8s %6s %6s | %9s %9s %6s | %9s %9s %6s\n", "", "ms", "ms med", "started", "listed", "ms med",
              "ms med", "vs 1st", "vs 1st", "req/s", "req/s", "", "req/s", "req/s", "");
  // Upload and delete against the first size: the medians of its rounds.
  std::vector<double> first_uploads, first_deletes;
  for (const Row& row : rows)
    if (row.entries == rows.front().entries) {
      first_uploads.push_back(row.upload_ms);
      first_deletes.push_back(row.delete_ms);
    }
  const double base_upload = median(first_uploads), base_delete = median(first_deletes);
  for (const Row& row : rows) {
    std::printf("%8ld | %8.0f %8.0f | %9.0f %9.0f | %8.2f %8.2f %6.2f %6.2f | %9.1f %9.1f %6.2f | %9.1f %9.1f %6.2f\n", row.entries, row.migrate_ms,
                row.start_ms, per_entry(row.rss_start_kib, row.entries), per_entry(row.rss_listed_kib, row.entries), row.upload_ms, row.delete_ms,
                row.upload_ms / base_upload, row.delete_ms / base_delete, row.hl_plain, row.nginx_plain, row.plain_ratio,
                row.hl_gzip, row.nginx_gzip, row.gzip_ratio);
  }
  std::printf("\n");
  for (const Row& row : rows) {
    std::string starts;
    for (double ms : row.starts) starts += (starts.empty() ? "" : ", ") + std::to_string(static_cast<int>(ms));
    std::printf("%ld entries: index written in %.1f s; listing %.2f MB plain, %.2f MB gzip; resident %.1f MB started, %.1f MB listed;"
                " listing file %.2f MB (%.0f B/entry) in the page cache; starts %s ms; failed uploads %d, deletes %d; non-2xx under wrk %ld\n",
                row.entries, row.fill_s, row.plain_bytes / 1e6, row.gzip_bytes / 1e6, row.rss_start_kib / 1024.0, row.rss_listed_kib / 1024.0,
                row.listing_file_bytes / 1e6, static_cast<double>(row.listing_file_bytes) / static_cast<double>(row.entries), starts.c_str(), row.upload_failures, row.delete_failures, row.non_2xx);
  }
  std::printf("goals: start with 200,000 under 1000 ms; under 300 B/entry; upload and delete within 1.5x of the first size;"
              " ratio (Hearthloft req/s over nginx req/s) at least 0.83\n");
  fs::remove_all(work);
  return 0;
}
