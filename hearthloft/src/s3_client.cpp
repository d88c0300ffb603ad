/*
 * Talks to an S3 store through libcurl, one signed request at a time. Each operation describes its
 * request in an Exchange, perform runs it and fills in what came back, and the operation then
 * decides what the HTTP status means for it. The libcurl callbacks work on that same Exchange:
 * receive stores the answer, while send and rewind_body supply an upload. Each request has its own
 * handle, so calls share nothing but libcurl's one-time setup.
 */
#include "s3_client.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "catalogue_entry.hpp"

namespace hearthloft {

using wrenfold::fail;

namespace {

constexpr long kConnectTimeoutSeconds = 10;
// A store that sends or takes no byte for this long has stalled; the request fails instead of
// holding one of the server's workers for good.
constexpr long kStallSeconds = 30;
// Error answers and listing pages are read into memory; nothing the store sends is larger.
constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// The outcome is kept: if the setup fails, each later perform fails too, without a second try.
bool curl_ready() {
  // Once, by whichever thread asks first; libcurl has no other global state that changes.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

enum class Method { kGet, kHead, kPut, kDelete };

// One request and its answer. The libcurl callbacks hold a raw pointer to it, so it must stay
// where it is until the transfer ends. Both descriptors are borrowed: whoever opened them closes
// them, after perform has returned.
struct Exchange {
  // What is asked, and how it is named in failure texts ("PUT", "'key' in bucket 'b'").
  std::string operation;
  std::string subject;
  Method method = Method::kGet;
  std::string url;
  // The default fits requests without a body; s3_put_object replaces it with the hash of its file.
  std::string payload_sha256 = std::string(kEmptySha256);
  int upload_fd = -1;  // with kPut: the body, `upload_size` bytes from its start; -1 for none
  std::uint64_t upload_size = 0;
  int download_fd = -1;  // where a successful answer's body goes; otherwise it is kept in `body`
  std::optional<S3ByteRange> range;

  // What came back.
  CURL* handle = nullptr;
  long status = 0;
  bool status_known = false;
  std::string body;
  std::uint64_t written = 0;
  std::uint64_t content_length = 0;  // of a HEAD's answer
  curl_off_t modified = -1;           // a HEAD's Last-Modified, seconds since 1970; -1 when absent
  std::optional<std::string> local_failure;  // a file the transfer read or wrote failed

  bool success() const { return status >= 200 && status <= 299; }
};

// The head of an answer is complete before its first body byte arrives, so the status can be asked
// for here. It decides where the bytes go: only a 2xx body reaches download_fd, so a store's error
// text never ends up in the caller's file but in `body`, where http_failure reads it.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!exchange->status_known) {
    curl_easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &exchange->status);
    exchange->status_known = true;
  }
  if (exchange->download_fd >= 0 && exchange->success()) {
    if (auto written = wrenfold::write_all_to_fd(exchange->download_fd, std::string_view(data, length)); !written) {
      exchange->local_failure = written.error();
      return CURL_WRITEFUNC_ERROR;
    }
    exchange->written += length;
    return length;
  }
  // Tested before appending, so `body` never grows past the limit. Downloads to a descriptor have
  // returned above and are not bound by it.
  if (exchange->body.size() + length > kMaxAnswerBytes) {
    exchange->local_failure = "the store's answer is larger than " + std::to_string(kMaxAnswerBytes / (1024 * 1024)) + " MB";
    return CURL_WRITEFUNC_ERROR;
  }
  exchange->body.append(data, length);
  return length;
}

// The descriptor's own offset keeps track of what has been sent, so no counter is needed, and
// rewind_body only has to move that offset. Returning 0 tells libcurl that the body has ended,
// which is also the answer when there is no file.
std::size_t send(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  if (exchange->upload_fd < 0) return 0;
  while (true) {
    const ssize_t got = ::read(exchange->upload_fd, buffer, size * count);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (errno == EINTR) continue;
    exchange->local_failure = wrenfold::last_os_error();
    return CURL_READFUNC_ABORT;
  }
}

