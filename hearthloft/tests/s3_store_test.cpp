// The S3 store and its client against a real S3 gateway (a one-node Ceph that CTest starts):
// objects stored under their hash and listed, listed again across pages, bytes that do not match
// their hash refused by the store, four threads at once, both ways of serving a download,
// presigned addresses that expire or were altered, and stores that cannot be used failing with a
// text that says why.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "base/bounded_read.hpp"
#include "base/fs_util.hpp"
#include "base/sha256.hpp"
#include "base/unique_fd.hpp"
#include "s3_presign.hpp"
#include "s3_store.hpp"
#include "s3_test_store.hpp"
#include "server_process.hpp"

namespace hearthloft::test {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Every test works in a bucket made for it in SetUp, which is why the tests can compare a listing
// with an exact set of objects.
class S3OnCeph : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = s3_test_store_from_env();
    // Skipping in SetUp also keeps the test body from running, so the tests never see the empty
    // bucket_. The same holds for the fatal assertion below.
    if (!store) GTEST_SKIP() << kNoS3Store;
    test_store_ = *store;
    auto bucket = create_test_bucket(*store);
    ASSERT_TRUE(bucket) << bucket.error();
    bucket_ = *bucket;
  }

  // Gives a store that has been through prepare(), or null if it could not be opened. The checks
  // are EXPECT because the fatal ones return void and do not compile in a function with a result;
  // callers therefore assert the pointer themselves. A failed prepare() is recorded, but the store
  // is still returned.
  std::unique_ptr<ModStore> open_store(S3Downloads downloads) {
    auto opened = open_s3_store(bucket_.location, bucket_.credentials, temp_.path() / "tmp", downloads);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return nullptr;
    auto prepared = (*opened)->prepare();
    EXPECT_TRUE(prepared) << prepared.error();
    // The pointer is moved out of the result, as a unique_ptr cannot be copied.
    return std::move(*opened);
  }

  // Stores `bytes` through a temporary file, as an upload would; returns their hash.
  static std::string put_bytes(ModStore& store, const std::string& bytes) {
    const std::string hash = wrenfold::sha256_hex(bytes);
    auto file = store.create_temp();
    EXPECT_TRUE(file) << file.error();
    // The hash is returned even when storing failed; the failure is already recorded, and the
    // caller's listing then lacks the object.
    if (!file) return hash;
    EXPECT_TRUE(file->write(bytes));
    auto stored = store.put(*file, hash);
    EXPECT_TRUE(stored) << stored.error();
    return hash;
  }

  // A file outside the store's temporary folder, for the client's own calls.
  fs::path file_with(const std::string& name, const std::string& bytes) {
    // The store's own folder is temp_/tmp. Files made here stay beside it, or the checks that this
    // folder is empty after an upload or download would fail.
    const fs::path path = temp_ / name;
    EXPECT_TRUE(wrenfold::write_file(path, bytes));
    return path;
  }

  // The map ignores the order of the listing and folds a hash reported twice into one entry, so it
  // shows which objects exist, not how often each was reported.
  static std::map<std::string, std::uint64_t> listed(const ModStore& store) {
    std::map<std::string, std::uint64_t> objects;
    auto listing = store.for_each([&](const StoredObject& object) { objects[object.hash] = object.size; });
    EXPECT_TRUE(listing) << listing.error();
    return objects;
  }

  S3TestStore test_store_;
  // Tests that need a wrong secret, key, port or bucket name alter a copy and leave this one
  // working.
  S3Bucket bucket_;
  // Stores are locals of the tests, so they are gone before this folder is.
  TempDir temp_;
};

