/*
 * The checks run from cheap to lasting, and each failure returns one message that opens with the
 * folder's path. The lock comes last because its file lives in the folder that prepare() may have
 * just made.
 */
#include "data_folder.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "folder_store.hpp"

namespace hearthloft {

using wrenfold::fail;
using wrenfold::last_os_error;
using wrenfold::UniqueFd;

wrenfold::Result<UniqueFd> open_data_folder(const std::filesystem::path& dir) {
  const std::string refusal = "Cannot use the data folder " + dir.string() + ": ";
  struct stat info {};
  // A failed stat is let through, since a missing folder is made by prepare() below.
  if (::stat(dir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return fail(refusal + "it is not a folder.");
  FolderStore store(dir);
  if (auto made = store.prepare(); !made) return fail(refusal + made.error());
  // Writing a file is the only test that holds for every user (root ignores permission bits).
  {
    // The probe is dropped at the closing brace, which removes its file again.
    auto probe = store.create_temp();
    if (!probe) return fail(refusal + probe.error());
  }
  UniqueFd lock(::open((dir / "hearthloft.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!lock.valid()) return fail(refusal + last_os_error());
  // LOCK_NB makes a held lock fail at once instead of waiting for the other server to end.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(refusal + "another Hearthloft server is using it.");
    return fail(refusal + last_os_error());
  }
  return lock;
}

}  // namespace hearthloft
