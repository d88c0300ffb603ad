#pragma once
// Where an S3-compatible bucket is and the key pair that opens it.
//
// A location reads `s3://BUCKET?endpoint=http://HOST:PORT&region=REGION`: the endpoint is
// required (http or https, a host and an optional port, nothing else), the region defaults to
// us-east-1. Objects are addressed path-style, ENDPOINT/BUCKET/KEY, which every S3-compatible
// store answers without DNS names per bucket.
//
// A credentials file is the common INI form:
//   [default]
//   aws_access_key_id = KEY
//   aws_secret_access_key = SECRET
// (the section is optional, `#` and `;` start comment lines). Like ssh with a private key, a file
// that others than its owner may read or write is refused. The secret never appears in a
// failure text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace hearthloft {

using wrenfold::Result;

struct S3Location {
  std::string bucket;
  std::string scheme;  // "http" or "https"
  std::string host;    // lower-case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;
  std::string region = "us-east-1";
};

struct S3Credentials {
  std::string access_key_id;
  std::string secret_access_key;
};

/** Parses `s3://BUCKET?endpoint=…&region=…`; query values may be percent-encoded. */
Result<S3Location> parse_s3_location(std::string_view text);

/** S3's bucket naming rules: 3 to 63 of a-z 0-9 . -, a letter or digit at each end, no "..", no IPv4 form. */
bool is_valid_bucket_name(std::string_view name);

/** Parses the text of a credentials file. */
Result<S3Credentials> parse_s3_credentials(std::string_view text);

/** Reads a credentials file, refusing one whose mode lets group or others in (mode & 077). */
Result<S3Credentials> read_s3_credentials_file(const std::filesystem::path& path);

/** "http://host:port", the port only when the location names one. */
std::string s3_endpoint(const S3Location& location);

/** The Host header the requests carry: the host, with the port unless it is the scheme's default. */
std::string s3_host_header(const S3Location& location);

/** "/BUCKET/KEY", the key encoded as SigV4 canonical URIs want it (its slashes kept). */
std::string s3_object_path(const S3Location& location, std::string_view key);

/** ENDPOINT/BUCKET/KEY. */
std::string s3_object_url(const S3Location& location, std::string_view key);

/** ENDPOINT/BUCKET. */
std::string s3_bucket_url(const S3Location& location);

/**
 * SigV4's encoding: every byte except A-Z a-z 0-9 - . _ ~ as %XX with upper-case hex; '/' kept
 * when `keep_slash` (object paths) and encoded otherwise (query names and values).
 */
std::string s3_uri_encode(std::string_view text, bool keep_slash);

}  // namespace hearthloft