TEST_F(S3OnCeph, StoresListsAndRemovesObjectsUnderTheirHash) {
  auto store = open_store(S3Downloads::kRedirect);
  ASSERT_TRUE(store);
  const auto before = system_clock::now();
  const std::string small = put_bytes(*store, "a");
  const std::string medium = put_bytes(*store, std::string(70000, 'm'));
  // Large enough that the upload asks the gateway to continue before sending the body.
  std::string large(3 * 1024 * 1024 + 17, '\0');
  // The second term makes neighbouring blocks differ. With i * 7 alone the bytes repeat every 256,
  // and all 4096-byte blocks would be alike; so byte 0 is 0 and byte 4096 is 1, and a block
  // written twice or out of place changes the content.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  const std::string big = put_bytes(*store, large);

  // What is not mods/<first two hex>/<hash> is not a stored mod, whoever put it there.
  const fs::path stray = file_with("stray", "x");
  const std::string stray_hash = wrenfold::sha256_hex("x");
  // Each key departs from the valid form in one respect: the folder does not match the hash, is
  // absent, holds a name that is no hash, lies under another root, or the hash has a suffix. The
  // uploads themselves must succeed, or the listing would leave them out for the wrong reason.
  for (const std::string& key : std::vector<std::string>{"mods/zz/" + stray_hash, "mods/" + stray_hash, "mods/2d/not-a-hash", "other/" + stray_hash.substr(0, 2) + "/" + stray_hash,
                                "mods/" + stray_hash.substr(0, 2) + "/" + stray_hash + ".tmp"}) {
    ASSERT_TRUE(s3_put_object(bucket_, key, stray, stray_hash)) << key;
  }

  EXPECT_EQ(listed(*store), (std::map<std::string, std::uint64_t>{{small, 1}, {medium, 70000}, {big, large.size()}}));
  // The result has two layers: the outer one says whether the request worked, the inner one
  // whether the object exists. An absent object is thus an answer and not an error, as the stat
  // after the removal shows.
  auto stat = store->stat(big);
  ASSERT_TRUE(stat) << stat.error();
  ASSERT_TRUE(stat->has_value());
  EXPECT_EQ((*stat)->hash, big);
  EXPECT_EQ((*stat)->size, large.size());
  // The gateway's clock is this machine's; a wide margin keeps this about the parsing only.
  EXPECT_GT((*stat)->modified, before - std::chrono::minutes(5));
  EXPECT_LT((*stat)->modified, system_clock::now() + std::chrono::minutes(5));
  // Left empty if the listing never mentions the object, so the comparison below fails instead of
  // matching some default time.
  std::optional<system_clock::time_point> listed_time;
  ASSERT_TRUE(store->for_each([&](const StoredObject& object) {
    if (object.hash == big) listed_time = object.modified;
  }));
  EXPECT_EQ(listed_time, (*stat)->modified) << "the listing and a HEAD tell the same time";

  // The bytes stored are the bytes given, and the upload's local copy is gone.
  const fs::path copy = temp_ / "copy";
  auto fd = wrenfold::create_for_writing(copy);
  ASSERT_TRUE(fd);
  auto got = s3_get_object(bucket_, s3_mod_key(big), fd->get());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::optional<std::uint64_t>(large.size()));
  auto copied = wrenfold::read_regular_file(copy, 16 * wrenfold::kMiB);
  ASSERT_TRUE(copied) << copied.error();
  // Compared inside EXPECT_TRUE so that a mismatch does not print three megabytes twice.
  EXPECT_TRUE(*copied == large);
  EXPECT_TRUE(fs::is_empty(store->temp_dir()));

  ASSERT_TRUE(store->remove(medium));
  ASSERT_TRUE(store->remove(medium)) << "an absent object is no error";
  auto removed = store->stat(medium);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->has_value());
  EXPECT_EQ(listed(*store), (std::map<std::string, std::uint64_t>{{small, 1}, {big, large.size()}}));
}

TEST_F(S3OnCeph, BytesThatDoNotMatchTheirHashAreRefusedAndTheSameBytesTwiceAreFine) {
  auto store = open_store(S3Downloads::kRedirect);
  ASSERT_TRUE(store);
  // The bytes written differ from the hashed ones in the last letter alone. Their length is the
  // same, so a check of the size could not notice.
  const std::string claimed = wrenfold::sha256_hex("the mod as uploaded");
  auto file = store->create_temp();
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("the mod as uploadeD"));
  auto refused = store->put(*file, claimed);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("PUT"), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("HTTP 400 XAmzContentSHA256Mismatch"), std::string::npos) << refused.error();
  // A refused upload must leave nothing under the claimed hash, where it would later be served as
  // that mod.
  auto absent = store->stat(claimed);
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->has_value());
  EXPECT_TRUE(listed(*store).empty());

  // The key is derived from the content, so the second upload lands on the same object: one entry
  // of 10 bytes.
  const std::string hash = put_bytes(*store, "same bytes");
  EXPECT_EQ(put_bytes(*store, "same bytes"), hash);
  EXPECT_EQ(listed(*store), (std::map<std::string, std::uint64_t>{{hash, 10}}));

  // The hash becomes part of the object's key, so a text that is not a hash has to be turned away.
  auto not_a_hash = store->create_temp();
  ASSERT_TRUE(not_a_hash);
  EXPECT_FALSE(store->put(*not_a_hash, "../../etc"));
}

