#include "upload_rules.hpp"

#include <algorithm>

#include "base/text_utf8.hpp"
#include "text_trim.hpp"

namespace hearthloft {

namespace {

constexpr std::size_t kMaxTextCodePoints = 200;
// What most file systems take as one name.
constexpr std::size_t kMaxFileNameBytes = 255;

/**
 * True when the UTF-8 text holds a control character (C0, DEL or C1): in a listing or a log line
 * it could break lines or move the cursor, and no name needs one.
 */
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

tl::unexpected<Refusal> refuse(std::string text, int status = 400) { return tl::unexpected(Refusal{status, std::move(text)}); }

/** Trims and checks a name or version; `label` starts its refusal texts ("Mod name", "Version"). */
tl::expected<std::string, Refusal> check_text(const std::optional<std::string>& sent, bool too_long, const std::string& label) {
  if (too_long) return refuse(label + " is too long (at most 200 characters).");
  const std::string_view trimmed = sent ? trim_ascii_space(*sent) : std::string_view();
  if (trimmed.empty()) return refuse(label + " is required.");
  if (!wrenfold::is_valid_utf8(trimmed)) return refuse(label + " must be UTF-8 text.");
  if (has_control_character(trimmed)) return refuse(label + " must not contain control characters.");
  if (wrenfold::count_code_points(trimmed) > kMaxTextCodePoints) return refuse(label + " is too long (at most 200 characters).");
  return std::string(trimmed);
}

/**
 * One plain file name: not empty, not "." or "..", UTF-8, and free of control characters (it goes
 * into a Content-Disposition header and into the player's Mods folder).
 */
bool usable_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (!wrenfold::is_valid_utf8(name)) return false;
  return !has_control_character(name);
}

}  // namespace

std::string_view last_name_component(std::string_view sent) {
  const auto separator = sent.find_last_of("/\\");
  return separator == std::string_view::npos ? sent : sent.substr(separator + 1);
}

tl::expected<UploadFields, Refusal> check_upload(const UploadForm& form, std::uint64_t limit_mb) {
  if (form.repeated_part) return refuse("The upload has more than one '" + *form.repeated_part + "' part.");
  if (form.file_too_large) return refuse("The mod file is larger than this server's limit of " + std::to_string(limit_mb) + " MB.", 413);
  auto name = check_text(form.name, form.name_overflow, "Mod name");
  if (!name) return tl::unexpected(name.error());
  auto version = check_text(form.version, form.version_overflow, "Version");
  if (!version) return tl::unexpected(version.error());
  if (!form.has_file_part || form.file_name.empty()) return refuse("A mod file is required.");
  if (form.file && form.file->size == 0) return refuse("The mod file is empty.");
  const auto file_name = last_name_component(form.file_name);
  if (!usable_file_name(file_name)) return refuse("The file name '" + wrenfold::to_utf8_lossy(form.file_name) + "' cannot be used.");
  if (file_name.size() > kMaxFileNameBytes) return refuse("The file name is too long (at most 255 bytes).");
  return UploadFields{std::move(*name), std::move(*version), std::string(file_name)};
}

}  // namespace hearthloft
