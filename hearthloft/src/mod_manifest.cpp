/*
 * Finds the manifest inside a mod's ZIP archive, turns its loose JSON into a ModManifest, and
 * converts the result to and from the JSON that the listing and the index use. read_mod_manifest
 * picks the archive entry, reads it under the size limit and hands the text to parse_mod_manifest,
 * which strips comments and trailing commas before the strict parser runs. Members are then looked
 * up without regard to case, and their strings cleaned and cut. Failure to open, read or parse
 * gives no manifest, while a missing or mistyped member merely leaves its field at the default.
 */
#include "mod_manifest.hpp"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace hearthloft {

namespace {

constexpr std::size_t kMaxTextBytes = 256;
constexpr std::size_t kMaxDescriptionBytes = 2048;
// Bounds the Dependencies list alone; the ContentPackFor mod is added after it, so one manifest
// can yield 65.
constexpr std::size_t kMaxDependencies = 64;

// Comments and trailing commas out, strings untouched: what the game's reader tolerates becomes
// plain JSON.
std::string plain_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Strings are copied whole, so slashes or commas inside a value survive. A backslash skips
      // two bytes, which keeps an escaped quote from ending the string. Unterminated, i can pass
      // the end of the text, hence the min.
      const std::size_t start = i++;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      out.append(text.substr(start, std::min(i, text.size() - 1) - start + 1));
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out.push_back('\n');
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      // Leaves i on the closing slash, which the loop's increment then passes; an unclosed comment
      // swallows the rest of the text.
      i = end == std::string_view::npos ? text.size() : end + 1;
      out.push_back(' ');
    } else if (c == '}' || c == ']') {
      // A comma with only blanks after it before a closing bracket goes.
      auto last = out.find_last_not_of(" \t\r\n");
      // Comments are already blanks in out, so a comma is found even with a comment between it and
      // the bracket. A copied string ends in its quote, so its own commas are never hit.
      if (last != std::string::npos && out[last] == ',') out.erase(last, 1);
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// The member named `key` in any letter case, as the game's reader finds it.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // Keys are kept sorted by bytes, so of Name and name in one object, Name is found first. The
  // pointer returned is valid only as long as the object.
  for (auto it = object.begin(); it != object.end(); ++it)
    if (same_letters(it.key(), key)) return &it.value();
  return nullptr;
}

// Control characters go (a name must not forge lines in a log); the text is cut to `limit` bytes
// at a character boundary.
std::string clean_text(std::string text, std::size_t limit) {
  // Runs on decoded strings, so a newline written as an escape goes too. Bytes from 0x80 up stay,
  // since UTF-8 needs them.
  std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  if (text.size() > limit) {
    // text[cut] is the first byte dropped; while it continues a character, the cut moves back.
    // With limit 256 and a two-byte character at 255 and 256, 255 bytes remain. Half a character
    // would make dump() throw later.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// Gives an empty string for an absent member or an unusable type, so callers need no error path.
std::string text_member(const nlohmann::json& object, std::string_view key, std::size_t limit = kMaxTextBytes) {
  const nlohmann::json* value = member(object, key);
  if (!value) return {};
  if (value->is_string()) return clean_text(value->get<std::string>(), limit);
  // Older manifests spell a version as {"MajorVersion": 1, "MinorVersion": 2, "PatchVersion": 3}.
  if (value->is_object()) {
    const auto* major = member(*value, "MajorVersion");
    const auto* minor = member(*value, "MinorVersion");
    const auto* patch = member(*value, "PatchVersion");
    // Major and minor must both be integers, patch may be absent: 1 and 2 give "1.2", with patch 3
    // "1.2.3".
    if (major && major->is_number_integer() && minor && minor->is_number_integer()) {
      std::string text = std::to_string(major->get<long long>()) + "." + std::to_string(minor->get<long long>());
      if (patch && patch->is_number_integer()) text += "." + std::to_string(patch->get<long long>());
      return text;
    }
  }
  if (value->is_number()) return clean_text(value->dump(), limit);
  return {};
}

// An item that is no object comes back with an empty ID, which the callers drop. A missing or
// non-boolean IsRequired counts as required.
ModDependency dependency_from(const nlohmann::json& object, bool always_required) {
  ModDependency dependency{text_member(object, "UniqueID"), text_member(object, "MinimumVersion"), true};
  if (!always_required) {
    const nlohmann::json* required = member(object, "IsRequired");
    if (required && required->is_boolean()) dependency.required = required->get<bool>();
  }
  return dependency;
}

struct ZipCloser {
  // Discarding frees the archive without writing changes back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// "manifest.json" at the top, else the first one folder deep (by name), in any letter case.
std::optional<zip_uint64_t> manifest_index(zip_t* archive) {
  std::optional<std::pair<std::string, zip_uint64_t>> nested;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) continue;
    const std::string_view name(raw);
    // A top-level manifest wins at once, whereas a nested one must wait for the loop to end, as a
    // top-level one may follow.
    if (same_letters(name, "manifest.json")) return static_cast<zip_uint64_t>(i);
    const auto slash = name.find('/');
    if (slash == std::string_view::npos || slash == 0 || name.find('/', slash + 1) != std::string_view::npos) continue;
    if (!same_letters(name.substr(slash + 1), "manifest.json")) continue;
    // The smallest full path by bytes wins, whatever the archive's order: B/manifest.json beats
    // a/manifest.json.
    if (!nested || name < nested->first) nested = {std::string(name), static_cast<zip_uint64_t>(i)};
  }
  if (nested) return nested->second;
  return std::nullopt;
}

}  // namespace

