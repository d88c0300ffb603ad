#include "core/mods/mod_download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/digesting_writer.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/temp_file.hpp"
#include "base/unique_fd.hpp"
#include "core/model/json_rules.hpp"
#include "core/mods/mod_hash.hpp"
#include "core/mods/mod_install.hpp"
#include "core/store/leftovers.hpp"
#include "core/net/download_progress.hpp"
#include "core/store/paths.hpp"
#include "core/store/state_transaction.hpp"
#include "core/store/state_update.hpp"

namespace wrenfold {

namespace {

constexpr std::string_view kExtractedSuffix = "_extracted";

std::string hash_mismatch_text(std::string_view expected, std::string_view actual) {
  return "Downloaded file does not match the mod's hash: expected " + std::string(expected) + ", got " + std::string(actual);
}

// Where another profile holds the mod: its listed entry, when that is still there and of the kind a
// download would make (the folder an archive unpacks to; a single file, whose bytes are hashed again
// only when `check_bytes`, since a mod can be gigabytes).
std::optional<fs::path> held_elsewhere(const Places& places, const AppState& state, std::string_view profile_id, const ModRef& mod_ref,
                                       bool archive, bool check_bytes) {
  for (const Profile& profile : state.profiles) {
    if (profile.id == profile_id || !is_plain_component(profile.id)) continue;
    for (const ModRef& mod : profile.mods) {
      if (mod.hash != mod_ref.hash || !is_mod_file_name(mod.file_name)) continue;
      const fs::path entry = mods_dir_for_profile_in(places.data_dir, profile.id) / mod.file_name;
      struct stat info {};
      if (::lstat(entry.c_str(), &info) != 0) continue;
      if (archive ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode) && (!check_bytes || compute_hash_of_path(entry) == mod_ref.hash))
        return entry;
    }
  }
  return std::nullopt;
}

// A mod another profile already holds is copied from there instead of downloaded. Nothing when no
// profile holds it (then it is downloaded).
std::optional<Result<AppState>> copy_from_profile_holding_it(const Places& places, std::string_view profile_id, std::string_view file_name,
                                                             const ModRef& mod_ref, const std::optional<std::string>& archive,
                                                             const EventSink& events) {
  // A first look without the lock, and without reading any mod, so that a download nobody holds
  // never waits for the lock here.
  if (!held_elsewhere(places, load_settled_state(places.data_dir), profile_id, mod_ref, archive.has_value(), false)) return std::nullopt;
  const fs::path mods = mods_dir_for_profile_in(places.data_dir, profile_id);
  bool held = false;
  auto copied = update_state(places.data_dir, [&](AppState& state) -> Status {
    // Looked for again under the lock: the profile that held it may have changed since.
    auto source = held_elsewhere(places, state, profile_id, mod_ref, archive.has_value(), true);
    if (!source) return fail("no longer held elsewhere");
    held = true;
    if (auto recorded = record_placement_ahead(places, profile_id, archive ? *archive : std::string(file_name)); !recorded) return recorded;
    if (auto made = create_dir_all(mods); !made) return made;
    // Named and recorded as the download below would name and record it.
    ModRef mod = mod_ref;
    std::string placed(file_name);
    if (archive) placed = mod.file_name = extracted_folder_name(*archive);
    if (auto copied_in = place_copy_in(mods, *source, placed); !copied_in) return copied_in;
    return record_mod(state, places, profile_id, mod, placed);
  });
  if (!held) return std::nullopt;
  if (copied) (void)emit_download_progress(events, DownloadProgress{mod_ref.hash, 100});
  return copied;
}

}  // namespace

std::optional<std::string> download_archive_name(std::string_view file_name) {
  if (is_archive_name(file_name)) return std::string(file_name);
  if (file_name.ends_with(kExtractedSuffix)) {
    std::string_view archive = file_name.substr(0, file_name.size() - kExtractedSuffix.size());
    if (is_archive_name(archive)) return std::string(archive);
  }
  return std::nullopt;
}

