#pragma once
// Presigned addresses: a client fetches the object (or, for HEAD, its head) from the store
// itself, without the key pair, until the address expires. The signature covers the method, so
// an address is good for the one it was made for. Signed by SigV4's query form with an unsigned payload; the
// response-content-disposition parameter, covered by the signature, makes the store answer with
// the Content-Disposition given, so the client saves the file under its catalogue name.
#include <chrono>
#include <string>
#include <string_view>

#include "s3_client.hpp"

namespace hearthloft {

/** The longest validity SigV4 allows: seven days. */
inline constexpr std::chrono::seconds kMaxPresignedValidity{7 * 24 * 3600};

enum class PresignedMethod { kGet, kHead };

/**
 * An address for `method` on `key`, valid for `valid_for` (1 s to seven days) from `signed_at`; a
 * non-empty `content_disposition` is the header value the store answers with.
 */
Result<std::string> s3_presign(const S3Bucket& bucket, PresignedMethod method, std::string_view key, std::string_view content_disposition,
                               std::chrono::seconds valid_for, std::chrono::system_clock::time_point signed_at);

}  // namespace hearthloft
