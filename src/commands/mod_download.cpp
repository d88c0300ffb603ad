/*
 * Downloads a mod into a profile's folder and records it in the application state. The body
 * streams into a hidden temporary file through DigestingWriter, which hashes it on the way, while
 * ProgressReporter sends events. Only after the hash matches is the file renamed, unpacked if it
 * is an archive, and recorded, all inside update_state. Every earlier return leaves the temporary
 * file to PartialFile's destructor, which deletes it.
 */
#include "mod_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>

#include "digesting_writer.hpp"
#include "download_progress.hpp"
#include "fs_util.hpp"
#include "json_rules.hpp"
#include "mod_install.hpp"
#include "os_error.hpp"
#include "paths.hpp"
#include "state_update.hpp"
#include "uuid.hpp"

namespace wrenfold {

namespace {

constexpr std::string_view kExtractedSuffix = "_extracted";
constexpr std::string_view kPartialPrefix = ".wrenfold-download-";

// The body while it arrives: a hidden temporary file that is removed unless it is moved into place.
class PartialFile {
 public:
  // O_EXCL makes open fail if the name is taken, so another download's file is not reused. Only
  // that case is retried with a new random name, up to 16 times; other errors return at once.
  static Result<PartialFile> create(const fs::path& folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      auto suffix = random_hex(8);
      if (!suffix) return fail(suffix.error());
      fs::path path = folder / (std::string(kPartialPrefix) + *suffix + ".part");
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) return PartialFile(std::move(path), fd);
      if (errno != EEXIST) return fail(last_os_error());
    }
    return fail(os_error_text(EEXIST));
  }

  // The source must give up both path and descriptor, or its destructor would delete the file and
  // close the descriptor that the new object now owns.
  PartialFile(PartialFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.path_.clear();
    other.fd_ = -1;
  }
  PartialFile& operator=(PartialFile&&) = delete;
  PartialFile(const PartialFile&) = delete;
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }

  Status close() {
    int fd = fd_;
    // Cleared before the call, so the destructor does not close the same number again, even when
    // close reports an error.
    fd_ = -1;
    if (::close(fd) != 0) return fail(last_os_error());
    return {};
  }

  /** Renames the finished file to `target`, replacing a file of that name. */
  Status move_to(const fs::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(last_os_error());
    // An empty path tells the destructor that there is no temporary file left to delete.
    path_.clear();
    return {};
  }

 private:
  PartialFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  fs::path path_;
  int fd_;
};


std::string hash_mismatch_text(std::string_view expected, std::string_view actual) {
  return "Downloaded file does not match the mod's hash: expected " + std::string(expected) + ", got " + std::string(actual);
}

}  // namespace

bool is_partial_download_name(std::string_view name) { return name.starts_with(kPartialPrefix); }

// Gives the name under which the download is stored if it has to be unpacked. Where
// is_archive_name accepts "Foo.zip", both "Foo.zip" and "Foo.zip_extracted" give "Foo.zip".
// Nothing means that the file is kept as it is.
std::optional<std::string> download_archive_name(std::string_view file_name) {
  if (is_archive_name(file_name)) return std::string(file_name);
  if (file_name.ends_with(kExtractedSuffix)) {
    std::string_view archive = file_name.substr(0, file_name.size() - kExtractedSuffix.size());
    if (is_archive_name(archive)) return std::string(archive);
  }
  return std::nullopt;
}

Result<AppState> download_mod_to_profile(std::string_view profile_id, const std::string& url, std::string_view file_name,
                                         const ModRef& mod_ref, const EventSink& events, const HttpGetOptions& options) {
  // All three values become parts of paths or of the record, so they are checked before a folder
  // is created or a request sent.
  if (auto ok = check_mod_file_name(file_name); !ok) return fail(ok.error());
  if (auto ok = check_mod_file_name(mod_ref.file_name); !ok) return fail(ok.error());
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());

  const fs::path data = app_data_dir();
  const fs::path mods = mods_dir_for_profile_in(data, profile_id);
  if (auto made = create_dir_all(mods); !made) return fail(made.error());

  // The order matters: locals are destroyed in reverse, so the writer stops its thread before
  // `partial` closes the descriptor that the writer uses.
  std::optional<PartialFile> partial;
  std::optional<DigestingWriter> writer;
  std::optional<ProgressReporter> progress;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  // The file is created only once a response starts, so a request that fails earlier leaves
  // nothing in the folder.
  auto on_start = [&](const HttpResponseStart& response) -> Status {
    total = response.total;
    auto file = PartialFile::create(mods);
    if (!file) return fail(file.error());
    partial.emplace(std::move(*file));
    writer.emplace(partial->fd());
    progress.emplace(events, mod_ref.hash, total);
    return {};
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    if (auto queued = writer->append(chunk); !queued) return queued;
    received += chunk.size();
    return progress->received(received);
  };
  if (auto fetched = http_get_streaming(url, on_start, on_chunk, options); !fetched) return fail(fetched.error());
  // Guards the uses of `writer` and `partial` below, which are empty if on_start did not run.
  if (!partial) return fail("The download ended without a response");
  // Must come before the close, as the writer needs the descriptor until it has finished.
  auto digest = writer->finish();
  if (!digest) return fail(digest.error());
  if (auto closed = partial->close(); !closed) return fail(closed.error());

  // Only bytes that are exactly the mod asked for may take its name.
  if (*digest != mod_ref.hash) return fail(hash_mismatch_text(mod_ref.hash, *digest));

  const std::optional<std::string> archive = download_archive_name(file_name);
  return update_state(data, [&](AppState& state) -> Status {
    // Works on a copy because the recorded file name may change to that of the unpacked folder.
    ModRef mod = mod_ref;
    if (archive) {
      if (auto moved = partial->move_to(mods / *archive); !moved) return moved;
      // The archive is opened under its final name, so the move above has to succeed first.
      auto folder = unpack_archive_in(mods, *archive, [&] { return ZipArchive::open_file(mods / *archive); });
      if (!folder) return fail(folder.error());
      mod.file_name = *folder;
    } else {
      if (auto moved = partial->move_to(mods / std::string(file_name)); !moved) return moved;
    }
    return record_mod(state, data, profile_id, mod);
  });
}

}  // namespace wrenfold
