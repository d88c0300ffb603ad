// A command's argument text as the page or wrenfoldctl sends it, checked against each command's
// declared arguments. The first byte picks the command, the rest is the text. Only parsing runs:
// no command is carried out.
#include <cstdint>
#include <string_view>

#include "commands/command_registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& commands = wrenfold::command_table();
  const wrenfold::CommandSpec& command = commands[data[0] % commands.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto args = wrenfold::parse_args_text(command, text);
  (void)args;
  return 0;
}
