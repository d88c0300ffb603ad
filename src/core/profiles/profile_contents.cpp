/*
 * Lists what a profile's Mods folder holds and finds that folder for display. The listing joins
 * two sources: the mods recorded in the state come first, then a scan of the disk adds whatever
 * the state does not name. Sizes are measured anew on each call, and an entry that cannot be
 * measured stays in the list without one.
 */
#include "core/profiles/profile_contents.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/text_utf8.hpp"
#include "core/model/json_rules.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_transaction.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

namespace {

// Links count as their own (small) size and are never followed: a link to the whole disk must not
// make the list take minutes. Entries that cannot be read count as nothing.
std::optional<std::uint64_t> entry_size(const fs::path& entry) {
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return std::nullopt;
  // A pipe or device yields 0, which differs from the empty result of a failed lstat.
  if (!S_ISDIR(info.st_mode)) return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  std::uint64_t total = 0;
  std::error_code ec;
  // An error while walking ends the loop, and the sum reached so far is returned.
  for (fs::recursive_directory_iterator it(entry, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code size_ec;
    // is_regular_file looks through links, so the second test is what keeps a link's target out of
    // the sum.
    if (it->is_regular_file(size_ec) && !it->is_symlink(size_ec)) {
      const auto bytes = it->file_size(size_ec);
      if (!size_ec) total += bytes;
    }
  }
  return total;
}

}  // namespace

Result<std::vector<ProfileEntry>> list_profile_contents(const Places& places, std::string_view profile_id) {
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());
  // Under the lock, so that a removal or an install under way is seen before or after, never halfway.
  auto locked = lock_settled_state(places.data_dir);
  if (!locked) return fail(locked.error());
  const Profile* profile = find_profile(locked->state, profile_id);
  if (!profile) return fail(profile_not_found_text(profile_id));
  const fs::path mods = mods_dir_for_profile_in(places.data_dir, profile_id);

  std::vector<ProfileEntry> entries;
  std::set<std::string> listed;
  for (const ModRef& mod : profile->mods) {
    if (!listed.insert(mod.file_name).second) continue;  // one entry, however often it is listed
    // A recorded name that is not a plain component is never joined to the path; it stays listed
    // without a size.
    const auto size = is_plain_component(mod.file_name) ? entry_size(mods / mod.file_name) : std::nullopt;
    entries.push_back({mod.file_name, size, mod});
  }
  std::vector<ProfileEntry> others;
  std::error_code ec;
  // A missing Mods folder sets ec and skips the loop, so the recorded mods are still returned.
  for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    // Names that are not UTF-8 are skipped, as JSON text cannot carry them.
    if (name.starts_with('.') || listed.contains(name) || !is_valid_utf8(name)) continue;
    others.push_back({name, entry_size(it->path()), std::nullopt});
  }
  // Directory order is unspecified, hence the sort. With B and A recorded and A, B, d, C on disk,
  // the result is B, A, C, d: capitals sort before small letters.
  std::sort(others.begin(), others.end(), [](const ProfileEntry& a, const ProfileEntry& b) { return a.file_name < b.file_name; });
  entries.insert(entries.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
  return entries;
}

Result<fs::path> profile_folder_to_show(const Places& places, std::string_view profile_id) {
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());
  const AppState state = load_settled_state(places.data_dir);
  if (!find_profile(state, profile_id)) return fail(profile_not_found_text(profile_id));
  const fs::path mods = mods_dir_for_profile_in(places.data_dir, profile_id);
  if (auto made = create_dir_all(mods); !made) return fail(made.error());
  std::error_code ec;
  // Resolving links needs an existing path, so the folder is made first. The data folder is
  // resolved too, or one reached through a link would never match.
  const fs::path real = fs::canonical(mods, ec);
  if (ec) return fail(os_error_text(ec));
  const fs::path data = fs::canonical(places.data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  // Compares whole components, not characters: /x/data2/Mods is not under /x/data, since data and
  // data2 differ before the data path is used up.
  const auto [data_end, _] = std::mismatch(data.begin(), data.end(), real.begin(), real.end());
  if (data_end != data.end()) return fail("The profile's folder lies outside the data folder: " + to_utf8_lossy(real.native()));
  return real;
}

nlohmann::ordered_json to_json(const ProfileEntry& entry) {
  nlohmann::ordered_json out;
  out["file_name"] = entry.file_name;
  // Null keeps an unknown size apart from an empty entry's 0.
  out["size"] = entry.size ? nlohmann::ordered_json(*entry.size) : nlohmann::ordered_json(nullptr);
  out["mod"] = entry.mod ? to_json(*entry.mod) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace wrenfold
