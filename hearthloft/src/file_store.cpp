#include "file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "catalogue_entry.hpp"
#include "fs_util.hpp"
#include "os_error.hpp"

namespace hearthloft {

using wrenfold::fail;
using wrenfold::last_os_error;
using wrenfold::os_error_text;
using wrenfold::UniqueFd;

TempFile::TempFile(TempFile&& other) noexcept : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Status TempFile::sync_and_close() {
  if (::fsync(fd_.get()) != 0) return fail(last_os_error());
  return fd_.close();
}

namespace {

Status sync_folder(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return fail(last_os_error());
  return fd.close();
}

std::string random_suffix() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 16; ++i) suffix.push_back(kLetters[generator() % 36]);
  return suffix;
}

}  // namespace

Status FileStore::prepare() const {
  if (auto made = wrenfold::create_dir_all(mods_dir()); !made) return made;
  return wrenfold::create_dir_all(temp_dir());
}

Result<TempFile> FileStore::create_temp() const {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path path = temp_dir() / ("upload-" + random_suffix());
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.valid()) return TempFile(std::move(fd), path);
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail("No free name for a temporary file in " + temp_dir().string());
}

Status FileStore::move_into_place(TempFile& file, const std::string& hash) const {
  const fs::path target = path_for(hash);
  if (auto made = wrenfold::create_dir_all(target.parent_path()); !made) return made;
  if (::rename(file.path().c_str(), target.c_str()) != 0) return fail(last_os_error());
  file.release();
  // The rename is durable only once both folders that it changed are on the disk.
  if (auto synced = sync_folder(target.parent_path()); !synced) return synced;
  return sync_folder(temp_dir());
}

Status FileStore::remove(const std::string& hash) const {
  if (::unlink(path_for(hash).c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
  return {};
}

Result<std::vector<StoredFile>> FileStore::list() const {
  std::vector<StoredFile> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(mods_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (it.depth() != 1 || !is_mod_hash(name) || it->path().parent_path().filename() != name.substr(0, 2)) continue;
    std::error_code size_ec;
    if (!it->is_regular_file(size_ec)) continue;
    const auto size = it->file_size(size_ec);
    if (size_ec) return fail(os_error_text(size_ec));
    files.push_back({name, size});
  }
  if (ec) return fail(os_error_text(ec));
  return files;
}

Result<std::vector<fs::path>> FileStore::list_strays() const {
  std::vector<fs::path> strays;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(mods_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    std::error_code type_ec;
    const bool is_subfolder = it.depth() == 0 && it->is_directory(type_ec) && name.size() == 2 && is_mod_hash(name + std::string(62, '0'));
    const bool is_stored = it.depth() == 1 && is_mod_hash(name) && it->path().parent_path().filename() == name.substr(0, 2) &&
                           it->is_regular_file(type_ec);
    if (is_subfolder || is_stored) continue;
    strays.push_back(it->path());
    if (it->is_directory(type_ec)) it.disable_recursion_pending();
  }
  if (ec) return fail(os_error_text(ec));
  return strays;
}

Result<int> FileStore::clear_temp() const {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
    if (remove_ec) return fail(it->path().string() + ": " + os_error_text(remove_ec));
    ++removed;
  }
  if (ec) return fail(os_error_text(ec));
  return removed;
}

}  // namespace hearthloft