TEST_F(S3OnCeph, FourWorkersStoreAndFetchAtOnce) {
  // As the server's worker threads do: one store, every call from several threads.
  auto store = open_store(S3Downloads::kProxy);
  ASSERT_TRUE(store);
  // Both vectors get their full size before the threads start, and each thread touches its own
  // element alone, so no lock is needed.
  std::vector<std::vector<std::string>> hashes(4);
  std::vector<std::string> failures(4);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    // The worker number is captured by value because the loop goes on changing it while threads
    // run. The rest is captured by reference and outlives the threads, which are joined below.
    workers.emplace_back([&, worker] {
      for (int i = 0; i < 3; ++i) {
        // Length and letter together make every content unique: worker 2 in round 1 stores 3001
        // times 'c'. A mix-up between threads would therefore return recognisably different bytes.
        const std::string bytes(1000 * (worker + 1) + i, static_cast<char>('a' + worker));
        const std::string hash = wrenfold::sha256_hex(bytes);
        auto file = store->create_temp();
        // The cast to void lets one statement note the reason and leave the thread. Reasons are
        // collected as text and checked after the join.
        if (!file || !file->write(bytes)) return void(failures[worker] = "no temporary file");
        if (auto stored = store->put(*file, hash); !stored) return void(failures[worker] = stored.error());
        auto source = store->download(hash, "m.zip", bytes.size());
        if (!source) return void(failures[worker] = source.error());
        auto read = wrenfold::read_fd_to_end(source->file->get());
        if (!read || *read != bytes) return void(failures[worker] = "fetched other bytes");
        hashes[worker].push_back(hash);
      }
    });
  }
  // The vectors may be read once all threads have ended, not before.
  for (auto& worker : workers) worker.join();
  std::map<std::string, std::uint64_t> expected;
  for (int worker = 0; worker < 4; ++worker) {
    EXPECT_EQ(failures[worker], "") << "worker " << worker;
    // A worker that failed has fewer than three hashes; the second condition keeps the index
    // inside its vector.
    for (int i = 0; i < 3 && i < static_cast<int>(hashes[worker].size()); ++i)
      expected[hashes[worker][static_cast<std::size_t>(i)]] = static_cast<std::uint64_t>(1000 * (worker + 1) + i);
  }
  // Four workers with three contents each. Without this count, the listing could match a set that
  // is short because workers failed.
  EXPECT_EQ(expected.size(), 12u);
  EXPECT_EQ(listed(*store), expected);
}

