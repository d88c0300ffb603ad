/*
 * Keeps mod files as objects named by their hash and uses a local folder for bytes on their way in
 * or out. An upload is written to a temporary file, which put() finishes, sends and then discards;
 * a download becomes either a presigned redirect or a local copy, depending on the mode chosen at
 * construction. Methods that take a hash check its form before they build a key from it. prepare()
 * has to run before uploads and copies, since it creates the folder they need.
 */
#include "s3_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/uuid.hpp"
#include "catalogue_entry.hpp"
#include "content_disposition.hpp"
#include "s3_presign.hpp"

namespace hearthloft {

namespace fs = std::filesystem;
using wrenfold::fail;

namespace {

// for_each both lists by this prefix and measures keys with its length, so the closing slash
// belongs to it.
constexpr std::string_view kKeyPrefix = "mods/";

Status check_hash(const std::string& hash) {
  if (!is_mod_hash(hash)) return fail("'" + hash + "' is not a SHA-256 in lower-case hex");
  return {};
}

// A new file in `folder` that no other process can open: it is unlinked as soon as it exists.
Result<wrenfold::UniqueFd> create_unlinked(const fs::path& folder) {
  // Tries another random name only when the name is taken; any other error ends the loop at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto random = wrenfold::random_hex(8);
    if (!random) return fail(random.error());
    const fs::path path = folder / ("download-" + *random);
    wrenfold::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.valid()) {
      // The open descriptor keeps the file usable after the unlink, and its space is freed when
      // the descriptor closes, even if the process dies.
      if (::unlink(path.c_str()) != 0) return fail(path.string() + ": " + wrenfold::last_os_error());
      return fd;
    }
    if (errno != EEXIST) return fail(path.string() + ": " + wrenfold::last_os_error());
  }
  return fail(wrenfold::os_error_text(EEXIST));
}

std::string size_mismatch(const std::string& hash, std::uint64_t stored, std::uint64_t expected) {
  return "The stored file " + hash + " has " + std::to_string(stored) + " bytes, not the " + std::to_string(expected) + " it should have.";
}

}  // namespace

// Expects a hash that was already checked; for_each takes this layout apart again, so the two must
// change together.
std::string s3_mod_key(std::string_view hash) { return std::string(kKeyPrefix) + std::string(hash.substr(0, 2)) + "/" + std::string(hash); }

S3Store::S3Store(S3Bucket bucket, fs::path temp_dir, S3Downloads downloads)
    : bucket_(std::move(bucket)), temp_dir_(std::move(temp_dir)), downloads_(downloads) {}

Status S3Store::prepare() {
  if (auto made = wrenfold::create_dir_all(temp_dir_); !made) return fail(temp_dir_.string() + ": " + made.error());
  return s3_head_bucket(bucket_);
}

Result<TempFile> S3Store::create_temp() const { return TempFile::create_in(temp_dir_, "upload-"); }

// Removes whatever is in the folder, with no filter on names, so it must not run while an upload
// still needs its file. The count is of top-level entries.
Result<int> S3Store::clear_temp() const {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(temp_dir_, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from ec, which belongs to the iteration and is tested by the loop condition.
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
    if (remove_ec) return fail(it->path().string() + ": " + wrenfold::os_error_text(remove_ec));
    ++removed;
  }
  if (ec) return fail(temp_dir_.string() + ": " + wrenfold::os_error_text(ec));
  return removed;
}

Status S3Store::put(TempFile& file, const std::string& hash) {
  if (auto valid = check_hash(hash); !valid) return valid;
  if (file.path().empty()) return fail("The upload's temporary file is gone");
  // Has to come before the upload, which reads the file through its path and not through this
  // object.
  if (auto finished = file.finish(); !finished) return fail(file.path().string() + ": " + finished.error());
  if (auto stored = s3_put_object(bucket_, s3_mod_key(hash), file.path(), hash); !stored) return stored;
  // Reached only after the store has accepted the object; after a failed upload the file is not
  // discarded here.
  file.discard();
  return {};
}

Status S3Store::remove(const std::string& hash) {
  if (auto valid = check_hash(hash); !valid) return valid;
  return s3_delete_object(bucket_, s3_mod_key(hash));
}

