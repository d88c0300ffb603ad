/*
 * Reads zip archives through libzip, from a file or from memory, and turns its error codes into
 * Result texts. Each open ZipArchive owns one libzip handle, which passes on when the object is
 * moved and is discarded with its last owner. Entries are addressed by index, and whole reads are
 * built on the streaming read.
 */
#include "core/archive/zip_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <vector>

namespace wrenfold {

namespace {

std::string error_text(zip_error_t* error) {
  // Copied at once, because libzip's text can belong to the error object and go when that is
  // finalised.
  std::string text = zip_error_strerror(error);
  return text;
}

std::string archive_error(::zip* archive) { return error_text(zip_get_error(archive)); }

std::string code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = error_text(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path) {
  // libzip reads an empty file as an archive with no entries; zero bytes are no archive.
  struct stat info {};
  // When stat fails or the path is not a regular file, libzip still gets to try it, and the
  // recorded size is 0.
  const bool known = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (known && info.st_size == 0) return fail(code_text(ZIP_ER_NOZIP));
  int code = 0;
  ::zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  return ZipArchive(archive, known ? static_cast<std::uint64_t>(info.st_size) : 0);
}

Result<ZipArchive> ZipArchive::open_memory(std::string_view bytes) {
  if (bytes.empty()) return fail(code_text(ZIP_ER_NOZIP));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which stays the caller's.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  ::zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // Only a successful open takes over the source, so it must be freed here.
    zip_source_free(source);
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);
  return ZipArchive(archive, bytes.size());
}

// The null left behind keeps the moved-from object's destructor from discarding the handle a
// second time.
ZipArchive::ZipArchive(ZipArchive&& other) noexcept : archive_(other.archive_), size_(other.size_) { other.archive_ = nullptr; }

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
  if (this != &other) {
    // The handle held so far is released before the new one is taken; the self-assignment test
    // keeps it from discarding its own.
    if (archive_) zip_discard(archive_);
    archive_ = other.archive_;
    size_ = other.size_;
    other.archive_ = nullptr;
  }
  return *this;
}

ZipArchive::~ZipArchive() {
  if (archive_) zip_discard(archive_);
}

std::uint64_t ZipArchive::entry_count() const {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipEntryInfo> ZipArchive::entry_info(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0) return fail(archive_error(archive_));
  ZipEntryInfo info;
  // libzip flags which fields it filled in; an unflagged one keeps its default, an empty name or
  // size 0.
  if (stat.valid & ZIP_STAT_NAME) info.name = stat.name;
  if (stat.valid & ZIP_STAT_SIZE) info.size = stat.size;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
    // Unix modes sit in the upper 16 bits: 0x81A40000 gives 0x81A4, octal 100644, a regular file
    // with permissions 644. A mode of 0 counts as none stored.
    mode_t mode = static_cast<mode_t>((attributes >> 16) & 0xFFFF);
    if (mode != 0) info.unix_mode = mode;
  }
  return info;
}

// The sink gets pieces of at most 64 KiB and can stop the read by returning a failure. Pieces
// arrive before the checksum is settled, so they count as good only once the whole call succeeds.
Status ZipArchive::read_entry(std::uint64_t index, const std::function<Status(std::string_view)>& sink) const {
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return fail(archive_error(archive_));
  std::vector<char> buffer(1 << 16);
  Status outcome;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      outcome = fail(error_text(zip_file_get_error(file)));
      break;
    }
    if (n == 0) break;
    if (auto written = sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))); !written) {
      outcome = written;
      break;
    }
  }
  // zip_fclose reports a CRC mismatch detected at the end of the entry.
  int closed = zip_fclose(file);
  // An earlier read or sink failure is kept; the close result matters only when all went well
  // until then.
  if (outcome && closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    outcome = fail(error_text(&error));
    zip_error_fini(&error);
  }
  return outcome;
}

Result<std::string> ZipArchive::read_entry_whole(std::uint64_t index, std::uint64_t max_bytes, const std::string& too_large) const {
  std::string content;
  auto status = read_entry(index, [&](std::string_view piece) -> Status {
    // The content never exceeds the limit, so this subtraction cannot wrap. With a limit of 100
    // and 90 bytes held, a piece of 10 fits and one of 11 fails.
    if (piece.size() > max_bytes - content.size()) return fail(too_large);
    content.append(piece);
    return {};
  });
  if (!status) return fail(status.error());
  return content;
}

}  // namespace wrenfold