TEST_F(S3OnCeph, ListingFollowsContinuationTokensAndReadsEscapedKeys) {
  // Keys the listing's XML must escape, and one that sorts between pages.
  const std::vector<std::string> keys = {"list/a&b <c>.zip", "list/d\"e'f.zip", "list/g", "list/\xC3\xA9t\xC3\xA9 mod.zip", "list/h%20i"};
  // Object i holds i + 1 bytes, so a size attached to the wrong key is noticed.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string bytes(i + 1, 'k');
    ASSERT_TRUE(s3_put_object(bucket_, keys[i], file_with("k" + std::to_string(i), bytes), wrenfold::sha256_hex(bytes))) << keys[i];
  }
  // This key lies outside the prefix "list/" and sorts right after it, so a listing that ran past
  // the prefix would include it.
  const fs::path outside = file_with("outside", "o");
  ASSERT_TRUE(s3_put_object(bucket_, "lisu", outside, wrenfold::sha256_hex("o")));

  // Five keys at two a page need three requests joined by tokens; at 1000 a page one request is
  // enough. Both must give the same result.
  for (const int page_size : {2, 1000}) {
    SCOPED_TRACE(page_size);
    // A vector keeps order and repetitions, so a key delivered by two pages, or lost between them,
    // shows up.
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    auto listing = s3_list_objects(bucket_, "list/", [&](const S3ObjectInfo& object) { seen.emplace_back(object.key, object.size); }, page_size);
    ASSERT_TRUE(listing) << listing.error();
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) expected.emplace_back(keys[i], i + 1);
    // Strings compare by unsigned bytes, the order in which the store lists its keys. The accented
    // name starts with byte C3 after the slash and so moves behind "list/h%20i", unlike in the
    // table above.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(S3OnCeph, RangedGetWritesOnlyTheRangeAndAnAbsentObjectIsNone) {
  ASSERT_TRUE(s3_put_object(bucket_, "r", file_with("r", "abcdefgh"), wrenfold::sha256_hex("abcdefgh")));
  const fs::path out = temp_ / "out";
  {
    auto fd = wrenfold::create_for_writing(out);
    ASSERT_TRUE(fd);
    // Both ends of the range are included: 2 to 5 of "abcdefgh" is "cdef", four bytes.
    auto got = s3_get_object(bucket_, "r", fd->get(), S3ByteRange{2, 5});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::optional<std::uint64_t>(4));
    // This goes to the same open file on purpose. If the store's 404 text were written as content,
    // the comparison with "cdef" below would fail.
    auto absent = s3_get_object(bucket_, "nothing", fd->get());
    ASSERT_TRUE(absent) << absent.error();
    EXPECT_EQ(*absent, std::nullopt);
  }
  std::string content;
  ASSERT_TRUE(wrenfold::read_file_in_pieces(out, 64, [&](std::string_view piece) { content += piece; }));
  EXPECT_EQ(content, "cdef");
  auto head = s3_head_object(bucket_, "nothing");
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(*head, std::nullopt);
  EXPECT_TRUE(s3_delete_object(bucket_, "nothing"));
}

