/*
 * Finds the home folder, joins ids into profile paths and decides which names may become one path
 * component. The joins check nothing, so an id from outside has to pass check_profile_id first;
 * mod names must also miss the prefixes in leftovers.hpp.
 */
#include "core/store/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/store/leftovers.hpp"

namespace wrenfold {

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with found null, so both are tested. pw_dir points into buffer
  // and is copied before that goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// An id such as "/x" would replace data_dir in the join, and ".." would climb out of profiles.
fs::path profile_dir_in(const fs::path& data_dir, std::string_view profile_id) { return data_dir / "profiles" / fs::path(profile_id); }

fs::path mods_dir_for_profile_in(const fs::path& data_dir, std::string_view profile_id) {
  return profile_dir_in(data_dir, profile_id) / "Mods";
}

bool is_plain_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

Status check_profile_id(std::string_view profile_id) {
  if (is_plain_component(profile_id)) return {};
  return fail("Invalid profile id '" + std::string(profile_id) + "': it must be a single folder name");
}

bool is_reserved_name(std::string_view name) {
  for (std::string_view prefix :
       {kPartialDownloadPrefix, kExtractionStagingPrefix, kMirrorStagingPrefix, kActivationStagingPrefix, kSetAsideRemovalPrefix})
    if (name.starts_with(prefix)) return true;
  return false;
}

bool is_mod_file_name(std::string_view name) { return is_plain_component(name) && !is_reserved_name(name); }

Status check_mod_file_name(std::string_view file_name) {
  if (is_mod_file_name(file_name)) return {};
  return fail("Invalid mod file name '" + std::string(file_name) + "': it must be a single file name");
}

}  // namespace wrenfold
