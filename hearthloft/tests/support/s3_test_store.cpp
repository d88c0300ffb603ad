/*
 * Finds the S3 store the tests use, makes buckets on it and fetches URLs without signing them.
 * Bucket creation joins a parsed location with credentials read from the store's file, and hands
 * on the first error it meets. The plain requests share one libcurl routine whose callbacks fill a
 * PlainAnswer while the transfer runs.
 */
#include "s3_test_store.hpp"

#include <fstream>

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/uuid.hpp"
#include "text_trim.hpp"

namespace hearthloft::test {

using wrenfold::fail;

namespace {

// libcurl may deliver a body in several pieces, so each is appended. Returning any count other
// than the bytes given would make it abort the transfer.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// libcurl calls this once for each header line. Header names are case-insensitive, so a lowered
// copy of the name is compared while the value keeps its case; if the header comes twice, the last
// one stays.
std::size_t keep_disposition(char* data, std::size_t size, std::size_t count, void* user) {
  const std::string_view line(data, size * count);
  constexpr std::string_view kName = "content-disposition:";
  if (line.size() > kName.size()) {
    std::string name(line.substr(0, kName.size()));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == kName) *static_cast<std::string*>(user) = std::string(trim_ascii_space(line.substr(kName.size())));
  }
  return size * count;
}

}  // namespace

std::optional<S3TestStore> s3_test_store_from_env() {
  const char* endpoint = std::getenv("HEARTHLOFT_TEST_S3_ENDPOINT");
  const char* credentials = std::getenv("HEARTHLOFT_TEST_S3_CREDENTIALS");
  // The credentials variable is the one that must be set, since the endpoint can be found from its
  // path.
  if (!credentials || !*credentials) return std::nullopt;
  if (endpoint && *endpoint) return S3TestStore{endpoint, credentials};
  // The cluster's start step writes its endpoint beside the credentials.
  std::ifstream file(std::filesystem::path(credentials).parent_path() / "endpoint");
  std::string written;
  if (!std::getline(file, written) || written.empty()) return std::nullopt;
  return S3TestStore{written, credentials};
}

std::string random_bucket_name() {
  auto random = wrenfold::random_hex(6);
  return "hl-test-" + (random ? *random : std::string("000000000000"));
}

wrenfold::Result<S3Location> test_location(const S3TestStore& store, const std::string& bucket) {
  // Only builds and parses the URI and contacts no store, so it also serves for buckets that were
  // never created.
  return parse_s3_location("s3://" + bucket + "?endpoint=" + store.endpoint);
}

wrenfold::Result<S3Bucket> create_test_bucket(const S3TestStore& store) {
  auto location = test_location(store, random_bucket_name());
  if (!location) return fail(location.error());
  auto credentials = read_s3_credentials_file(store.credentials_file);
  if (!credentials) return fail(credentials.error());
  S3Bucket bucket{*location, *credentials};
  if (auto made = s3_create_bucket(bucket); !made) return fail(made.error());
  return bucket;
}

namespace {

wrenfold::Result<PlainAnswer> plain_request(const std::string& url, bool head) {
  // The handle is freed on every return path, including the early ones.
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("no HTTP client");
  PlainAnswer answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  if (head) curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  // Keeps libcurl from using signals for its timeouts, which is not safe in a program with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, keep_disposition);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &answer.content_disposition);
  // Fails only when the transfer itself does. A 403 or 404 is still an answer, so callers must
  // check status, and redirects are not followed.
  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) return fail(curl_easy_strerror(code));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  // libcurl reports -1 when the length is unknown. For a HEAD this is the announced length,
  // although the body stays empty.
  curl_off_t length = -1;
  curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  answer.content_length = length;
  return answer;
}

}  // namespace

wrenfold::Result<PlainAnswer> plain_get(const std::string& url) { return plain_request(url, false); }
wrenfold::Result<PlainAnswer> plain_head(const std::string& url) { return plain_request(url, true); }

}  // namespace hearthloft::test
