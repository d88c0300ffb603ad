/*
 * Keeps one change in progress as a JSON file in the data folder and turns it back into the
 * matching ChangeRecord alternative. to_record_json and from_record_json are tied by the "kind"
 * text and the member names, so an edit to one needs its counterpart in the other. Writing goes to
 * a temporary file that is then committed onto the record's name, replacing an earlier record. The
 * parsing helpers report bad content by throwing, and read_change_record turns that into a
 * failure.
 */
#include "core/store/change_record.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/bounded_read.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/durable_sync.hpp"
#include "base/sha256.hpp"
#include "base/temp_file.hpp"
#include "core/store/crash_points.hpp"

namespace wrenfold {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kRecordName = "game-mods-change.json";
constexpr std::uint64_t kRecordMaxBytes = kMiB;

// Paths are kept as hex of their bytes: a game folder whose name is not UTF-8 must survive too.
std::optional<std::string> from_hex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  // Accepts lower-case digits only, the form lower_hex is relied on to write; "4D" is refused,
  // while "4d" gives 4 * 16 + 13 = 77, the letter M.
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
  }
  return out;
}

json path_json(const fs::path& path) { return lower_hex(path.native()); }

// Throws on bad hex, and get throws when the value is not a string, so callers must run inside
// read_change_record's try block.
fs::path path_from(const json& value) {
  auto bytes = from_hex(value.get<std::string>());
  if (!bytes) throw std::runtime_error("bad path");
  return fs::path(*bytes);
}

json to_record_json(const ChangeRecord& record) {
  if (const auto* a = std::get_if<ActivationRecord>(&record)) {
    // Null means there was no active profile; an empty id would be written as an empty string, so
    // the two stay distinct.
    return json{{"kind", "activation"},
                {"previous_active", a->previous_active ? json(lower_hex(*a->previous_active)) : json(nullptr)},
                {"activating", lower_hex(a->activating)},
                {"target", path_json(a->target)},
                {"staging", path_json(a->staging)},
                {"backup", path_json(a->backup)},
                {"swapping", a->swapping},
                {"boot", lower_hex(a->boot)},
                {"finished", a->finished}};
  }
  if (const auto* r = std::get_if<RemovalRecord>(&record)) {
    return json{{"kind", "removal"},
                {"profile", lower_hex(r->profile_id)},
                {"entry", lower_hex(r->entry)},
                {"set_aside", path_json(r->set_aside)},
                {"game_mods", r->game_mods ? path_json(*r->game_mods) : json(nullptr)}};
  }
  if (const auto* d = std::get_if<ProfileDeletionRecord>(&record)) {
    return json{{"kind", "profile-deletion"}, {"profile", lower_hex(d->profile_id)}, {"set_aside", path_json(d->set_aside)}};
  }
  if (const auto* c = std::get_if<ProfileCreationRecord>(&record)) {
    return json{{"kind", "profile-creation"}, {"profile", lower_hex(c->profile_id)}};
  }
  // The last alternative has no test of its own: a type added to ChangeRecord without a branch
  // above would end here and throw std::bad_variant_access.
  const auto& m = std::get<MirrorRecord>(record);
  json entries = json::array();
  for (const auto& e : m.entries) entries.push_back(lower_hex(e));
  return json{{"kind", "mirror"}, {"profile", lower_hex(m.profile_id)}, {"game_mods", m.game_mods ? path_json(*m.game_mods) : json(nullptr)}, {"entries", entries}};
}

std::string text_from(const json& value) {
  auto bytes = from_hex(value.get<std::string>());
  if (!bytes) throw std::runtime_error("bad text");
  return *bytes;
}