TEST_F(S3OnCeph, RedirectDownloadsLetTheStoreServeTheBytesUnderTheFileName) {
  auto store = open_store(S3Downloads::kRedirect);
  ASSERT_TRUE(store);
  const std::string bytes = "PK\x03\x04 not much of a zip";
  const std::string hash = put_bytes(*store, bytes);
  // A plain ASCII name needs the quoted form alone. Otherwise the quoted form has one underscore
  // per UTF-8 byte, two for the accented letter and three for each curly quote, and filename*
  // carries the real name percent-encoded. Quotes inside a name get a backslash. The last name
  // also holds characters that would split or change the address's query if left unescaped.
  const struct {
    std::string file_name;
    std::string disposition;
  } cases[]{
      {"Some Mod 1.0.zip", "attachment; filename=\"Some Mod 1.0.zip\""},
      {"Caf\xC3\xA9 \xE2\x80\x9CMod\xE2\x80\x9D 1.0.zip",
       "attachment; filename=\"Caf__ ___Mod___ 1.0.zip\"; filename*=UTF-8''Caf%C3%A9%20%E2%80%9CMod%E2%80%9D%201.0.zip"},
      {"a \"quoted\" name;+&=.zip", "attachment; filename=\"a \\\"quoted\\\" name;+&=.zip\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    auto source = store->download(hash, c.file_name, bytes.size());
    ASSERT_TRUE(source) << source.error();
    ASSERT_TRUE(source->redirect_url);
    // Searching backwards from position 0 tests whether the address starts with this text, that
    // is, whether it leads to the store and into the mods folder of this bucket.
    EXPECT_EQ(source->redirect_url->rfind(test_store_.endpoint + "/" + bucket_.location.bucket + "/mods/", 0), 0u) << *source->redirect_url;
    EXPECT_EQ(source->redirect_url->find(bucket_.credentials.secret_access_key), std::string::npos);
    // Nothing but the address is passed here, so the signature in it must be enough for the store
    // to answer.
    auto answer = plain_get(*source->redirect_url);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(answer->body, bytes);
    EXPECT_EQ(answer->content_disposition, c.disposition);
  }

  // The absence is noticed before an address is given out, so the server can answer by itself
  // instead of sending the client to an error page of the store.
  auto missing = store->download(wrenfold::sha256_hex("never stored"), "x.zip", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kMissingObject);
  // The expected size is compared with the stored one, and the message names the stored one.
  auto wrong_size = store->download(hash, "x.zip", bytes.size() + 1);
  ASSERT_FALSE(wrong_size);
  EXPECT_NE(wrong_size.error().find(std::to_string(bytes.size()) + " bytes"), std::string::npos) << wrong_size.error();
}

TEST_F(S3OnCeph, ProxyDownloadsHandOverAnUnlinkedCopyFromItsStart) {
  auto store = open_store(S3Downloads::kProxy);
  ASSERT_TRUE(store);
  std::string bytes(200000, '\0');
  // 251 is prime, so the pattern does not line up with buffers whose size is a power of two: byte
  // 4096 is 80, not 0. A block that is repeated or out of place is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  const std::string hash = put_bytes(*store, bytes);

  auto source = store->download(hash, "Mod.zip", bytes.size());
  ASSERT_TRUE(source) << source.error();
  EXPECT_FALSE(source->redirect_url);
  ASSERT_TRUE(source->file && source->file->valid());
  EXPECT_EQ(source->size, bytes.size());
  // The name is removed while the descriptor is open. The system keeps the data until that
  // descriptor is closed, so nothing has to be tidied up after the download.
  EXPECT_TRUE(fs::is_empty(store->temp_dir())) << "the copy has no name another process could open";
  // Reading begins at the descriptor's current offset, so the download must have gone back to the
  // start after writing the copy.
  auto read = wrenfold::read_fd_to_end(source->file->get());
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(*read == bytes);

  auto missing = store->download(wrenfold::sha256_hex("never stored"), "x.zip", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kMissingObject);
  EXPECT_FALSE(store->download(hash, "Mod.zip", bytes.size() - 1));
}

TEST_F(S3OnCeph, PresignedAddressesStopWorkingWhenExpiredOrAltered) {
  ASSERT_TRUE(s3_put_object(bucket_, "p/file", file_with("p", "presigned"), wrenfold::sha256_hex("presigned")));
  const std::string disposition = "attachment; filename=\"p.zip\"";
  // One moment serves for all signatures, so the variants differ in what is altered and not in
  // their time.
  const auto now = system_clock::now();
  auto fresh = s3_presign(bucket_, PresignedMethod::kGet, "p/file", disposition, seconds(300), now);
  ASSERT_TRUE(fresh) << fresh.error();
  auto answer = plain_get(*fresh);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(answer->body, "presigned");

  // Signed 600 seconds ago for 300, so it ran out 300 seconds ago, far enough that small clock
  // differences do not matter.
  auto expired = s3_presign(bucket_, PresignedMethod::kGet, "p/file", disposition, seconds(300), now - seconds(600));
  ASSERT_TRUE(expired);
  S3Bucket wrong_secret = bucket_;
  wrong_secret.credentials.secret_access_key += "x";
  auto forged = s3_presign(wrong_secret, PresignedMethod::kGet, "p/file", disposition, seconds(300), now);
  ASSERT_TRUE(forged);
  // The three edits below keep the address well formed and its signature unchanged, so the
  // refusals come from values that no longer fit the signature. If a searched text were not there,
  // replace() would throw and fail the test, not leave the address as it was.
  std::string other_name = *fresh;
  other_name.replace(other_name.find("p.zip"), 5, "q.zip");
  std::string other_object = *fresh;
  other_object.replace(other_object.find("/p/file"), 7, "/p/fila");
  std::string longer = *fresh;
  longer.replace(longer.find("X-Amz-Expires=300"), 17, "X-Amz-Expires=900");
  for (const auto& [label, url] : std::initializer_list<std::pair<const char*, std::string>>{
           {"expired", *expired}, {"signed with another secret", *forged}, {"another file name", other_name},
           {"another object", other_object}, {"a longer validity", longer}}) {
    SCOPED_TRACE(label);
    auto refused = plain_get(url);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 403) << refused->body;
    EXPECT_NE(refused->body, "presigned");
  }
  // An address is good for the method it was made for only.
  auto for_head = s3_presign(bucket_, PresignedMethod::kHead, "p/file", disposition, seconds(300), now);
  ASSERT_TRUE(for_head) << for_head.error();
  auto head = plain_head(*for_head);
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ(head->status, 200);
  // The length of "presigned".
  EXPECT_EQ(head->content_length, 9);
  EXPECT_EQ(plain_get(*for_head)->status, 403);
  EXPECT_EQ(plain_head(*fresh)->status, 403);

  // Validities of zero and of one second over the maximum are refused when signing, before any
  // request is made.
  EXPECT_FALSE(s3_presign(bucket_, PresignedMethod::kGet, "p/file", "", seconds(0), now));
  EXPECT_FALSE(s3_presign(bucket_, PresignedMethod::kGet, "p/file", "", kMaxPresignedValidity + seconds(1), now));
}

