#pragma once
// The S3-compatible store the S3 tests run against: a throw-away Ceph gateway that CTest starts
// (scripts/ceph-test-cluster.sh), named by HEARTHLOFT_TEST_S3_ENDPOINT and
// HEARTHLOFT_TEST_S3_CREDENTIALS. Each test makes a bucket of its own, so tests run in parallel.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "s3_client.hpp"

namespace hearthloft::test {

struct S3TestStore {
  std::string endpoint;                  // http://127.0.0.1:PORT
  std::filesystem::path credentials_file;  // mode 0600, INI form
};

/** The store the environment names; none when either variable is unset. */
std::optional<S3TestStore> s3_test_store_from_env();

/** What a test says when it skips for want of a store. */
inline constexpr const char* kNoS3Store =
    "HEARTHLOFT_TEST_S3_ENDPOINT and HEARTHLOFT_TEST_S3_CREDENTIALS are unset: no S3 store to test against (ctest starts one)";

/** A bucket name no other test uses: "hl-test-" and random hex. */
std::string random_bucket_name();

/** A location on the test store for `bucket` (which need not exist). */
wrenfold::Result<S3Location> test_location(const S3TestStore& store, const std::string& bucket);

/** Creates a new bucket with a random name on the test store. */
wrenfold::Result<S3Bucket> create_test_bucket(const S3TestStore& store);

struct PlainAnswer {
  long status = 0;
  std::string content_disposition;
  std::string body;
  long long content_length = -1;  // as the answer's head gives it
};

/** An unsigned GET, as a browser following a redirect would send it. */
wrenfold::Result<PlainAnswer> plain_get(const std::string& url);
/** The same as a HEAD. */
wrenfold::Result<PlainAnswer> plain_head(const std::string& url);

}  // namespace hearthloft::test
