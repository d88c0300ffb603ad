#pragma once
// A temporary home folder for one test: a fresh folder, the places under it, everything removed
// afterwards. The process's own HOME is left alone; commands get places(), and wrenfoldctl runs
// with HOME set for it alone (run_ctl.hpp).
#include <filesystem>
#include <optional>
#include <string>

#include "core/store/places.hpp"

namespace wrenfold::test {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return root_; }
  /** Where the app keeps its data and looks for the game under this home: what commands are given. */
  const Places& places() const { return places_; }
  /** ~/Library/Application Support/Tallowmere */
  fs::path data_dir() const;
  fs::path state_file() const { return data_dir() / "state.json"; }
  /** The game's executable folder at the default Steam location (not created). */
  fs::path game_dir() const;
  /** Creates the game folder, so the game counts as installed. */
  fs::path make_game() const;

 private:
  fs::path root_;
  Places places_;
};

/** Writes `content` to `path`, creating parent folders. */
void write_text(const fs::path& path, const std::string& content);
/** The whole file, or an empty string when it cannot be read. */
std::string read_text(const fs::path& path);

}  // namespace wrenfold::test
