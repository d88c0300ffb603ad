#pragma once
// A file's modification time as the system's stat gives it (the member has another name on macOS).
#include <sys/stat.h>

#include <ctime>

namespace wrenfold {

/** The modification time, to the nanosecond where the file system keeps it. */
timespec modification_time(const struct stat& info);

/** Sets the open file's modification time, leaving its access time. */
bool set_modification_time(int fd, const timespec& time);

inline bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
inline bool later_time(const timespec& a, const timespec& b) { return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec; }

}  // namespace wrenfold
