// The state file as read from disk: any text either fails cleanly or gives a state that writes
// back to text which reads as the same state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/model/json_rules.hpp"
#include "core/store/state_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto state = wrenfold::parse_app_state(text);
  if (!state) return 0;
  const std::string written = wrenfold::state_file_text(*state);
  auto again = wrenfold::parse_app_state(written);
  if (!again || !(*again == *state)) std::abort();  // what was written back must read as the same state
  return 0;
}
