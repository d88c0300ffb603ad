// Counting the code points of UTF-8 text, as the limits on names shown to players do.
#include <gtest/gtest.h>

#include <string>

#include "base/text_utf8.hpp"

namespace wrenfold {
namespace {

TEST(CountCodePoints, CountsEachSequenceOnceWhateverItsLength) {
  const struct {
    std::string text;
    std::size_t code_points;
  } cases[] = {
      {"", 0},
      {"Stardew", 7},
      {std::string("a\0b", 3), 3},                        // a NUL byte is a code point, not the end
      {"\xC3\xA9", 1},                                    // é, two bytes
      {"\xE2\x82\xAC", 1},                                // €, three bytes
      {"\xF0\x9F\x8E\xAE", 1},                            // a four-byte emoji
      {"e\xCC\x81", 2},                                   // e and a combining accent: two code points
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE z", 6},    // one of each length, then ASCII
      {std::string(200, 'x') + "\xC3\xA9", 201},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(is_valid_utf8(c.text)) << c.text;
    EXPECT_EQ(count_code_points(c.text), c.code_points) << c.text;
  }
}

}  // namespace
}  // namespace wrenfold