std::optional<ModManifest> parse_mod_manifest(std::string_view text) {
  if (text.size() > kMaxManifestBytes) return std::nullopt;
  // With exceptions off, broken JSON gives a discarded value, which the is_object test refuses.
  const nlohmann::json root = nlohmann::json::parse(plain_json(text), nullptr, false);
  if (!root.is_object()) return std::nullopt;
  ModManifest manifest;
  manifest.name = text_member(root, "Name");
  manifest.author = text_member(root, "Author");
  manifest.version = text_member(root, "Version");
  manifest.description = text_member(root, "Description", kMaxDescriptionBytes);
  manifest.unique_id = text_member(root, "UniqueID");
  if (const nlohmann::json* list = member(root, "Dependencies"); list && list->is_array()) {
    for (const nlohmann::json& item : *list) {
      if (manifest.dependencies.size() == kMaxDependencies) break;
      ModDependency dependency = dependency_from(item, false);
      if (!dependency.unique_id.empty()) manifest.dependencies.push_back(std::move(dependency));
    }
  }
  if (const nlohmann::json* pack_for = member(root, "ContentPackFor"); pack_for && pack_for->is_object()) {
    ModDependency dependency = dependency_from(*pack_for, true);
    if (!dependency.unique_id.empty()) manifest.dependencies.push_back(std::move(dependency));
  }
  return manifest;
}

std::optional<ModManifest> read_mod_manifest(const std::filesystem::path& zip) {
  int error = 0;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zip.c_str(), ZIP_RDONLY, &error));
  if (!archive) return std::nullopt;
  const auto index = manifest_index(archive.get());
  if (!index) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  // The size counts only when libzip flags it as valid. Checking it first refuses a large entry
  // before anything is decompressed.
  if (zip_stat_index(archive.get(), *index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > kMaxManifestBytes)
    return std::nullopt;
  // Declared after archive, so it is destroyed first and the entry closes before its archive.
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), *index, 0));
  if (!file) return std::nullopt;
  // Read one byte past the limit: an entry that holds more than its header said is refused too.
  std::string text(kMaxManifestBytes + 1, '\0');
  std::size_t filled = 0;
  // zip_fread may return less than asked, so reading goes on until the entry ends or the buffer is
  // full.
  while (filled < text.size()) {
    const zip_int64_t got = zip_fread(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxManifestBytes) return std::nullopt;
  text.resize(filled);
  return parse_mod_manifest(text);
}

namespace {

nlohmann::ordered_json dependencies_json(const std::vector<ModDependency>& dependencies) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ModDependency& dependency : dependencies) {
    nlohmann::ordered_json item;
    item["uniqueId"] = dependency.unique_id;
    // A null here reads back as an empty min_version, because dependencies_from_text accepts only
    // strings.
    item["minVersion"] = dependency.min_version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(dependency.min_version);
    item["required"] = dependency.required;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

// Name and version are left to the caller; empty fields add no member.
void add_manifest_members(const ModManifest& manifest, nlohmann::ordered_json& entry) {
  if (!manifest.unique_id.empty()) entry["uniqueId"] = manifest.unique_id;
  if (!manifest.author.empty()) entry["author"] = manifest.author;
  if (!manifest.description.empty()) entry["description"] = manifest.description;
  if (!manifest.dependencies.empty()) entry["dependencies"] = dependencies_json(manifest.dependencies);
}

std::string dependencies_text(const std::vector<ModDependency>& dependencies) {
  return dependencies.empty() ? std::string() : dependencies_json(dependencies).dump();
}

std::vector<ModDependency> dependencies_from_text(std::string_view text) {
  std::vector<ModDependency> dependencies;
  // Most mods need nothing: no parse (and no parse error, which is costly to make) for those.
  if (text.empty() || text == "[]") return dependencies;
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return dependencies;
  for (const nlohmann::json& item : list) {
    // Reading an absent key of a const object is undefined, so contains must come first. Items
    // without a string ID are skipped and the rest kept.
    if (!item.is_object() || !item.contains("uniqueId") || !item["uniqueId"].is_string()) continue;
    ModDependency dependency{item["uniqueId"].get<std::string>(), {}, true};
    if (item.contains("minVersion") && item["minVersion"].is_string()) dependency.min_version = item["minVersion"].get<std::string>();
    if (item.contains("required") && item["required"].is_boolean()) dependency.required = item["required"].get<bool>();
    dependencies.push_back(std::move(dependency));
  }
  return dependencies;
}

}  // namespace hearthloft
