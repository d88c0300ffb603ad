// A mod archive from the network, opened from memory and extracted into a scratch folder. Besides
// the sanitizers' checks: nothing may be written outside the destination, and nothing but plain
// files and folders may be made (never a link).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/archive/zip_archive.hpp"
#include "core/archive/zip_extract.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& scratch() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "wrenfold-fuzz-zip-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

// Folders may have been extracted without search or write permission; give them back first.
void remove_tree(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    ::chmod(path.c_str(), 0700);
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) remove_tree(it->path());
  }
  std::error_code ec;
  fs::remove(path, ec);
}

void check_tree(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISLNK(info.st_mode) || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
    std::fprintf(stderr, "extraction made something other than a file or folder: %s\n", path.c_str());
    std::abort();
  }
  if (!S_ISDIR(info.st_mode)) return;
  ::chmod(path.c_str(), 0700);
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) check_tree(it->path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto archive = wrenfold::ZipArchive::open_memory(bytes);
  if (!archive) return 0;
  const fs::path destination = scratch() / "Mods" / "dest";
  fs::create_directories(destination);
  auto extracted = wrenfold::extract_zip_from_reader(*archive, destination);
  (void)extracted;  // failing is fine; escaping is not
  std::error_code ec;
  for (fs::directory_iterator it(scratch(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != "Mods") {
      std::fprintf(stderr, "extraction wrote outside its folder: %s\n", it->path().c_str());
      std::abort();
    }
  }
  for (fs::directory_iterator it(scratch() / "Mods", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() != "dest") {
      std::fprintf(stderr, "extraction wrote outside its folder: %s\n", it->path().c_str());
      std::abort();
    }
  }
  check_tree(destination);
  remove_tree(destination);
  return 0;
}
