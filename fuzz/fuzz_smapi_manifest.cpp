// The game's dependency manifest, which SMAPI detection reads to find SMAPI's version.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/smapi/smapi_detect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = wrenfold::smapi_version_from_manifest(text);
  if (version && version->empty()) std::abort();  // a found version always has text
  return 0;
}
