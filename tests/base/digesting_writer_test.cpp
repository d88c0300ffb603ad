// The download's writer: bytes reach the file in order and the digest covers every byte, across
// block boundaries; a write error reaches the sender.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/digesting_writer.hpp"
#include "base/sha256.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

// Bytes of a stream `size` long, sent in pieces of awkward sizes (some larger than a block, as an
// HTTP client's buffer can be), so block and alignment boundaries fall inside pieces.
std::string stream_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
  return bytes;
}

// Writes `expected` through a writer into `file` and checks the digest, the content and that the
// descriptor's offset ends after the last byte.
void write_and_check(const std::filesystem::path& file, const std::string& expected) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    DigestingWriter writer(fd);
    std::size_t sent = 0;
    for (std::size_t i = 0; sent < expected.size(); ++i) {
      const std::size_t piece = std::min(expected.size() - sent, i % 9 == 8 ? (1u << 20) + 7 : 1 + (i * 7919) % 30000);
      ASSERT_TRUE(writer.append(std::string_view(expected).substr(sent, piece)));
      sent += piece;
    }
    auto digest = writer.finish();
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, sha256_hex(expected));
  }
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(expected.size()));
  ::close(fd);
  EXPECT_EQ(test::read_text(file), expected);
}

TEST(DigestingWriter, WritesAndDigestsEveryPieceInOrder) {
  constexpr std::size_t kBlock = DigestingWriter::kBlockBytes;
  // On a disk the writer writes whole blocks past the cache and the tail through it; on tmpfs it
  // may not be offered that, and writes everything through the cache.
  test::TempHome home;
  std::vector<std::filesystem::path> folders = {home.path()};
  if (std::filesystem::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  for (const std::filesystem::path& folder : folders) {
    // Empty, tails shorter than and exactly one alignment unit, whole blocks, and more blocks than
    // the ring holds at once with a tail that is neither.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, kBlock, kBlock + 1,
                             (DigestingWriter::kBlocks + 3) * kBlock + 4097}) {
      SCOPED_TRACE(folder.string() + ", " + std::to_string(size) + " bytes");
      const std::filesystem::path file = folder / ("wrenfold-writer-test-" + std::to_string(::getpid()) + ".bin");
      write_and_check(file, stream_bytes(size));
      std::filesystem::remove(file);
    }
  }
}

TEST(DigestingWriter, AnEmptyStreamHasTheDigestOfNothing) {
  int fd = ::open("/dev/null", O_WRONLY);
  DigestingWriter writer(fd);
  EXPECT_EQ(writer.finish(), sha256_hex(""));
  ::close(fd);
}

#if defined(__linux__)
std::size_t threads_of_this_process() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Most mods are smaller than a block: starting and ending two threads for each of a batch's
// downloads was most of what the writer cost them.
TEST(DigestingWriter, ItsThreadsStartWithTheFirstFullBlock) {
  constexpr std::size_t kBlock = DigestingWriter::kBlockBytes;
  test::TempHome home;
  const std::filesystem::path file = home.path() / "stream.bin";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string bytes = stream_bytes(kBlock + 100);
  const std::size_t before = threads_of_this_process();
  {
    DigestingWriter writer(fd);
    ASSERT_TRUE(writer.append(std::string_view(bytes).substr(0, kBlock - 1)));
    EXPECT_EQ(threads_of_this_process(), before);
    ASSERT_TRUE(writer.append(std::string_view(bytes).substr(kBlock - 1)));
    EXPECT_EQ(threads_of_this_process(), before + 2);
    EXPECT_EQ(writer.finish(), sha256_hex(bytes));
  }
  ::close(fd);
  EXPECT_EQ(test::read_text(file), bytes);
}
#endif

TEST(DigestingWriter, AWriteErrorReachesTheSender) {
  int fd = ::open("/dev/null", O_RDONLY);  // writing to it fails with EBADF
  DigestingWriter writer(fd);
  const std::string piece(256 * 1024, 'x');
  Status status;
  for (int i = 0; i < 64 && status; ++i) status = writer.append(piece);
  auto digest = writer.finish();
  ASSERT_FALSE(status && digest);
  EXPECT_EQ(status ? digest.error() : status.error(), "Bad file descriptor (os error 9)");
  ::close(fd);
}

}  // namespace
}  // namespace wrenfold
