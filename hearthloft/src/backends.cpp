#include "backends.hpp"

#include "folder_store.hpp"
#include "s3_location.hpp"
#include "s3_store.hpp"
#include "startup_repair.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

Result<std::unique_ptr<ModStore>> open_bucket(const ServerOptions& options) {
  auto location = parse_s3_location(*options.store_uri);
  if (!location) return fail("--store: " + location.error());
  auto credentials = read_s3_credentials_file(*options.store_credentials_file);
  if (!credentials) return fail("--store-credentials-file: " + credentials.error());
  return open_s3_store(*location, *credentials, options.data_dir / "tmp", options.proxy_downloads ? S3Downloads::kProxy : S3Downloads::kRedirect);
}

}  // namespace

Result<Backends> open_backends(const ServerOptions& options) {
  Backends backends;
  if (options.index_uri) {
    auto index = open_postgres_index(*options.index_uri);
    if (!index) return fail(index.error());
    backends.index = std::move(*index);
  } else {
    auto index = open_sqlite_index(options.data_dir / "index.sqlite3");
    if (!index) return fail(index.error());
    backends.index = std::move(*index);
  }
  if (options.store_uri) {
    auto store = open_bucket(options);
    if (!store) return fail(store.error());
    backends.store = std::move(*store);
    backends.sharing = StoreSharing::kShared;
    if (auto prepared = backends.store->prepare(); !prepared) return fail(prepared.error());
    if (auto cleared = backends.store->clear_temp(); !cleared) return fail(cleared.error());
    return backends;
  }
  auto folder = std::make_unique<FolderStore>(options.data_dir);
  if (auto prepared = folder->prepare(); !prepared) return fail(prepared.error());
  if (auto repaired = repair_at_start(*backends.index, *folder); !repaired) return fail(repaired.error());
  backends.store = std::move(folder);
  return backends;
}

}  // namespace hearthloft
