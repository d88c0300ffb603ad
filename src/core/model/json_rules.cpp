/*
 * Converts between JSON text and the record structs. Reading runs the text through the strict
 * parser into a DOM, then through one function for each record read, which wraps its value in a
 * RecordReader; nested profiles and mods are read by handing the inner record's function to
 * list(). The first failure ends the read and its text is passed up unchanged, so it does not say
 * which profile or mod it came from. Writing builds ordered_json, which keeps members in the order
 * they were inserted, and a separate step turns that into text.
 */
#include "core/model/json_rules.hpp"

#include "core/model/json_sax.hpp"

namespace wrenfold {

using nlohmann::json;
using nlohmann::ordered_json;

// The fallback text covers a parse that fails without leaving a reason in the builder. The DOM is
// moved out because the builder ends with this call.
Result<json> parse_strict_json(std::string_view text) {
  StrictDomBuilder builder;
  if (!run_strict_parse(text, builder)) return fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return std::move(builder.root());
}

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // nlohmann has two integer types: a parsed 5 is unsigned and a parsed -5 is signed. Both are
    // reported as "integer".
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// Reads the members of one record, given either as an object (by name) or as an array (by position).
class RecordReader {
 public:
  // Keeps a reference and a view, not copies, so the value and the record name must outlive the
  // reader.
  RecordReader(const json& value, std::string_view record, std::size_t field_count)
      : value_(value), record_(record), field_count_(field_count) {}

  // Must succeed before a member is read, because member() indexes an array without a bounds
  // check. An array of 3 values given for ModRef fails with "invalid length 3, expected struct
  // ModRef with 4 elements". An object passes whatever its members are; a lacking one is noticed
  // when it is read.
  Status check_shape() const {
    if (value_.is_object()) return {};
    if (value_.is_array()) {
      if (value_.size() != field_count_)
        return fail("invalid length " + std::to_string(value_.size()) + ", expected struct " + std::string(record_) + " with " +
                    std::to_string(field_count_) + " elements");
      return {};
    }
    return fail(invalid_type(value_, "struct " + std::string(record_)));
  }

  /** The member, or nullptr when an object lacks it. */
  const json* member(std::string_view name, std::size_t position) const {
    // Once check_shape() has passed, an array holds a value for each position, so an optional
    // field can only be left empty there by writing null.
    if (value_.is_array()) return &value_[position];
    auto it = value_.find(std::string(name));
    return it == value_.end() ? nullptr : &*it;
  }

  Result<std::string> string(std::string_view name, std::size_t position) const {
    const json* m = member(name, position);
    if (!m) return fail("missing field `" + std::string(name) + "`");
    if (!m->is_string()) return fail(invalid_type(*m, "a string"));
    return m->get<std::string>();
  }

  // An absent member and a null both succeed with an empty optional; only a value of another type,
  // such as 5, is a failure.
  Result<std::optional<std::string>> optional_string(std::string_view name, std::size_t position) const {
    const json* m = member(name, position);
    if (!m || m->is_null()) return std::optional<std::string>{};
    if (!m->is_string()) return fail(invalid_type(*m, "a string"));
    return std::optional<std::string>(m->get<std::string>());
  }

