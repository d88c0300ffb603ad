/*
 * Points HOME at a fresh temporary folder and, on destruction, restores the old value before
 * deleting the tree. HOME belongs to the whole process, so sandboxes that overlap must end in
 * reverse order.
 */
#include "home_sandbox.hpp"

#include <stdlib.h>

#include <stdexcept>

namespace wrenfold::testing {

HomeSandbox::HomeSandbox() {
  // Copied before HOME is replaced, since setenv may invalidate the pointer. An unset HOME stays
  // empty here and is unset again at the end.
  if (const char* home = ::getenv("HOME")) previous_home_ = home;
  std::string pattern = (fs::temp_directory_path() / "wrenfold-home-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has filled in the X's in place, so this is now the real path.
  home_ = pattern;
  ::setenv("HOME", home_.c_str(), 1);
}

HomeSandbox::~HomeSandbox() {
  if (previous_home_) {
    ::setenv("HOME", previous_home_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable so the tree can go.
  for (auto it = fs::recursive_directory_iterator(home_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are left out because permissions() follows them and would change a folder outside the
    // tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(home_, ignored);
}

fs::path HomeSandbox::data_dir() const { return home_ / "Library" / "Application Support" / "Tallowmere"; }

fs::path HomeSandbox::game_dir() const {
  return home_ / "Library" / "Application Support" / "Steam" / "steamapps" / "common" / "Stardew Valley" / "Contents" / "MacOS";
}

fs::path HomeSandbox::profile_mods(const std::string& profile_id) const { return data_dir() / "profiles" / profile_id / "Mods"; }

void HomeSandbox::install_game() const { fs::create_directories(game_dir()); }

}  // namespace wrenfold::testing