Result<AppState> download_mod_to_profile(const Places& places, std::string_view profile_id, const std::string& url, std::string_view file_name,
                                         const ModRef& mod_ref, const EventSink& events, const HttpGetOptions& options,
                                         std::uint64_t max_bytes) {
  if (auto ok = check_mod_file_name(file_name); !ok) return fail(ok.error());
  if (auto ok = check_mod_file_name(mod_ref.file_name); !ok) return fail(ok.error());
  if (auto ok = check_profile_id(profile_id); !ok) return fail(ok.error());

  const std::optional<std::string> archive = download_archive_name(file_name);
  if (auto copied = copy_from_profile_holding_it(places, profile_id, file_name, mod_ref, archive, events)) return std::move(*copied);

  const fs::path& data = places.data_dir;
  const fs::path mods = mods_dir_for_profile_in(data, profile_id);
  if (auto made = create_dir_all(mods); !made) return fail(made.error());

  // The body while it arrives: a hidden temporary file that is removed unless it is committed.
  UniqueFd held;  // declared first, so released last
  std::optional<TempFile> partial;
  std::optional<DigestingWriter> writer;
  std::optional<ProgressReporter> progress;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  // Whether announced or found on the way, a body over the limit ends the download; the temporary
  // file goes with it, so an endless body cannot fill the disk.
  const std::string too_large = "The mod is larger than " + byte_size_text(max_bytes) + "; the download was stopped.";
  auto on_start = [&](const HttpResponseStart& response) -> Status {
    if (response.total > max_bytes) return fail(too_large);
    total = response.total;
    auto file = TempFile::create_in(mods, kPartialDownloadPrefix, ".part");
    if (!file) return fail(file.error());
    partial.emplace(std::move(*file));
    // Held, through a second descriptor on the same open file, until the file has its final name,
    // so that remove_abandoned_downloads leaves it alone (the temporary file's own descriptor is
    // closed when it is synced, before the rename).
    if (::flock(partial->fd(), LOCK_EX | LOCK_NB) == 0) held = UniqueFd(::dup(partial->fd()));
    writer.emplace(partial->fd());
    progress.emplace(events, mod_ref.hash, total);
    return {};
  };
  auto on_chunk = [&](std::string_view chunk) -> Status {
    if (chunk.size() > max_bytes - received) return fail(too_large);
    if (auto queued = writer->append(chunk); !queued) return queued;
    received += chunk.size();
    return progress->received(received);
  };
  if (auto fetched = http_get_streaming(url, on_start, on_chunk, stoppable(options, events)); !fetched) return fail(fetched.error());
  if (!partial) return fail("The download ended without a response");
  // A stop asked for as the last bytes arrived still leaves the profile as it was.
  if (events.stop_requested()) return fail(kDownloadCancelledText);
  auto digest = writer->finish();
  if (!digest) return fail(digest.error());
  // On stable storage before it is recorded in the state.
  if (auto finished = partial->finish(); !finished) return fail(finished.error());

  // Only bytes that are exactly the mod asked for may take its name.
  if (*digest != mod_ref.hash) return fail(hash_mismatch_text(mod_ref.hash, *digest));

  return update_state(data, [&](AppState& state) -> Status {
    if (auto recorded = record_placement_ahead(places, profile_id, archive ? *archive : std::string(file_name)); !recorded) return recorded;
    ModRef mod = mod_ref;
    std::string placed(file_name);
    if (archive) {
      if (auto moved = partial->commit(mods / *archive); !moved) return moved;
      auto folder = unpack_archive_in(mods, *archive, [&] { return ZipArchive::open_file(mods / *archive); });
      if (!folder) return fail(folder.error());
      mod.file_name = *folder;
      placed = *folder;
    } else {
      if (auto moved = partial->commit(mods / std::string(file_name)); !moved) return moved;
    }
    return record_mod(state, places, profile_id, mod, placed);
  });
}

}  // namespace wrenfold
