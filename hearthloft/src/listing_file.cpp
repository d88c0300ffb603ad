#include "listing_file.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "request_log.hpp"

namespace hearthloft {

using wrenfold::fail;
using wrenfold::last_os_error;

wrenfold::Result<std::shared_ptr<ListingFile>> ListingFile::create(const std::filesystem::path& folder) {
  std::string name = (folder / "listing-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return fail("Cannot create a file in " + folder.string() + ": " + last_os_error());
  wrenfold::UniqueFd owned(fd);
  // Nameless from the start: nothing is left behind however the process ends.
  if (::unlink(name.c_str()) != 0) return fail("Cannot remove the name of " + name + ": " + last_os_error());
  return std::shared_ptr<ListingFile>(new ListingFile(std::move(owned)));
}

wrenfold::Result<BodyPart> ListingFile::append(std::string_view bytes) {
  // Each piece gets its own range first, so appends from several threads never overlap.
  const std::uint64_t offset = end_.fetch_add(bytes.size());
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t put = ::pwrite(fd_->get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const std::string reason = put < 0 ? last_os_error() : std::string("nothing written");
      if (!reported_.exchange(true))
        log_line("The listing's file cannot be written (" + reason + "); pieces that do not fit are kept in memory.");
      return fail(reason);
    }
    done += static_cast<std::size_t>(put);
  }
  // The part keeps the whole file open, and this object with it.
  return BodyPart{nullptr, std::shared_ptr<const wrenfold::UniqueFd>(shared_from_this(), fd_.get()), offset, bytes.size()};
}

BodyPart keep_piece(const std::shared_ptr<ListingFile>& file, std::string bytes) {
  if (file && !bytes.empty()) {
    if (auto kept = file->append(bytes)) return std::move(*kept);
  }
  bytes.shrink_to_fit();
  return BodyPart::of_text(std::make_shared<const std::string>(std::move(bytes)));
}

}  // namespace hearthloft
