/*
 * The class keeps no list of its files: list() and list_strays() walk mods/ afresh and sort what
 * they find by the same tests of depth, name and type. A new file needs prepare() once, then
 * create_temp(), then move_into_place() with a hash that the caller supplies; nothing here
 * computes it.
 */
#include "file_store.hpp"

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

Status FileStore::prepare() const {
  if (auto made = wrenfold::create_dir_all(mods_dir()); !made) return made;
  return wrenfold::create_dir_all(temp_dir());
}

Result<TempFile> FileStore::create_temp() const { return TempFile::create_in(temp_dir(), "upload-"); }

Status FileStore::move_into_place(TempFile& file, const std::string& hash) const {
  const fs::path target = path_for(hash);
  if (auto made = wrenfold::create_dir_all(target.parent_path()); !made) return made;
  // The rename is durable only once both folders that it changed are on the disk.
  if (auto moved = file.commit(target, TempFile::FolderSync::kReported); !moved) return moved;
  // A failure here is reported although the file already stands under its hash.
  return wrenfold::durable_sync_folder(temp_dir());
}

Status FileStore::remove(const std::string& hash) const {
  // A file that is already gone counts as removed, so a removal can be repeated.
  if (::unlink(path_for(hash).c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
  return {};
}

Result<std::vector<StoredFile>> FileStore::list() const {
  std::vector<StoredFile> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(mods_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    // Depth 1 is a file directly inside a subfolder of mods/. A hash that begins with "ab" counts
    // only in "ab", where path_for() would look for it.
    if (it.depth() != 1 || !is_mod_hash(name) || it->path().parent_path().filename() != name.substr(0, 2)) continue;
    std::error_code size_ec;
    if (!it->is_regular_file(size_ec)) continue;
    const auto size = it->file_size(size_ec);
    // One unreadable size fails the whole listing, so a caller never takes a partial list for a
    // full one.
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
    // A two-character name is padded with 62 zeros to the 64 digits of a SHA-256, so is_mod_hash()
    // can judge whether it may be a prefix.
    const bool is_subfolder = it.depth() == 0 && it->is_directory(type_ec) && name.size() == 2 && is_mod_hash(name + std::string(62, '0'));
    const bool is_stored = it.depth() == 1 && is_mod_hash(name) && it->path().parent_path().filename() == name.substr(0, 2) &&
                           it->is_regular_file(type_ec);
    if (is_subfolder || is_stored) continue;
    strays.push_back(it->path());
    // A stray folder is listed as one path. Without this the walk would enter it and list its
    // contents as well.
    if (it->is_directory(type_ec)) it.disable_recursion_pending();
  }
  if (ec) return fail(os_error_text(ec));
  return strays;
}

// Empties tmp/ whatever the entries are called, so it must not run while an upload is being
// written.
Result<int> FileStore::clear_temp() const {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code remove_ec;
    // A leftover folder goes with all its contents but adds just one to the count.
    fs::remove_all(it->path(), remove_ec);
    if (remove_ec) return fail(it->path().string() + ": " + os_error_text(remove_ec));
    ++removed;
  }
  if (ec) return fail(os_error_text(ec));
  return removed;
}

}  // namespace hearthloft
