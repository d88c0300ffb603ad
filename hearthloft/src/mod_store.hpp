#pragma once
// Where mod files live, behind one interface: a folder (DIR/mods/<2 hex>/<hash>; the default) or an
// S3-compatible bucket (key mods/<2 hex>/<hash>). Uploads are always received into a local
// temporary file first (hashed as they arrive); `put` then stores that file under its hash. Every
// implementation is safe to use from several threads at once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/temp_file.hpp"
#include "base/unique_fd.hpp"

namespace hearthloft {

using wrenfold::Result;
using wrenfold::Status;
using wrenfold::TempFile;

struct StoredObject {
  std::string hash;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified{};
};

/** How a download is answered. */
struct DownloadSource {
  /** Set: answer 302 to this URL (a presigned GET, valid a few minutes). */
  std::optional<std::string> redirect_url;
  /** Otherwise: this open file, whose size is `size` (a folder's file, or a fetched copy). */
  std::shared_ptr<wrenfold::UniqueFd> file;
  std::uint64_t size = 0;
};

class ModStore {
 public:
  virtual ~ModStore() = default;

  /** Creates what the store needs locally (folders) and checks that the remote part answers. */
  virtual Status prepare() = 0;
  /** The local folder for temporary files. */
  virtual std::filesystem::path temp_dir() const = 0;
  /** A new, empty temporary file in temp_dir(), removed when dropped unless stored. */
  virtual Result<TempFile> create_temp() const = 0;
  /** Removes every leftover temporary file; returns how many there were. */
  virtual Result<int> clear_temp() const = 0;

  /**
   * Stores the file as the object of `hash` (its SHA-256, as lower-case hex), whole or not at all,
   * durably before this returns. Storing the same bytes again is harmless.
   */
  virtual Status put(TempFile& file, const std::string& hash) = 0;
  /** Removes the object; an absent object is not an error. */
  virtual Status remove(const std::string& hash) = 0;
  /** The object's size and time, none when absent. */
  virtual Result<std::optional<StoredObject>> stat(const std::string& hash) const = 0;
  /** Every stored object whose key names a hash, handed over one at a time. */
  virtual Status for_each(const std::function<void(const StoredObject&)>& visit) const = 0;

  /**
   * How to serve the object of `hash` to a client; `file_name` is what the client should save it
   * as (a redirect asks the store to say it in Content-Disposition). Fails with kMissingObject
   * when the object is absent.
   */
  /** `head_only`: the client asks for the answer's head alone (HEAD); a link to the file is made for that. */
  virtual Result<DownloadSource> download(const std::string& hash, const std::string& file_name, std::uint64_t expected_size,
                                          bool head_only = false) const = 0;

  /** The object as a file of this machine, where the store keeps it so (a folder does); none otherwise. */
  virtual std::optional<std::filesystem::path> local_path(const std::string& /*hash*/) const { return std::nullopt; }
};

/** The failure text of `download` and `stat` users can recognise: the object is not there. */
inline constexpr const char* kMissingObject = "The stored file is missing.";

}  // namespace hearthloft
