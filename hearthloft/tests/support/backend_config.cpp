/*
 * Turns a backend choice into server arguments and gives tests one way to inspect or alter the
 * store behind it, be it a folder or a bucket. make comes first: it writes the token file and, for
 * a community, creates the database and bucket and keeps them in a shared state. Whether that
 * state exists, not the enum, decides which branch the later methods take. Copies of a
 * configuration share it, so the database is dropped only when the last copy goes.
 */
#include "backend_config.hpp"

#include <algorithm>

#include "catalogue_helpers.hpp"
#include "postgres_scratch.hpp"
#include "s3_client.hpp"
#include "s3_test_store.hpp"

namespace hearthloft::test {

struct BackendConfig::Community {
  std::unique_ptr<ScratchDatabase> database;
  S3TestStore store;
  std::optional<S3Bucket> bucket;
  std::string store_uri;
};

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kEmbedded ? "Embedded" : "Community";
}

std::string BackendConfig::why_missing(Backend backend) {
  if (backend == Backend::kEmbedded) return "";
  return std::string(kPostgresVariable) + " or the S3 test store is missing, or they do not answer (ctest starts both)";
}

std::optional<BackendConfig> BackendConfig::make(Backend backend, const TempDir& dir) {
  BackendConfig config;
  config.backend_ = backend;
  config.token_file_ = dir / "admin-token";
  write_whole(config.token_file_, kTestAdminToken);
  if (backend == Backend::kEmbedded) return config;

  const auto server = test_postgres_uri();
  const auto store = s3_test_store_from_env();
  if (!server || !store) return std::nullopt;
  auto community = std::make_shared<Community>();
  community->database = std::make_unique<ScratchDatabase>(*server);
  // ScratchDatabase records a failed CREATE DATABASE instead of throwing, so it has to be asked
  // before its URI is used.
  if (!community->database->failure().empty()) return std::nullopt;
  community->store = *store;
  auto bucket = create_test_bucket(*store);
  if (!bucket) return std::nullopt;
  community->bucket = *bucket;
  community->store_uri = "s3://" + bucket->location.bucket + "?endpoint=" + store->endpoint;
  config.community_ = std::move(community);
  return config;
}

std::vector<std::string> BackendConfig::args(const fs::path& data_dir, bool redirect, bool admin_token) const {
  std::vector<std::string> args{"--data", data_dir.string()};
  if (admin_token) args.insert(args.end(), {"--admin-token-file", token_file_.string()});
  if (!community_) return args;
  args.insert(args.end(), {"--index", community_->database->uri(), "--store", community_->store_uri, "--store-credentials-file",
                           community_->store.credentials_file.string(), "--store-downloads", redirect ? "redirect" : "proxy"});
  return args;
}

// Goes through the server's own API, so it needs no branch on the backend. No answer at all counts
// as false, just like a status other than 204.
bool BackendConfig::remove(const ServerProcess& server, const std::string& hash) const {
  auto client = server.client();
  const auto res = client.Delete("/api/mods/" + hash, {{"Authorization", "Bearer " + kTestAdminToken}});
  return res && res->status == 204;
}

bool BackendConfig::stored(const fs::path& data_dir, const std::string& hash) const {
  if (!community_) return fs::exists(stored_file(data_dir, hash));
  auto found = s3_head_object(*community_->bucket, "mods/" + hash.substr(0, 2) + "/" + hash);
  // Two layers: the outer result says whether the store answered, the inner one whether the object
  // is there. Throwing on the outer keeps a store failure from passing as "not stored".
  if (!found) throw std::runtime_error(found.error());
  return found->has_value();
}

std::vector<std::string> BackendConfig::stored_objects(const fs::path& data_dir) const {
  if (!community_) return files_under(data_dir / "mods");
  std::vector<std::string> keys;
  // Drops the five characters of "mods/", so "mods/ab/abcd" becomes "ab/abcd", the same form
  // files_under gives for the folder.
  auto listed = s3_list_objects(*community_->bucket, "mods/", [&](const S3ObjectInfo& object) { keys.push_back(object.key.substr(5)); });
  if (!listed) throw std::runtime_error(listed.error());
  std::sort(keys.begin(), keys.end());
  return keys;
}

void BackendConfig::put_orphan(const fs::path& data_dir, const std::string& bytes) const {
  const std::string hash = sha256_of(bytes);
  if (!community_) {
    fs::create_directories(stored_file(data_dir, hash).parent_path());
    write_whole(stored_file(data_dir, hash), bytes);
    return;
  }
  // The bucket upload reads from a file, so the bytes are first written beside the data folder,
  // which itself stays untouched.
  const fs::path file = data_dir.parent_path() / ("orphan-" + hash.substr(0, 8));
  write_whole(file, bytes);
  auto put = s3_put_object(*community_->bucket, "mods/" + hash.substr(0, 2) + "/" + hash, file, hash);
  if (!put) throw std::runtime_error(put.error());
}

}  // namespace hearthloft::test
