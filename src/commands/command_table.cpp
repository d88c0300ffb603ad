// The command table: one row per command, in the order of the public command list.
// A row's argument list is its decoding order; its handler converts the typed result to JSON.
#include "command_registry.hpp"
#include "folder_commands.hpp"
#include "json_rules.hpp"
#include "smapi_detect.hpp"
#include "smapi_install.hpp"
#include "state_commands.hpp"

namespace wrenfold {

namespace {

using nlohmann::ordered_json;
using Json = Result<ordered_json>;

template <class T>
ordered_json as_json(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return ordered_json(value);
  } else {
    return to_json(value);
  }
}

template <class T>
Json reply(const Result<T>& result) {
  if (!result) return fail(result.error());
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *result ? ordered_json(**result) : ordered_json(nullptr);
  } else {
    return as_json(*result);
  }
}

inline Json reply(const Status& status) {
  if (!status) return fail(status.error());
  return ordered_json(nullptr);
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  using K = CommandKind;
  using T = ArgType;
  static const std::vector<CommandSpec> table = {
      {"load_profiles", K::synchronous, {}, [](CommandArgs&, const EventSink&) -> Json { return to_json(load_profiles()); }},
      {"save_state_cmd", K::synchronous, {{"state", T::app_state}},
       [](CommandArgs& a, const EventSink&) { return reply(save_state_cmd(a.state(0))); }},
      {"get_stardew_mods_dir", K::synchronous, {},
       [](CommandArgs&, const EventSink&) -> Json {
         auto dir = get_stardew_mods_dir();
         return dir ? ordered_json(*dir) : ordered_json(nullptr);
       }},
      {"get_game_mods_dir", K::synchronous, {}, [](CommandArgs&, const EventSink&) { return reply(get_game_mods_dir()); }},
      {"get_profile_mods_dir", K::synchronous, {{"profileId", T::string}},
       [](CommandArgs& a, const EventSink&) { return reply(get_profile_mods_dir(a.string(0))); }},
      {"detect_smapi", K::synchronous, {}, [](CommandArgs&, const EventSink&) -> Json { return to_json(detect_smapi()); }},
      {"install_smapi", K::synchronous, {{"zipBytes", T::bytes}},
       [](CommandArgs& a, const EventSink&) { return reply(install_smapi(a.bytes(0))); }},
      {"download_and_install_smapi", K::asynchronous, {{"url", T::string}},
       [](CommandArgs& a, const EventSink& events) { return reply(download_and_install_smapi(a.string(0), events)); }},
  };
  return table;
}

}  // namespace wrenfold
