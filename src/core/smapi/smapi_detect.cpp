#include "core/smapi/smapi_detect.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>

#include "base/bounded_read.hpp"
#include "base/fs_util.hpp"
#include "base/text_utf8.hpp"
#include "core/store/paths.hpp"

namespace wrenfold {

namespace {

constexpr std::string_view kSmapiPrefix = "StardewModdingAPI/";

// Reads the member names of the top-level "libraries" object while parsing, without building a
// tree: a manifest can be large, deeply nested or repeat members elsewhere, and none of that
// matters here. A repeated "libraries" member counts as its last occurrence.
class LibraryVersionReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> version() const { return libraries_is_object_ ? best_ : std::nullopt; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    if (depth_ == 1 && key_is_libraries_) {
      libraries_is_object_ = true;
      best_.reset();
    }
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      key_is_libraries_ = name == "libraries";
    } else if (depth_ == 2 && key_is_libraries_) {
      consider(name);
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && key_is_libraries_) set_libraries_not_object();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool scalar() {
    if (depth_ == 1 && key_is_libraries_) set_libraries_not_object();
    return true;
  }
  void set_libraries_not_object() {
    libraries_is_object_ = false;
    best_.reset();
  }
  void consider(const std::string& name) {
    if (name.size() <= kSmapiPrefix.size() || name.compare(0, kSmapiPrefix.size(), kSmapiPrefix) != 0) return;
    // std::string compares as unsigned bytes, which is the order of a sorted map of names.
    if (!best_ || name < *best_) best_ = name;
  }

  int depth_ = 0;  // containers open around the current event; the root object's members sit at 1
  bool key_is_libraries_ = false;
  bool libraries_is_object_ = false;
  std::optional<std::string> best_;
};


bool exists_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<std::string> smapi_version_from_manifest(std::string_view manifest_text) {
  // A byte-order mark is not white space: such a text is not one JSON document.
  if (manifest_text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // The reader would stop at a NUL byte as at the end of the text; it is invalid JSON like any other.
  if (manifest_text.find('\0') != std::string_view::npos) return std::nullopt;
  LibraryVersionReader reader;
  try {
    if (!nlohmann::json::sax_parse(manifest_text.begin(), manifest_text.end(), &reader, nlohmann::json::input_format_t::json,
                                   /*strict=*/true))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto name = reader.version();
  if (!name) return std::nullopt;
  return name->substr(kSmapiPrefix.size());
}

SmapiInfo detect_smapi_in(const std::filesystem::path& game_dir) {
  const std::filesystem::path executable = game_dir / "StardewModdingAPI";
  if (!exists_following_links(executable)) return {};
  SmapiInfo info;
  info.installed = true;
  info.path = to_utf8_lossy(executable.native());
  if (auto manifest = read_regular_text_file(executable.parent_path() / "StardewModdingAPI.deps.json", kDependencyManifestMaxBytes))
    info.version = smapi_version_from_manifest(*manifest);
  return info;
}

SmapiInfo detect_smapi(const Places& places) {
  auto game = stardew_default_install_path(places);
  if (!game) return {};
  return detect_smapi_in(*game);
}

}  // namespace wrenfold
