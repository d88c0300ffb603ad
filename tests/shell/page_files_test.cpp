// Serving the embedded page: lookup, the index.html fallback, content types and Brotli decoding,
// on a small table compressed here the way the build compresses the real page.
#include "shell/services/page_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wrenfold {
namespace {

// The buffer is sized for the worst case. `size` goes in as the capacity and comes back as the
// number of bytes written, to which the vector is then cut.
std::vector<unsigned char> brotli(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class PageFilesTest : public ::testing::Test {
 protected:
  // The table entry points into the stored bytes and does not own them. It also carries the
  // uncompressed length, which the decoder's output is checked against.
  void add(std::string_view path, const std::string& content) {
    compressed.push_back(brotli(content));
    files.push_back({path, compressed.back().data(), compressed.back().size(), content.size()});
  }
  void SetUp() override {
    // Room for more than the four files below, so `compressed` does not reallocate while `files`
    // points into its elements.
    compressed.reserve(8);
    add("assets/index-abc.css", "body{color:gold}");
    // 26 characters with the line break, 5000 spaces and 2 slashes give the 5028 bytes expected
    // after decoding.
    add("assets/index-abc.js", "export const answer = 42;\n" + std::string(5000, ' ') + "//");
    // The explicit length keeps the zero byte and what follows it; a plain literal would end after
    // "wOF2".
    add("assets/press-start-2p.woff2", std::string("wOF2\0\1\2", 7));
    add("index.html", "<!doctype html><title>Wrenfold</title>");
  }

  // A failure becomes text as well, so it shows up in the comparison with the expected body.
  std::string body_of(std::string_view request) {
    auto file = page_file_for(files, request);
    return file ? file->body.toStdString() : "failed: " + file.error();
  }

  std::vector<std::vector<unsigned char>> compressed;
  std::vector<EmbeddedFile> files;  // sorted by path, as the generator writes them
};

TEST_F(PageFilesTest, FindsFilesAndFallsBackToIndex) {
  EXPECT_EQ(body_of("/assets/index-abc.css"), "body{color:gold}");
  EXPECT_EQ(body_of("assets/index-abc.css"), "body{color:gold}");
  EXPECT_EQ(body_of("/assets/index-abc.js").size(), 5028u);
  EXPECT_EQ(body_of("/assets/press-start-2p.woff2"), std::string("wOF2\0\1\2", 7));
  // Unknown paths, a folder and a path with ".." all give the index page, not an error.
  for (const char* other : {"/", "", "/index.html", "/profiles", "/assets/", "/assets/missing.js", "/../index.html"})
    EXPECT_EQ(body_of(other), "<!doctype html><title>Wrenfold</title>") << other;
}

TEST_F(PageFilesTest, ContentTypesFollowTheExtension) {
  EXPECT_EQ(page_file_for(files, "/")->content_type, "text/html");
  // The type belongs to the file that is served, here the index page, and not to the requested
  // path.
  EXPECT_EQ(page_file_for(files, "/nowhere")->content_type, "text/html");
  EXPECT_EQ(page_file_for(files, "/assets/index-abc.js")->content_type, "text/javascript");
  EXPECT_EQ(page_file_for(files, "/assets/index-abc.css")->content_type, "text/css");
  EXPECT_EQ(page_file_for(files, "/assets/press-start-2p.woff2")->content_type, "font/woff2");
  EXPECT_EQ(content_type_for("assets/logo.png"), "image/png");
  EXPECT_EQ(content_type_for("assets/logo.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("assets/font.woff"), "font/woff");
  EXPECT_EQ(content_type_for("LICENSE"), "application/octet-stream");
}

TEST_F(PageFilesTest, DamagedDataOrAMissingIndexFail) {
  std::vector<EmbeddedFile> damaged = files;
  // Entry 0 is the stylesheet: 16 bytes decode, but the entry now claims 17.
  damaged[0].size += 1;  // the stored size no longer matches what decodes
  EXPECT_EQ(page_file_for(damaged, "/assets/index-abc.css").error(),
            "the embedded page file assets/index-abc.css is damaged");

  // index.html sorts last, so leaving off the final entry removes just the fallback.
  const std::vector<EmbeddedFile> no_index(files.begin(), files.end() - 1);
  EXPECT_EQ(page_file_for(no_index, "/nowhere").error(), "the embedded page has no index.html");
}

}  // namespace
}  // namespace wrenfold