Result<std::optional<StoredObject>> S3Store::stat(const std::string& hash) const {
  if (auto valid = check_hash(hash); !valid) return fail(valid.error());
  auto head = s3_head_object(bucket_, s3_mod_key(hash));
  if (!head) return fail(head.error());
  // An absent object is a successful answer without a value, which callers can tell from a failed
  // request.
  if (!*head) return std::optional<StoredObject>();
  return std::optional<StoredObject>(StoredObject{hash, (*head)->size, (*head)->modified});
}

Status S3Store::for_each(const std::function<void(const StoredObject&)>& visit) const {
  return s3_list_objects(bucket_, kKeyPrefix, [&](const S3ObjectInfo& object) {
    // Only mods/<2 hex>/<hash> whose folder is the hash's start: anything else someone else put there.
    const std::string_view key = object.key;
    // The length is 5 for "mods/", 3 for the folder with its slash and 64 for the hash, 72 in all.
    // Testing it first keeps the substr calls below within the key.
    if (key.size() != kKeyPrefix.size() + 3 + 64) return;
    const std::string hash(key.substr(kKeyPrefix.size() + 3));
    if (!is_mod_hash(hash) || key.substr(kKeyPrefix.size(), 3) != hash.substr(0, 2) + "/") return;
    visit(StoredObject{hash, object.size, object.modified});
  });
}

Result<DownloadSource> S3Store::download(const std::string& hash, const std::string& file_name, std::uint64_t expected_size,
                                         bool head_only) const {
  if (auto valid = check_hash(hash); !valid) return fail(valid.error());
  // The proxy mode needs no head request, because fetch_copy compares the number of bytes it
  // received. head_only matters only for the redirect, where it picks the signed method.
  if (downloads_ == S3Downloads::kProxy) return fetch_copy(hash, expected_size);
  auto head = s3_head_object(bucket_, s3_mod_key(hash));
  if (!head) return fail(head.error());
  // Asked before signing, because a presigned address can be made for an object that does not
  // exist, and the client would then meet the error at the store.
  if (!*head) return fail(kMissingObject);
  if ((*head)->size != expected_size) return fail(size_mismatch(hash, (*head)->size, expected_size));
  // A client that follows the redirect of a HEAD sends HEAD to the store as well.
  auto url = s3_presign(bucket_, head_only ? PresignedMethod::kHead : PresignedMethod::kGet, s3_mod_key(hash),
                        attachment_disposition(file_name), kDownloadLinkValidity, std::chrono::system_clock::now());
  if (!url) return fail(url.error());
  DownloadSource source;
  source.redirect_url = std::move(*url);
  source.size = expected_size;
  return source;
}

// Fetches the whole object before it returns, so a missing object or a wrong size is reported as a
// failure before any byte is passed on.
Result<DownloadSource> S3Store::fetch_copy(const std::string& hash, std::uint64_t expected_size) const {
  auto fd = create_unlinked(temp_dir_);
  if (!fd) return fail(fd.error());
  auto written = s3_get_object(bucket_, s3_mod_key(hash), fd->get());
  if (!written) return fail(written.error());
  if (!*written) return fail(kMissingObject);
  if (**written != expected_size) return fail(size_mismatch(hash, **written, expected_size));
  // The reader starts at the beginning, wherever it reads from.
  if (::lseek(fd->get(), 0, SEEK_SET) != 0) return fail(wrenfold::last_os_error());
  DownloadSource source;
  // Shared ownership keeps the descriptor open until the last holder of the source lets go; the
  // file has no name left by which to open it again.
  source.file = std::make_shared<wrenfold::UniqueFd>(std::move(*fd));
  source.size = expected_size;
  return source;
}

Result<std::unique_ptr<ModStore>> open_s3_store(const S3Location& location, const S3Credentials& credentials, fs::path temp_dir,
                                                S3Downloads downloads) {
  // Repeats checks of the parsers because both structs can also be filled in by hand, and the key
  // and address builders rely on them.
  if (!is_valid_bucket_name(location.bucket)) return fail("'" + location.bucket + "' is no valid bucket name");
  if ((location.scheme != "http" && location.scheme != "https") || location.host.empty())
    return fail("The store endpoint must be an http:// or https:// address");
  if (credentials.access_key_id.empty() || credentials.secret_access_key.empty()) return fail("The store's key pair is incomplete");
  if (temp_dir.empty()) return fail("The store needs a folder for temporary files");
  return std::unique_ptr<ModStore>(std::make_unique<S3Store>(S3Bucket{location, credentials}, std::move(temp_dir), downloads));
}

}  // namespace hearthloft
