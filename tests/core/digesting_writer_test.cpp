// The download's writer: bytes reach the file in order and the digest covers every byte, across
// block boundaries; a write error reaches the sender.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "digesting_writer.hpp"
#include "sha256.hpp"
#include "temp_home.hpp"

namespace wrenfold {
namespace {

TEST(DigestingWriter, WritesAndDigestsEveryPieceInOrder) {
  test::TempHome home;
  const std::filesystem::path file = home.path() / "out.bin";
  std::string expected;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    DigestingWriter writer(fd);
    // Pieces of awkward sizes, far more than the writer's few blocks hold at once.
    for (std::size_t i = 0; i < 700; ++i) {
      std::string piece(1 + (i * 7919) % 30000, static_cast<char>('a' + i % 26));
      expected += piece;
      ASSERT_TRUE(writer.append(piece));
    }
    // And pieces larger than what the writer handles in one go, as an HTTP client's buffer is.
    for (std::size_t size : {std::size_t{512 * 1024}, std::size_t{(1 << 20) + 7}}) {
      std::string piece(size, '\0');
      for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((i * 131) ^ (i >> 11));
      expected += piece;
      ASSERT_TRUE(writer.append(piece));
    }
    auto digest = writer.finish();
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, sha256_hex(expected));
  }
  ::close(fd);
  EXPECT_EQ(test::read_text(file), expected);
}

TEST(DigestingWriter, AnEmptyStreamHasTheDigestOfNothing) {
  int fd = ::open("/dev/null", O_WRONLY);
  DigestingWriter writer(fd);
  EXPECT_EQ(writer.finish(), sha256_hex(""));
  ::close(fd);
}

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
