#include "base/platform/readahead.hpp"

#include <fcntl.h>

namespace wrenfold {

#if defined(__APPLE__)
// No range here: read-ahead is switched on for the whole descriptor.
void advise_sequential_read(int fd, off_t, off_t) { ::fcntl(fd, F_RDAHEAD, 1); }
#elif defined(__linux__)
void advise_sequential_read(int fd, off_t offset, off_t length) { ::posix_fadvise(fd, offset, length, POSIX_FADV_SEQUENTIAL); }
#else
void advise_sequential_read(int, off_t, off_t) {}
#endif

}  // namespace wrenfold
