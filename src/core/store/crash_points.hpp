#pragma once
// Named steps inside multi-step changes of files on disk. In test builds, the environment variable
// WRENFOLD_TEST_KILL_AT=<step> makes the process die there with SIGKILL, as a crash or a power cut
// would stop it; the shipped program compiles the calls to nothing.
#include <string_view>

namespace wrenfold {

#ifdef WRENFOLD_TEST_FACILITIES
void stop_here_if_asked(std::string_view step);
#else
inline void stop_here_if_asked(std::string_view) {}
#endif

}  // namespace wrenfold
