// The command table: one row per command, in the order of the public command list.
// A row's argument list is its decoding order; its handler converts the typed result to JSON.
#include "commands/command_registry.hpp"
#include "core/model/json_rules.hpp"
#include "core/mods/activation.hpp"
#include "core/mods/mod_download.hpp"
#include "core/mods/mod_hash.hpp"
#include "core/mods/mod_removal.hpp"
#include "core/mods/mod_install.hpp"
#include "core/profiles/config_file_commands.hpp"
#include "core/profiles/folder_commands.hpp"
#include "core/profiles/profile_contents.hpp"
#include "core/profiles/profile_commands.hpp"
#include "core/smapi/smapi_detect.hpp"
#include "core/smapi/smapi_install.hpp"
#include "core/store/state_commands.hpp"

namespace wrenfold {

namespace {

using nlohmann::ordered_json;
using Json = Result<ordered_json>;

// Strings and booleans convert directly to a JSON value, while other types go through their
// to_json overload. The choice is made at compile time, so to_json need not accept a string or a
// bool.
template <class T>
ordered_json as_json(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return ordered_json(value);
  } else {
    return to_json(value);
  }
}

// Turns a typed result into the handler's return type. An error passes through with its text
// unchanged, and a success is converted according to its type.
template <class T>
Json reply(const Result<T>& result) {
  if (!result) return fail(result.error());
  // An optional string needs its own branch: a filled one becomes a JSON string and an empty one
  // becomes null, which is still a success. Sent to as_json, it would need a to_json overload for
  // the optional type.
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *result ? ordered_json(**result) : ordered_json(nullptr);
  } else {
    return as_json(*result);
  }
}

// A Status has no value to send, so success becomes JSON null and the caller can tell it from a
// failure only by the Result itself.
inline Json reply(const Status& status) {
  if (!status) return fail(status.error());
  return ordered_json(nullptr);
}

}  // namespace

