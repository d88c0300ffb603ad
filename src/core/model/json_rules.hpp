#pragma once
// The one place where records meet JSON.
//
// Reading rules (for the state file, command arguments and shared profile files alike):
// required members must be present, a member of the wrong type is refused, null is accepted only
// for `active_profile_id`, a member given twice is refused, unknown members are ignored, and
// only white space may follow the top-level value. A record may also be given as an array of
// its values in field order.
//
// Writing: compact for replies, and the two-space pretty form (empty arrays as [], UTF-8 left
// unescaped, no final newline) for files.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/model/records.hpp"

namespace wrenfold {

/** Parses one JSON document strictly: duplicate members refused at every depth, nothing but white space after it. */
Result<nlohmann::json> parse_strict_json(std::string_view text);

/** Describes a JSON value the way type errors name it: `string "abc"`, `integer `5``, `map`… */
std::string describe_json_value(const nlohmann::json& value);

Result<ModRef> mod_ref_from_json(const nlohmann::json& value);
Result<Profile> profile_from_json(const nlohmann::json& value);
Result<AppState> app_state_from_json(const nlohmann::json& value);

Result<AppState> parse_app_state(std::string_view text);
Result<Profile> parse_profile(std::string_view text);

nlohmann::ordered_json to_json(const ModRef& mod);
nlohmann::ordered_json to_json(const Profile& profile);
nlohmann::ordered_json to_json(const AppState& state);
nlohmann::ordered_json to_json(const SmapiInfo& info);
nlohmann::ordered_json to_json(const DownloadProgress& progress);

/** Compact form, as replies and events carry it. */
std::string to_compact_text(const nlohmann::ordered_json& value);
/** Two-space pretty form without a final newline, as files store it. */
std::string to_pretty_text(const nlohmann::ordered_json& value);

}  // namespace wrenfold
