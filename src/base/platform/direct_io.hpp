#pragma once
// Writing a file's data straight to the device, past the page cache. A large download written
// through the cache costs a second copy of every byte and, when it must be on stable storage at
// the end, a long write-back that starts only then; written directly, the device takes the data
// while the rest still arrives. Each system names this differently; this file is the only place
// that knows how.
#include <cstddef>

namespace wrenfold {

/** Buffers, lengths and file offsets of direct writes are multiples of this. */
inline constexpr std::size_t kDirectWriteAlignment = 4096;

/**
 * Asks for direct writes on the open file. False when the system or the file system does not
 * offer them; the descriptor then writes through the cache as before.
 */
bool start_direct_writes(int fd);

/** Back to writes through the cache (for a tail that is not a whole block, or after a refusal). */
void stop_direct_writes(int fd);

}  // namespace wrenfold
