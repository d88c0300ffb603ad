#include "upload_rules.hpp"

#include <algorithm>

#include "base/text_utf8.hpp"
#include "text_trim.hpp"

namespace hearthloft {

namespace {

constexpr std::size_t kMaxTextCodePoints = 200;

tl::unexpected<Refusal> refuse(std::string text, int status = 400) { return tl::unexpected(Refusal{status, std::move(text)}); }

/** Trims and checks a name or version; `label` starts its refusal texts ("Mod name", "Version"). */
tl::expected<std::string, Refusal> check_text(const std::optional<std::string>& sent, bool too_long, const std::string& label) {
  if (too_long) return refuse(label + " is too long (at most 200 characters).");
  const std::string_view trimmed = sent ? trim_ascii_space(*sent) : std::string_view();
  if (trimmed.empty()) return refuse(label + " is required.");
  if (!wrenfold::is_valid_utf8(trimmed)) return refuse(label + " must be UTF-8 text.");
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
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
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
  return UploadFields{std::move(*name), std::move(*version), std::string(file_name)};
}

}  // namespace hearthloft
