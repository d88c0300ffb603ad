#include "core/store/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace wrenfold {

namespace {
constexpr const char* kDataFolderName = "Tallowmere";
constexpr const char* kGameRelativePath = "Library/Application Support/Steam/steamapps/common/Stardew Valley/Contents/MacOS";
}  // namespace

std::optional<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

fs::path app_data_dir() {
  auto home = home_dir();
  fs::path base = home ? *home / "Library" / "Application Support" : fs::path(".");
  return base / kDataFolderName;
}

std::optional<fs::path> stardew_default_install_path() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  fs::path game = *home / kGameRelativePath;
  struct stat info {};
  if (::stat(game.c_str(), &info) != 0) return std::nullopt;  // follows links; any kind of entry counts
  return game;
}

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

Status check_mod_file_name(std::string_view file_name) {
  if (is_plain_component(file_name)) return {};
  return fail("Invalid mod file name '" + std::string(file_name) + "': it must be a single file name");
}

}  // namespace wrenfold
