// wrenfoldctl: the command registry from a terminal.
//
//   wrenfoldctl invoke <command> [<args-json> | -]   args default to {}; "-" reads them from stdin
//   wrenfoldctl commands                             the registered command names, one a line
//
// stdout: one line, the reply as compact JSON (the value, or the failure text as a JSON string).
// stderr: one line per event, "<event-name> <payload-json>".
// Exit status: 0 success, 1 the command failed, 2 wrong usage.
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "command_registry.hpp"
#include "fs_util.hpp"

namespace {

constexpr const char* kUsage =
    "usage: wrenfoldctl invoke <command> [<args-json> | -]\n"
    "       wrenfoldctl commands\n";

int usage_error(const std::string& message) {
  std::cerr << "wrenfoldctl: " << message << "\n" << kUsage;
  return 2;
}

int print_reply(const wrenfold::Result<std::string>& reply) {
  if (reply) {
    std::cout << *reply << "\n";
    return 0;
  }
  std::cout << nlohmann::json(reply.error()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 1;
}

int invoke(const std::string& name, std::string args_text) {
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
  return print_reply(wrenfold::run_command(*command, std::move(*raw), sink));
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) return usage_error("missing verb");
  const std::string verb = argv[1];
  if (verb == "commands") {
    if (argc > 2) return usage_error("unexpected argument: " + std::string(argv[2]));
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
    return invoke(argv[2], std::move(args_text));
  }
  return usage_error("unknown verb: " + verb);
}
