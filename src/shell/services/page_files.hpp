#pragma once
// Finding and decompressing a file of the embedded page for a request path.
#include <QByteArray>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "shell/services/embedded_page.hpp"

namespace wrenfold {

struct PageFile {
  QByteArray content_type;
  QByteArray body;
};

/** The MIME type the web view needs for a page file, from its extension. */
QByteArray content_type_for(std::string_view path);

/**
 * The file a request path names ("/assets/x.js" or "assets/x.js"). The root, and every path the
 * page does not have, get "index.html", so the page can route itself.
 */
Result<PageFile> page_file_for(std::span<const EmbeddedFile> files, std::string_view request_path);

}  // namespace wrenfold
