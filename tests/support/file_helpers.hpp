#pragma once
// Small file helpers for tests: write and read files, and snapshot a folder tree for comparison.
#include <filesystem>
#include <map>
#include <string>

namespace wrenfold::testing {

namespace fs = std::filesystem;

/** Writes the file, creating its parent folders. */
void put_file(const fs::path& path, const std::string& content);
std::string file_text(const fs::path& path);

/**
 * Every entry under `root` by relative path: a folder as "<dir>", a link as "-> target", a file as
 * its content. Two trees are equal exactly when their snapshots are.
 */
std::map<std::string, std::string> tree_snapshot(const fs::path& root);

/** The permission bits of the entry (links not followed). */
unsigned permission_bits(const fs::path& path);

}  // namespace wrenfold::testing