// libcurl rewinds the body when it must send it again (a redirect, a retried connection).
int rewind_body(void* user, curl_off_t offset, int origin) {
  auto* exchange = static_cast<Exchange*>(user);
  // A request without a file has an empty body, and the only place to go in it is its start.
  if (exchange->upload_fd < 0) return offset == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
  return ::lseek(exchange->upload_fd, static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

// Stores often send a code without a message; the codes a user can act on get one here.
std::string code_hint(const std::string& code) {
  if (code == "XAmzContentSHA256Mismatch") return "(the bytes received do not match their SHA-256)";
  if (code == "SignatureDoesNotMatch" || code == "InvalidAccessKeyId") return "(check the access key and secret)";
  if (code == "NoSuchBucket") return "(the bucket does not exist)";
  return {};
}

std::string status_hint(long status) {
  switch (status) {
    case 301: return "(the bucket is in another region)";
    case 403: return "(access denied: check the access key and secret)";
    case 404: return "(not found)";
    default: return {};
  }
}

// Builds the text from the best source there is: the store's own error first, with a hint for its
// code only if no message came along, and the meaning of the status only if that gave nothing. A
// 403 without any detail ends in "HTTP 403 (access denied: check the access key and secret)".
std::string http_failure(const Exchange& exchange) {
  std::string text = "S3 " + exchange.operation + " of " + exchange.subject + " failed: HTTP " + std::to_string(exchange.status);
  std::string detail = s3_error_summary(exchange.body);
  const auto code = xml_element_text(exchange.body, "Code");
  const auto message = xml_element_text(exchange.body, "Message");
  if (code && (!message || message->empty())) {
    if (const std::string hint = code_hint(*code); !hint.empty()) detail += " " + hint;
  }
  if (detail.empty()) detail = status_hint(exchange.status);
  if (!detail.empty()) text += " " + detail;
  return text;
}

// Runs the exchange; fails only when no answer came (or a local file failed), leaving the
// status for the caller to judge.
wrenfold::Status perform(const S3Bucket& bucket, Exchange& exchange) {
  const std::string prefix = "S3 " + exchange.operation + " of " + exchange.subject + " failed: ";
  if (!curl_ready()) return fail(prefix + "the HTTP client library could not be initialised");
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail(prefix + "could not create an HTTP client");
  CURL* curl = handle.get();
  exchange.handle = curl;

  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  // libcurl takes the payload hash for its signature from this header, so it need not have the
  // whole body at hand to sign the request.
  const std::string content_sha = "x-amz-content-sha256: " + exchange.payload_sha256;
  curl_slist* list = curl_slist_append(nullptr, content_sha.c_str());
  if (!list) return fail(prefix + "out of memory");
  // libcurl keeps a pointer to the list and makes no copy, so the list has to live until the
  // transfer is over.
  headers.reset(list);

  // Region and service are spelled out, as in "aws:amz:eu-west-1:s3", because libcurl would
  // otherwise derive them from the host name, which works only for hosts named the way AWS names
  // them.
  const std::string sigv4 = "aws:amz:" + bucket.location.region + ":s3";
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which is not safe in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Together with the next option this ends a transfer that stays below one byte a second for
  // kStallSeconds. There is no limit on the total time, so a large file on a slow line may take as
  // long as it needs.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
  curl_easy_setopt(curl, CURLOPT_USERNAME, bucket.credentials.access_key_id.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, bucket.credentials.secret_access_key.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
  std::string range;
  switch (exchange.method) {
    case Method::kGet:
      if (exchange.range) {
        // Both ends are included: first 0 and last 99 give "0-99", which is 100 bytes.
        range = std::to_string(exchange.range->first) + "-" + std::to_string(exchange.range->last);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
      }
      break;
    case Method::kHead:
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      // Without this option libcurl does not keep Last-Modified, and the time asked for after the
      // transfer would be -1.
      curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
      break;
    case Method::kPut:
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, send);
      curl_easy_setopt(curl, CURLOPT_READDATA, &exchange);
      curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, rewind_body);
      curl_easy_setopt(curl, CURLOPT_SEEKDATA, &exchange);
      // Set even when it is 0, as for a new bucket: without a size libcurl would send the body
      // chunked instead of with a Content-Length.
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(exchange.upload_size));
      break;
    case Method::kDelete:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }

  const CURLcode code = curl_easy_perform(curl);
  // Comes before the test of libcurl's code, which after a callback gave up says only that the
  // transfer was aborted, not which read or write went wrong.
  if (exchange.local_failure) return fail(prefix + *exchange.local_failure);
  if (code != CURLE_OK) return fail(prefix + (error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code))));
  // Asked again here because receive does not run for an answer without a body, such as that of a
  // HEAD.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.status);
  exchange.status_known = true;
  if (exchange.method == Method::kHead && exchange.success()) {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &exchange.modified);
    exchange.content_length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }
  return {};
}

