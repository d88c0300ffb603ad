/*
 * The only state is the root path; the folders themselves are the index, read anew by each lookup
 * or walk. A new file passes from create_temp() to put(), once prepare() has made the folders.
 * for_each() covers the whole tree and skips what does not belong, while for_each_in_folder()
 * hands such items to its second callback and list_top_level_strays() finds those beside the
 * prefix folders. The callbacks run during the walk, one item at a time.
 */
#include "folder_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/durable_sync.hpp"
#include "catalogue_entry.hpp"

namespace hearthloft {

using wrenfold::fail;
using wrenfold::last_os_error;
using wrenfold::os_error_text;

namespace {

// Whole seconds only: two changes within the same second give equal times.
std::chrono::system_clock::time_point modified_time(const struct stat& info) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtime));
}

}  // namespace

Status FolderStore::prepare() {
  if (auto made = wrenfold::create_dir_all(mods_dir()); !made) return made;
  return wrenfold::create_dir_all(temp_dir());
}

Result<TempFile> FolderStore::create_temp() const { return TempFile::create_in(temp_dir(), "upload-"); }

Status FolderStore::put(TempFile& file, const std::string& hash) {
  const fs::path target = path_for(hash);
  // A prefix folder is made when the first hash that needs it arrives; the rename would fail
  // without it.
  if (auto made = wrenfold::create_dir_all(target.parent_path()); !made) return made;
  // The rename is durable only once both folders that it changed are on the disk.
  if (auto moved = file.commit(target, TempFile::FolderSync::kReported); !moved) return moved;
  // When this sync fails the caller gets an error, yet the file is already in place and stat()
  // will find it.
  return wrenfold::durable_sync_folder(temp_dir());
}

Status FolderStore::remove(const std::string& hash) {
  // ENOENT is success here: the aim, no file under this hash, is already met.
  if (::unlink(path_for(hash).c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
  return {};
}

// Three outcomes: an object, an empty optional when no such file exists, and an error when the
// disk could not answer. A caller must not take the error for absence.
Result<std::optional<StoredObject>> FolderStore::stat(const std::string& hash) const {
  struct stat info {};
  if (::stat(path_for(hash).c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<StoredObject>();
    return fail(last_os_error());
  }
  return std::optional<StoredObject>(StoredObject{hash, static_cast<std::uint64_t>(info.st_size), modified_time(info)});
}

// An error can come after some files were visited, so the caller must treat what it gathered until
// then as incomplete.
Status FolderStore::for_each(const std::function<void(const StoredObject&)>& visit) const {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(mods_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (it.depth() != 1 || !is_mod_hash(name) || it->path().parent_path().filename() != name.substr(0, 2)) continue;
    // lstat does not follow links, so a symbolic link named like a hash is judged as a link and
    // skipped by the S_ISREG test below.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return fail(last_os_error());
    }
    if (!S_ISREG(info.st_mode)) continue;
    visit(StoredObject{name, static_cast<std::uint64_t>(info.st_size), modified_time(info)});
  }
  if (ec) return fail(os_error_text(ec));
  return {};
}

Status FolderStore::for_each_in_folder(const std::string& prefix, const std::function<void(const StoredObject&)>& visit,
                                       const std::function<void(const fs::path&)>& stray) const {
  const fs::path folder = mods_dir() / prefix;
  // closedir runs on each way out, including the early error returns.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) {
    // A prefix folder exists only once a hash has needed it, so a missing one simply holds no
    // files.
    if (errno == ENOENT) return {};
    return fail(folder.string() + ": " + last_os_error());
  }
  // This descriptor belongs to the DIR and is closed with it; closing it separately would break
  // the reading.
  const int fd = ::dirfd(dir.get());
  errno = 0;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return fail(last_os_error());
    }
    // All three tests must hold. In folder "ab", a file whose hash begins with "cd" is a stray, as
    // is a folder or a symbolic link with a fitting name.
    if (is_mod_hash(name) && name.compare(0, 2, prefix) == 0 && S_ISREG(info.st_mode))
      visit(StoredObject{name, static_cast<std::uint64_t>(info.st_size), modified_time(info)});
    else
      stray(folder / name);
    errno = 0;
  }
  if (errno != 0) return fail(folder.string() + ": " + last_os_error());
  return {};
}

Result<DownloadSource> FolderStore::download(const std::string& hash, const std::string& /*file_name*/,
                                             std::uint64_t /*expected_size*/, bool /*head_only*/) const {
  auto file = std::make_shared<wrenfold::UniqueFd>(::open(path_for(hash).c_str(), O_RDONLY | O_CLOEXEC));
  // A missing file gets the fixed text kMissingObject, which lets a caller tell it from a file
  // that exists but cannot be opened.
  if (!file->valid()) return fail(errno == ENOENT ? std::string(kMissingObject) : "The stored file cannot be read: " + last_os_error());
  struct stat info {};
  // The size is asked of the open descriptor, not the path, so it belongs to the same file as the
  // bytes even if the name is replaced in between.
  if (::fstat(file->get(), &info) != 0) return fail("The stored file cannot be read: " + last_os_error());
  DownloadSource source;
  source.file = std::move(file);
  source.size = static_cast<std::uint64_t>(info.st_size);
  return source;
}

Result<std::vector<fs::path>> FolderStore::list_top_level_strays() const {
  std::vector<fs::path> strays;
  std::error_code ec;
  for (fs::directory_iterator it(mods_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    std::error_code type_ec;
    // The 62 zeros fill a two-character name up to a full hash's length, so "ab" can pass and "zz"
    // cannot.
    const bool is_subfolder = it->is_directory(type_ec) && name.size() == 2 && is_mod_hash(name + std::string(62, '0'));
    if (!is_subfolder) strays.push_back(it->path());
  }
  if (ec) return fail(os_error_text(ec));
  return strays;
}

Result<int> FolderStore::clear_temp() const {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code remove_ec;
    // Removal stops at the first entry that cannot be deleted, and the error names it; entries
    // removed before that stay removed.
    fs::remove_all(it->path(), remove_ec);
    if (remove_ec) return fail(it->path().string() + ": " + os_error_text(remove_ec));
    ++removed;
  }
  if (ec) return fail(os_error_text(ec));
  return removed;
}

}  // namespace hearthloft
