// Argument decoding and dispatch; the table itself is in command_table.cpp.
#include "commands/args_fast_path.hpp"
#include "commands/command_registry.hpp"
#include "core/model/json_rules.hpp"

namespace wrenfold {

namespace {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Looks for the argument in the order it could have been recorded: captured bytes first, then an
// error noted for that member, then the parsed object. Values may be moved out of `raw`, so a key
// can be decoded once per RawArgs. Failures carry the key and command name through
// invalid_args_text.
Result<CommandArgs::Value> decode_one(const CommandSpec& command, const ArgSpec& arg, RawArgs& raw) {
  const std::string key(arg.key);
  if (arg.type == ArgType::bytes) {
    if (auto captured = raw.bytes.find(key); captured != raw.bytes.end()) {
      if (captured->second.error) return fail(invalid_args_text(arg.key, command.name, *captured->second.error));
      return CommandArgs::Value(std::move(captured->second.bytes));
    }
  }
  // Faults found during parsing come before the lookup, so such a member is reported with its own
  // fault and not as missing.
  if (auto fault = raw.member_errors.find(key); fault != raw.member_errors.end())
    return fail(invalid_args_text(arg.key, command.name, fault->second));
  auto member = raw.object.find(key);
  if (member == raw.object.end()) {
    // For read_config_file called with {} the text is: invalid args `path` for command
    // `read_config_file`: command read_config_file missing required key path.
    return fail(invalid_args_text(arg.key, command.name,
                                  "command " + std::string(command.name) + " missing required key " + std::string(arg.key)));
  }
  const nlohmann::json& value = *member;
  switch (arg.type) {
    case ArgType::string:
      if (!value.is_string()) return fail(invalid_args_text(arg.key, command.name, "invalid type: " + describe_json_value(value) + ", expected a string"));
      return CommandArgs::Value(value.get<std::string>());
    case ArgType::bytes:
      // Arrays were captured while parsing; whatever reaches here is not an array.
      return fail(invalid_args_text(arg.key, command.name, "invalid type: " + describe_json_value(value) + ", expected a sequence"));
    case ArgType::app_state: {
      auto state = app_state_from_json(value);
      if (!state) return fail(invalid_args_text(arg.key, command.name, state.error()));
      return CommandArgs::Value(std::move(*state));
    }
    case ArgType::mod_ref: {
      auto mod = mod_ref_from_json(value);
      if (!mod) return fail(invalid_args_text(arg.key, command.name, mod.error()));
      return CommandArgs::Value(std::move(*mod));
    }
  }
  // Each case above returns, so this is reached only when `type` holds a value outside the
  // enumeration.
  return fail("unknown argument type");
}

}  // namespace

// A linear scan that returns a pointer into the static table, so the result stays valid after the
// call and must not be freed. Null means that no row has exactly this name.
const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& command : command_table())
    if (command.name == name) return &command;
  return nullptr;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Result<RawArgs> parse_args_text(const CommandSpec& command, std::string_view args_json) {
  std::vector<std::string_view> byte_keys;
  for (const ArgSpec& arg : command.args)
    if (arg.type == ArgType::bytes) byte_keys.push_back(arg.key);
  // Plain byte arrays are read by a direct scan; the rest of the text still goes through the strict reader.
  std::optional<FastSplit> split = split_byte_arrays(args_json, byte_keys);
  // The scan above has to come first, because this move empties `byte_keys`.
  StrictDomBuilder builder(std::move(byte_keys), /*last_duplicate_wins_at_top=*/true);
  // With {"zipBytes":[80,75]} the scan keeps the bytes 80 and 75 and the reader gets
  // {"zipBytes":[]}. Without a split it reads the full text and captures the arrays itself.
  if (!run_strict_parse(split ? std::string_view(split->rest) : args_json, builder))
    return fail("arguments are not valid JSON: " + builder.error());
  if (!builder.root().is_object()) return fail("arguments must be a JSON object");
  if (split) {
    // The reader saw each scanned array as "[]"; where that member won, it takes the scanned bytes.
    for (auto& [key, bytes] : split->bytes)
      if (auto captured = builder.captured().find(key); captured != builder.captured().end()) captured->second.bytes = std::move(bytes);
  }
  return RawArgs{std::move(builder.root()), std::move(builder.captured()), std::move(builder.member_errors())};
}

// Takes `raw` by value because decoding consumes it. The first argument that fails ends the call,
// so the handler runs only with a full list, and the index of each value equals its position in
// `command.args`.
Result<std::string> run_command(const Places& places, const CommandSpec& command, RawArgs raw, const EventSink& events) {
  std::vector<CommandArgs::Value> values;
  values.reserve(command.args.size());
  for (const ArgSpec& arg : command.args) {
    auto value = decode_one(command, arg, raw);
    if (!value) return fail(value.error());
    values.push_back(std::move(*value));
  }
  raw = {};  // large byte arrays now live in `values` only
  CommandArgs args(std::move(values));
  auto result = command.handler(places, args, events);
  if (!result) return fail(result.error());
  return to_compact_text(*result);
}

Result<std::string> dispatch(const Places& places, std::string_view name, std::string_view args_json, const EventSink& events) {
  const CommandSpec* command = find_command(name);
  // The name is checked before the text is parsed, so an unknown command with malformed arguments
  // is reported as not found.
  if (!command) return fail(command_not_found_text(name));
  auto raw = parse_args_text(*command, args_json);
  if (!raw) return fail(raw.error());
  // Moving the parsed arguments hands large byte arrays on without a copy.
  return run_command(places, *command, std::move(*raw), events);
}

}  // namespace wrenfold