// A loopback port nothing listens on: bound by the system, then closed.
int closed_port() {
  // The port is left at 0, which lets the system pick a free one at bind; getsockname then tells
  // which it was.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is held in network byte order and must be converted before it is printed or used.
  return ntohs(address.sin_port);
}

TEST_F(S3OnCeph, StoresThatCannotBeUsedFailToPrepareAndSayWhy) {
  const std::string port = std::to_string(closed_port());
  // Each copy below is wrong in one respect, so the text of the failure can be tied to its cause.
  S3Bucket missing = bucket_;
  missing.location.bucket = random_bucket_name();
  S3Bucket unreachable = bucket_;
  unreachable.location.port = static_cast<std::uint16_t>(std::stoi(port));
  S3Bucket wrong_secret = bucket_;
  wrong_secret.credentials.secret_access_key = "not-the-secret-" + bucket_.credentials.secret_access_key;
  S3Bucket unknown_key = bucket_;
  unknown_key.credentials.access_key_id = "NOSUCHKEY";
  const struct {
    const char* label;
    // A reference is enough, as the buckets are declared before the table and outlive it.
    const S3Bucket& bucket;
    std::vector<std::string> said;
  } cases[]{
      {"missing bucket", missing, {"HEAD", "'" + missing.location.bucket + "'", "404", "the bucket does not exist"}},
      {"closed port", unreachable, {"HEAD", "127.0.0.1:" + port, "onnect"}},
      {"wrong secret", wrong_secret, {"HEAD", "403", "check the access key and secret"}},
      {"unknown key", unknown_key, {"HEAD", "403", "check the access key and secret"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = open_s3_store(c.bucket.location, c.bucket.credentials, temp_ / c.label, S3Downloads::kRedirect);
    // Opening succeeds for all of these, even with the closed port; the fault comes out in
    // prepare().
    ASSERT_TRUE(opened) << opened.error();
    auto prepared = (*opened)->prepare();
    ASSERT_FALSE(prepared);
    // The words are matched one at a time and in no particular order. "onnect" leaves out the
    // first letter so that either case is accepted.
    for (const std::string& words : c.said) EXPECT_NE(prepared.error().find(words), std::string::npos) << prepared.error();
    EXPECT_EQ(prepared.error().find(c.bucket.credentials.secret_access_key), std::string::npos) << prepared.error();
    EXPECT_EQ(prepared.error().find('\n'), std::string::npos) << "one line";
  }
  // The missing bucket was not made on the way.
  auto head = s3_head_bucket(missing);
  EXPECT_FALSE(head);

  // With a body the store names its reason, still without the secret.
  auto opened = open_s3_store(wrong_secret.location, wrong_secret.credentials, temp_ / "put", S3Downloads::kRedirect);
  ASSERT_TRUE(opened);
  // prepare() is not called on this store, so its temporary folder is made by hand before
  // create_temp() needs it.
  ASSERT_TRUE(wrenfold::create_dir_all((*opened)->temp_dir()));
  auto file = (*opened)->create_temp();
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("z"));
  // The bytes match their hash here, so the wrong secret is what the store has to object to.
  auto refused = (*opened)->put(*file, wrenfold::sha256_hex("z"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("HTTP 403 SignatureDoesNotMatch"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find(wrong_secret.credentials.secret_access_key), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace hearthloft::test
