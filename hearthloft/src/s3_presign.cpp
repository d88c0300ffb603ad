/*
 * Builds a presigned address locally, without contacting the store. The signing time gives the
 * dates and the scope, the encoded and sorted parameters give the query, and these go into the
 * canonical request, whose hash is signed with a key derived from the secret. The path and query
 * in the address are the same strings that were signed, so a change to one must reach both.
 */
#include "s3_presign.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/sha256.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

// Returns the 32 raw bytes, not hex, because each result serves as the key of the next step; the
// zero bytes it may hold are kept by passing the length.
std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
       &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// "20261216" and "20261216T180509Z" for the signing time, in UTC.
std::pair<std::string, std::string> sigv4_dates(std::chrono::system_clock::time_point when) {
  // Both texts come from one rounded-down time, so the day in the scope cannot differ from the day
  // in the stamp.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto days = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{seconds - days};
  char day_text[16];
  char stamp[32];
  std::snprintf(day_text, sizeof day_text, "%04d%02u%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  std::snprintf(stamp, sizeof stamp, "%sT%02d%02d%02dZ", day_text, static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return {day_text, stamp};
}

}  // namespace

Result<std::string> s3_presign(const S3Bucket& bucket, PresignedMethod method, std::string_view key, std::string_view content_disposition,
                               std::chrono::seconds valid_for, std::chrono::system_clock::time_point signed_at) {
  if (valid_for.count() < 1 || valid_for > kMaxPresignedValidity)
    return fail("A presigned address is valid for 1 second to 7 days, not " + std::to_string(valid_for.count()) + " seconds");
  const S3Location& location = bucket.location;
  const auto [day, stamp] = sigv4_dates(signed_at);
  const std::string scope = day + "/" + location.region + "/s3/aws4_request";

  // The canonical query: names and values encoded, then sorted by name (all names differ).
  std::vector<std::pair<std::string, std::string>> parameters = {
      {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"},
      {"X-Amz-Credential", bucket.credentials.access_key_id + "/" + scope},
      {"X-Amz-Date", stamp},
      {"X-Amz-Expires", std::to_string(valid_for.count())},
      {"X-Amz-SignedHeaders", "host"},
  };
  if (!content_disposition.empty()) parameters.emplace_back("response-content-disposition", std::string(content_disposition));
  for (auto& [name, value] : parameters) {
    // Slashes are encoded here, so those of the scope appear as %2F in X-Amz-Credential.
    name = s3_uri_encode(name, false);
    value = s3_uri_encode(value, false);
  }
  // Sorts by byte value, in which 'X' comes before 'r', so response-content-disposition ends up
  // last.
  std::sort(parameters.begin(), parameters.end());
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += name + "=" + value;
  }

  const std::string path = s3_object_path(location, key);
  // The empty line closes the header list, and "host" after it names the only signed header.
  const std::string canonical_request =
      std::string(method == PresignedMethod::kHead ? "HEAD" : "GET") + "\n" + path + "\n" + query + "\nhost:" + s3_host_header(location) + "\n\nhost\nUNSIGNED-PAYLOAD";
  const std::string string_to_sign = "AWS4-HMAC-SHA256\n" + stamp + "\n" + scope + "\n" + wrenfold::sha256_hex(canonical_request);
  // The order day, region, service, terminator is fixed by SigV4 and repeats that of the scope.
  std::string signing_key = hmac_sha256("AWS4" + bucket.credentials.secret_access_key, day);
  signing_key = hmac_sha256(signing_key, location.region);
  signing_key = hmac_sha256(signing_key, "s3");
  signing_key = hmac_sha256(signing_key, "aws4_request");
  const std::string signature = wrenfold::lower_hex(hmac_sha256(signing_key, string_to_sign));
  // The signature is added last, as it cannot be part of the query it signs.
  return s3_endpoint(location) + path + "?" + query + "&X-Amz-Signature=" + signature;
}

}  // namespace hearthloft
