#pragma once
// What an upload must carry, and the refusal texts a player reads in the Upload view.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "upload_form.hpp"

namespace hearthloft {

struct Refusal {
  int status = 400;
  std::string text;
};

/** The fields of an acceptable upload, trimmed. */
struct UploadFields {
  std::string name;
  std::string version;
  std::string file_name;  // the last component of the name sent
};

/** The last component of a file name as sent, "/" and "\" both counting as separators. */
std::string_view last_name_component(std::string_view sent);

/**
 * Checks a received form in a fixed order: repeated parts, size, name, version, file part, empty
 * file, file name. `limit_mb` only words the size refusal.
 */
tl::expected<UploadFields, Refusal> check_upload(const UploadForm& form, std::uint64_t limit_mb);

}  // namespace hearthloft