// Built once, on the first call, and then shared by reference; the language makes that first
// construction thread-safe. Pointers that find_command returns stay valid because the vector is
// const and lives until the program ends.
const std::vector<CommandSpec>& command_table() {
  using K = CommandKind;
  using T = ArgType;
  // The numbers in a handler must match its argument list in both position and type. For
  // install_mod_to_profile, profileId is 0, fileName 1, modBytes 2 and modRef 3, so an argument
  // inserted before modBytes shifts the later ones. A wrong index makes at() throw, and a wrong
  // type makes std::get throw; neither is caught at compile time. The lambdas capture nothing,
  // which lets them convert to the plain function pointer in CommandSpec. Those that don't return
  // through reply() declare Json, since the deduced type would otherwise not match that pointer.
  static const std::vector<CommandSpec> table = {
      {"load_profiles", K::synchronous, {}, [](const Places& p, CommandArgs&, const EventSink&) -> Json { return to_json(load_profiles(p)); }},
      {"save_state_cmd", K::synchronous, {{"state", T::app_state}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(save_state_cmd(p, a.state(0))); }},
      {"create_profile", K::synchronous, {{"name", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(create_profile(p, a.string(0))); }},
      {"rename_profile", K::synchronous, {{"profileId", T::string}, {"newName", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(rename_profile(p, a.string(0), a.string(1))); }},
      {"delete_profile", K::synchronous, {{"profileId", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(delete_profile(p, a.string(0))); }},
      {"export_profile_config", K::synchronous, {{"profileId", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(export_profile_config(p, a.string(0))); }},
      {"import_profile", K::synchronous, {{"profileJson", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(import_profile(p, a.string(0))); }},
      {"read_config_file", K::synchronous, {{"path", T::string}},
       [](const Places&, CommandArgs& a, const EventSink&) { return reply(read_config_file(a.string(0))); }},
      {"write_config_file", K::synchronous, {{"path", T::string}, {"content", T::string}},
       [](const Places&, CommandArgs& a, const EventSink&) { return reply(write_config_file(a.string(0), a.string(1))); }},
      {"switch_profile", K::synchronous, {{"profileId", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(switch_profile(p, a.string(0))); }},
      {"install_mod_to_profile", K::synchronous,
       {{"profileId", T::string}, {"fileName", T::string}, {"modBytes", T::bytes}, {"modRef", T::mod_ref}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(install_mod_to_profile(p, a.string(0), a.string(1), a.bytes(2), a.mod_ref(3))); }},
      {"register_mod_with_profile", K::synchronous, {{"profileId", T::string}, {"modRef", T::mod_ref}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(register_mod_with_profile(p, a.string(0), a.mod_ref(1))); }},
      {"compute_file_hash", K::synchronous, {{"path", T::string}},
       [](const Places&, CommandArgs& a, const EventSink&) { return reply(compute_file_hash(a.string(0))); }},
      {"is_mod_file_present", K::synchronous, {{"profileId", T::string}, {"fileName", T::string}, {"expectedHash", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) -> Json { return ordered_json(is_mod_file_present(p, a.string(0), a.string(1), a.string(2))); }},
      {"remove_mod_from_profile", K::synchronous, {{"profileId", T::string}, {"modHash", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(remove_mod_from_profile(p, a.string(0), a.string(1))); }},
      {"download_mod_to_profile", K::asynchronous,
       {{"profileId", T::string}, {"url", T::string}, {"fileName", T::string}, {"modRef", T::mod_ref}},
       [](const Places& p, CommandArgs& a, const EventSink& events) {
         // The event sink is passed on here so that progress can be sent while the command is
         // still running; the handler's return value is sent only at the end.
         return reply(download_mod_to_profile(p, a.string(0), a.string(1), a.string(2), a.mod_ref(3), events));
       }},
      {"get_stardew_mods_dir", K::synchronous, {},
       [](const Places& p, CommandArgs&, const EventSink&) -> Json {
         // A missing folder is an answer and not an error here: the reply is the path as a string,
         // or null when there is none.
         auto dir = get_stardew_mods_dir(p);
         return dir ? ordered_json(*dir) : ordered_json(nullptr);
       }},
      {"get_game_mods_dir", K::synchronous, {}, [](const Places& p, CommandArgs&, const EventSink&) { return reply(get_game_mods_dir(p)); }},
      {"get_profile_mods_dir", K::synchronous, {{"profileId", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(get_profile_mods_dir(p, a.string(0))); }},
      {"detect_smapi", K::synchronous, {}, [](const Places& p, CommandArgs&, const EventSink&) -> Json { return to_json(detect_smapi(p)); }},
      {"install_smapi", K::synchronous, {{"zipBytes", T::bytes}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(install_smapi(p, a.bytes(0))); }},
      {"download_and_install_smapi", K::asynchronous, {{"url", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink& events) { return reply(download_and_install_smapi(p, a.string(0), events)); }},
      // Sizes a whole folder tree, so off the window's thread.
      {"list_profile_contents", K::asynchronous, {{"profileId", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) -> Json {
         // The list is converted in the handler itself, because as_json would need one to_json
         // overload for the whole container. The failure check must come before the loop, which
         // reads the entries.
         auto entries = list_profile_contents(p, a.string(0));
         if (!entries) return fail(entries.error());
         // Created as an array explicitly. A default-constructed JSON value is null, so a profile
         // without entries would otherwise reply null in place of [].
         ordered_json out = ordered_json::array();
         for (const ProfileEntry& entry : *entries) out.push_back(to_json(entry));
         return out;
       }},
      {"remove_profile_entry", K::synchronous, {{"profileId", T::string}, {"fileName", T::string}},
       [](const Places& p, CommandArgs& a, const EventSink&) { return reply(remove_profile_entry(p, a.string(0), a.string(1))); }},
  };
  // Returned by reference, so lookups neither copy the rows nor end up pointing into a temporary.
  return table;
}

}  // namespace wrenfold
