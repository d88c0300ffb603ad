/*
 * Queues descriptions of ZIP entries and turns them into archive bytes on request. The adding
 * methods only append to entries_ and return the builder for chaining; libzip first sees the
 * entries in build, which adds them in call order. A libzip step that fails there throws with the
 * library's message, so a bad entry shows up at build and not where it was queued.
 */
#include "zip_builder.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace wrenfold::test {

namespace {

void check(bool ok, zip_t* archive, const std::string& what) {
  if (!ok) throw std::runtime_error("zip builder: " + what + ": " + zip_strerror(archive));
}

void set_unix_mode(zip_t* archive, zip_int64_t index, mode_t mode) {
  // Unix mode sits in the upper 16 bits of the attributes: 0100755 is 0x81ED, stored as
  // 0x81ED0000.
  check(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(mode) << 16) == 0,
        archive, "attributes");
}

}  // namespace

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& content, std::optional<mode_t> mode, bool stored) {
  entries_.push_back({Entry::Kind::file, name, content, mode, stored, {}});
  return *this;
}

ZipBuilder& ZipBuilder::folder(const std::string& name) {
  entries_.push_back({Entry::Kind::folder, name, {}, std::nullopt, false, {}});
  return *this;
}

ZipBuilder& ZipBuilder::symlink(const std::string& name, const std::string& target) {
  // S_IFLNK is what makes this a link to an unpacker; without it the target would come out as a
  // file's text.
  entries_.push_back({Entry::Kind::symlink, name, target, S_IFLNK | 0777, true, {}});
  return *this;
}

ZipBuilder& ZipBuilder::encrypted(const std::string& name, const std::string& content, const std::string& password) {
  entries_.push_back({Entry::Kind::encrypted, name, content, std::nullopt, false, password});
  return *this;
}

std::string ZipBuilder::build() const {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip builder: buffer");
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error(std::string("zip builder: open: ") + zip_error_strerror(&error));
  // zip_close drops the archive's own reference to the source, so this extra one keeps the buffer
  // alive until zip_source_free below.
  zip_source_keep(buffer);  // read the bytes back after zip_close

  for (const Entry& entry : entries_) {
    zip_int64_t index = -1;
    if (entry.kind == Entry::Kind::folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      check(index >= 0, archive, "folder " + entry.name);
      continue;
    }
    // The source points into entry.content without copying, and libzip reads it only in zip_close,
    // so entries_ must stay unchanged until then.
    zip_source_t* content = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    check(content != nullptr, archive, "source");
    index = zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_UTF_8);
    // The archive owns the source only once the add succeeds. A repeated name fails here, since
    // overwriting is not requested.
    if (index < 0) zip_source_free(content);
    check(index >= 0, archive, "add " + entry.name);
    if (entry.mode) {
      // A mode with type bits, such as a link's, is kept whole; plain permissions such as 0755
      // become a regular file, 0100755.
      set_unix_mode(archive, index, (*entry.mode & S_IFMT) ? *entry.mode : (S_IFREG | *entry.mode));
    } else {
      // libzip marks new entries as Unix files with mode 0666; an entry "made elsewhere" has no mode.
      check(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS, 0) == 0, archive, "attributes");
    }
    if (entry.stored) check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0, archive, "store");
    if (entry.kind == Entry::Kind::encrypted)
      check(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, entry.password.c_str()) == 0, archive,
            "encrypt");
  }
  check(zip_close(archive) == 0, archive, "close");

  std::string bytes;
  if (zip_source_open(buffer) == 0) {
    char piece[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, piece, sizeof piece)) > 0) bytes.append(piece, static_cast<std::size_t>(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (bytes.empty()) return empty_archive();  // libzip writes nothing for an archive without entries
  return bytes;
}

// The record is 22 bytes: a 4-byte signature, then 18 zero bytes giving no entries, no directory
// and no comment.
std::string ZipBuilder::empty_archive() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

}  // namespace wrenfold::test
