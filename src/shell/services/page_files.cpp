/*
 * Turns a request path into a decompressed page file with its MIME type: leading slashes are
 * dropped, the table is searched, index.html stands in for a missing entry, and the Brotli data is
 * unpacked into a buffer of the recorded size.
 */
#include "shell/services/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace wrenfold {

QByteArray content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 14> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // The dot is part of the match, so "a.mjs" does not match ".js"; case counts too.
  for (const auto& [extension, type] : types)
    if (path.ends_with(extension)) return type;
  return "application/octet-stream";
}

namespace {

const EmbeddedFile* find_file(std::span<const EmbeddedFile> files, std::string_view path) {
  // The search relies on the table being sorted by path. It can stop at a different, later path,
  // hence the equality check.
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

Result<PageFile> page_file_for(std::span<const EmbeddedFile> files, std::string_view request_path) {
  while (request_path.starts_with('/')) request_path.remove_prefix(1);
  const EmbeddedFile* file = request_path.empty() ? nullptr : find_file(files, request_path);
  if (!file) file = find_file(files, "index.html");
  if (!file) return fail("the embedded page has no index.html");

  QByteArray body(static_cast<qsizetype>(file->size), Qt::Uninitialized);
  // Holds the buffer's room before the call and the bytes written after it; a shorter result would
  // leave uninitialized bytes in the body.
  std::size_t decoded_size = file->size;
  const auto status = BrotliDecoderDecompress(file->brotli_size, file->brotli, &decoded_size,
                                              reinterpret_cast<uint8_t*>(body.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file->size)
    return fail("the embedded page file " + std::string(file->path) + " is damaged");
  // The type follows the file found: an unknown "/mods/12" is answered with index.html as
  // text/html.
  return PageFile{content_type_for(file->path), std::move(body)};
}

}  // namespace wrenfold
