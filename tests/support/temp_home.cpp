/*
 * Gives a test its own uniquely named folder in the system's temporary directory, works out the
 * places below it once at construction, and deletes the tree on destruction.
 */
#include "temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wrenfold::test {

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "wrenfold-home-XXXXXX").string();
  // mkdtemp writes the unique name over the X characters in pattern itself, so root_ can only be
  // taken from it afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  places_ = places_in_home(root_);
}

TempHome::~TempHome() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can be removed.
  for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so the symlink test keeps a link from changing a folder outside
    // the home. Permissions are added before increment, which opens this folder to descend into
    // it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
}

fs::path TempHome::data_dir() const { return places_.data_dir; }

fs::path TempHome::game_dir() const { return *places_.game_dir; }

fs::path TempHome::make_game() const {
  fs::create_directories(game_dir());
  return game_dir();
}

void write_text(const fs::path& path, const std::string& content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace wrenfold::test
