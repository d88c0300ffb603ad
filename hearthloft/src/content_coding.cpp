/*
 * Picks a coding from a client's weighted preferences and produces the compressed bytes. Brotli
 * compresses a text in one call, while gzip is assembled from a fixed header, deflated pieces and
 * a trailer that closes the stream. The CRC and length travel with each piece, so a caller joining
 * several folds the CRCs in order with combine_crc, adds up the lengths and passes both totals to
 * gzip_trailer.
 */
#include "content_coding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace hearthloft {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

/** The weight the header gives a coding ("*" counts for those not named); -1 when not mentioned. */
double weight_of(std::string_view header, std::string_view coding) {
  // -1 keeps "not mentioned" apart from an explicit refusal of 0. With "gzip;q=0, *;q=0.5", gzip
  // gets 0 because its own entry outranks the wildcard, while br gets 0.5.
  double named = -1;
  double any = -1;
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = trimmed(header.substr(0, comma));
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    double q = 1;
    if (const auto semicolon = item.find(';'); semicolon != std::string_view::npos) {
      std::string_view parameter = trimmed(item.substr(semicolon + 1));
      item = trimmed(item.substr(0, semicolon));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=')
        q = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr);
    }
    if (same_ignoring_case(item, coding)) named = q;
    if (item == "*") any = q;
  }
  return named >= 0 ? named : any;
}

}  // namespace

Coding choose_coding(std::string_view accept_encoding, bool offer_brotli) {
  const double gzip = weight_of(accept_encoding, "gzip");
  const double brotli = offer_brotli ? weight_of(accept_encoding, "br") : -1;
  // A tie goes to brotli. A weight of 0 or -1 rules a coding out, so an empty header yields
  // identity.
  if (brotli > 0 && brotli >= gzip) return Coding::kBrotli;
  if (gzip > 0) return Coding::kGzip;
  return Coding::kIdentity;
}

const char* coding_name(Coding coding) {
  switch (coding) {
    case Coding::kGzip: return "gzip";
    case Coding::kBrotli: return "br";
    case Coding::kIdentity: break;
  }
  return "";
}

DeflatedPiece deflate_piece(std::string_view text) {
  DeflatedPiece piece;
  piece.length = text.size();
  piece.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  // Zeroed allocator fields make zlib use its own allocation. The window bits of -15 below select
  // raw deflate, without the zlib header and checksum that would get in the way when pieces are
  // joined.
  z_stream stream{};
  // Level 6 is zlib's own default: JSON with hashes compresses to about half, at about 50 MB/s.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return piece;
  // The spare bytes leave room for the empty block that the sync flush appends.
  piece.bytes.resize(deflateBound(&stream, text.size()) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(piece.bytes.data());
  stream.avail_out = static_cast<uInt>(piece.bytes.size());
  // A sync flush leaves the final-block bit unset, so another piece or the trailer can follow.
  deflate(&stream, Z_SYNC_FLUSH);
  piece.bytes.resize(piece.bytes.size() - stream.avail_out);
  piece.bytes.shrink_to_fit();  // kept for as long as the listing is: no room for the worst case
  deflateEnd(&stream);
  return piece;
}

const std::string& gzip_header() {
  static const std::string header{'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
  return header;
}

std::string gzip_trailer(std::uint32_t crc, std::uint64_t length) {
  std::string trailer{'\x03', '\0'};  // a final, empty, fixed-Huffman block
  for (int i = 0; i < 4; ++i) trailer.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  // gzip stores the length modulo 2^32, so 4294967297 is written as 1. Both numbers go out lowest
  // byte first.
  const auto size = static_cast<std::uint32_t>(length & 0xFFFFFFFFu);
  for (int i = 0; i < 4; ++i) trailer.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  return trailer;
}

// Works from the two checksums and the second length alone, so unchanged text need not be read
// again. The order of a and b matters.
std::uint32_t combine_crc(std::uint32_t a, std::uint32_t b, std::uint64_t b_length) {
  return static_cast<std::uint32_t>(crc32_combine64(a, b, static_cast<z_off64_t>(b_length)));
}

std::string compressed(std::string_view text, Coding coding) {
  if (coding == Coding::kBrotli) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // Goes in as the room available and comes back as the bytes written.
    std::size_t size = out.size();
    // Quality 5: most of the gain at a fraction of the top qualities' time.
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
      return {};
    out.resize(size);
    return out;
  }
  if (coding == Coding::kGzip) {
    const DeflatedPiece piece = deflate_piece(text);
    return gzip_header() + piece.bytes + gzip_trailer(piece.crc, piece.length);
  }
  return std::string(text);
}

}  // namespace hearthloft
