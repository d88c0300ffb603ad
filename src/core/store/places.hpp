#pragma once
// Where the app keeps its data and where it looks for the game. Resolved once, where the program
// starts (the shell, wrenfoldctl, a test), and handed to every command as a value, so nothing
// below reads the environment.
#include <filesystem>
#include <optional>

namespace wrenfold {

struct Places {
  /** ~/Library/Application Support/Tallowmere: state.json, the state lock, profiles/. */
  std::filesystem::path data_dir;
  /** The game's executable folder at the default Steam location; nothing without a home folder. */
  std::optional<std::filesystem::path> game_dir;
};

/** ~/Library/Application Support/Tallowmere, or ./Tallowmere without a home folder. Never touches the disk. */
std::filesystem::path app_data_dir(const std::optional<std::filesystem::path>& home);

/** The places under `home`; without a home folder, data lives in ./Tallowmere and there is no game. */
Places places_in_home(const std::optional<std::filesystem::path>& home);

/** The places under the user's home folder (home_dir() in paths.hpp). */
Places places_from_environment();

/**
 * The game's folder when something exists there now (links followed, any kind of entry counts).
 * Checked on each call, so that a game installed while the app runs is found.
 */
std::optional<std::filesystem::path> stardew_default_install_path(const Places& places);

}  // namespace wrenfold
