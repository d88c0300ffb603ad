/*
 * Finds the Mods folders under a temporary HOME and turns what is on disk into plain values that a
 * test can compare.
 */
#include "file_helpers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

namespace wrenfold::test {

fs::path profile_mods_in(const TempHome& home, const std::string& profile_id) { return home.data_dir() / "profiles" / profile_id / "Mods"; }

fs::path game_mods_in(const TempHome& home) { return home.game_dir() / "Mods"; }

std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise be recorded as a folder and its target lost.
    if (it->is_symlink()) {
      entries[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[relative] = "<dir>";
    } else {
      entries[relative] = read_text(it->path());
    }
  }
  return entries;
}

unsigned permission_bits(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  // The mask drops the file type and keeps set-uid, set-gid and sticky along with the nine access
  // bits.
  return info.st_mode & 07777;
}

std::vector<std::string> entry_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so comparisons need the sort.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace wrenfold::test
