#include "core/archive/zip_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace wrenfold {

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

// Archives list many entries per folder: remember the last folder made instead of asking the
// file system again for every file.
class FolderMaker {
 public:
  Status ensure(const fs::path& folder) {
    if (folder == last_) return {};
    if (auto made = create_dir_all(folder); !made) return made;
    last_ = folder;
    return {};
  }

 private:
  fs::path last_;
};

Status extract_file(const ZipArchive& archive, std::uint64_t index, const ZipEntryInfo& info, const fs::path& target,
                    FolderMaker& folders) {
  // The file is made once the entry has opened and given its first bytes, so an entry that cannot
  // be read at all (encrypted, unknown method) leaves nothing behind.
  std::optional<UniqueFd> out;
  auto open_target = [&]() -> Status {
    if (auto made = folders.ensure(target.parent_path()); !made) return made;
    out.emplace(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out->get() < 0) return fail(last_os_error());
    return {};
  };
  // A link entry's content is its target text: it is written as a plain file, never as a link.
  auto copied = archive.read_entry(index, [&](std::string_view piece) -> Status {
    if (!out)
      if (auto opened = open_target(); !opened) return opened;
    return out->write_all(piece);
  });
  if (!copied) return copied;
  if (!out)
    if (auto opened = open_target(); !opened) return opened;  // an empty entry
  if (info.unix_mode) ::fchmod(out->get(), *info.unix_mode & 07777);  // best effort
  return out->close();
}

}  // namespace

Status extract_zip_from_reader(const ZipArchive& archive, const fs::path& destination) {
  FolderMaker folders;
  const std::uint64_t count = archive.entry_count();
  for (std::uint64_t index = 0; index < count; ++index) {
    auto info = archive.entry_info(index);
    if (!info) return fail(info.error());
    if (!is_safe_entry_name(info->name)) continue;
    const fs::path target = destination / info->name;
    if (info->name.back() == '/') {
      if (auto made = create_dir_all(target); !made) return made;
      continue;
    }
    if (auto extracted = extract_file(archive, index, *info, target, folders); !extracted) return extracted;
  }
  return {};
}

}  // namespace wrenfold