std::string bucket_subject(const S3Bucket& bucket) { return "bucket '" + bucket.location.bucket + "' at " + s3_endpoint(bucket.location); }

std::string object_subject(const S3Bucket& bucket, std::string_view key) {
  return "'" + std::string(key) + "' in bucket '" + bucket.location.bucket + "'";
}

Exchange object_exchange(const S3Bucket& bucket, std::string operation, Method method, std::string_view key) {
  Exchange exchange;
  exchange.operation = std::move(operation);
  exchange.subject = object_subject(bucket, key);
  exchange.method = method;
  exchange.url = s3_object_url(bucket.location, key);
  return exchange;
}

}  // namespace

Status s3_create_bucket(const S3Bucket& bucket) {
  Exchange exchange;
  exchange.operation = "CreateBucket";
  exchange.subject = bucket_subject(bucket);
  exchange.method = Method::kPut;
  exchange.url = s3_bucket_url(bucket.location);
  if (auto done = perform(bucket, exchange); !done) return done;
  if (exchange.success()) return {};
  // A bucket that this account already has is as good as a new one, so the call can be repeated. A
  // 409 with another code, or with none, is still a failure.
  if (exchange.status == 409 && xml_element_text(exchange.body, "Code") == "BucketAlreadyOwnedByYou") return {};
  return fail(http_failure(exchange));
}

Status s3_head_bucket(const S3Bucket& bucket) {
  Exchange exchange;
  exchange.operation = "HEAD";
  exchange.subject = bucket_subject(bucket);
  exchange.method = Method::kHead;
  exchange.url = s3_bucket_url(bucket.location);
  if (auto done = perform(bucket, exchange); !done) return done;
  if (exchange.success()) return {};
  // A HEAD answer has no body to name the reason; for a bucket, 404 has only one.
  if (exchange.status == 404) return fail("S3 HEAD of " + exchange.subject + " failed: HTTP 404: the bucket does not exist");
  return fail(http_failure(exchange));
}

// The hash is the caller's and is not computed again here. A store that compares it with the bytes
// it received refuses a wrong one with XAmzContentSHA256Mismatch, for which code_hint has a text.
Status s3_put_object(const S3Bucket& bucket, std::string_view key, const std::filesystem::path& file, std::string_view sha256_hex) {
  Exchange exchange = object_exchange(bucket, "PUT", Method::kPut, key);
  const std::string prefix = "S3 PUT of " + exchange.subject + " failed: ";
  if (!is_mod_hash(sha256_hex)) return fail(prefix + "'" + std::string(sha256_hex) + "' is no SHA-256 in lower-case hex");
  wrenfold::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(prefix + file.string() + ": " + wrenfold::last_os_error());
  struct stat info {};
  // The size comes from the open descriptor and not from the path, so it belongs to the file that
  // will be sent even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fail(prefix + file.string() + ": " + wrenfold::last_os_error());
  // Only a regular file has a size that says how many bytes reading it will give, and that size is
  // announced to the store.
  if (!S_ISREG(info.st_mode)) return fail(prefix + file.string() + " is not a regular file");
  exchange.payload_sha256 = std::string(sha256_hex);
  exchange.upload_fd = fd.get();
  exchange.upload_size = static_cast<std::uint64_t>(info.st_size);
  if (auto done = perform(bucket, exchange); !done) return done;
  if (!exchange.success()) return fail(http_failure(exchange));
  return {};
}

