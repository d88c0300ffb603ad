// A profile file someone shared, as the import reads it: any text either fails cleanly or gives
// a profile whose own JSON reads back as the same profile.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/model/json_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profile = wrenfold::parse_profile(text);
  if (!profile) return 0;
  auto again = wrenfold::parse_profile(wrenfold::to_compact_text(wrenfold::to_json(*profile)));
  if (!again || !(*again == *profile)) std::abort();
  return 0;
}
