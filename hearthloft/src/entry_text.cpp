/*
 * Appends one entry to the caller's text in a single pass, with no intermediate copy of the whole
 * object. The order of the calls is the order of the members in the output, so moving one changes
 * the bytes. Name, version, hash, file name, size and upload time are written even when empty; the
 * manifest's members appear only when they hold something.
 */
#include "entry_text.hpp"

#include <charconv>

namespace hearthloft {

namespace {

/** A JSON string as nlohmann's dump writes it: UTF-8 kept, control characters escaped. */
void append_string(std::string& out, const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// The comma comes first, so this can only follow another member. The name is written unescaped and
// must need no escaping.
void append_member(std::string& out, const char* name, const std::string& value) {
  out += ",\"";
  out += name;
  out += "\":";
  append_string(out, value);
}

}  // namespace

void append_entry_json(std::string& out, const CatalogueEntry& entry) {
  out += "{\"name\":";
  append_string(out, entry.name);
  append_member(out, "version", entry.version);
  append_member(out, "hash", entry.hash);
  append_member(out, "fileName", entry.file_name);
  out += ",\"size\":";
  // The largest 64-bit number has 20 digits, so 24 are enough. to_chars writes no terminating
  // zero; written.ptr marks the end.
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, entry.size);
  out.append(digits, written.ptr);
  append_member(out, "uploadedAt", entry.uploaded_at);
  const ModManifest& manifest = entry.manifest;
  if (!manifest.unique_id.empty()) append_member(out, "uniqueId", manifest.unique_id);
  if (!manifest.author.empty()) append_member(out, "author", manifest.author);
  if (!manifest.description.empty()) append_member(out, "description", manifest.description);
  if (!manifest.dependencies.empty()) {
    out += ",\"dependencies\":[";
    bool first = true;
    for (const ModDependency& dependency : manifest.dependencies) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"uniqueId\":";
      append_string(out, dependency.unique_id);
      out += ",\"minVersion\":";
      // Unlike the manifest's empty texts, a missing minimum version keeps its key and becomes
      // null.
      if (dependency.min_version.empty()) {
        out += "null";
      } else {
        append_string(out, dependency.min_version);
      }
      out += dependency.required ? ",\"required\":true}" : ",\"required\":false}";
    }
    out.push_back(']');
  }
  out.push_back('}');
}

}  // namespace hearthloft
