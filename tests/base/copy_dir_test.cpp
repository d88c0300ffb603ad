// A copied file ends with its source's permission bits whatever the umask takes away and whether
// the target is new or already there (a new file skips the chmod only when open already gave the
// right bits).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/copy_dir.hpp"
#include "support/file_helpers.hpp"
#include "support/temp_home.hpp"

namespace wrenfold {
namespace {

TEST(CopyFileKeepingMode, TargetTakesTheSourceBitsUnderAnyUmask) {
  struct Case {
    mode_t source_mode;
    mode_t umask;
    bool target_exists;
  };
  const Case cases[] = {
      {0644, 022, false},  // open's mode already right
      {0777, 027, false},  // the umask removes bits a chmod must give back
      {0751, 077, false},
      {0600, 0, false},
      {0400, 022, false},  // read-only source: the copy is written through the open descriptor
      {0755, 022, true},   // an existing target keeps its own bits unless changed
      {0600, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "source " << c.source_mode << ", umask " << c.umask
                                    << (c.target_exists ? ", target exists" : ", new target"));
    test::TempHome home;
    const auto from = home.path() / "from.bin";
    const auto to = home.path() / "to.bin";
    test::write_text(from, "content");
    ASSERT_EQ(::chmod(from.c_str(), c.source_mode), 0);
    if (c.target_exists) {
      test::write_text(to, "an older, longer content");
      ASSERT_EQ(::chmod(to.c_str(), 0640), 0);
    }
    const mode_t previous = ::umask(c.umask);
    auto copied = copy_file_keeping_mode(from, to);
    ::umask(previous);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(test::permission_bits(to), static_cast<unsigned>(c.source_mode));
    ::chmod(to.c_str(), 0600);
    EXPECT_EQ(test::read_text(to), "content");
  }
}

}  // namespace
}  // namespace wrenfold
