#pragma once
// Mod files in an S3-compatible bucket, under the key mods/<first two hex>/<hash>. Uploads are
// received into temporary files in a local folder and then PUT with their SHA-256 declared, so
// the store itself refuses bytes that do not match the hash they are stored under.
//
// Downloads are answered one of two ways: a redirect to a presigned GET that is valid for five
// minutes (the store serves the bytes and names the file), or a copy fetched into an unlinked
// temporary file that the server sends itself (for a store the clients cannot reach).
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "mod_store.hpp"
#include "s3_client.hpp"

namespace hearthloft {

enum class S3Downloads { kRedirect, kProxy };

/** How long a download redirect stays valid. */
inline constexpr std::chrono::seconds kDownloadLinkValidity{300};

/** "mods/ab/abcdef…": the key of the object of `hash`. */
std::string s3_mod_key(std::string_view hash);

class S3Store : public ModStore {
 public:
  S3Store(S3Bucket bucket, std::filesystem::path temp_dir, S3Downloads downloads);

  /** Creates the temporary folder and checks that the bucket exists and answers; never creates it. */
  Status prepare() override;
  std::filesystem::path temp_dir() const override { return temp_dir_; }
  Result<TempFile> create_temp() const override;
  Result<int> clear_temp() const override;
  /** Syncs the file, uploads it and removes the local copy once the store has it. */
  Status put(TempFile& file, const std::string& hash) override;
  Status remove(const std::string& hash) override;
  Result<std::optional<StoredObject>> stat(const std::string& hash) const override;
  Status for_each(const std::function<void(const StoredObject&)>& visit) const override;
  /**
   * Also fails when the stored object's size is not `expected_size`: its bytes are not the
   * catalogue's file, and a client would only reject them.
   */
  Result<DownloadSource> download(const std::string& hash, const std::string& file_name, std::uint64_t expected_size,
                                  bool head_only = false) const override;

 private:
  Result<DownloadSource> fetch_copy(const std::string& hash, std::uint64_t expected_size) const;

  S3Bucket bucket_;
  std::filesystem::path temp_dir_;
  S3Downloads downloads_;
};

/** A store on the bucket; nothing is contacted before prepare(). */
Result<std::unique_ptr<ModStore>> open_s3_store(const S3Location& location, const S3Credentials& credentials,
                                                std::filesystem::path temp_dir, S3Downloads downloads);

}  // namespace hearthloft
