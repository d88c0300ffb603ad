#pragma once
// Builds real ZIP archives in memory with libzip, including the awkward kinds: unsafe names,
// links, permission bits, encrypted and stored (uncompressed) entries.
#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace wrenfold::test {

class ZipBuilder {
 public:
  /** A file entry; `mode` sets Unix permission bits (without it the entry carries none), `stored` skips compression. */
  ZipBuilder& file(const std::string& name, const std::string& content, std::optional<mode_t> mode = std::nullopt, bool stored = false);
  /** A folder entry; the name gets a trailing "/". */
  ZipBuilder& folder(const std::string& name);
  /** A symbolic link entry whose content is the link target, as Unix zip tools store it. */
  ZipBuilder& symlink(const std::string& name, const std::string& target);
  /** A file entry encrypted with AES-256. */
  ZipBuilder& encrypted(const std::string& name, const std::string& content, const std::string& password);

  /** The archive's bytes. */
  std::string build() const;

  /** The smallest valid archive: an end-of-central-directory record and nothing else. */
  static std::string empty_archive();

 private:
  struct Entry {
    enum class Kind { file, folder, symlink, encrypted } kind;
    std::string name;
    std::string content;
    std::optional<mode_t> mode;
    bool stored = false;
    std::string password;
  };
  std::vector<Entry> entries_;
};

}  // namespace wrenfold::test
