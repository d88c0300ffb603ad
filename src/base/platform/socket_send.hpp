#pragma once
// Writing to a connected socket without waiting and without a signal when the peer has gone:
// pieces of memory gathered into one call, and a range of an open file sent from the page cache
// without passing through the process where the system can. This file is the only place that
// knows which calls and flags each system has.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace wrenfold {

/**
 * Writes what the socket takes now of `count` pieces: the bytes written, or -1 with errno (EAGAIN
 * or EWOULDBLOCK when it takes nothing). `more`: further bytes follow at once, so the system may
 * hold these back to fill a packet with them.
 */
ssize_t send_gathered(int socket, const iovec* pieces, int count, bool more);

/** Writes what the socket takes now of `count` bytes of `file` from `offset`; as send_gathered. */
ssize_t send_file_range(int socket, int file, std::uint64_t offset, std::size_t count);

}  // namespace wrenfold
