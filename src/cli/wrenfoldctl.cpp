// wrenfoldctl: the command registry from a terminal.
//
//   wrenfoldctl invoke <command> [<args-json> | -]   args default to {}; "-" reads them from stdin
//   wrenfoldctl commands                             the registered command names, one a line
//   wrenfoldctl commands --json                      the commands as one line of compact JSON, in table
//                                                    order: [{"name":…,"kind":"sync"|"async","args":[key,…]},…]
//
// invoke's stdout: one line, the reply as compact JSON (the value, or the failure text as a JSON string).
// stderr: one line per event, "<event-name> <payload-json>".
// Exit status: 0 success, 1 the command failed, 2 wrong usage.
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/fs_util.hpp"
#include "commands/command_registry.hpp"

namespace {

constexpr const char* kUsage =
    "usage: wrenfoldctl invoke <command> [<args-json> | -]\n"
    "       wrenfoldctl commands [--json]\n";

int usage_error(const std::string& message) {
  std::cerr << "wrenfoldctl: " << message << "\n" << kUsage;
  return 2;
}

/** The command table as a compact JSON array: each row's name, kind and argument keys in decoding order. */
std::string commands_json() {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& command : wrenfold::command_table()) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["name"] = std::string(command.name);
    row["kind"] = command.kind == wrenfold::CommandKind::asynchronous ? "async" : "sync";
    row["args"] = nlohmann::ordered_json::array();
    for (const auto& arg : command.args) row["args"].push_back(std::string(arg.key));
    rows.push_back(std::move(row));
  }
  return rows.dump();
}

int print_reply(const wrenfold::Result<std::string>& reply) {
  if (reply) {
    std::cout << *reply << "\n";
    return 0;
  }
  std::cout << nlohmann::json(reply.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 1;
}

int invoke(const wrenfold::Places& places, const std::string& name, std::string args_text) {
  const wrenfold::CommandSpec* command = wrenfold::find_command(name);
  if (!command) return print_reply(wrenfold::fail(wrenfold::command_not_found_text(name)));
  auto raw = wrenfold::parse_args_text(*command, args_text);
  if (!raw) return usage_error("the arguments must be one JSON object: " + raw.error());
  args_text = {};
  std::mutex stderr_mutex;
  wrenfold::EventSink sink = [&](std::string_view event, const std::string& payload) -> wrenfold::Status {
    std::lock_guard<std::mutex> guard(stderr_mutex);
    std::cerr << event << ' ' << payload << '\n' << std::flush;
    if (!std::cerr) return wrenfold::fail("could not write the event to standard error");
    return {};
  };
  return print_reply(wrenfold::run_command(places, *command, std::move(*raw), sink));
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) return usage_error("missing verb");
  const std::string verb = argv[1];
  if (verb == "commands") {
    const bool as_json = argc > 2 && std::string(argv[2]) == "--json";
    const int expected_argc = as_json ? 3 : 2;
    if (argc > expected_argc) return usage_error("unexpected argument: " + std::string(argv[expected_argc]));
    if (as_json) {
      std::cout << commands_json() << "\n";
      return 0;
    }
    for (const auto& command : wrenfold::command_table()) std::cout << command.name << "\n";
    return 0;
  }
  if (verb == "invoke") {
    if (argc < 3) return usage_error("missing command name");
    if (argc > 4) return usage_error("unexpected argument: " + std::string(argv[4]));
    std::string args_text = "{}";
    if (argc == 4) {
      args_text = argv[3];
      if (args_text == "-") {
        auto read = wrenfold::read_fd_to_end(STDIN_FILENO);
        if (!read) return usage_error("cannot read the arguments from standard input: " + read.error());
        args_text = std::move(*read);
      }
    }
    // The data folder and the game folder, from HOME, exactly as the app finds them.
    return invoke(wrenfold::places_from_environment(), argv[2], std::move(args_text));
  }
  return usage_error("unknown verb: " + verb);
}
