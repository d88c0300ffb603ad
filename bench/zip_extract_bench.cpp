// Extraction of a real archive of about 2,000 entries (C headers packed by `zip`) against `unzip -q`.
#include <cstdio>

#include "bench_util.hpp"
#include "core/archive/zip_archive.hpp"
#include "core/archive/zip_extract.hpp"

// Builds one archive from copied headers, then times five rounds of unpacking it with both
// extractors into separate folders and reports the two medians.
int main() {
  bench::Scratch scratch("zip");
  const bench::fs::path sources = scratch.root() / "sources";
  std::size_t files = 0;
  std::vector<bench::fs::path> all;
  for (const auto& entry : bench::fs::recursive_directory_iterator("/usr/include"))
    if (entry.is_regular_file() && !entry.is_symlink()) all.push_back(entry.path());
  // Directory iteration order is unspecified; sorting makes the same tree yield the same first
  // 2,000 files.
  std::sort(all.begin(), all.end());
  for (const bench::fs::path& path : all) {
    if (files == 2000) break;
    // Keeps the subfolders, so /usr/include/linux/fs.h lands at sources/linux/fs.h and equal file
    // names don't collide, which would make copy_file throw.
    const bench::fs::path target = sources / bench::fs::relative(path, "/usr/include");
    bench::fs::create_directories(target.parent_path());
    bench::fs::copy_file(path, target);
    ++files;
  }
  const bench::fs::path archive = scratch.root() / "headers.zip";
  ::chdir(sources.c_str());
  // Packing "." from inside sources stores relative paths; -r also adds folder entries, so the
  // entry count can exceed the file count.
  bench::run_tool({"zip", "-r", "-q", archive.string(), "."});
  auto opened = wrenfold::ZipArchive::open_file(archive);
  if (!opened) return std::fprintf(stderr, "%s\n", opened.error().c_str()), 1;
  std::printf("archive: %llu entries (%zu files), %.1f MB\n", static_cast<unsigned long long>(opened->entry_count()), files,
              bench::fs::file_size(archive) / 1e6);

  std::vector<double> ours, theirs;
  for (int round = 0; round < 5; ++round) {
    const bench::fs::path unzip_out = scratch.root() / "unzip-out";
    const bench::fs::path our_out = scratch.root() / "ours-out";
    // Both outputs go before either timing: unzip would otherwise ask about overwriting existing
    // files, and deletion would count as extraction.
    bench::fs::remove_all(unzip_out);
    bench::fs::remove_all(our_out);
    bench::settle();
    theirs.push_back(bench::seconds_of([&] { bench::run_tool({"unzip", "-q", archive.string(), "-d", unzip_out.string()}); }));
    bench::settle();
    ours.push_back(bench::seconds_of([&] {
      // What an install does: open the archive file, then extract it into the new folder.
      auto zip = wrenfold::ZipArchive::open_file(archive);
      // A failure throws out of the timed lambda, so a failed round adds no time to ours.
      if (!zip) throw std::runtime_error(zip.error());
      bench::fs::create_directories(our_out);
      if (auto done = wrenfold::extract_zip_from_reader(*zip, our_out); !done) throw std::runtime_error(done.error());
    }));
  }
  // At a 500 ms unzip median, the goal allows 600 ms.
  bench::report("zip extraction:", bench::median(ours), bench::median(theirs), "unzip -q", "<= 1.2");
  return 0;
}