// Has three outcomes: an error, an empty optional for 404, or the object's details. A HEAD answer
// has no body to tell the cases apart, so a missing bucket looks like a missing object here.
Result<std::optional<S3ObjectInfo>> s3_head_object(const S3Bucket& bucket, std::string_view key) {
  Exchange exchange = object_exchange(bucket, "HEAD", Method::kHead, key);
  if (auto done = perform(bucket, exchange); !done) return fail(done.error());
  if (exchange.status == 404) return std::optional<S3ObjectInfo>();
  if (!exchange.success()) return fail(http_failure(exchange));
  S3ObjectInfo info;
  info.key = std::string(key);
  info.size = exchange.content_length;
  if (exchange.modified < 0) return fail("S3 HEAD of " + exchange.subject + " failed: the answer has no valid Last-Modified");
  info.modified = std::chrono::system_clock::time_point(std::chrono::seconds(exchange.modified));
  return std::optional<S3ObjectInfo>(std::move(info));
}

// Writes to fd from its current position and returns the number of bytes written, which with a
// range is not the object's size; 404 gives an empty optional. After a failure fd may already hold
// bytes: part of a broken transfer, or the whole object from a store that answered 200 to a range.
Result<std::optional<std::uint64_t>> s3_get_object(const S3Bucket& bucket, std::string_view key, int fd, std::optional<S3ByteRange> range) {
  Exchange exchange = object_exchange(bucket, "GET", Method::kGet, key);
  exchange.download_fd = fd;
  exchange.range = range;
  // As last is included, first 10 with last 10 is one byte, while first 10 with last 9 is nothing,
  // which a Range header cannot express.
  if (range && range->last < range->first) return fail("S3 GET of " + exchange.subject + " failed: an empty byte range was asked for");
  if (auto done = perform(bucket, exchange); !done) return fail(done.error());
  if (exchange.status == 404) return std::optional<std::uint64_t>();
  if (!exchange.success()) return fail(http_failure(exchange));
  // A store that ignores the range sends the whole object, which is not what the caller wants.
  if (range && exchange.status != 206)
    return fail("S3 GET of " + exchange.subject + " failed: the store answered HTTP " + std::to_string(exchange.status) + " to a byte range");
  return std::optional<std::uint64_t>(exchange.written);
}

Status s3_delete_object(const S3Bucket& bucket, std::string_view key) {
  Exchange exchange = object_exchange(bucket, "DELETE", Method::kDelete, key);
  if (auto done = perform(bucket, exchange); !done) return done;
  // An object that is already gone counts as deleted, so a removal can be repeated after an answer
  // was lost.
  if (exchange.success() || exchange.status == 404) return {};
  return fail(http_failure(exchange));
}

// Fetches page after page and calls visit as each one arrives, so a failure on a later page comes
// after earlier objects have been visited. With page_size 2 and five objects, full pages take
// three requests, of 2, 2 and 1.
Status s3_list_objects(const S3Bucket& bucket, std::string_view prefix, const std::function<void(const S3ObjectInfo&)>& visit,
                       int page_size) {
  // S3 gives at most 1000 keys a page; 0 becomes 1 and 5000 becomes 1000.
  page_size = std::clamp(page_size, 1, 1000);
  std::string token;
  while (true) {
    Exchange exchange;
    exchange.operation = "ListObjectsV2";
    exchange.subject = "'" + std::string(prefix) + "' in " + bucket_subject(bucket);
    exchange.method = Method::kGet;
    // SigV4 signs the query as it is sent, so the parameters go in its canonical order: sorted
    // by name, every value encoded.
    std::string query;
    if (!token.empty()) query += "continuation-token=" + s3_uri_encode(token, false) + "&";
    query += "list-type=2&max-keys=" + std::to_string(page_size) + "&prefix=" + s3_uri_encode(prefix, false);
    exchange.url = s3_bucket_url(bucket.location) + "?" + query;
    if (auto done = perform(bucket, exchange); !done) return done;
    if (!exchange.success()) return fail(http_failure(exchange));
    auto page = parse_list_objects_page(exchange.body);
    if (!page) return fail("S3 ListObjectsV2 of " + exchange.subject + " failed: " + page.error());
    for (const S3ObjectInfo& object : page->objects) visit(object);
    if (!page->truncated) return {};
    // The same token would fetch the same page for ever. On the first page token is still empty,
    // so this also catches a page that claims to be truncated but names no next token.
    if (page->next_token == token)
      return fail("S3 ListObjectsV2 of " + exchange.subject + " failed: the store repeated its continuation token");
    token = std::move(page->next_token);
  }
}

}  // namespace hearthloft
