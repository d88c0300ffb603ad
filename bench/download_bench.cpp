// download_mod_to_profile of a 256 MB file from a local server against `curl -o`, with the
// process's peak memory during the download (for 64 MB and 256 MB: the same, as it does not grow
// with the file) and the number of progress events per 64 KiB received. Each size is also
// downloaded end to end through `wrenfoldctl invoke download_mod_to_profile`, start-up included,
// as curl's is, and set against curl followed by a sync of its file, since a download is on stable
// storage before it is recorded. Sizes in MB on the command line (e.g. 1000 for the 1 GB figure).
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <thread>

#include "bench_util.hpp"
#include "core/mods/mod_download.hpp"
#include "core/mods/mod_hash.hpp"
#include "core/profiles/profile_commands.hpp"

namespace {

// A minimal HTTP/1.1 server on 127.0.0.1 that answers GET /<name> with Content-Length and the
// file from the scratch folder through sendfile, so the server costs little CPU and the two
// clients are what is measured.
class FileServer {
 public:
  explicit FileServer(bench::fs::path folder) : folder_(std::move(folder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("cannot listen");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  void serve() {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char piece[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, piece, sizeof piece, 0);
        if (n <= 0) break;
        request.append(piece, static_cast<std::size_t>(n));
      }
      const std::size_t path_start = request.find(' ') + 2;
      const std::string name = request.substr(path_start, request.find(' ', path_start) - path_start);
      int fd = ::open((folder_ / name).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        const std::string missing = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, missing.data(), missing.size(), MSG_NOSIGNAL);
      } else {
        const off_t size = static_cast<off_t>(bench::fs::file_size(folder_ / name));
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) +
                                 "\r\nConnection: close\r\n\r\n";
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        off_t offset = 0;
        while (offset < size && ::sendfile(client, fd, &offset, static_cast<std::size_t>(size - offset)) > 0) {
        }
        ::close(fd);
      }
      ::shutdown(client, SHUT_WR);
      ::close(client);
    }
  }

  bench::fs::path folder_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

void write_random_file(const bench::fs::path& file, std::uint64_t size) {
  std::mt19937_64 random(size);
  std::string block(1 << 20, '\0');
  for (char& c : block) c = static_cast<char>(random());
  std::ofstream out(file, std::ios::binary);
  for (std::uint64_t written = 0; written < size; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
}

struct Run {
  double seconds = 0;
  std::size_t events = 0;
  long peak_kib = 0;  // the process's peak resident memory during the download
};

Run download_once(const wrenfold::Places& places, const std::string& profile_id, const std::string& url, const std::string& name, const std::string& hash) {
  Run run;
  wrenfold::EventSink count = [&](std::string_view, const std::string&) -> wrenfold::Status {
    ++run.events;
    return {};
  };
  bench::reset_peak_rss();
  run.seconds = bench::seconds_of([&] {
    auto state = wrenfold::download_mod_to_profile(places, profile_id, url, name, wrenfold::ModRef{"Big", "1", hash, name}, count);
    if (!state) throw std::runtime_error(state.error());
  });
  run.peak_kib = bench::peak_rss_kib();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint64_t> sizes_mb = {64, 256};  // or the sizes given on the command line, in MB
  if (argc > 1) sizes_mb.clear();
  for (int i = 1; i < argc; ++i) sizes_mb.push_back(std::stoull(argv[i]));

  bench::Scratch scratch("download");
  const bench::fs::path served = scratch.root() / "served";
  bench::fs::create_directories(served);
  auto created = wrenfold::create_profile(scratch.places(), "Bench");
  if (!created) return std::fprintf(stderr, "%s\n", created.error().c_str()), 1;
  const std::string profile_id = created->profiles.back().id;
  const bench::fs::path profile_mods = scratch.root() / "Library/Application Support/Tallowmere/profiles" / profile_id / "Mods";
  FileServer server(served);

  for (const std::uint64_t mb : sizes_mb) {
    const std::string name = "mod-" + std::to_string(mb) + "MB.bin";
    const std::uint64_t size = mb * 1000 * 1000;
    write_random_file(served / name, size);
    const std::string hash = *wrenfold::compute_file_hash((served / name).string());
    bench::settle();

    std::vector<double> ours, theirs, theirs_synced, ctl_times;
    Run last;
    // Each run first removes its own previous output and flushes, outside the timed part, so both
    // tools write into the same kind of free memory (on a virtual machine, fresh pages cost more).
    const bench::fs::path curl_out = scratch.root() / "curl.out";
    for (int round = 0; round < 5; ++round) {
      bench::fs::remove(profile_mods / name);
      bench::settle();
      last = download_once(scratch.places(), profile_id, server.url(name), name, hash);
      ours.push_back(last.seconds);
      bench::fs::remove(curl_out);
      bench::settle();
      theirs.push_back(bench::seconds_of([&] { bench::run_tool({"curl", "-s", "-f", "-o", curl_out.string(), server.url(name)}); }));
      // The same bytes made durable, as a download is before it is recorded: curl, then an fsync
      // of the file (coreutils `sync FILE`).
      bench::fs::remove(curl_out);
      bench::settle();
      theirs_synced.push_back(bench::seconds_of([&] {
        bench::run_tool({"curl", "-s", "-f", "-o", curl_out.string(), server.url(name)});
        bench::run_tool({"sync", curl_out.string()});
      }));
      bench::fs::remove(profile_mods / name);
      bench::settle();
      const std::string args = "{\"profileId\":\"" + profile_id + "\",\"url\":\"" + server.url(name) + "\",\"fileName\":\"" + name +
                               "\",\"modRef\":{\"name\":\"Big\",\"version\":\"1\",\"hash\":\"" + hash + "\",\"file_name\":\"" + name + "\"}}";
      auto ctl = bench::run_program({bench::wrenfoldctl_path(), "invoke", "download_mod_to_profile", args});
      if (ctl.exit_code != 0) return std::fprintf(stderr, "wrenfoldctl download failed\n"), 1;
      ctl_times.push_back(ctl.seconds);
    }
    const double mine = bench::median(ours);
    const double curl = bench::median(theirs);
    std::printf("%3llu MB download:                   wrenfold %.0f MB/s, curl %.0f MB/s, throughput ratio %.2f (target >= 0.8)\n",
                static_cast<unsigned long long>(mb), mb * 1.0 / mine, mb * 1.0 / curl, curl / mine);
    const double ctl = bench::median(ctl_times);
    std::printf("%3llu MB download via wrenfoldctl:    %.3f s, curl -o %.3f s, time ratio %.2f (target <= 1.0)\n",
                static_cast<unsigned long long>(mb), ctl, curl, ctl / curl);
    const double curl_synced = bench::median(theirs_synced);
    std::printf("%3llu MB download via wrenfoldctl:    %.3f s, curl -o + sync FILE %.3f s, time ratio %.2f\n",
                static_cast<unsigned long long>(mb), ctl, curl_synced, ctl / curl_synced);
    std::printf("%3llu MB peak memory of the process: %.1f MiB\n", static_cast<unsigned long long>(mb), last.peak_kib / 1024.0);
    std::printf("%3llu MB progress events:            %zu, one per %.0f KiB received on average (target >= 64)\n",
                static_cast<unsigned long long>(mb), last.events, size / 1024.0 / std::max<std::size_t>(last.events, 1));
  }
  return 0;
}
