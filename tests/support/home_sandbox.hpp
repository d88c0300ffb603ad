#pragma once
// A temporary home folder for one test: HOME points at it while the object lives, and the folder
// is removed afterwards. The data folder and the game folder are laid out as the app expects.
#include <filesystem>
#include <optional>
#include <string>

namespace wrenfold::testing {

namespace fs = std::filesystem;

class HomeSandbox {
 public:
  HomeSandbox();
  ~HomeSandbox();
  HomeSandbox(const HomeSandbox&) = delete;
  HomeSandbox& operator=(const HomeSandbox&) = delete;

  const fs::path& home() const { return home_; }
  fs::path data_dir() const;
  fs::path game_dir() const;
  fs::path game_mods() const { return game_dir() / "Mods"; }
  fs::path profile_mods(const std::string& profile_id) const;
  /** Creates the game folder so that the game counts as installed. */
  void install_game() const;

 private:
  fs::path home_;
  std::optional<std::string> previous_home_;
};

}  // namespace wrenfold::testing
