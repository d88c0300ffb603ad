// Reading a descriptor to its end: a regular file from where its offset stands, a pipe that grows
// past the first block, and a descriptor that cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/fs_util.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

std::string patterned(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + (i * 31 + i / 4099) % 57);
  return text;
}

TEST(ReadFdToEnd, RegularFileIsReadFromItsCurrentOffset) {
  test::TempHome home;
  const auto path = home.path() / "args.json";
  const std::string content = patterned(3 * (1 << 20) + 17);  // several blocks, not a whole number of them
  test::write_text(path, content);
  for (off_t skip : {off_t{0}, off_t{5}, static_cast<off_t>(content.size())}) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, skip, SEEK_SET), skip);
    auto read = read_fd_to_end(fd);
    ::close(fd);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, content.substr(static_cast<std::size_t>(skip))) << "from offset " << skip;
  }
}

TEST(ReadFdToEnd, PipeIsReadWholeAcrossGrowth) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{5} << 20) + 3}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string content = patterned(size);
    std::thread writer([&] {
      std::string_view rest = content;
      while (!rest.empty()) {
        // Small, uneven writes: the reader sees short reads, as from a terminal or another process.
        ssize_t n = ::write(ends[1], rest.data(), std::min<std::size_t>(rest.size(), 70001));
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(ends[1]);
    });
    auto read = read_fd_to_end(ends[0]);
    writer.join();
    ::close(ends[0]);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->size(), content.size());
    EXPECT_TRUE(*read == content) << "size " << size;
  }
}

TEST(ReadFdToEnd, UnreadableDescriptorFailsWithTheSystemsReason) {
  int fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto read = read_fd_to_end(fd);
  ::close(fd);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("os error"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace wrenfold
