#pragma once
// The few S3 operations the mod store needs, over libcurl with its own SigV4 signing. Each call
// uses a handle of its own, so any number of threads may call at once.
//
// Every request carries x-amz-content-sha256 (the body's SHA-256, or that of no bytes): the
// signature covers it, and the store checks the received bytes against it, so an upload that was
// corrupted on the way is refused rather than stored. A failure text names the operation, the
// object, the HTTP status and the store's own <Code> and <Message>; it never holds the secret.
// Connecting gives up after 10 seconds, and a transfer that moves no byte for 30 seconds fails.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "s3_location.hpp"
#include "s3_xml.hpp"

namespace hearthloft {

using wrenfold::Status;

struct S3Bucket {
  S3Location location;
  S3Credentials credentials;
};

/** Bytes first to last, both included. */
struct S3ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

/** Creates the bucket; one that the key pair already owns is no error. */
Status s3_create_bucket(const S3Bucket& bucket);

/** Checks that the bucket exists and the key pair may use it. */
Status s3_head_bucket(const S3Bucket& bucket);

/**
 * Uploads the file as `key`, streaming it; `sha256_hex` is the content's SHA-256 in lower-case
 * hex, which the store verifies before it keeps anything.
 */
Status s3_put_object(const S3Bucket& bucket, std::string_view key, const std::filesystem::path& file, std::string_view sha256_hex);

/** The object's size and time; none when it is absent. */
Result<std::optional<S3ObjectInfo>> s3_head_object(const S3Bucket& bucket, std::string_view key);

/**
 * Writes the object, or the range of it, to `fd` at its current position; returns the number of
 * bytes written, none when the object is absent.
 */
Result<std::optional<std::uint64_t>> s3_get_object(const S3Bucket& bucket, std::string_view key, int fd,
                                                   std::optional<S3ByteRange> range = std::nullopt);

/** Deletes the object; an absent one is no error. */
Status s3_delete_object(const S3Bucket& bucket, std::string_view key);

/**
 * Hands every object whose key starts with `prefix` to `visit`, in key order, asking for pages of
 * at most `page_size` keys (1 to 1000) and following the continuation tokens.
 */
Status s3_list_objects(const S3Bucket& bucket, std::string_view prefix, const std::function<void(const S3ObjectInfo&)>& visit,
                       int page_size = 1000);

/** The SHA-256 of no bytes, the payload hash of a request without a body. */
inline constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

}  // namespace hearthloft
