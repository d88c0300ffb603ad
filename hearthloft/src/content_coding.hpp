#pragma once
// Compressed answers: which coding a client accepts (Accept-Encoding), and gzip made of
// independently compressed pieces. A piece is raw deflate ending on a byte boundary (a sync flush),
// so pieces compressed at different times join into one valid stream; the gzip trailer's CRC is
// combined from the pieces' own. A large listing then recompresses only the piece that changed.
#include <cstdint>
#include <string>
#include <string_view>

namespace hearthloft {

enum class Coding { kIdentity, kGzip, kBrotli };

/** The coding to answer with, of those the server offers, by the client's Accept-Encoding. */
Coding choose_coding(std::string_view accept_encoding, bool offer_brotli);
/** "gzip", "br" or "" (identity). */
const char* coding_name(Coding coding);

struct DeflatedPiece {
  std::string bytes;
  std::uint32_t crc = 0;        // CRC-32 of the uncompressed text
  std::uint64_t length = 0;     // bytes of uncompressed text
};
DeflatedPiece deflate_piece(std::string_view text);

/** The ten bytes every gzip stream here begins with. */
const std::string& gzip_header();
/** The end of a gzip stream: the final (empty) deflate block, then CRC-32 and length of the whole. */
std::string gzip_trailer(std::uint32_t crc, std::uint64_t length);
/** Joins two pieces' CRCs: that of `a` followed by `b` (`b_length` bytes). */
std::uint32_t combine_crc(std::uint32_t a, std::uint32_t b, std::uint64_t b_length);

/** A whole text compressed in one go (small answers: a page of the listing, resolved entries). */
std::string compressed(std::string_view text, Coding coding);

}  // namespace hearthloft
