// compute_file_hash on a 1 GB file against sha256sum, both reading from the page cache.
#include <cstdio>
#include <random>

#include "bench_util.hpp"
#include "core/mods/mod_hash.hpp"

// Fills a scratch file by repeating one pseudo-random 1 MiB block, then times both hashers in turn
// for three rounds and compares their medians; an argument sets the size in units of 1,000,000
// bytes.
int main(int argc, char** argv) {
  const std::uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 1000) * 1000 * 1000;
  bench::Scratch scratch("hash");
  const bench::fs::path file = scratch.root() / "big.bin";
  {
    std::mt19937_64 random(3);
    std::string block(1 << 20, '\0');
    for (char& c : block) c = static_cast<char>(random());
    std::ofstream out(file, std::ios::binary);
    // The last write is cut to fit: 1,000,000,000 bytes take 953 full blocks and one of 707,072.
    for (std::uint64_t written = 0; written < size; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), size - written)));
  }
  bench::settle();
  std::string digest;
  std::vector<double> ours, theirs;
  bench::run_tool({"sha256sum", file.string()});  // warm the cache
  for (int round = 0; round < 3; ++round) {
    // Includes starting a process, which the in-process call below does not pay for.
    theirs.push_back(bench::seconds_of([&] { bench::run_tool({"sha256sum", file.string()}); }));
    ours.push_back(bench::seconds_of([&] {
      auto hash = wrenfold::compute_file_hash(file.string());
      if (!hash) throw std::runtime_error(hash.error());
      digest = *hash;
    }));
  }
  const double mb = size / 1e6;
  std::printf("file: %.0f MB, digest %s\n", mb, digest.c_str());
  // Throughput is inverse to time, so the ratio divides their median by ours: 2.0 s against 1.6 s
  // gives 1.25.
  std::printf("%-34s wrenfold %.0f MB/s, sha256sum %.0f MB/s, throughput ratio %.2f (target >= 0.9)\n", "compute_file_hash:",
              mb / bench::median(ours), mb / bench::median(theirs), bench::median(theirs) / bench::median(ours));
  return 0;
}
