#pragma once
// Telling the kernel a file is about to be read from start to end, so it reads ahead further.
// Each system names this differently; this file is the only place that knows how.
#include <sys/types.h>

namespace wrenfold {

/**
 * Hints that `length` bytes from `offset` of the open file will be read in order (length 0: to the
 * end). Only a hint: nothing fails when the system ignores it or the descriptor is not a file.
 */
void advise_sequential_read(int fd, off_t offset, off_t length);

}  // namespace wrenfold