  // read_element turns one JSON element into a Result. The first element that fails ends the loop,
  // and the items read before it are dropped.
  template <class T, class ReadElement>
  Result<std::vector<T>> list(std::string_view name, std::size_t position, ReadElement read_element) const {
    const json* m = member(name, position);
    if (!m) return fail("missing field `" + std::string(name) + "`");
    if (!m->is_array()) return fail(invalid_type(*m, "a sequence"));
    std::vector<T> out;
    out.reserve(m->size());
    for (const json& element : *m) {
      auto item = read_element(element);
      if (!item) return fail(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }

 private:
  const json& value_;
  std::string_view record_;
  std::size_t field_count_;
};

}  // namespace

Result<ModRef> mod_ref_from_json(const json& value) {
  // The count has to match the positions used below, 0 to 3, and these follow the order in which
  // to_json writes the members.
  RecordReader r(value, "ModRef", 4);
  if (auto shape = r.check_shape(); !shape) return fail(shape.error());
  ModRef mod;
  auto name = r.string("name", 0);
  if (!name) return fail(name.error());
  auto version = r.string("version", 1);
  if (!version) return fail(version.error());
  auto hash = r.string("hash", 2);
  if (!hash) return fail(hash.error());
  auto file_name = r.string("file_name", 3);
  if (!file_name) return fail(file_name.error());
  return ModRef{std::move(*name), std::move(*version), std::move(*hash), std::move(*file_name)};
}

Result<Profile> profile_from_json(const json& value) {
  RecordReader r(value, "Profile", 3);
  if (auto shape = r.check_shape(); !shape) return fail(shape.error());
  auto id = r.string("id", 0);
  if (!id) return fail(id.error());
  auto name = r.string("name", 1);
  if (!name) return fail(name.error());
  auto mods = r.list<ModRef>("mods", 2, mod_ref_from_json);
  if (!mods) return fail(mods.error());
  return Profile{std::move(*id), std::move(*name), std::move(*mods)};
}

// The active id is not compared with the profiles, so a state that names a profile it does not
// hold still reads successfully.
Result<AppState> app_state_from_json(const json& value) {
  RecordReader r(value, "AppState", 3);
  if (auto shape = r.check_shape(); !shape) return fail(shape.error());
  auto active = r.optional_string("active_profile_id", 0);
  if (!active) return fail(active.error());
  auto profiles = r.list<Profile>("profiles", 1, profile_from_json);
  if (!profiles) return fail(profiles.error());
  // Required although AppState has a default for it: a state without this member is refused, not
  // filled in.
  auto backend_url = r.string("backend_url", 2);
  if (!backend_url) return fail(backend_url.error());
  return AppState{std::move(*active), std::move(*profiles), std::move(*backend_url)};
}

Result<AppState> parse_app_state(std::string_view text) {
  auto value = parse_strict_json(text);
  if (!value) return fail(value.error());
  return app_state_from_json(*value);
}

Result<Profile> parse_profile(std::string_view text) {
  auto value = parse_strict_json(text);
  if (!value) return fail(value.error());
  return profile_from_json(*value);
}

ordered_json to_json(const ModRef& mod) {
  ordered_json out = ordered_json::object();
  out["name"] = mod.name;
  out["version"] = mod.version;
  out["hash"] = mod.hash;
  out["file_name"] = mod.file_name;
  return out;
}

ordered_json to_json(const Profile& profile) {
  ordered_json out = ordered_json::object();
  out["id"] = profile.id;
  out["name"] = profile.name;
  // Set before the loop so that a profile without mods still gets the member, as []. Without it
  // the member would be absent and profile_from_json would refuse the result.
  out["mods"] = ordered_json::array();
  for (const ModRef& mod : profile.mods) out["mods"].push_back(to_json(mod));
  return out;
}

ordered_json to_json(const AppState& state) {
  ordered_json out = ordered_json::object();
  // Both branches are ordered_json because the conditional needs one type. No active profile is
  // written as null, which optional_string() reads back as empty.
  out["active_profile_id"] = state.active_profile_id ? ordered_json(*state.active_profile_id) : ordered_json(nullptr);
  out["profiles"] = ordered_json::array();
  for (const Profile& profile : state.profiles) out["profiles"].push_back(to_json(profile));
  out["backend_url"] = state.backend_url;
  return out;
}

ordered_json to_json(const SmapiInfo& info) {
  ordered_json out = ordered_json::object();
  out["installed"] = info.installed;
  out["version"] = info.version ? ordered_json(*info.version) : ordered_json(nullptr);
  out["path"] = info.path ? ordered_json(*info.path) : ordered_json(nullptr);
  return out;
}

ordered_json to_json(const DownloadProgress& progress) {
  ordered_json out = ordered_json::object();
  out["hash"] = progress.hash;
  out["pct"] = progress.pct;
  return out;
}

// Strings that were read from JSON are valid UTF-8; anything else (a path from the file system)
// is written with replacement characters rather than failing.
std::string to_compact_text(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// A replaced byte is lost: reading the text back gives the replacement character, not the original
// byte.
std::string to_pretty_text(const ordered_json& value) { return value.dump(2, ' ', false, ordered_json::error_handler_t::replace); }

}  // namespace wrenfold