ChangeRecord from_record_json(const json& value) {
  // at() throws when a member is missing, which makes the whole record unreadable; members that
  // may be absent are tested with contains() instead.
  const std::string kind = value.at("kind").get<std::string>();
  if (kind == "activation") {
    ActivationRecord a;
    if (!value.at("previous_active").is_null()) a.previous_active = text_from(value.at("previous_active"));
    a.activating = text_from(value.at("activating"));
    a.target = path_from(value.at("target"));
    a.staging = path_from(value.at("staging"));
    a.backup = path_from(value.at("backup"));
    a.swapping = value.at("swapping").get<bool>();
    // A record without one reads as made in another boot: its copy is then compared and mended.
    if (value.contains("boot")) a.boot = text_from(value.at("boot"));
    // Without the member the default false stands, so the activation counts as not finished.
    if (value.contains("finished")) a.finished = value.at("finished").get<bool>();
    return a;
  }
  if (kind == "removal") {
    RemovalRecord r;
    r.profile_id = text_from(value.at("profile"));
    r.entry = text_from(value.at("entry"));
    r.set_aside = path_from(value.at("set_aside"));
    if (!value.at("game_mods").is_null()) r.game_mods = path_from(value.at("game_mods"));
    return r;
  }
  if (kind == "profile-deletion") {
    ProfileDeletionRecord d;
    d.profile_id = text_from(value.at("profile"));
    d.set_aside = path_from(value.at("set_aside"));
    return d;
  }
  if (kind == "profile-creation") return ProfileCreationRecord{text_from(value.at("profile"))};
  // An unknown kind is refused rather than read as a mirror, whose fields would not describe the
  // change.
  if (kind != "mirror") throw std::runtime_error("unknown change");
  MirrorRecord m;
  m.profile_id = text_from(value.at("profile"));
  if (!value.at("game_mods").is_null()) m.game_mods = path_from(value.at("game_mods"));
  for (const auto& e : value.at("entries")) m.entries.push_back(text_from(e));
  return m;
}

}  // namespace

fs::path change_record_path(const fs::path& data_dir) { return data_dir / kRecordName; }

Status write_change_record(const fs::path& data_dir, const ChangeRecord& record) {
  const fs::path file = change_record_path(data_dir);
  auto temp = TempFile::create_beside(file);
  if (!temp) return fail(temp.error());
  // dump() throws on text that is not UTF-8; ids, names and paths are hex by now, so their bytes
  // cannot cause that.
  if (auto written = temp->write(to_record_json(record).dump()); !written) return written;
  // Dying here leaves the temporary file and whatever record stood before, since the rename has
  // not happened yet.
  stop_here_if_asked("change-record-temp-written");
  return temp->commit(file);
}

Result<std::optional<ChangeRecord>> read_change_record(const fs::path& data_dir) {
  const fs::path file = change_record_path(data_dir);
  struct stat info {};
  // lstat does not follow links, so a dangling link still counts as a record. Errors other than
  // ENOENT go on to the read, which must not be mistaken for "no record".
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return std::optional<ChangeRecord>{};
  auto text = read_regular_file(file, kRecordMaxBytes);
  if (!text) return fail(text.error());
  try {
    // Both the parser and from_record_json may throw; catching std::exception covers the JSON
    // library's errors and the runtime_errors raised above.
    return std::optional<ChangeRecord>(from_record_json(json::parse(*text)));
  } catch (const std::exception& e) {
    return fail(std::string("Unreadable record of an interrupted change: ") + e.what());
  }
}

Status remove_change_record(const fs::path& data_dir) {
  if (::unlink(change_record_path(data_dir).c_str()) != 0) {
    // Makes a repeated removal succeed, for instance when an earlier command died just after the
    // unlink.
    if (errno == ENOENT) return {};
    return fail(last_os_error());
  }
  (void)durable_sync_folder(data_dir);
  return {};
}

std::vector<fs::path> stale_change_record_temp_files(const fs::path& data_dir) {
  // The ".tmp-" part keeps the record itself from matching.
  const std::string prefix = std::string(kRecordName) + ".tmp-";
  return entries_named(data_dir, [&](std::string_view name) { return name.starts_with(prefix); });
}

void remove_stale_change_record_temp_files(const fs::path& data_dir) {
  // The result is ignored: a file that could not be removed is listed again by the next call.
  for (const fs::path& stale : stale_change_record_temp_files(data_dir)) ::unlink(stale.c_str());
}

}  // namespace wrenfold
