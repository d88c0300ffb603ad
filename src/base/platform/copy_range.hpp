#pragma once
// Copying a file's bytes from one open descriptor to another inside the kernel where the system
// offers it, and by reading and writing where it does not. This file is the only place that knows
// which call each system has.
#include <sys/types.h>

#include "base/result.hpp"

namespace wrenfold {

/**
 * Copies everything from the current offset of `in` to its end onto `out` (both plain files).
 * `size_hint` is the size fstat saw; the copy still stops at the real end when the file changed.
 */
Status copy_file_bytes(int in, int out, off_t size_hint);

}  // namespace wrenfold
