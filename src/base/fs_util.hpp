#pragma once
// Small file-system routines whose failures read as the OS message plus " (os error N)".
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

/** Creates the folder and every missing parent; an existing folder is no error. */
Status create_dir_all(const fs::path& dir);
/** Reads the file from start to end in pieces of at most `piece_bytes`, handing each to `sink`. */
Status read_file_in_pieces(const fs::path& path, std::size_t piece_bytes, const std::function<void(std::string_view)>& sink);
/**
 * Reads from the open descriptor until its end, in large blocks. When it is a regular file the
 * room for the rest of it is reserved up front, so the text is never copied while it grows.
 */
Result<std::string> read_fd_to_end(int fd);
/** Creates or truncates the file and writes `content` (new files 0666 less the umask). */
Status write_file(const fs::path& path, std::string_view content);
/** Writes every byte to the open descriptor, retrying after interruptions. */
Status write_all_to_fd(int fd, std::string_view bytes);
/** Removes a file or a whole tree, ignoring failures: for leftovers and undoing a step. */
void remove_tree_quietly(const fs::path& path);
/** The paths of the folder's entries whose names match; none when the folder cannot be read. */
std::vector<fs::path> entries_named(const fs::path& dir, const std::function<bool(std::string_view)>& matches);
/** Removes the folder's entries (whole trees) whose names match, ignoring failures: for leftovers. */
void remove_entries_named(const fs::path& dir, const std::function<bool(std::string_view)>& matches);
/** True when something exists at the path (a dangling link counts). */
bool entry_exists(const fs::path& path);

}  // namespace wrenfold
