// Decoding a 64 MiB archive passed as a JSON array of numbers: one streaming pass, no tree of
// numbers. Reports throughput and how much memory the decode adds on top of the argument text,
// then the same text end to end through `wrenfoldctl invoke install_mod_to_profile -` with the
// text on standard input (a file), against the decoder alone.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "bench_util.hpp"

#include "commands/command_registry.hpp"

namespace {

// A "VmHWM:"/"VmRSS:" line of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}

long peak_rss_kib() { return status_kib("VmHWM:"); }
long current_rss_kib() { return status_kib("VmRSS:"); }

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

wrenfold::Result<nlohmann::ordered_json> count_bytes(const wrenfold::Places&, wrenfold::CommandArgs& args, const wrenfold::EventSink&) {
  return nlohmann::ordered_json(args.bytes(1).size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::stoul(argv[1]) : 64) * 1024 * 1024;
  std::mt19937 random(42);
  std::string text = "{\"profileId\":\"p\",\"modBytes\":[";
  text.reserve(size * 4 + 64);
  for (std::size_t i = 0; i < size; ++i) {
    if (i) text += ',';
    text += std::to_string(random() & 0xFF);
  }
  text += "]}";

  const wrenfold::CommandSpec spec{"bench_bytes", wrenfold::CommandKind::synchronous,
                                   {{"profileId", wrenfold::ArgType::string}, {"modBytes", wrenfold::ArgType::bytes}}, count_bytes};
  const wrenfold::EventSink no_events = [](std::string_view, const std::string&) -> wrenfold::Status { return {}; };

  const long before_kib = current_rss_kib();
  reset_peak();
  const auto start = std::chrono::steady_clock::now();
  auto raw = wrenfold::parse_args_text(spec, text);
  if (!raw) {
    std::fprintf(stderr, "parse failed: %s\n", raw.error().c_str());
    return 1;
  }
  auto reply = wrenfold::run_command(wrenfold::Places{}, spec, std::move(*raw), no_events);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak_kib = peak_rss_kib();
  if (!reply || *reply != std::to_string(size)) {
    std::fprintf(stderr, "unexpected reply\n");
    return 1;
  }
  std::printf("bytes decoded:        %zu (%.1f MiB), argument text %.1f MiB\n", size, size / 1048576.0, text.size() / 1048576.0);
  std::printf("time:                 %.3f s\n", seconds);
  std::printf("throughput:           %.1f MiB/s of bytes, %.1f MiB/s of JSON text\n", size / 1048576.0 / seconds,
              text.size() / 1048576.0 / seconds);
  std::printf("memory added by decode (peak RSS over the text already held): %.1f MiB (%.2fx the decoded size)\n",
              (peak_kib - before_kib) / 1024.0, (peak_kib - before_kib) * 1024.0 / size);

  // End to end: the same text as wrenfoldctl's standard input. The bytes are not an archive, so
  // the install fails right after the decode; what is measured is reading, decoding and start-up.
  bench::Scratch scratch("args");
  const std::string args_file = (scratch.root() / "args.json").string();
  {
    const std::string head = "{\"profileId\":\"p\",\"modBytes\":[";
    std::ofstream out(args_file, std::ios::binary);
    out << R"({"profileId":"p","fileName":"M.zip","modRef":{"name":"M","version":"1","hash":"h","file_name":"M.zip"},"modBytes":[)";
    out.write(text.data() + head.size(), static_cast<std::streamsize>(text.size() - head.size()));
  }
  text.clear();
  text.shrink_to_fit();
  std::vector<double> times;
  long ctl_peak_kib = 0;
  for (int round = 0; round < 5; ++round) {
    auto run = bench::run_program({bench::wrenfoldctl_path(), "invoke", "install_mod_to_profile", "-"}, args_file);
    if (run.exit_code != 1) return std::fprintf(stderr, "wrenfoldctl ended with %d\n", run.exit_code), 1;
    times.push_back(run.seconds);
    ctl_peak_kib = run.peak_kib;
  }
  const double ctl = bench::median(times);
  std::printf("wrenfoldctl end to end (stdin from a file): %.3f s, %.1f MiB/s of bytes, peak %.1f MiB; "
              "ratio to the decoder alone %.2f (target <= 1.2)\n",
              ctl, size / 1048576.0 / ctl, ctl_peak_kib / 1024.0, ctl / seconds);
  return 0;
}
