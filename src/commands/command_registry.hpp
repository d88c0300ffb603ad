#pragma once
// The command registry: every command the page (and wrenfoldctl) may call, its kind, its
// arguments in decoding order, and its handler. Dispatch decodes the arguments with the exact
// error texts and turns the handler's result into a compact JSON reply.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "core/model/json_sax.hpp"
#include "core/model/records.hpp"
#include "core/net/event_sink.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

enum class CommandKind { synchronous, asynchronous };
enum class ArgType { string, bytes, app_state, mod_ref };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

/** The decoded arguments of one call, in the command's table order. */
class CommandArgs {
 public:
  using Value = std::variant<std::string, std::vector<std::uint8_t>, AppState, ModRef>;
  explicit CommandArgs(std::vector<Value> values) : values_(std::move(values)) {}
  std::string& string(std::size_t i) { return std::get<std::string>(values_.at(i)); }
  std::vector<std::uint8_t>& bytes(std::size_t i) { return std::get<std::vector<std::uint8_t>>(values_.at(i)); }
  AppState& state(std::size_t i) { return std::get<AppState>(values_.at(i)); }
  ModRef& mod_ref(std::size_t i) { return std::get<ModRef>(values_.at(i)); }

 private:
  std::vector<Value> values_;
};

/** Runs one command with the places the caller resolved at start (the data folder, the game). */
using CommandHandler = Result<nlohmann::ordered_json> (*)(const Places& places, CommandArgs& args, const EventSink& events);

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandHandler handler;
};

/** The argument object of a call, parsed once: byte arrays are captured without building a tree. */
struct RawArgs {
  nlohmann::json object;
  std::map<std::string, CapturedBytes> bytes;
  std::map<std::string, std::string> member_errors;
};

const std::vector<CommandSpec>& command_table();
/** Exact, case-sensitive lookup. */
const CommandSpec* find_command(std::string_view name);
/** "Command {name} not found". */
std::string command_not_found_text(std::string_view name);

/** Parses the argument text of a call to `command`; fails only when it is not one JSON object. */
Result<RawArgs> parse_args_text(const CommandSpec& command, std::string_view args_json);
/** Decodes the arguments in table order, runs the handler and returns its value as compact JSON. */
Result<std::string> run_command(const Places& places, const CommandSpec& command, RawArgs args, const EventSink& events);
/** Lookup, parse and run in one step, on the calling thread. */
Result<std::string> dispatch(const Places& places, std::string_view name, std::string_view args_json, const EventSink& events);

}  // namespace wrenfold
