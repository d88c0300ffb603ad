#pragma once
// The two ways a test runs the server: embedded (SQLite and a folder in the data folder) and as a
// community catalogue (a fresh PostgreSQL database and a fresh bucket on the tests' Ceph gateway,
// which several server processes can share). Suites parameterised by Backend run once each way.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server_process.hpp"

namespace hearthloft::test {

enum class Backend { kEmbedded, kCommunity };

std::string backend_name(const ::testing::TestParamInfo<Backend>& info);

inline const std::string kTestAdminToken = "admin-token-for-the-tests-0123";

class BackendConfig {
 public:
  /** The configuration, with a new database and bucket for a community; none when the engines are missing. */
  static std::optional<BackendConfig> make(Backend backend, const TempDir& dir);
  static std::string why_missing(Backend backend);

  Backend backend() const { return backend_; }
  /**
   * Arguments for a server with its own data folder (replicas each need one), the admin token unless
   * told not, and for a community the index and store, with downloads sent through the server
   * unless `redirect`.
   */
  std::vector<std::string> args(const fs::path& data_dir, bool redirect = false, bool admin_token = true) const;
  /** DELETE with the admin token; true when the server answered 204. */
  bool remove(const ServerProcess& server, const std::string& hash) const;
  /** Whether the store holds an object for the hash (the folder or the bucket). */
  bool stored(const fs::path& data_dir, const std::string& hash) const;
  /** Every stored object as "<2 hex>/<hash>", sorted: the folder's files or the bucket's keys under mods/. */
  std::vector<std::string> stored_objects(const fs::path& data_dir) const;
  /** Puts an object no entry names straight into the store, as an interrupted upload leaves one. */
  void put_orphan(const fs::path& data_dir, const std::string& bytes) const;

 private:
  struct Community;
  Backend backend_ = Backend::kEmbedded;
  fs::path token_file_;
  std::shared_ptr<Community> community_;
};

}  // namespace hearthloft::test
