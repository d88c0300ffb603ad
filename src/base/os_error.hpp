#pragma once
// File-system failures read as the operating system's message, then " (os error N)".
#include <string>
#include <system_error>

namespace wrenfold {

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);
/** The text for the current errno. */
std::string last_os_error();

}  // namespace wrenfold
