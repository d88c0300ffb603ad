#pragma once
// A temporary HOME for one test: a fresh folder, HOME pointing at it, everything removed afterwards.
#include <filesystem>
#include <optional>
#include <string>

namespace wrenfold::test {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return root_; }
  /** ~/Library/Application Support/Tallowmere */
  fs::path data_dir() const;
  fs::path state_file() const { return data_dir() / "state.json"; }
  /** The game's executable folder at the default Steam location (not created). */
  fs::path game_dir() const;
  /** Creates the game folder, so the game counts as installed. */
  fs::path make_game() const;

 private:
  fs::path root_;
  std::optional<std::string> old_home_;
};

/** Writes `content` to `path`, creating parent folders. */
void write_text(const fs::path& path, const std::string& content);
/** The whole file, or an empty string when it cannot be read. */
std::string read_text(const fs::path& path);

}  // namespace wrenfold::test
