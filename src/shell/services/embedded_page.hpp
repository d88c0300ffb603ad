#pragma once
// The built page, compiled into the executable: every file of ui/dist compressed with Brotli.
// The table is generated at build time by wrenfold_page_embedder.
#include <cstddef>
#include <span>
#include <string_view>

namespace wrenfold {

struct EmbeddedFile {
  std::string_view path;  // relative to the page's root, "/"-separated, e.g. "assets/index-3f2a.js"
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t size;  // decompressed
};

/** Sorted by path. */
std::span<const EmbeddedFile> embedded_page_files();

}  // namespace wrenfold
