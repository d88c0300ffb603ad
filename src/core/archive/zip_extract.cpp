#include "core/archive/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace wrenfold {

std::uint64_t ExtractionLimits::max_expanded_bytes(std::uint64_t archive_size) const {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled = archive_size != 0 && bytes_per_archive_byte > most / archive_size ? most : bytes_per_archive_byte * archive_size;
  return std::max(scaled, min_expanded_bytes);
}

ExtractionBudget::ExtractionBudget(const ZipArchive& archive, const ExtractionLimits& limits)
    : archive_size_(archive.archive_size()),
      entry_count_(archive.entry_count()),
      max_entries_(limits.max_entries),
      max_bytes_(limits.max_expanded_bytes(archive_size_)) {}

Status ExtractionBudget::check_entry_count() {
  if (entry_count_ <= max_entries_) return {};
  exceeded_ = true;
  return fail("Archive has " + std::to_string(entry_count_) + " entries, more than the " + std::to_string(max_entries_) + " allowed");
}

Status ExtractionBudget::take(std::uint64_t bytes) {
  if (bytes <= max_bytes_ - used_) {
    used_ += bytes;
    return {};
  }
  exceeded_ = true;
  return fail("Archive unpacks to more than " + std::to_string(max_bytes_) + " bytes, the most allowed for an archive of " +
              std::to_string(archive_size_) + " bytes");
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  long depth = 0;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

namespace {

// The permission bits a file gets from its entry's Unix mode: the owner's bits as the archive has
// them, read and execute for group and others as it has them (a mod's scripts stay runnable), and
// nothing more. Set-user-id, set-group-id and sticky bits go, and so does write permission for
// anyone but the owner: an archive never makes a program that runs as someone else, or a file
// every user of the machine may change.
mode_t extracted_file_mode(mode_t archived) { return archived & 0755; }

// What one extraction has made, so that an archive stopped at a limit can be taken out again
// without touching what was in the destination before. Archives list many entries per folder:
// the last folder made is remembered instead of asking the file system again for every file.
class Made {
 public:
  explicit Made(const fs::path& destination) : destination_(destination) {}

  /** Creates destination/relative with its parents, remembering the folders that were not there. */
  Status folder(const fs::path& relative) {
    const fs::path folder = relative.empty() ? destination_ : destination_ / relative;
    if (folder == last_) return {};
    // "a/../b" is a valid name: create_dir_all makes "a" on the way, so every component counts.
    std::vector<fs::path> missing;
    fs::path walked;
    for (const fs::path& part : relative) {
      if (part.empty()) continue;
      walked /= part;
      if (part == "." || part == "..") continue;
      fs::path at = (destination_ / walked).lexically_normal();
      if (!entry_exists(at) && std::find(missing.begin(), missing.end(), at) == missing.end()) missing.push_back(std::move(at));
    }
    if (auto made = create_dir_all(folder); !made) return made;
    folders_.insert(folders_.end(), missing.begin(), missing.end());
    last_ = folder;
    return {};
  }

  void file(const fs::path& path) { files_.push_back(path); }

  /** Removes every file written and every folder made, deepest folders first; failures are ignored. */
  void take_back() const {
    for (const fs::path& file : files_) ::unlink(file.c_str());
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) ::rmdir(folder->c_str());
  }

 private:
  fs::path destination_;
  fs::path last_;
  std::vector<fs::path> files_;
  std::vector<fs::path> folders_;  // in the order made: a parent before its children
};

Status extract_file(const ZipArchive& archive, std::uint64_t index, const ZipEntryInfo& info, const fs::path& target, Made& made,
                    ExtractionBudget& budget) {
  // The file is made once the entry has opened and given its first bytes, so an entry that cannot
  // be read at all (encrypted, unknown method) leaves nothing behind.
  std::optional<UniqueFd> out;
  auto open_target = [&]() -> Status {
    if (auto folder = made.folder(fs::path(info.name).parent_path()); !folder) return folder;
    out.emplace(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out->get() < 0) return fail(last_os_error());
    made.file(target);
    return {};
  };
  // A link entry's content is its target text: it is written as a plain file, never as a link.
  // Each piece is counted before it is written, so a bomb stops at the limit, not after it.
  auto copied = archive.read_entry(index, [&](std::string_view piece) -> Status {
    if (auto allowed = budget.take(piece.size()); !allowed) return allowed;
    if (!out)
      if (auto opened = open_target(); !opened) return opened;
    return out->write_all(piece);
  });
  if (!copied) return copied;
  if (!out)
    if (auto opened = open_target(); !opened) return opened;  // an empty entry
  if (info.unix_mode) ::fchmod(out->get(), extracted_file_mode(*info.unix_mode));  // best effort
  return out->close();
}

Status extract_entries(const ZipArchive& archive, const fs::path& destination, Made& made, ExtractionBudget& budget) {
  if (auto allowed = budget.check_entry_count(); !allowed) return allowed;
  const std::uint64_t count = archive.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto info = archive.entry_info(index);
    if (!info) return fail(info.error());
    if (!is_safe_entry_name(info->name)) continue;
    if (info->name.back() == '/') {
      if (auto folder = made.folder(info->name); !folder) return folder;
      continue;
    }
    if (auto extracted = extract_file(archive, index, *info, destination / info->name, made, budget); !extracted) return extracted;
  }
  return {};
}

}  // namespace

Status extract_zip_from_reader(const ZipArchive& archive, const fs::path& destination, const ExtractionLimits& limits) {
  Made made(destination);
  ExtractionBudget budget(archive, limits);
  auto extracted = extract_entries(archive, destination, made, budget);
  if (!extracted && budget.exceeded()) made.take_back();
  return extracted;
}

}  // namespace wrenfold
